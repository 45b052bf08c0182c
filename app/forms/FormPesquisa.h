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
// and Esc goes back.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ClearSearchBox();
    void PickWithKeyboard();
    void SelectRow(int sourceRow);

    std::unique_ptr<Ui::TFormPesquisa> ui;
    TFDMemTable *FBindSourceDB = nullptr;
    QPointer<TMemTableModel> FLinkListControlToField;
    QSortFilterProxyModel *FSearchFilter = nullptr;
};
