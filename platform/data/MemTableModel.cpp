/*
 * Connects an in-memory table to Qt item views in both directions. The table calls the observer
 * overrides here when it resets, changes, inserts or removes a record, or moves its cursor, and
 * each call becomes the matching model signal. A cursor move sets the owned selection model's
 * current row. In the other direction, the selection model's currentRowChanged moves the table's
 * cursor through selectionMoved, and m_syncing stops the two directions from feeding each other.
 * Model row r is record number r + 1.
 */
#include "platform/data/MemTableModel.h"

#include "platform/data/Exceptions.h"

TMemTableModel::TMemTableModel(TFDMemTable &table, QObject *parent)
    : QAbstractTableModel(parent), m_table(table), m_selection(this)
{
    m_table.AddObserver(this);
    connect(&m_selection, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { selectionMoved(current); });
    // Puts the selection on the table's current record, so a new view starts there.
    cursorMoved(m_table.RecNo());
}

TMemTableModel::~TMemTableModel() = default;

void TMemTableModel::setFields(const QStringList &fieldNames)
{
    // A full reset is used because changing the shown fields changes the column count and every
    // cell.
    beginResetModel();
    m_fieldNames = fieldNames;
    endResetModel();
}

void TMemTableModel::setRoleData(RoleData roleData)
{
    beginResetModel();
    m_roleData = std::move(roleData);
    endResetModel();
}

// Maps a view column to a table field index. Without a name list, the column is the field index
// while below FieldCount. With a list, the name at that column is looked up, and -1 means no field
// was found.
int TMemTableModel::fieldAt(int column) const
{
    if (m_fieldNames.isEmpty())
        return column < m_table.FieldCount() ? column : -1;
    const TField *field = m_table.FindField(m_fieldNames.value(column));
    return field ? field->Index() : -1;
}

int TMemTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !IsObserving() ? 0 : m_table.RecordCount();
}

int TMemTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !IsObserving())
        return 0;
    return m_fieldNames.isEmpty() ? (m_table.Active() ? m_table.FieldCount() : 0) : int(m_fieldNames.size());
}

QVariant TMemTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    if (m_roleData) {
        QVariant value = m_roleData(m_table, index.row() + 1, role);
        if (value.isValid())
            return value;
    }
    // Raw value roles ignore the column: role FieldRole + 2 returns field 2's value for the row,
    // whatever column the index has.
    if (role >= FieldRole)
        return m_table.RecordValue(index.row() + 1, role - FieldRole);
    const int field = fieldAt(index.column());
    if (field < 0)
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_table.RecordText(index.row() + 1, field);
    if (role == Qt::EditRole)
        return m_table.RecordValue(index.row() + 1, field);
    return QVariant();
}

QVariant TMemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const int field = fieldAt(section);
    return field < 0 ? QVariant() : QVariant(m_table.Fields(field).FieldName());
}

void TMemTableModel::tableReset()
{
    beginResetModel();
    endResetModel();
    // A reset clears the selection; the table's current record is still current.
    if (m_table.Active())
        cursorMoved(m_table.RecNo());
}

void TMemTableModel::rowChanged(int recNo)
{
    // Record numbers outside the model are ignored. std::max keeps the range at column 0 when
    // there are no columns.
    if (recNo > 0 && recNo <= rowCount())
        emit dataChanged(index(recNo - 1, 0), index(recNo - 1, std::max(0, columnCount() - 1)));
}

// Record numbers are 1-based, so record recNo becomes row recNo - 1. Each begin call must be
// matched by its rowInserted or rowRemoved before the next change.
void TMemTableModel::rowInserting(int recNo) { beginInsertRows(QModelIndex(), recNo - 1, recNo - 1); }

void TMemTableModel::rowInserted(int) { endInsertRows(); }

void TMemTableModel::rowRemoving(int recNo) { beginRemoveRows(QModelIndex(), recNo - 1, recNo - 1); }

void TMemTableModel::rowRemoved(int) { endRemoveRows(); }

void TMemTableModel::cursorMoved(int recNo)
{
    const int row = recNo - 1;
    // The table may call this while selectionMoved is setting its cursor; the flag makes that call
    // return before the selection is rewritten.
    if (m_syncing)
        return;
    m_syncing = true;
    // A record number outside the model, such as 0 for an empty table, clears the selection and
    // reports row -1.
    if (row >= 0 && row < rowCount())
        m_selection.setCurrentIndex(index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        m_selection.clear();
    m_syncing = false;
    emit currentRowChanged(row);
}

void TMemTableModel::selectionMoved(const QModelIndex &current)
{
    if (m_syncing || !current.isValid() || !m_table.Active())
        return;
    m_syncing = true;
    try {
        // The cursor moves only when the row differs, so reselecting the current record leaves the
        // table alone.
        if (current.row() + 1 != m_table.RecNo())
            m_table.SetRecNo(current.row() + 1);
    } catch (const Exception &e) {
        // Moving posts a pending edit, which may fail: the cursor stays, and so does the list.
        m_syncing = false;
        // The flag is cleared first so that cursorMoved runs and puts the selection back on the
        // record the table still has.
        cursorMoved(m_table.RecNo());
        emit failed(e.Message());
        return;
    }
    m_syncing = false;
    emit currentRowChanged(current.row());
}
