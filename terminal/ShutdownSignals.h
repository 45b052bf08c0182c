#pragma once

#include <QObject>

#include <functional>

// SIGTERM and SIGINT (a system shut-down, `systemctl stop`, Ctrl+C) end the terminal the way
// its exit button does, so the saved state is written, the scale link closed and the log
// flushed by the normal tear-down instead of being lost.
//
// The signal handler only writes the signal's number into a pipe (the one thing a handler may
// safely do); the read end wakes the event loop, where the rest happens. Install it first thing
// in main(): a signal that arrives before the event loop runs waits in the pipe.
namespace ShutdownSignals {
// Sets the handlers; false when the pipe or a handler could not be set up.
bool Install();
// Starts listening on the pipe (once the application object exists): each signal calls
// `onSignal(number)` on the main thread; a second one while the first is being handled ends
// the process at once, as the signal would by default.
void Listen(QObject *context, std::function<void(int)> onSignal);
} // namespace ShutdownSignals
