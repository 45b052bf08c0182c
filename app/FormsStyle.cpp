/*
 * Holds the shared style sheet as one string and sets it on a content widget. Qt style sheets
 * cascade to descendants, so every child of that content takes these rules. The [role="..."]
 * selectors match the dynamic "role" property set in the forms.
 */
#include "app/FormsStyle.h"

#include <QWidget>

QString FormsStyle::Page()
{
    // A rule such as QFrame[role="toolbar"] QPushButton is more specific than plain QPushButton,
    // so it wins for buttons on a tool bar whatever the rule order. Attribute selectors are
    // evaluated when a widget is polished, so a role changed in code after the sheet is applied
    // needs the widget's style to be unpolished and polished again before it shows.
    return QStringLiteral(
        "QWidget { font-size: 14pt; color: #212121; }"
        "QLineEdit, QDateEdit { background: white; border: 1px solid #90a4ae; border-radius: 6px;"
        "  padding: 4px 8px; min-height: 40px; }"
        "QLineEdit:focus, QDateEdit:focus { border: 2px solid #1565c0; }"
        "QLineEdit:disabled, QDateEdit:disabled { background: #eceff1; color: #78909c; }"
        "QPushButton { min-height: 44px; padding: 0 14px; border: 1px solid #90a4ae; border-radius: 6px;"
        "  background: #f2f5f8; }"
        "QPushButton:disabled { color: #a0a0a0; background: #ececec; }"
        "QListView { background: white; border: none; font-size: 14pt; }"
        "QListView::item { min-height: 48px; padding-left: 12px; border-bottom: 1px solid #eceff1; }"
        "QListView::item:selected { background: #bbdefb; color: #0d47a1; }"
        // Tool bars: a dark band with the page's title and its buttons.
        "QFrame[role=\"toolbar\"] { background: #263238; border: none; }"
        "QFrame[role=\"toolbar\"] QLabel { color: white; font-size: 17pt; font-weight: bold; background: transparent; }"
        "QFrame[role=\"toolbar\"] QToolButton { color: white; background: transparent; border: none; font-size: 20pt;"
        "  min-width: 44px; min-height: 44px; }"
        "QFrame[role=\"toolbar\"] QPushButton { color: white; background: #37474f; border: 1px solid #546e7a;"
        "  border-radius: 6px; font-size: 14pt; padding: 4px 12px; }"
        "QFrame[role=\"toolbar\"] QPushButton:pressed, QFrame[role=\"toolbar\"] QToolButton:pressed"
        "  { background: #546e7a; }"
        // Cards: white panels holding a summary.
        "QFrame[role=\"card\"] { background: white; border: 1px solid #d0d7de; border-radius: 8px; }"
        "QFrame[role=\"card\"] QLabel { border: none; background: transparent; }"
        "QLabel[role=\"caption\"] { color: #5a6b7b; font-size: 11pt; }"
        "QLabel[role=\"title\"] { font-size: 15pt; font-weight: bold; color: #263238; }"
        "QLabel[role=\"notice\"] { color: #5a6b7b; font-size: 15pt; }"
        "QLabel[role=\"groupHeader\"] { background: #eceff1; color: #546e7a; font-size: 12pt;"
        "  font-weight: bold; padding-left: 14px; }"
        // An action that cannot be undone.
        "QPushButton[role=\"danger\"] { background: #c62828; color: white; border-color: #8e1b1b; font-weight: bold; }"
        "QPushButton[role=\"danger\"]:disabled { background: #e8b4b4; color: #fbeaea; }"
        // A pop-up menu of actions.
        "QFrame[role=\"menu\"] { background: white; border: 1px solid #90a4ae; border-radius: 6px; }"
        "QFrame[role=\"menu\"] QPushButton { text-align: left; border: none; background: white; }"
        "QFrame[role=\"menu\"] QPushButton:pressed { background: #e3edf7; }");
}

// Replaces any sheet the widget already had. A new string is built on each call, and a sheet set
// directly on a child still combines with this one for that child.
void FormsStyle::Apply(QWidget *content) { content->setStyleSheet(Page()); }
