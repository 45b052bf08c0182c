/*
 * Widget side of the production entry. It binds two list views to the data object's local queries
 * and sends each button, menu item and tab change into TEntradaProducaoDados. After every
 * operation it redraws the panels from what the tables then hold. Scope guards do that redraw, so
 * a refusal or error thrown by the data layer still leaves the panels matching the tables. Opening
 * an order (AbrirProgramacao) has to come before the entry tab, since the summary, the OP number
 * and the last label all read the selected programming row.
 */
#include "screens/entradaproducao/FormEntradaProducao.h"
#include "ui_FormEntradaProducao.h"

#include "app/BarcodeField.h"
#include "app/FormsStyle.h"
#include "app/ZebraMobile.h"
#include "platform/data/Exceptions.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/ListItemDelegate.h"
#include "platform/widgets/TableList.h"
#include "production/ParamGlobal.h"
#include "screens/entradaproducao/EntradaProducaoDados.h"
#include "screens/selecionarimpressora/FormSelecionarImpressora.h"
#include "util/DataHoraTerminal.h"
#include "util/FormatFloat.h"

#include <QListView>
#include <QScopeGuard>
#include <QStackedWidget>

namespace {

// Three decimals plus " Kg", for the last-label panel and the reversal question; the reversal
// detail and the lists use the query's PESO_TELA text instead.
QString pesoTexto(double peso) { return FormatFloat(QStringLiteral("#,##0.000"), peso) + QStringLiteral(" Kg"); }

// A null field gives an empty string, not the text of an invalid date.
QString dataTexto(const TField &field, const QString &format)
{
    return field.IsNull() ? QString() : field.AsDateTime().toString(format);
}
} // namespace

// Order matters: the pages exist before styling and list binding, and the barcode fields wrap
// widgets that SetUpPages created. Handlers are connected before the main tab is made current.
TFormEntradaProducao::TFormEntradaProducao(QWidget *parent)
    : TMDAppForm(parent), ui(std::make_unique<Ui::TFormEntradaProducao>()),
      m_dados(std::make_unique<TEntradaProducaoDados>())
{
    SetUpPages(*ui);
    ChooseAuxiliaryTarget();
    applyStyle();

    ligaListas();
    // These captions let mouse events pass through, so a tap on them is not absorbed by the labels
    // themselves.
    for (QWidget *label :
         {static_cast<QWidget *>(ui->labEntradasRegistradas), static_cast<QWidget *>(ui->txtEntradasRegistradas),
          static_cast<QWidget *>(ui->labEntradasSeta)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_codBar = new BarcodeField(ui->edtCodBar, ui->btnAdicionaEtiqueta, ui->btnClear);
    m_codBarEstorno = new BarcodeField(ui->edtCodBarEstorno, ui->btnLocalizarEtiquetaEstorno, ui->btnClearEstorno);
    connectHandlers();
    TabControlClient()->setCurrentWidget(ui->tbMain);
}

TFormEntradaProducao::~TFormEntradaProducao() = default;

void TFormEntradaProducao::applyStyle() { FormsStyle::Apply(LayoutClient()); }

void TFormEntradaProducao::connectHandlers()
{
    Liga(ui->btnFechar, &QToolButton::clicked, &TFormEntradaProducao::btnFecharClick);
    Liga(ui->btnAtualizar, &QToolButton::clicked, &TFormEntradaProducao::btnAtualizarClick);
    Liga(ui->lviProgramacaoEntrada, &QListView::clicked, &TFormEntradaProducao::lviProgramacaoEntradaItemClick);
    Liga(TabControlClient(), &QStackedWidget::currentChanged, &TFormEntradaProducao::TabControlClientChange);
    Liga(ui->btnAdicionaEtiqueta, &QPushButton::clicked, &TFormEntradaProducao::btnAdicionaEtiquetaClick);
    Liga(ui->lbiEntradaRegistrada, &QPushButton::clicked, &TFormEntradaProducao::lbiEntradaRegistradaClick);
    Liga(ui->btnEntradaVoltar, &QToolButton::clicked, &TFormEntradaProducao::btnEntradaVoltarClick);
    DeclaraMenuAcao(ui->mviMenuAcao, ui->btnEntradaAcao, ui->ToolBarEntrada);
    Liga(ui->lbiMenuAtualizaDados, &QPushButton::clicked, &TFormEntradaProducao::lbiMenuAtualizaDadosClick);
    Liga(ui->lbiMenuEstornaUltimo, &QPushButton::clicked, &TFormEntradaProducao::lbiMenuEstornaUltimoClick);
    Liga(ui->lbiMenuEstornaEtiqueta, &QPushButton::clicked, &TFormEntradaProducao::lbiMenuEstornaEtiquetaClick);
    Liga(ui->lbiMenuImprimeEtiqueta, &QPushButton::clicked, &TFormEntradaProducao::lbiMenuImprimeEtiquetaClick);
    Liga(ui->lbiMenuSelecionaImpressora, &QPushButton::clicked, &TFormEntradaProducao::lbiMenuSelecionaImpressoraClick);
    Liga(ui->btnLocalizarEtiquetaEstorno, &QPushButton::clicked,
         &TFormEntradaProducao::btnLocalizarEtiquetaEstornoClick);
    Liga(ui->btnEstornar, &QPushButton::clicked, &TFormEntradaProducao::btnEstornarClick);
    Liga(ui->btnEstornoVoltar, &QToolButton::clicked, &TFormEntradaProducao::btnEstornoVoltarClick);
    // The read-labels tab reuses the reversal back handler: both return to the entry tab.
    Liga(ui->btnEtiquetasLidasVoltar, &QToolButton::clicked, &TFormEntradaProducao::btnEstornoVoltarClick);
}

void TFormEntradaProducao::FormShow()
{
    TMDAppForm::FormShow();
    // The scanner trigger is disabled while this screen shows; the programming then loads through
    // Executa, after the show.
    ZebraMobile->DisableTrigger();
    Executa([this] { btnAtualizarClick(); });
}

void TFormEntradaProducao::btnFecharClick() { CloseForm(); }

void TFormEntradaProducao::btnAtualizarClick()
{
    // The guard updates the "nothing programmed" message even when the load throws; a failed load
    // keeps ProgramacaoCarregada false, so the message stays hidden.
    const auto show = qScopeGuard([this] { preencherProgramacao(); });
    m_dados->CarregarProgramacao();
}

void TFormEntradaProducao::ligaListas()
{
    // Programming: a card per product, under a heading where a programming table begins.
    ShowTableInList(
        ui->lviProgramacaoEntrada, m_dados->lqListaProgramacaoEntrada.Table(),
        [](const TFDMemTable &t, int recNo, int role) -> QVariant {
            // A column missing from the query yields a null value, so that line shows empty text
            // instead of raising.
            auto value = [&t, recNo](const char *name) {
                const TField *field = t.FindField(QString::fromLatin1(name));
                return field ? t.RecordValue(recNo, field->Index()) : QVariant();
            };
            switch (role) {
            case TListItemDelegate::Lines:
                return QVariantList{
                    QStringList{value("CODIGO_PRODUTO").toString(), value("STATUS_OP").toString()},
                    QStringList{value("DESCRICAO_PRODUTO").toString()},
                    QStringList{value("PROGRESSO_PECAS").toString(), value("PROGRESSO_PERCENTUAL").toString()}};
            case TListItemDelegate::GroupHeader: {
                const QVariant tabela = value("ID_TABELA_PCP");
                // A heading opens on row 1 or where ID_TABELA_PCP differs from the previous row.
                // Example: rows with tables 10, 10, 12 give headings on rows 1 and 3. Testing
                // recNo == 1 first avoids reading record 0.
                const bool abre =
                    recNo == 1 || t.RecordValue(recNo - 1, t.FieldByName(u"ID_TABELA_PCP").Index()) != tabela;
                return abre ? TDadosTela::IdTexto(tabela.toDouble()) : QString();
            }
            case TListItemDelegate::GroupDetail: return value("DESCRICAO_TABELA_PCP");
            case Qt::DisplayRole: return value("CODIGO_PRODUTO");
            default: return QVariant();
            }
        });
    // Read labels: label, production date and weight over the product.
    ShowTableInList(ui->lviEtiquetasLidas, m_dados->lqEtiquetasLidas.Table(),
                    [](const TFDMemTable &t, int recNo, int role) -> QVariant {
                        // Unlike the programming list, FieldByName is used here, so every named
                        // column must exist in lqEtiquetasLidas.
                        auto value = [&t, recNo](QStringView name) {
                            return t.RecordValue(recNo, t.FieldByName(name).Index());
                        };
                        if (role == Qt::DisplayRole)
                            return value(u"NUMERO_CAIXA");
                        if (role != TListItemDelegate::Lines)
                            return QVariant();
                        // A null production date shows as empty text.
                        const QVariant producao = value(u"data_producao");
                        return QVariantList{
                            QStringList{value(u"NUMERO_CAIXA").toString(),
                                        producao.isNull() ? QString() : DataHoraTerminal::Data(producao.toDateTime()),
                                        value(u"peso_tela").toString()},
                            QStringList{value(u"PRODUTO").toString()}};
                    });
}

void TFormEntradaProducao::preencherProgramacao()
{
    // "Nothing programmed" only when the list did load: a failed load shows its error alone.
    ui->labMsg->setVisible(m_dados->ProgramacaoCarregada() && m_dados->ProgramacaoVazia());
}

void TFormEntradaProducao::lviProgramacaoEntradaItemClick(const QModelIndex &item)
{
    if (!item.isValid())
        return;
    // The view's row is 0-based; the data layer takes 1-based record numbers.
    m_dados->AbrirProgramacao(item.row() + 1);
    mostrarEntrada();
    // The panels are filled before the tab switch; the tab change then refreshes the summary again
    // and clears the code field.
    mostrarUltimaEtiqueta();
    ActivateTab(ui->tbEntradaProducao);
}

void TFormEntradaProducao::TabControlClientChange(int index)
{
    QWidget *page = TabControlClient()->widget(index);
    FechaMenuAcao();
    if (page == ui->tbMain) {
        // Back from an order: its progress has changed.
        DelayedSetFocus(ui->lviProgramacaoEntrada);
        // Reloading on return refreshes each order's progress in the list.
        btnAtualizarClick();
    } else if (page == ui->tbEntradaProducao) {
        mostrarEntrada();
        ui->edtCodBar->clear();
        DelayedSetFocus(ui->edtCodBar);
    } else if (page == ui->tbEstorno) {
        // Reversal stays disabled until a label is found (btnLocalizarEtiquetaEstornoClick enables
        // it).
        ui->btnEstornar->setEnabled(false);
        ui->edtCodBarEstorno->clear();
        mostrarEstorno();
        DelayedSetFocus(ui->edtCodBarEstorno);
    } else if (page == ui->tbEtiquetasLidas) {
        DelayedSetFocus(ui->lviEtiquetasLidas);
    }
}

void TFormEntradaProducao::btnAdicionaEtiquetaClick()
{
    // Whatever happens, the panels show what the tables hold now: the label read,
    // and the summary as it was last opened.
    const auto show = qScopeGuard([this] {
        // Declared first, this guard is destroyed last, so the panels are redrawn after the scan
        // field is handled.
        mostrarUltimaEtiqueta();
        mostrarEntrada();
    });
    // A refused read stays selected, so the next scan replaces it.
    auto keep = qScopeGuard([this] { m_codBar->KeepForNextScan(); });
    // A recorded-with-warning read readies the field like a success and rethrows so the warning
    // shows; any other exception leaves keep armed, keeping the code for the next scan.
    try {
        m_dados->AdicionarEtiqueta(ui->edtCodBar->text());
    } catch (const EGravadaComAviso &) {
        keep.dismiss(); // recorded: the warning says what is left to know
        m_codBar->Ready();
        throw;
    }
    keep.dismiss();
    m_codBar->Ready();
}

void TFormEntradaProducao::mostrarEntrada()
{
    const TLocalQuery &lista = m_dados->lqListaProgramacaoEntrada;
    // The OP number comes from the selected programming row; it is empty when the list is closed
    // or has no rows.
    ui->labEntradaOP->setText(lista.Active() && !lista.Table().IsEmpty()
                                  ? TDadosTela::IdTexto(lista.FieldByName(u"ID_TABELA_PCP").AsFloat())
                                  : QString());
    const TLocalQuery &resumo = m_dados->lqEntradaProducao;
    const bool temResumo = resumo.Active() && !resumo.Table().IsEmpty();
    // With no summary row every field is set to empty text, clearing what an earlier order showed.
    auto campo = [&resumo, temResumo](QStringView name) {
        return temResumo ? resumo.FieldByName(name).AsString() : QString();
    };
    ui->txtDescricaoProduto->setText(campo(u"descricao_produto"));
    ui->txtCodigoProduto->setText(campo(u"codigo_produto"));
    ui->txtProgressoPecas->setText(campo(u"progresso_pecas"));
    ui->txtPesoRegistrado->setText(campo(u"peso_registrado"));
    ui->txtProgressoPercentual->setText(campo(u"progresso_percentual"));
    ui->txtEntradasRegistradas->setText(
        temResumo ? TDadosTela::IdTexto(resumo.FieldByName(u"quantidade_registrada").AsFloat()) : QString());
}

void TFormEntradaProducao::mostrarUltimaEtiqueta()
{
    // Only what the server recorded: a refused or unsent label never shows here.
    const auto &ultima = m_dados->UltimaGravada();
    ui->txtUltimaEtiqueta->setText(ultima ? ultima->etiqueta : QString());
    ui->txtUltimaProduto->setText(ultima ? ultima->produto : QString());
    ui->txtUltimaDataProducao->setText(ultima && ultima->producao.isValid() ? DataHoraTerminal::Data(ultima->producao)
                                                                            : QString());
    ui->txtUltimaPeso->setText(ultima ? pesoTexto(ultima->peso) : QString());
}

void TFormEntradaProducao::mostrarEstorno()
{
    const TLocalQuery &q = m_dados->lqMovimentoEstorno;
    // Without a movement found, every detail field is cleared.
    const bool achado = q.Active() && !q.Table().IsEmpty();
    ui->txtEstornoEtiqueta->setText(achado ? q.FieldByName(u"etiqueta_rastreabilidade").AsString() : QString());
    ui->txtEstornoProduto->setText(achado ? q.FieldByName(u"descricao_produto").AsString() : QString());
    ui->txtEstornoDataConsumo->setText(achado ? dataTexto(q.FieldByName(u"data_movimento"), DataHoraTerminal::kDataHora)
                                              : QString());
    ui->txtEstornoPeso->setText(achado ? q.FieldByName(u"PESO_TELA").AsString() : QString());
}

void TFormEntradaProducao::lbiEntradaRegistradaClick()
{
    m_dados->AbrirEtiquetasLidas();
    ActivateTab(ui->tbEtiquetasLidas);
}

void TFormEntradaProducao::btnEntradaVoltarClick() { ActivateTab(ui->tbMain); }

void TFormEntradaProducao::lbiMenuAtualizaDadosClick()
{
    // The summary is redrawn and the menu closed even if the consultation throws.
    const auto close = qScopeGuard([this] {
        mostrarEntrada();
        FechaMenuAcao();
    });
    m_dados->ConsultaEntradaProducao();
}

void TFormEntradaProducao::lbiMenuEstornaUltimoClick()
{
    FechaMenuAcao();
    // The label is fetched before the question so that the question can name its code and weight.
    const auto ultima = m_dados->UltimaGravadaNaOrdem();
    if (!ultima)
        TDadosTela::Recusa(
            QStringLiteral("Nenhuma etiqueta registrada por este terminal nesta Ordem de Produção para estornar."));
    Pergunta(QStringLiteral("Estornar a etiqueta %1 (%2)?").arg(ultima->etiqueta, pesoTexto(ultima->peso)),
             ui->lbiMenuEstornaUltimo, [this] {
                 // Whatever the server answered, the panels show what the rules now hold.
                 const auto show = qScopeGuard([this] {
                     ui->lbiMenuEstornaUltimo->setEnabled(true);
                     mostrarEntrada();
                     mostrarUltimaEtiqueta();
                     m_codBar->Ready();
                 });
                 m_dados->EstornarUltimo();
                 TDialogService::MessageDialog(QStringLiteral("Etiqueta estornada com sucesso!"),
                                               TDialogService::Kind::Information, QMessageBox::Ok, QMessageBox::Ok);
             });
}

void TFormEntradaProducao::lbiMenuEstornaEtiquetaClick()
{
    ActivateTab(ui->tbEstorno);
    FechaMenuAcao();
}

void TFormEntradaProducao::lbiMenuImprimeEtiquetaClick()
{
    FechaMenuAcao();
    // The dialog appears only once ImprimirEtiquetaOP has returned; it names the printer currently
    // chosen in ParamGlobal.
    m_dados->ImprimirEtiquetaOP();
    // The server prints it: the operator is told where it went. A scan made while the box is
    // up waits for it to close (boxes hold the scanner's keys), then lands in the code field.
    TDialogService::MessageDialog(
        QStringLiteral("Etiqueta da OP enviada para a impressora %1.").arg(ParamGlobal->ImpressoraPallet),
        TDialogService::Kind::Information, QMessageBox::Ok, QMessageBox::Ok);
}

void TFormEntradaProducao::lbiMenuSelecionaImpressoraClick() { TFormSelecionarImpressora::Abre(*this); }

void TFormEntradaProducao::btnLocalizarEtiquetaEstornoClick()
{
    auto keep = qScopeGuard([this] { m_codBarEstorno->KeepForNextScan(); });
    m_dados->LocalizarEtiquetaEstorno(ui->edtCodBarEstorno->text());
    keep.dismiss();
    mostrarEstorno();
    m_codBarEstorno->Ready();
    ui->btnEstornar->setEnabled(true);
}

void TFormEntradaProducao::btnEstornarClick()
{
    // Disabled before the call so the same movement cannot be sent twice. It stays disabled
    // afterwards, because the detail is emptied; only a new lookup enables it again.
    ui->btnEstornar->setEnabled(false);
    const auto show = qScopeGuard([this] {
        mostrarEstorno();
        mostrarEntrada();
        mostrarUltimaEtiqueta();
    });
    m_dados->EstornarEtiqueta();
    TDialogService::MessageDialog(QStringLiteral("Etiqueta estornada com sucesso!"), TDialogService::Kind::Information,
                                  QMessageBox::Ok, QMessageBox::Ok);
}

// Returning to the entry tab triggers its tab-change handling: the summary is redrawn and the code
// field cleared and focused.
void TFormEntradaProducao::btnEstornoVoltarClick() { ActivateTab(ui->tbEntradaProducao); }
