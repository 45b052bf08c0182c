#include "app/forms/DataLinks.h"

TFieldListModel::TFieldListModel(TFDMemTable &table, const QString &fieldName, QObject *parent)
    : QAbstractListModel(parent), m_table(table), m_fieldName(fieldName)
{
    m_table.AddObserver(this);
}

TFieldListModel::~TFieldListModel() = default;

int TFieldListModel::fieldIndex() const
{
    const TField *field = m_table.Active() ? m_table.FindField(m_fieldName) : nullptr;
    return field ? field->Index() : -1;
}

int TFieldListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !IsObserving() || !m_table.Active())
        return 0;
    return m_table.RecordCount();
}

QVariant TFieldListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int field = fieldIndex();
    if (field < 0)
        return {};
    return m_table.RecordValue(index.row() + 1, field).toString();
}

void TFieldListModel::tableReset()
{
    beginResetModel();
    endResetModel();
    Q_EMIT currentRowChanged(m_table.Active() ? m_table.RecNo() - 1 : -1);
}

void TFieldListModel::rowChanged(int recNo)
{
    const QModelIndex changed = index(recNo - 1);
    Q_EMIT dataChanged(changed, changed);
}

// Rows coming and going are rare while a list is open; a reset keeps the
// model simple and always right.
void TFieldListModel::rowInserted(int)
{
    tableReset();
}

void TFieldListModel::rowRemoved(int)
{
    tableReset();
}

void TFieldListModel::cursorMoved(int recNo)
{
    Q_EMIT currentRowChanged(recNo - 1);
}

TLinkPropertyToField::TLinkPropertyToField(TFDMemTable &table, const QString &fieldName, Setter setter)
    : m_table(table), m_fieldName(fieldName), m_setter(std::move(setter))
{
    m_table.AddObserver(this);
    Refresh();
}

TLinkPropertyToField::~TLinkPropertyToField() = default;

void TLinkPropertyToField::Refresh()
{
    const TField *field = m_table.Active() && !m_table.IsEmpty() ? m_table.FindField(m_fieldName) : nullptr;
    m_setter(field ? field->AsString() : QString());
}
