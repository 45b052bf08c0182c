#include "platform/widgets/ListItemDelegate.h"

#include <QPainter>

namespace {
constexpr int kPadding = 10;
constexpr int kLineSpacing = 4;
}

void TListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect area = option.rect;
    QFont font = option.font;
    if (index.data(GroupHeader).toBool()) {
        painter->fillRect(area, QColor(0xde, 0xe6, 0xee));
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(QColor(0x1f, 0x3b, 0x57));
        const QRect text = area.adjusted(kPadding, 0, -kPadding, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, index.data(GroupDetail).toString());
        painter->restore();
        return;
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
            const int left = area.left() + kPadding + width * t / texts.size();
            const QRect cell(left, y, width / texts.size(), lineHeight);
            Qt::Alignment align = Qt::AlignLeft;
            if (texts.size() > 1 && t == texts.size() - 1)
                align = Qt::AlignRight;
            painter->drawText(cell, align | Qt::AlignVCenter,
                              QFontMetrics(lineFont).elidedText(texts[t], Qt::ElideRight, cell.width()));
        }
        y += lineHeight + kLineSpacing;
    }
    painter->restore();
}

QSize TListItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int lineHeight = QFontMetrics(option.font).height();
    if (index.data(GroupHeader).toBool())
        return QSize(1, lineHeight + 2 * kPadding);
    const int lines = std::max<qsizetype>(1, index.data(Lines).toList().size());
    return QSize(1, int(lines) * (lineHeight + kLineSpacing) + 2 * kPadding);
}
