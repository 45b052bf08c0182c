#include "platform/widgets/TableList.h"

#include "platform/widgets/ListItemDelegate.h"

#include <QListView>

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
    return model;
}
