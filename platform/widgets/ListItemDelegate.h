#pragma once

#include <QStyledItemDelegate>

// Paints list items as touch-sized cards of text lines, and group headings.
// An item's lines come from role Lines (a QStringList per line, as a QVariantList);
// each line's texts share the width evenly, the first flush left, the last flush
// right; the first line is bold. Items with role GroupHeader true are headings:
// DisplayRole text on a tinted band, with role GroupDetail beside it.
class TListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Role { Lines = Qt::UserRole + 100, GroupHeader, GroupDetail, RecNo };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
