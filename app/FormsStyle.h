#pragma once

#include <QString>

class QWidget;

// The one look of every screen: large touch targets, text readable at arm's length, dark
// tool bars over light pages. Widgets take a part of it by their "role" property, set in
// their .ui form (<property name="role" stdset="0">): "toolbar", "card", "caption",
// "title", "notice", "danger", "menu", "groupHeader". Applied to a screen's content (not to
// the window), so it travels with the content into whatever host shows it.
namespace FormsStyle {
QString Page();
// Gives a screen's content (its LayoutClient, or a page) the shared look.
void Apply(QWidget *content);
}
