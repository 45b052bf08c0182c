/*
 * Paints one menu row as a clickable button. The setters store a text or flag and ask for a
 * repaint, and enter/leave events track the hover used for the background tint. paintEvent lays
 * the row out from the left (focus bar, circle, title) while reserving the right edge for the
 * chevron and the detail. The height is fixed at kHeight, and only the width stretches.
 */
#include "app/forms/MenuItem.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kHeight = 58;
constexpr int kCircle = 38;
constexpr int kPadding = 14;
} // namespace

TMenuItem::TMenuItem(QWidget *parent) : QAbstractButton(parent)
{
    // StrongFocus lets both Tab and a click give focus, which keyPressEvent and the focus bar in
    // paintEvent rely on.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void TMenuItem::setCircleText(const QString &text)
{
    m_circle = text;
    update();
}

void TMenuItem::setTitle(const QString &title)
{
    setText(title);
    updateGeometry();
}

void TMenuItem::setDetail(const QString &detail)
{
    m_detail = detail;
    update();
}

void TMenuItem::setMoreAccessory(bool more)
{
    m_more = more;
    update();
}

// The height matches the Fixed vertical size policy; 320 is only the preferred width.
QSize TMenuItem::sizeHint() const { return {320, kHeight}; }

QSize TMenuItem::minimumSizeHint() const { return {120, kHeight}; }

void TMenuItem::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Auto-repeat is ignored, so holding Enter clicks once.
        if (!event->isAutoRepeat())
            click();
        return;
    case Qt::Key_Up:
    // Down moves to the next widget in the focus chain and Up to the previous one. The event is
    // not passed on to the base class.
    case Qt::Key_Down: focusNextPrevChild(event->key() == Qt::Key_Down); return;
    default: QAbstractButton::keyPressEvent(event);
    }
}

void TMenuItem::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TMenuItem::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TMenuItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect();

    QColor background(Qt::white);
    // A pressed row beats hover. Disabled is checked last, so it overrides both.
    if (isDown())
        background = QColor(0xbb, 0xde, 0xfb);
    else if (m_hover)
        background = QColor(0xe3, 0xf2, 0xfd);
    if (!isEnabled())
        background = QColor(0xf5, 0xf5, 0xf5);
    painter.fillRect(area, background);
    painter.setPen(QColor(0xe0, 0xe0, 0xe0));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    if (hasFocus())
        painter.fillRect(QRect(0, 0, 5, area.height()), QColor(0x15, 0x65, 0xc0));

    int left = kPadding;
    if (!m_circle.isEmpty()) {
        // The circle is centred vertically: at height 58 its top is (58-38)/2 = 10.
        const QRect circle(left, (area.height() - kCircle) / 2, kCircle, kCircle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(circle);
        QFont circleFont = font();
        circleFont.setPointSize(15);
        circleFont.setBold(true);
        painter.setFont(circleFont);
        painter.setPen(Qt::white);
        painter.drawText(circle, Qt::AlignCenter, m_circle);
        // With a circle the title starts at 14+38+14 = 66 px; without one it starts at 14.
        left += kCircle + kPadding;
    }

    int right = area.width() - kPadding;
    if (m_more) {
        QFont chevronFont = font();
        chevronFont.setPointSize(20);
        painter.setFont(chevronFont);
        painter.setPen(QColor(0x90, 0xa4, 0xae));
        const QRect chevron(right - 18, 0, 18, area.height());
        painter.drawText(chevron, Qt::AlignCenter, QStringLiteral("›"));
        // The chevron takes 18 px plus half the padding, so on a 320-px row right becomes
        // 320-14-18-7 = 281.
        right -= 18 + kPadding / 2;
    }

    QFont titleFont = font();
    titleFont.setPointSize(15);
    painter.setFont(titleFont);
    const QFontMetrics titleMetrics(titleFont);
    const int titleWidth = titleMetrics.horizontalAdvance(text());

    if (!m_detail.isEmpty()) {
        QFont detailFont = font();
        detailFont.setPointSize(13);
        painter.setFont(detailFont);
        painter.setPen(QColor(0x54, 0x6e, 0x7a));
        // The detail starts after the title's full width. Example: left 66, title width 100, right
        // 281 gives detailLeft 180 and a 101-px detail, elided and right-aligned. When the title
        // fills the row the width is 0 and no detail shows.
        const int detailLeft = left + titleWidth + kPadding;
        const QRect detailRect(detailLeft, 0, qMax(0, right - detailLeft), area.height());
        const QString shown = QFontMetrics(detailFont).elidedText(m_detail, Qt::ElideRight, detailRect.width());
        painter.drawText(detailRect, Qt::AlignRight | Qt::AlignVCenter, shown);
    }

    // The title font is set again because the detail branch changed it.
    painter.setFont(titleFont);
    painter.setPen(isEnabled() ? QColor(0x21, 0x21, 0x21) : QColor(0x9e, 0x9e, 0x9e));
    const QRect titleRect(left, 0, qMax(0, right - left), area.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, titleRect.width()));
}
