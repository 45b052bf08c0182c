#pragma once

#include "platform/data/MemTableModel.h"

class QListView;

// The one way a screen shows a table: a list view over a TMemTableModel of the table
// (the table's current record is the list's current row, both ways), items painted as
// touch-sized cards by TListItemDelegate from the roles `roles` computes, pixel
// scrolling, no horizontal scroll bar, uniform item sizes while every item has one height
// (a posted row then costs the list no size query per item); Enter on the current row
// clicks it, as a tap does. The model belongs to the view.
TMemTableModel *ShowTableInList(QListView *view, TFDMemTable &table, TMemTableModel::RoleData roles);
