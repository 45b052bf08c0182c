#include "screens/selecionarimpressora/FormSelecionarImpressora.h"
#include "ui_FormSelecionarImpressora.h"

#include "app/FormsStyle.h"
#include "production/ParamGlobal.h"
#include "printing/DataModuleGlobal.h"

#include <QIcon>
#include <QKeyEvent>

namespace {
// The image list's "printer" image for scales 1, 2 and 4.
QIcon printerImage()
{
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

    Liga(ui->lboImpressoras, &QListWidget::itemClicked, &TFormSelecionarImpressora::lboImpressorasItemClick);
    Liga(ui->lboImpressoras, &QListWidget::itemActivated, &TFormSelecionarImpressora::lboImpressorasItemClick);
    ui->lboImpressoras->installEventFilter(this);
    Liga(ui->btnVoltar, &QToolButton::clicked, &TFormSelecionarImpressora::btnVoltarClick);
}

TFormSelecionarImpressora::~TFormSelecionarImpressora() = default;

void TFormSelecionarImpressora::FormShow()
{
    TMDAppForm::FormShow();

    QListWidget *list = ui->lboImpressoras;
    list->clear();
    QStringList names = DataModuleGlobal ? DataModuleGlobal->GetPrinters().split(QStringLiteral("\r\n")) : QStringList();
    if (!names.isEmpty() && names.last().isEmpty())
        names.removeLast(); // the trailing line break adds no printer

    const QIcon image = printerImage();
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(image, name, list);
        item->setSizeHint(QSize(0, kItemHeight));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    list->clearSelection();
    list->setCurrentItem(nullptr);
    // The keys go to the list, not to the field of the screen behind it.
    DelayedSetFocus(list);

    const QString chosen = ParamGlobal ? ParamGlobal->ImpressoraPallet : QString();
    if (chosen.isEmpty())
        return;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == chosen) {
            list->setCurrentRow(row);
            break;
        }
    }
}

bool TFormSelecionarImpressora::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lboImpressoras && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        ui->btnVoltar->click();
        return true;
    }
    return TMDAppForm::eventFilter(watched, event);
}

void TFormSelecionarImpressora::lboImpressorasItemClick(QListWidgetItem *item)
{
    if (ParamGlobal)
        ParamGlobal->ImpressoraPallet = item->text();
    CloseForm();
}

void TFormSelecionarImpressora::btnVoltarClick()
{
    CloseForm();
}
