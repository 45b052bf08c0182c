#pragma once

// What the operator sees while the main thread waits for the server or a printer: the
// busy cursor and a thin moving strip along the top of the window, and input ignored
// (taps and keys during the wait are dropped, not replayed once it ends, so a double tap
// or an impatient scan never starts an action twice; a scan begun during the wait is
// dropped whole, never cut; what is typed after the wait is read whole).
//
// Driven by WaitNotice: every blocking server call and label print announces itself.
namespace BusyIndicator {
// Becomes WaitNotice's observer (once; later calls do nothing).
void Install();
// True while a wait is shown (for tests).
bool Showing();
// True while input is dropped: during a wait, for a moment after the handler that waited
// has returned (while what was queued during the wait is delivered), and while the rest of
// a scan cut by the wait may still be arriving (tests wait for it to end before typing).
bool IgnoringInput();
// True during a wait and for the moment after it while what was queued is delivered.
bool DroppingWaitInput();
}
