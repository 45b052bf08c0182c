#include "platform/widgets/TableList.h"

#include "platform/widgets/ListItemDelegate.h"

#include <QKeyEvent>
#include <QListView>

namespace {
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
    view->setUniformItemSizes(false);
    const QString enterFilter = QStringLiteral("EnterClicksRow");
    if (!view->findChild<QObject *>(enterFilter, Qt::FindDirectChildrenOnly)) {
        auto *filter = new EnterClicksRow(view);
        filter->setObjectName(enterFilter);
        view->installEventFilter(filter);
    }
    return model;
}
