#pragma once

#include <QString>

// Look shared by the shell's screens: large touch targets, text readable at arm's
// length, dark tool bars over light pages. Applied to each screen's pages (not to the
// window), so it travels with a screen's content into whatever host shows it.
namespace FormsStyle {
QString ToolBar();      // tool bar frame, its title and its buttons
QString Page();         // page background, edits, buttons, lists
}
