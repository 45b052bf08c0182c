/*
 * Lets the operator pick the pallet printer from the names DataModuleGlobal reports, with the name
 * stored in ParamGlobal->ImpressoraPallet marked when it is in the list. FormShow rebuilds the
 * list on every showing and sets m_open. A click, an activation or Esc ends in Leave, which closes
 * the form and emits closed only once per showing. Abre opens the form as an auxiliary screen of
 * another form and connects the caller's follow-up to closed.
 */
#include "screens/selecionarimpressora/FormSelecionarImpressora.h"
#include "ui_FormSelecionarImpressora.h"

#include "app/FormsStyle.h"
#include "production/ParamGlobal.h"
#include "printing/DataModuleGlobal.h"

#include <QIcon>
#include <QKeyEvent>
#include <utility>

namespace {
// The image list's "printer" image for scales 1, 2 and 4.
QIcon printerImage()
{
    // One icon holds the 16, 32 and 64 pixel files, so the list view uses whichever size fits its
    // item.
    QIcon icon;
    for (const int size : {16, 32, 64})
        icon.addFile(QStringLiteral(":/printing/images/printer-%1.png").arg(size), QSize(size, size));
    return icon;
}
} // namespace

TFormSelecionarImpressora::TFormSelecionarImpressora(QWidget *parent)
    : TMDAppForm(parent), ui(std::make_unique<Ui::TFormSelecionarImpressora>())
{
    SetUpPages(*ui);
    FormsStyle::Apply(LayoutClient());

    // Click and activation both lead to a choice; when one tap fires both, Leave ignores the
    // second call.
    Liga(ui->lboImpressoras, &QListWidget::itemClicked, &TFormSelecionarImpressora::lboImpressorasItemClick);
    Liga(ui->lboImpressoras, &QListWidget::itemActivated, &TFormSelecionarImpressora::lboImpressorasItemClick);
    // The filter turns Esc on the list into a press of the back button.
    ui->lboImpressoras->installEventFilter(this);
    Liga(ui->btnVoltar, &QToolButton::clicked, &TFormSelecionarImpressora::btnVoltarClick);
}

TFormSelecionarImpressora::~TFormSelecionarImpressora() = default;

void TFormSelecionarImpressora::FormShow()
{
    TMDAppForm::FormShow();
    // Set again on each showing, so the next choice or back can close the form once.
    m_open = true;

    QListWidget *list = ui->lboImpressoras;
    list->clear();
    // Without DataModuleGlobal the list stays empty; the names arrive one per CRLF-ended line, so
    // "A\r\nB\r\n" splits into "A", "B" and "".
    QStringList names =
        DataModuleGlobal ? DataModuleGlobal->GetPrinters().split(QStringLiteral("\r\n")) : QStringList();
    if (!names.isEmpty() && names.last().isEmpty())
        names.removeLast(); // the trailing line break adds no printer

    const QIcon image = printerImage();
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(image, name, list);
        item->setSizeHint(QSize(0, kItemHeight));
        // The items can be selected but not edited.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    // No row is marked unless the stored name is found by the loop below.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    // The keys go to the list, not to the field of the screen behind it.
    DelayedSetFocus(list);

    const QString chosen = ParamGlobal ? ParamGlobal->ImpressoraPallet : QString();
    if (chosen.isEmpty())
        return;
    // Marks the first row whose text equals the stored name exactly; with no match no row is
    // marked.
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == chosen) {
            list->setCurrentRow(row);
            break;
        }
    }
}

bool TFormSelecionarImpressora::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lboImpressoras && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        ui->btnVoltar->click();
        // Returning true consumes Esc, so it does not also reach the form.
        return true;
    }
    return TMDAppForm::eventFilter(watched, event);
}

void TFormSelecionarImpressora::lboImpressorasItemClick(QListWidgetItem *item)
{
    // Without ParamGlobal the pick is not stored, but the form still closes as chosen.
    if (ParamGlobal)
        ParamGlobal->ImpressoraPallet = item->text();
    Leave(true);
}

void TFormSelecionarImpressora::btnVoltarClick() { Leave(false); }

void TFormSelecionarImpressora::Leave(bool chosen)
{
    // A tap that also counts as activation arrives twice: the choice closes once.
    if (!std::exchange(m_open, false))
        return;
    // The form is closed before the signal, so the follow-up runs after the form has closed.
    CloseForm();
    Q_EMIT closed(chosen);
}

TFormSelecionarImpressora *TFormSelecionarImpressora::Abre(TMDAppForm &tela, std::function<void()> depois)
{
    auto *escolha = tela.AbreAuxiliar<TFormSelecionarImpressora>();
    // The follow-up takes no arguments, so it ignores the signal's bool.
    if (depois)
        tela.Liga(escolha, &TFormSelecionarImpressora::closed, std::move(depois));
    return escolha;
}
