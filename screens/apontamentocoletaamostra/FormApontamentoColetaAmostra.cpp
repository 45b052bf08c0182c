/*
 * Binds the sample-collection screen's widgets to TApontamentoColetaAmostraDados. The main page
 * reads a pre-label barcode, shows its details and records its collection. The undo page reads a
 * collected pre-label and cancels that record. Every look-up and confirmation calls into the data
 * object, and mostrarDetalhes then redraws the labels of both pages from its tPreEtiqueta, so the
 * two pages share one pre-label at a time. Entering a page closes that pre-label. The action
 * buttons start disabled and are enabled after a successful look-up. A collection already
 * recorded, or a box label already generated, brings up a Yes/No question before the write.
 */
#include "screens/apontamentocoletaamostra/FormApontamentoColetaAmostra.h"
#include "ui_FormApontamentoColetaAmostra.h"

#include "app/BarcodeField.h"
#include "app/FormFactor.h"
#include "app/FormsStyle.h"
#include "app/ZebraMobile.h"
#include "platform/data/Exceptions.h"
#include "platform/widgets/Dialogs.h"
#include "production/ParamGlobal.h"
#include "screens/apontamentocoletaamostra/ApontamentoColetaAmostraDados.h"
#include "util/DataHoraTerminal.h"
#include "util/FormatFloat.h"

#include <QGridLayout>
#include <QPointer>
#include <QScopeGuard>
#include <QStackedWidget>

namespace {
// A null field gives an empty text rather than a formatted null date; any other value is formatted
// with the terminal's date-time format.
QString dataHora(const TField &field)
{
    return field.IsNull() ? QString() : DataHoraTerminal::DataHora(field.AsDateTime());
}

// A narrow screen shows each detail's caption above its value, so that a pre-label's
// barcode fits beside nothing.
void empilha(QGridLayout *grid)
{
    // All pairs are collected and removed before any is re-added, because re-adding into column 0
    // while scanning would land on rows whose original items have not been read yet.
    QList<QPair<QLayoutItem *, QLayoutItem *>> detalhes;
    for (int row = 0; row < grid->rowCount(); ++row) {
        QLayoutItem *caption = grid->itemAtPosition(row, 0);
        QLayoutItem *value = grid->itemAtPosition(row, 1);
        // When one widget spans both columns, itemAtPosition returns the same item for both cells,
        // so that row is skipped. A row missing either cell is also left where it is.
        if (caption && value && caption != value)
            detalhes.append(qMakePair(caption, value));
    }
    for (const auto &[caption, value] : detalhes) {
        grid->removeItem(caption);
        grid->removeItem(value);
    }
    int row = 0;
    // Example: three detail rows become six rows in column 0, with caption k at row 2k and its
    // value at row 2k+1.
    for (const auto &[caption, value] : detalhes) {
        grid->addItem(caption, row++, 0);
        grid->addItem(value, row++, 0);
    }
}
} // namespace

// The pages are set up and styled before layoutForFormFactor rearranges their grids. Both action
// buttons start disabled because no pre-label has been located yet.
TFormApontamentoColetaAmostra::TFormApontamentoColetaAmostra(QWidget *parent)
    : TMDAppForm(parent), ui(std::make_unique<Ui::TFormApontamentoColetaAmostra>()),
      m_dados(std::make_unique<TApontamentoColetaAmostraDados>())
{
    SetUpPages(*ui);
    FormsStyle::Apply(LayoutClient());
    ui->mviMenuAcao->setFixedWidth(190);
    layoutForFormFactor();
    m_codBar = new BarcodeField(ui->edtEtiquetaApontamento, ui->btnLocalizaEtiquetaApontamento, ui->btnClear);
    m_codBarEstorno = new BarcodeField(ui->edtCodBarEstorno, ui->btnlocalizaEtiquetaEstorno, ui->btnClearEstorno);
    connectHandlers();
    // The collection page is the one shown first.
    TabControlClient()->setCurrentWidget(ui->tbMain);
    ui->btnSalvaApontamentoColeta->setEnabled(false);
    ui->btnEstornar->setEnabled(false);
}

TFormApontamentoColetaAmostra::~TFormApontamentoColetaAmostra() = default;

void TFormApontamentoColetaAmostra::layoutForFormFactor()
{
    const bool desktop = FormFactor::IsDesktop();
    // Desktop: the action panel is docked on the right and the keys F5 and F6 act.
    // Handheld: the tool bar leaves the screen and opens the panel over the page.
    ui->btnVoltar->setVisible(!desktop);
    ui->btnFerramentas->setVisible(!desktop);
    if (desktop) {
        LigaTecla(QKeySequence(Qt::Key_F5), ui->btnSalvaApontamentoColeta);
        LigaTecla(QKeySequence(Qt::Key_F6), ui->btnEstornarMenu);
    } else {
        ui->btnSalvaApontamentoColeta->setText(QStringLiteral("Confirmar"));
        ui->btnEstornarMenu->setText(QStringLiteral("Estornar"));
        // Only the handheld layout stacks the detail grids of both pages into a single column.
        empilha(ui->rectDetalhesGrid);
        empilha(ui->rectDetalhesEstornoGrid);
    }
    DeclaraMenuAcao(ui->mviMenuAcao, ui->btnFerramentas, ui->ToolBarMain, desktop);
    MostraCodigoInteiro(ui->edtEtiquetaApontamento, ui->btnLocalizaEtiquetaApontamento, !desktop);
    MostraCodigoInteiro(ui->edtCodBarEstorno, ui->btnlocalizaEtiquetaEstorno, !desktop);
}

void TFormApontamentoColetaAmostra::connectHandlers()
{
    using F = TFormApontamentoColetaAmostra;
    // Every page switch comes through here, so each page is reset when it is entered.
    Liga(TabControlClient(), &QStackedWidget::currentChanged, &F::TabControlClientChange);
    Liga(ui->btnLocalizaEtiquetaApontamento, &QPushButton::clicked, &F::btnLocalizaEtiquetaApontamentoClick);
    Liga(ui->btnSalvaApontamentoColeta, &QPushButton::clicked, &F::ActConfirmarExecute);
    Liga(ui->btnEstornarMenu, &QPushButton::clicked, &F::ActEstornarExecute);
    Liga(ui->btnlocalizaEtiquetaEstorno, &QPushButton::clicked, &F::btnlocalizaEtiquetaEstornoClick);
    Liga(ui->btnEstornar, &QPushButton::clicked, &F::btnEstornarClick);
    Liga(ui->Button3, &QToolButton::clicked, &F::Button3Click);
    Liga(ui->btnVoltar, &QToolButton::clicked, &F::btnVoltarClick);
}

void TFormApontamentoColetaAmostra::FormShow()
{
    TMDAppForm::FormShow();
    ZebraMobile->DisableTrigger();
    Executa([this] { CarregaDadosIniciais(); });
}

// The action panel is closed on every switch. The main page then reloads the lines and clears the
// pre-label; the undo page only clears it.
void TFormApontamentoColetaAmostra::TabControlClientChange(int index)
{
    QWidget *page = TabControlClient()->widget(index);
    FechaMenuAcao();
    if (page == ui->tbMain)
        CarregaDadosIniciais();
    else if (page == ui->tbEstorno)
        CarregaDadosEstorno();
}

// The scope guard shows the line's name and clears the page even when the data load raises, for
// example when settling pending notes reports something, so the heading always matches whatever
// did load.
void TFormApontamentoColetaAmostra::CarregaDadosIniciais()
{
    ui->txtDataProducao->setText(DataHoraTerminal::Data(ParamGlobal->DataProgramacao));
    const auto show = qScopeGuard([this] {
        ui->txtLinhaProducao->setText(m_dados->DescricaoLinha());
        limpaApontamento();
    });
    m_dados->CarregaDadosIniciais();
}

// Closing the pre-label first is what lets mostrarDetalhes blank every detail, since it shows
// nothing for a closed or empty tPreEtiqueta. Ready then prepares the barcode input for a new
// read.
void TFormApontamentoColetaAmostra::limpaApontamento()
{
    m_dados->FecharPreEtiqueta();
    ui->btnSalvaApontamentoColeta->setEnabled(false);
    m_codBar->Ready();
    mostrarDetalhes();
}

void TFormApontamentoColetaAmostra::CarregaDadosEstorno() { limpaEstorno(); }

void TFormApontamentoColetaAmostra::limpaEstorno()
{
    m_dados->FecharPreEtiqueta();
    ui->btnEstornar->setEnabled(false);
    m_codBarEstorno->Ready();
    mostrarDetalhes();
}

// Fills the labels of both pages from the current pre-label row in one pass, because both pages
// show the same record. Every value reads as empty when the table is closed or has no row, so
// calling this after a refusal or a clear blanks the screen.
void TFormApontamentoColetaAmostra::mostrarDetalhes()
{
    const TFDMemTable &p = m_dados->tPreEtiqueta;
    const bool aberta = p.Active() && !p.IsEmpty();
    auto texto = [&p, aberta](QStringView field) { return aberta ? p.FieldByName(field).AsString() : QString(); };
    const QString produto =
        aberta ? texto(u"CODIGO_PRODUTO") + QStringLiteral(" - ") + texto(u"DESCRICAO_PRODUTO") : QString();
    // SEQUENCIA_ETIQUETA is zero-padded to three digits, so 7 shows as 007. A null sequence leaves
    // the label empty.
    const QString sequencia = aberta && !p.FieldByName(u"SEQUENCIA_ETIQUETA").IsNull()
        ? FormatFloat(QStringLiteral("000"), p.FieldByName(u"SEQUENCIA_ETIQUETA").AsFloat())
        : QString();
    // A null order id leaves the label empty instead of passing a null read to IdTexto.
    const QString ordem = aberta && !p.FieldByName(u"ID_TABELA_PCP").IsNull()
        ? TDadosTela::IdTexto(p.FieldByName(u"ID_TABELA_PCP").AsFloat())
        : QString();
    for (auto *label : {ui->txtProduto, ui->txtEstornoProduto})
        label->setText(produto);
    for (auto *label : {ui->txtLoteProducao, ui->txtEstornoLoteProducao})
        label->setText(texto(u"ETIQUETA_LOTE"));
    for (auto *label : {ui->txtSequencia, ui->txtEstornoSequencia})
        label->setText(sequencia);
    for (auto *label : {ui->txtOrdemProducao, ui->txtEstornoOrdemProducao})
        label->setText(ordem);
    for (auto *label : {ui->txtCodBarPreEtiqueta, ui->txtEstornoCodBarPreEtiqueta})
        label->setText(texto(u"ETIQUETA"));
    ui->txtDataHoraPesagem->setText(aberta ? dataHora(p.FieldByName(u"DATA_CRIACAO")) : QString());
    ui->txtDataHoraSeparacao->setText(aberta ? dataHora(p.FieldByName(u"DATA_SEPARACAO_AMOSTRA")) : QString());
    ui->txtUsuarioSeparacao->setText(texto(u"USER_SEPARACAO_AMOSTRA"));
    ui->txtEstornoDataHoraColeta->setText(aberta ? dataHora(p.FieldByName(u"DATA_COLETA_AMOSTRA")) : QString());
    ui->txtEstornoUsuarioColeta->setText(texto(u"USUARIO_COLETA_AMOSTRA"));
}

// The save button is turned off before the search, so a refused search leaves it off. dismiss()
// cancels the guard on success, which means the guard runs only when LocalizaEtiquetaApontamento
// raises.
void TFormApontamentoColetaAmostra::btnLocalizaEtiquetaApontamentoClick()
{
    ui->btnSalvaApontamentoColeta->setEnabled(false);
    const QString codBar = ui->edtEtiquetaApontamento->text();
    // A refused reading leaves the input empty, with the focus (an empty one stays as it is).
    auto refused = qScopeGuard([this, codBar] {
        if (!codBar.trimmed().isEmpty())
            m_codBar->Ready();
        DelayedSetFocus(ui->edtEtiquetaApontamento);
        mostrarDetalhes();
    });
    m_dados->LocalizaEtiquetaApontamento(codBar);
    refused.dismiss();
    mostrarDetalhes();
    ui->btnSalvaApontamentoColeta->setEnabled(true);
    m_codBar->KeepForNextScan(); // the code stays in sight; the next scan replaces it
}

// A click with no pre-label located does nothing. A first collection is written without a
// question; the button stays disabled during the send, and afterwards the guard re-enables it only
// while a pre-label is still located, even if the send raised. A pre-label that already holds a
// collection asks PerguntaColeta first, and answering No clears the page without writing.
void TFormApontamentoColetaAmostra::ActConfirmarExecute()
{
    if (!m_dados->Localizada())
        return;
    auto grava = [this] {
        m_dados->ConfirmaApontamento();
        limpaApontamento();
    };
    if (!m_dados->JaColetada()) {
        ui->btnSalvaApontamentoColeta->setEnabled(false);
        const auto enable = qScopeGuard([this] { ui->btnSalvaApontamentoColeta->setEnabled(m_dados->Localizada()); });
        grava();
        return;
    }
    pergunta(m_dados->PerguntaColeta(), ui->btnSalvaApontamentoColeta, grava, [this] { limpaApontamento(); });
}

// This only switches page; the undo page is cleared through TabControlClientChange.
void TFormApontamentoColetaAmostra::ActEstornarExecute()
{
    ActivateTab(ui->tbEstorno);
    FechaMenuAcao();
}

// This mirrors the collection look-up: the undo button stays off unless LocalizaEtiquetaEstorno
// returns normally.
void TFormApontamentoColetaAmostra::btnlocalizaEtiquetaEstornoClick()
{
    ui->btnEstornar->setEnabled(false);
    const QString codBar = ui->edtCodBarEstorno->text();
    auto refused = qScopeGuard([this, codBar] {
        if (!codBar.trimmed().isEmpty())
            m_codBarEstorno->Ready();
        DelayedSetFocus(ui->edtCodBarEstorno);
        mostrarDetalhes();
    });
    m_dados->LocalizaEtiquetaEstorno(codBar);
    refused.dismiss();
    mostrarDetalhes();
    ui->btnEstornar->setEnabled(true);
    m_codBarEstorno->KeepForNextScan(); // the code stays in sight; the next scan replaces it
}

// A pre-label with no box label generated from it is undone at once. When a box label exists, the
// operator must confirm PerguntaEstorno first, and answering No clears the undo page.
void TFormApontamentoColetaAmostra::btnEstornarClick()
{
    if (!m_dados->Localizada())
        return;
    auto estorna = [this] {
        m_dados->ConfirmaEstorno();
        limpaEstorno();
    };
    if (m_dados->NumeroCaixa().isEmpty()) {
        ui->btnEstornar->setEnabled(false);
        const auto enable = qScopeGuard([this] { ui->btnEstornar->setEnabled(m_dados->Localizada()); });
        estorna();
        return;
    }
    pergunta(m_dados->PerguntaEstorno(), ui->btnEstornar, estorna, [this] { limpaEstorno(); });
}

// The answer arrives later in a callback, so this method returns at once. QPointer watches both
// the screen and the button, either of which may be destroyed before the operator answers. After
// the chosen action runs through Executa, the button is re-enabled only while a pre-label is still
// located.
void TFormApontamentoColetaAmostra::pergunta(const QString &texto, QAbstractButton *button, std::function<void()> onYes,
                                             std::function<void()> onNo)
{
    button->setEnabled(false);
    QPointer<TFormApontamentoColetaAmostra> self(this);
    QPointer<QAbstractButton> target(button);
    TDialogService::MessageDialog(texto, TDialogService::Kind::Confirmation, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No, [self, target, onYes, onNo](QMessageBox::StandardButton answer) {
                                      if (!self)
                                          return; // the screen closed while the question was open
                                      self->Executa(answer == QMessageBox::Yes ? onYes : onNo);
                                      if (target)
                                          target->setEnabled(self->Dados().Localizada());
                                  });
}

void TFormApontamentoColetaAmostra::Button3Click() { ActivateTab(ui->tbMain); }

void TFormApontamentoColetaAmostra::btnVoltarClick() { CloseForm(); }
