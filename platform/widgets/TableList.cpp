#include "platform/widgets/TableList.h"

#include "platform/widgets/ListItemDelegate.h"

#include <QKeyEvent>
#include <QListView>
#include <QPointer>

namespace {
// Keeps a list view's uniform item sizes on while every item is as tall as the first (no
// group heading, one count of lines), so that a row posted into a long list is laid out
// without asking every item its size. Off from the first item that differs until the next
// reset, which looks at every item again; only the rows a change touches are looked at.
class UniformHeights : public QObject
{
public:
    UniformHeights(QListView *view, QAbstractItemModel *model) : QObject(view), m_view(view), m_model(model)
    {
        connect(model, &QAbstractItemModel::modelReset, this, &UniformHeights::lookAtAll);
        connect(model, &QAbstractItemModel::layoutChanged, this, &UniformHeights::lookAtAll);
        // A row's heading depends on the row before it: the row after a change is looked at too.
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { lookAt(first, last + 1); });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int) { lookAt(first, first); });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    lookAt(topLeft.row(), bottomRight.row() + 1);
                });
        lookAtAll();
    }

private:
    void lookAtAll()
    {
        m_height = -1;
        m_view->setUniformItemSizes(true);
        lookAt(0, m_model->rowCount() - 1);
    }

    void lookAt(int first, int last)
    {
        if (!m_view->uniformItemSizes())
            return;
        QStyleOptionViewItem option;
        option.initFrom(m_view);
        last = std::min(last, m_model->rowCount() - 1);
        for (int row = std::max(first, 0); row <= last; ++row) {
            const int height = m_view->itemDelegate()->sizeHint(option, m_model->index(row, 0)).height();
            if (m_height < 0) {
                m_height = height;
            } else if (height != m_height) {
                m_view->setUniformItemSizes(false);
                // The view lays out again on its own after a reset or an insertion, not
                // after a change of data.
                QMetaObject::invokeMethod(
                    m_view,
                    [view = QPointer<QListView>(m_view)] {
                        if (view)
                            view->doItemsLayout();
                    },
                    Qt::QueuedConnection);
                return;
            }
        }
    }

    QListView *m_view;
    QAbstractItemModel *m_model;
    int m_height = -1; // of every item so far; -1 before the first
};

// Enter on a row does what a tap on it does: screens answer the list's clicks.
class EnterClicksRow : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *view = qobject_cast<QListView *>(watched);
        if (!view || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        const QModelIndex current = view->currentIndex();
        if (!current.isValid())
            return false;
        Q_EMIT view->clicked(current);
        return true;
    }
};
} // namespace

TMemTableModel *ShowTableInList(QListView *view, TFDMemTable &table, TMemTableModel::RoleData roles)
{
    auto *model = new TMemTableModel(table, view);
    model->setRoleData(std::move(roles));
    view->setModel(model);
    QItemSelectionModel *created = view->selectionModel(); // replaced by the model's own
    view->setSelectionModel(model->selectionModel());
    delete created;
    view->setItemDelegate(new TListItemDelegate(view));
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    new UniformHeights(view, model);
    const QString enterFilter = QStringLiteral("EnterClicksRow");
    if (!view->findChild<QObject *>(enterFilter, Qt::FindDirectChildrenOnly)) {
        auto *filter = new EnterClicksRow(view);
        filter->setObjectName(enterFilter);
        view->installEventFilter(filter);
    }
    return model;
}
