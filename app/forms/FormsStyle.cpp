/*
 * Builds Qt style-sheet text for the shell's screens. ToolBar styles three tool bar frames, picked
 * by object name, together with their labels and buttons. Page styles the page's own widgets and
 * then appends ToolBar.
 */
#include "app/forms/FormsStyle.h"

namespace FormsStyle {

// Only frames named ToolBar1, ToolBarMenu or ToolBarCalendario match these rules; a frame with any
// other name keeps the page's look.
QString ToolBar()
{
    return QStringLiteral(
        "QFrame#ToolBar1, QFrame#ToolBarMenu, QFrame#ToolBarCalendario {"
        "  background: #263238; border: none; }"
        "QFrame#ToolBar1 QLabel, QFrame#ToolBarMenu QLabel, QFrame#ToolBarCalendario QLabel {"
        "  color: white; font-size: 17pt; font-weight: bold; background: transparent; }"
        "QFrame#ToolBar1 QPushButton, QFrame#ToolBarMenu QPushButton, QFrame#ToolBarCalendario QPushButton {"
        "  color: white; background: #37474f; border: 1px solid #546e7a; border-radius: 6px;"
        "  font-size: 14pt; padding: 4px 12px; }"
        "QFrame#ToolBar1 QPushButton:pressed, QFrame#ToolBarMenu QPushButton:pressed,"
        "QFrame#ToolBarCalendario QPushButton:pressed { background: #546e7a; }");
}

QString Page()
{
    // ToolBar() is appended so that a page given only Page() also styles its tool bars. Those
    // selectors name the frame, so they outrank the plain QWidget rule for font size and colour.
    return QStringLiteral(
        "QWidget { font-size: 14pt; color: #212121; }"
        "QLineEdit, QDateEdit { background: white; border: 1px solid #90a4ae; border-radius: 6px;"
        "  padding: 4px 8px; min-height: 36px; }"
        "QLineEdit:focus, QDateEdit:focus { border: 2px solid #1565c0; }"
        "QLineEdit:disabled, QDateEdit:disabled { background: #eceff1; color: #78909c; }"
        "QListView { background: white; border: none; font-size: 16pt; }"
        "QListView::item { min-height: 48px; padding-left: 12px; border-bottom: 1px solid #eceff1; }"
        "QListView::item:selected { background: #bbdefb; color: #0d47a1; }") + ToolBar();
}

} // namespace FormsStyle
