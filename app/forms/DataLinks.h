#pragma once

#include "platform/data/FDMemTable.h"

#include <QString>
#include <functional>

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
