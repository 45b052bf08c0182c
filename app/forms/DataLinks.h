#pragma once

#include "platform/data/FDMemTable.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;

// One row per record of a table, showing one field's text, in the table's order.
// Follows the table (open, close, reload, edits) for as long as the model lives.
class TFieldListModel : public QAbstractListModel, private TableObserver
{
    Q_OBJECT
public:
    TFieldListModel(TFDMemTable &table, const QString &fieldName, QObject *parent = nullptr);
    ~TFieldListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    TFDMemTable &DataSet() const { return m_table; }

Q_SIGNALS:
    // The table's current record moved (0-based row, -1 when the table is empty).
    void currentRowChanged(int row);

private:
    void tableReset() override;
    void rowChanged(int recNo) override;
    void rowInserted(int recNo) override;
    void rowRemoved(int recNo) override;
    void cursorMoved(int recNo) override;
    int fieldIndex() const;

    TFDMemTable &m_table;
    QString m_fieldName;
};

// Keeps a text (a label, a menu item's detail) equal to one field of a table's
// current record; empty when the table is closed or empty.
class TLinkPropertyToField : private TableObserver
{
public:
    using Setter = std::function<void(const QString &)>;

    TLinkPropertyToField(TFDMemTable &table, const QString &fieldName, Setter setter);
    ~TLinkPropertyToField() override;
    TLinkPropertyToField(const TLinkPropertyToField &) = delete;
    TLinkPropertyToField &operator=(const TLinkPropertyToField &) = delete;

    void Refresh();

private:
    void tableReset() override { Refresh(); }
    void rowChanged(int) override { Refresh(); }
    void rowInserted(int) override { Refresh(); }
    void rowRemoved(int) override { Refresh(); }
    void cursorMoved(int) override { Refresh(); }

    TFDMemTable &m_table;
    QString m_fieldName;
    Setter m_setter;
};
