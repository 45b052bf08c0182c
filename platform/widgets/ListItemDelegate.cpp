/*
 * Paints each item in three steps: an optional heading band, then the card background with a
 * divider along its bottom, then the rows of text from the Lines role. sizeHint builds the height
 * from the same font height, padding and headingHeight, so the layout matches what paint draws.
 */
#include "platform/widgets/ListItemDelegate.h"

#include <QPainter>

namespace {
constexpr int kPadding = 10;
constexpr int kLineSpacing = 4;
}

void TListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    QRect area = option.rect;
    QFont font = option.font;
    const QString heading = index.data(GroupHeader).toString();
    if (!heading.isEmpty()) {
        const QRect band(area.left(), area.top(), area.width(), headingHeight(option));
        painter->fillRect(band, QColor(0xde, 0xe6, 0xee));
        QFont bold = font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(QColor(0x26, 0x32, 0x38));
        const QRect text = band.adjusted(kPadding, 0, -kPadding, 0);
        const QFontMetrics metrics(bold);
        // The heading may take at most half the width. The detail gets the rest, minus the
        // heading's real width and a padding gap: with a text width of 300 and a heading 100 wide,
        // the detail is elided to 300 - 100 - 10 = 190.
        const QString headingText = metrics.elidedText(heading, Qt::ElideRight, text.width() / 2);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, headingText);
        const int detailWidth = text.width() - metrics.horizontalAdvance(headingText) - kPadding;
        painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter,
                          metrics.elidedText(index.data(GroupDetail).toString(), Qt::ElideRight, detailWidth));
        // The card and its lines start below the band, so nothing is drawn over the heading.
        area.setTop(band.bottom() + 1);
    }

    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(area, selected ? QColor(0xcf, 0xe3, 0xf7) : option.palette.base().color());
    painter->setPen(QColor(0xd0, 0xd0, 0xd0));
    painter->drawLine(area.bottomLeft(), area.bottomRight());

    const QVariantList lines = index.data(Lines).toList();
    const int lineHeight = QFontMetrics(font).height();
    int y = area.top() + kPadding;
    for (int l = 0; l < lines.size(); ++l) {
        QFont lineFont = font;
        lineFont.setBold(l == 0);
        painter->setFont(lineFont);
        painter->setPen(l == 0 ? QColor(0x20, 0x20, 0x20) : QColor(0x55, 0x55, 0x55));
        const QStringList texts = lines[l].toStringList();
        const int width = area.width() - 2 * kPadding;
        for (int t = 0; t < texts.size(); ++t) {
            // Each text gets an equal share of the width, with integer division: a width of 300
            // shared by 3 texts gives cells at offsets 0, 100 and 200, each 100 wide.
            const int left = area.left() + kPadding + width * t / texts.size();
            const QRect cell(left, y, width / texts.size(), lineHeight);
            Qt::Alignment align = Qt::AlignLeft;
            // A single text stays flush left; only the last of two or more is flush right.
            if (texts.size() > 1 && t == texts.size() - 1)
                align = Qt::AlignRight;
            painter->drawText(cell, align | Qt::AlignVCenter,
                              QFontMetrics(lineFont).elidedText(texts[t], Qt::ElideRight, cell.width()));
        }
        y += lineHeight + kLineSpacing;
    }
    painter->restore();
}

int TListItemDelegate::headingHeight(const QStyleOptionViewItem &option)
{
    return QFontMetrics(option.font).height() + 2 * kPadding;
}

QSize TListItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int lineHeight = QFontMetrics(option.font).height();
    // An item with no lines still counts one line, so it keeps a line's height.
    const int lines = std::max<qsizetype>(1, index.data(Lines).toList().size());
    const int heading = index.data(GroupHeader).toString().isEmpty() ? 0 : headingHeight(option);
    // With a font height of 16, two lines and no heading, the height is 2 * (16 + 4) + 2 * 10 =
    // 60. A width of 1 leaves the width to the view.
    return QSize(1, heading + int(lines) * (lineHeight + kLineSpacing) + 2 * kPadding);
}
