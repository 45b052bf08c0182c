/*
 * A drawer that slides between a rectangle just past its parent's right edge and one flush with
 * that edge. An event filter on the parent keeps the open drawer fitted when the parent is
 * resized. ShowMaster and HideMaster flip m_showed and emit their signal at once, not when the
 * slide ends.
 */
#include "platform/widgets/MultiView.h"

#include <QEvent>
#include <QPropertyAnimation>

namespace {
int g_animationMs = 200;
}

TMultiView::TMultiView(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setAttribute(Qt::WA_StyledBackground);
    hide();
    // The parent must not be null: it is dereferenced here and in both geometry helpers.
    parent->installEventFilter(this);
}

void TMultiView::SetAnimationMs(int ms) { g_animationMs = ms; }

void TMultiView::SetDrawerWidth(int width)
{
    m_width = width;
    if (m_showed)
        setGeometry(openGeometry());
}

QRect TMultiView::openGeometry() const
{
    const QWidget *host = parentWidget();
    // The drawer never exceeds its host: with a host 200 wide and m_width 320, the drawer is 200
    // wide at x 0.
    const int width = qMin(m_width, host->width());
    return QRect(host->width() - width, 0, width, host->height());
}

QRect TMultiView::closedGeometry() const
{
    const QWidget *host = parentWidget();
    return QRect(host->width(), 0, qMin(m_width, host->width()), host->height());
}

void TMultiView::ShowMaster()
{
    if (m_showed)
        return;
    m_showed = true;
    show();
    raise();
    slide(closedGeometry(), openGeometry(), false);
    Q_EMIT shown();
}

void TMultiView::HideMaster()
{
    if (!m_showed)
        return;
    m_showed = false;
    slide(geometry(), closedGeometry(), true);
    Q_EMIT hidden();
}

void TMultiView::slide(const QRect &from, const QRect &to, bool hideAtEnd)
{
    // A running slide is stopped so that two animations never drive the geometry at once.
    if (m_animation)
        m_animation->stop();
    // With a zero duration, or while the drawer is not visible, it jumps straight to the end
    // state.
    if (g_animationMs <= 0 || !isVisible()) {
        setGeometry(to);
        setVisible(!hideAtEnd);
        return;
    }
    auto *animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(g_animationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    if (hideAtEnd)
        connect(animation, &QPropertyAnimation::finished, this, [this] {
            // The drawer is hidden only if it is still closed when the slide finishes.
            if (!m_showed)
                hide();
        });
    m_animation = animation;
    // The animation deletes itself when stopped, which clears m_animation through its QPointer.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool TMultiView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_showed) {
        setGeometry(openGeometry());
        raise();
    }
    return QWidget::eventFilter(watched, event);
}
