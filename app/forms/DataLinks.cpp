/*
 * Registers the link as an observer of its table, so every reset, row change, insert, removal or
 * cursor move re-runs the setter.
 */
#include "app/forms/DataLinks.h"

TLinkPropertyToField::TLinkPropertyToField(TFDMemTable &table, const QString &fieldName, Setter setter)
    : m_table(table), m_fieldName(fieldName), m_setter(std::move(setter))
{
    m_table.AddObserver(this);
    Refresh();
}

TLinkPropertyToField::~TLinkPropertyToField() = default;

void TLinkPropertyToField::Refresh()
{
    // An unknown field name gives no field, so the setter receives an empty string.
    const TField *field = m_table.Active() && !m_table.IsEmpty() ? m_table.FindField(m_fieldName) : nullptr;
    m_setter(field ? field->AsString() : QString());
}
