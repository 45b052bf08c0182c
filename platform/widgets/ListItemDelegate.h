#pragma once

#include <QStyledItemDelegate>

// Paints list items as touch-sized cards of text lines, under a group heading where a
// group begins. An item's lines come from role Lines (a QStringList per line, as a
// QVariantList); each line's texts share the width evenly, the first flush left, the
// last flush right, long texts elided; the first line is bold. An item whose role
// GroupHeader holds a text opens a group: that text on a tinted band above the card,
// with role GroupDetail beside it.
class TListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Role { Lines = Qt::UserRole + 1000, GroupHeader, GroupDetail };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    static int headingHeight(const QStyleOptionViewItem &option);
};
