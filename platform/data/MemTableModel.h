#pragma once

#include "platform/data/FDMemTable.h"

#include <QAbstractTableModel>
#include <QItemSelectionModel>

#include <functional>

// Item model over an in-memory table for list views: one row per visible record in
// index order, one column per field. It follows the table (reloads as resets; a posted,
// edited or deleted row as that one row inserted, changed or removed; cursor moves) and
// the table follows it: making a row current in the model's
// selection model moves the table's cursor there, with the table's scroll events.
//
// The one way screens show a table: a list view over this model, painted by
// TListItemDelegate with the roles setRoleData computes from each record.
class TMemTableModel : public QAbstractTableModel, private TableObserver
{
    Q_OBJECT

public:
    // Raw field values are offered under FieldRole + field index.
    static constexpr int FieldRole = Qt::UserRole + 1;

    explicit TMemTableModel(TFDMemTable &table, QObject *parent = nullptr);
    ~TMemTableModel() override;

    TFDMemTable &table() const { return m_table; }
    // Shown fields, by name; all fields when empty.
    void setFields(const QStringList &fieldNames);
    // Extra roles computed from a record (a list item's lines, its group heading). An
    // invalid QVariant leaves the role to the model.
    using RoleData = std::function<QVariant(const TFDMemTable &table, int recNo, int role)>;
    void setRoleData(RoleData roleData);
    QItemSelectionModel *selectionModel() { return &m_selection; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void currentRowChanged(int row); // -1 when the table is empty or closed
    // Moving the table's cursor from the view failed (posting a pending edit); the error's text.
    void failed(const QString &message);

private:
    void tableReset() override;
    void rowChanged(int recNo) override;
    void rowInserting(int recNo) override;
    void rowInserted(int recNo) override;
    void rowRemoving(int recNo) override;
    void rowRemoved(int recNo) override;
    void cursorMoved(int recNo) override;
    void selectionMoved(const QModelIndex &current);
    int fieldAt(int column) const;

    TFDMemTable &m_table;
    QStringList m_fieldNames;
    RoleData m_roleData;
    QItemSelectionModel m_selection;
    bool m_syncing = false;
};
