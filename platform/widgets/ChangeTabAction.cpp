/*
 * Switches a stacked widget to a page at once, then slides the page in from its side, with one
 * duration shared by all actions.
 */
#include "platform/widgets/ChangeTabAction.h"

#include <QPropertyAnimation>
#include <QStackedWidget>

namespace {
// Zero or less switches with no slide.
int g_slideMs = 180;
}

TChangeTabAction::TChangeTabAction(QObject *parent) : QObject(parent) { }

void TChangeTabAction::SetAnimationMs(int ms) { g_slideMs = ms; }

QStackedWidget *TChangeTabAction::TabControlOf(const QWidget *tab)
{
    if (!tab)
        return nullptr;
    auto *stack = qobject_cast<QStackedWidget *>(tab->parentWidget());
    // A widget merely parented to a stack, but not one of its pages, gives null.
    return stack && stack->indexOf(const_cast<QWidget *>(tab)) >= 0 ? stack : nullptr;
}

bool TChangeTabAction::Execute()
{
    QStackedWidget *stack = TabControlOf(m_tab);
    if (!stack)
        return false;
    const int from = stack->currentIndex();
    const int to = stack->indexOf(m_tab);
    if (from == to)
        return true;
    stack->setCurrentIndex(to);
    if (g_slideMs <= 0 || !stack->isVisible())
        return true;
    const int width = stack->width();
    const QPoint end = m_tab->pos();
    auto *animation = new QPropertyAnimation(m_tab.data(), "pos", m_tab.data());
    animation->setDuration(g_slideMs);
    // Starts one stack width away. For example, going from page 0 to 2 with width 360, the page
    // starts 360 pixels to the right.
    animation->setStartValue(end + QPoint(to > from ? width : -width, 0));
    animation->setEndValue(end);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // The animation is parented to the tab, so a tab destroyed mid-slide takes it along.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}
