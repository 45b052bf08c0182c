#pragma once

#include "app/MDAppForm.h"

#include <QPointer>
#include <memory>

class QModelIndex;
class QSortFilterProxyModel;
class TFDMemTable;
class TMemTableModel;

namespace Ui {
class TFormPesquisa;
}

// The generic pick list: one row per record of the caller's table, narrowed by a
// search box. A tap moves the caller's table to the tapped record (its after-scroll
// handler tells the caller) and closes the list. Without a touch screen the search box
// keeps the typing while Up and Down mark a row, Enter picks it (or the first row shown)
// as a tap on it does, and Esc goes back as the back button does.
//
// Every way out, tap or key, pick or back, ends in `closed`: the caller connects to it
// to learn that the list has gone (and whether a record was picked).
class TFormPesquisa : public TMDAppForm
{
    Q_OBJECT
public:
    TFormPesquisa();
    ~TFormPesquisa() override;

    // Fills the list from DataSet's FieldName (opening the table if needed) and sets the title.
    void SetParams(TFDMemTable &DataSet, const QString &FieldName, const QString &Title);

    // The list's binding to the table; nullptr when the list is not bound.
    TMemTableModel *LinkListControlToField() const;
    TFDMemTable *BindSourceDB() const { return FBindSourceDB; }

    void btnVoltarClick();
    void lviPesquisaItemClick(const QModelIndex &item);

Q_SIGNALS:
    // The list has closed; `picked` when a record was chosen (the caller's table is on it).
    void closed(bool picked);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ClearSearchBox();
    void PickWithKeyboard();
    void Leave(bool picked);
    void SelectRow(int sourceRow);

    std::unique_ptr<Ui::TFormPesquisa> ui;
    TFDMemTable *FBindSourceDB = nullptr;
    QPointer<TMemTableModel> FLinkListControlToField;
    QSortFilterProxyModel *FSearchFilter = nullptr;
    bool m_open = false;
};
