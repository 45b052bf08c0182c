/*
 * Filters and drives the pick list. The typed text becomes a search key that the proxy compares
 * with each row. SetParams puts a TMemTableModel over the caller's table as the proxy's source. A
 * tap, Enter or Esc all end in Leave, which unbinds the list, clears the box and emits closed
 * once. Three numberings meet here: the proxy's shown rows, the model's source rows counted from
 * 0, and the table's RecNo counted from 1.
 */
#include "app/forms/FormPesquisa.h"
#include "ui_FormPesquisa.h"

#include "app/FormsStyle.h"
#include "platform/data/FDMemTable.h"
#include "platform/data/MemTableModel.h"
#include "production/ParamGlobal.h"
#include "util/TextoBusca.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>

namespace {
// Rows whose text contains what was typed, without regard to case or accents.
class SearchFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setTyped(const QString &typed)
    {
        // The key is computed once per change, so each row check only computes the key of its own
        // text.
        m_typed = TextoBusca::Chave(typed);
        // Makes the proxy run filterAcceptsRow again on every source row.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override
    {
        // An empty box shows every row, and the box is empty again after ClearSearchBox.
        if (m_typed.isEmpty())
            return true;
        // Only column 0 is read; SetParams gives the model a single field.
        const QString text = sourceModel()->index(sourceRow, 0, sourceParent).data().toString();
        return TextoBusca::Chave(text).contains(m_typed);
    }

private:
    QString m_typed;
};
} // namespace

TFormPesquisa::TFormPesquisa() : ui(std::make_unique<Ui::TFormPesquisa>())
{
    SetUpPages(*ui);
    ui->tbMain->setStyleSheet(FormsStyle::Page());

    // The form owns the filter, so it outlives every model bound to it; SetParams only swaps its
    // source.
    auto *filter = new SearchFilter(this);
    FSearchFilter = filter;
    ui->lviPesquisa->setModel(FSearchFilter);

    // Connected straight to the filter, so each keystroke filters the list again.
    connect(ui->SearchBox, &QLineEdit::textChanged, filter, &SearchFilter::setTyped);
    Liga(ui->btnVoltar, &QPushButton::clicked, [this] { btnVoltarClick(); });
    Liga(ui->lviPesquisa, &QListView::clicked, [this](const QModelIndex &item) { lviPesquisaItemClick(item); });
    Liga(ui->lviPesquisa, &QListView::activated, [this](const QModelIndex &item) { lviPesquisaItemClick(item); });
    // Key presses on the box and on the list both pass through eventFilter below.
    ui->SearchBox->installEventFilter(this);
    ui->lviPesquisa->installEventFilter(this);
}

TFormPesquisa::~TFormPesquisa() = default;

TMemTableModel *TFormPesquisa::LinkListControlToField() const { return FLinkListControlToField.data(); }

void TFormPesquisa::SetParams(TFDMemTable &DataSet, const QString &FieldName, const QString &Title)
{
    QFont itemFont = ui->lviPesquisa->font();
    itemFont.setPointSize(16);
    ui->lviPesquisa->setFont(itemFont);

    if (!DataSet.Active())
        DataSet.Open();
    FBindSourceDB = &DataSet;

    // A second SetParams drops the previous binding first. The QPointer turns null once its model
    // is deleted.
    delete FLinkListControlToField.data();
    FLinkListControlToField = new TMemTableModel(DataSet, this);
    FLinkListControlToField->setFields({FieldName});
    // When the table's current record changes, the list's marked row follows it.
    Liga(FLinkListControlToField.data(), &TMemTableModel::currentRowChanged, &TFormPesquisa::SelectRow);
    FSearchFilter->setSourceModel(FLinkListControlToField);
    // RecNo counts from 1 and model rows from 0, so record 3 is row 2; a RecNo of 0 gives -1,
    // which clears the selection.
    SelectRow(DataSet.RecNo() - 1);

    ui->labHeader->setText(Title);
    ParamGlobal->ClosePesquisa = true;
    // Lets Leave emit closed only once per SetParams.
    m_open = true;
    // The operator types to narrow the list as soon as it opens.
    DelayedSetFocus(ui->SearchBox);
}

void TFormPesquisa::SelectRow(int sourceRow)
{
    if (!FLinkListControlToField || sourceRow < 0) {
        ui->lviPesquisa->clearSelection();
        return;
    }
    // When the filter hides the record, mapFromSource gives an invalid index, so no row is current
    // and nothing scrolls.
    const QModelIndex shown = FSearchFilter->mapFromSource(FLinkListControlToField->index(sourceRow, 0));
    ui->lviPesquisa->setCurrentIndex(shown);
    if (shown.isValid())
        ui->lviPesquisa->scrollTo(shown);
}

void TFormPesquisa::lviPesquisaItemClick(const QModelIndex &item)
{
    // A click that also counts as activation arrives twice; the list is closed by then.
    if (!FBindSourceDB || !FLinkListControlToField || !item.isValid())
        return;
    // Shown row to source row to record number: a table's third record shown first after filtering
    // gives source row 2 and recNo 3.
    const int recNo = FSearchFilter->mapToSource(item).row() + 1;
    // The table is moved only when it is on another record.
    if (FBindSourceDB->RecNo() != recNo)
        FBindSourceDB->SetRecNo(recNo);
    // Leave clears FBindSourceDB, so the second call of a click that also activates stops at the
    // guard above.
    Leave(true);
}

bool TFormPesquisa::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on the box or the list are handled here; everything else goes to the base
    // form.
    if (event->type() != QEvent::KeyPress || (watched != ui->SearchBox && watched != ui->lviPesquisa))
        return TMDAppForm::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Escape) {
        // Whoever listens to the back button hears the key too.
        ui->btnVoltar->click();
        return true;
    }
    if (watched != ui->SearchBox)
        return TMDAppForm::eventFilter(watched, event); // the list's own keys (Enter activates)
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Counts the rows shown after filtering, not the table's records.
        const int rows = FSearchFilter->rowCount();
        if (rows == 0)
            return true;
        const QModelIndex current = ui->lviPesquisa->currentIndex();
        // With no current row either arrow marks the first shown row. qBound keeps the row in
        // range: with 5 rows and row 4 current, Down stays on row 4.
        int row = current.isValid() ? current.row() + (key == Qt::Key_Down ? 1 : -1) : 0;
        row = qBound(0, row, rows - 1);
        ui->lviPesquisa->setCurrentIndex(FSearchFilter->index(row, 0));
        ui->lviPesquisa->scrollTo(ui->lviPesquisa->currentIndex());
        return true;
    }
    case Qt::Key_Return:
    // Enter in the box picks a row; in the list, the list's own activation does it.
    case Qt::Key_Enter: PickWithKeyboard(); return true;
    default: return TMDAppForm::eventFilter(watched, event);
    }
}

void TFormPesquisa::PickWithKeyboard()
{
    QModelIndex item = ui->lviPesquisa->currentIndex();
    // With an empty list index(0, 0) is invalid, so Enter does nothing.
    if (!item.isValid())
        item = FSearchFilter->index(0, 0);
    // The same way as a tap on the row: whoever listens to the list hears the key too.
    if (item.isValid())
        Q_EMIT ui->lviPesquisa->clicked(item);
}

void TFormPesquisa::btnVoltarClick() { Leave(false); }

void TFormPesquisa::Leave(bool picked)
{
    // Cleared first, so a click still on its way finds the form unbound.
    FBindSourceDB = nullptr;
    // The proxy lets go of the model before the model is deleted.
    FSearchFilter->setSourceModel(nullptr);
    delete FLinkListControlToField.data();
    // An empty box resets the filter key, so the next SetParams starts with every row shown.
    ClearSearchBox();
    ParamGlobal->ClosePesquisa = true;
    CloseForm();
    // exchange returns the old flag and clears it, so a later Leave emits nothing.
    if (std::exchange(m_open, false))
        Q_EMIT closed(picked);
}

void TFormPesquisa::ClearSearchBox()
{
    const auto boxes = ui->tbMain->findChildren<QLineEdit *>();
    for (QLineEdit *box : boxes)
        box->clear();
}
