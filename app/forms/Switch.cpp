/*
 * Paints a checkable button as a rounded track with a round knob, the knob at the right end when
 * checked. The track's colour follows the checked and enabled states, and an outline is drawn only
 * while the widget has keyboard focus.
 */
#include "app/forms/Switch.h"

#include <QPainter>

TSwitch::TSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TSwitch::sizeHint() const
{
    return {64, 44}; // tall enough for a gloved finger
}

void TSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 4, -2, -4);
    const qreal radius = track.height() / 2;
    const bool on = isChecked();
    QColor trackColor = on ? QColor(0x2e, 0x7d, 0x32) : QColor(0xb0, 0xbe, 0xc5);
    if (!isEnabled())
        trackColor = QColor(0xe0, 0xe0, 0xe0);
    painter.setPen(hasFocus() ? QPen(QColor(0x15, 0x65, 0xc0), 2) : Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    // The knob is inset 3 px from the track on each side. At the 44 px size hint the track is 36
    // px high, so the knob is 30 px across.
    const qreal knob = track.height() - 6;
    const qreal x = on ? track.right() - knob - 3 : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
}
