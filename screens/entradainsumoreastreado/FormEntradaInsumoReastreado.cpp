/*
 * Drives the tracked-input entry screen over TEntradaInsumoReastreadoDados, which holds every rule
 * and table, while the form only moves between pages and shows results. The main page lists the
 * programming; a tap selects a row and opens the entry page, whose arrival loads the products and,
 * in the background, the registered entries. There a label is looked up, the proposed quantity is
 * filled in and confirmed, or the last entry is undone, and the product is chosen in an auxiliary
 * search. m_abaAnterior records which page a tab change came from, and m_atualizando keeps actions
 * off while the registered entries are being replaced.
 */
#include "screens/entradainsumoreastreado/FormEntradaInsumoReastreado.h"
#include "ui_FormEntradaInsumoReastreado.h"

#include "app/BarcodeField.h"
#include "app/FormFactor.h"
#include "app/FormsStyle.h"
#include "app/ZebraMobile.h"
#include "app/forms/FormPesquisa.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/ListItemDelegate.h"
#include "platform/widgets/MultiView.h"
#include "platform/widgets/TableList.h"
#include "screens/entradainsumoreastreado/EntradaInsumoReastreadoDados.h"
#include "util/DataHoraTerminal.h"

#include <QEvent>
#include <QRegularExpressionValidator>
#include <QListView>
#include <QScopeGuard>
#include <QStackedWidget>

#include <memory>

namespace {
using Regras = TEntradaInsumoReastreadoDados;

QString dataHora(const QVariant &value)
{
    // A null date gives empty text instead of formatting an invalid QDateTime.
    return value.isNull() ? QString() : DataHoraTerminal::DataHora(value.toDateTime());
}
} // namespace

TFormEntradaInsumoReastreado::TFormEntradaInsumoReastreado(QWidget *parent)
    : TMDAppForm(parent), ui(std::make_unique<Ui::TFormEntradaInsumoReastreado>()), m_dados(std::make_unique<Regras>())
{
    SetUpPages(*ui);
    // TargetTab is read right after this call; when it is not a TMultiView, no hide hookup is
    // made.
    ChooseAuxiliaryTarget();
    // Once the product is chosen (or the search left) the scanner's next read belongs to the
    // lot field of the entry page, not to the drawer that just closed.
    if (auto *drawer = qobject_cast<TMultiView *>(TargetTab.data())) {
        connect(drawer, &TMultiView::hidden, this, [this] {
            // Focus moves only when the entry page is active, so a drawer closed over another page
            // leaves the focus alone.
            if (ActiveTab() == ui->tbEntradaInsumoRastreado)
                DelayedSetFocus(ui->edtEntradaInsumoRastreadoCodBar);
        });
    }
    FormsStyle::Apply(LayoutClient());
    layoutForFormFactor();
    ligaListas();
    // Clicks pass through the product label and text to whatever lies beneath them.
    for (QWidget *label : {static_cast<QWidget *>(ui->labProduto), static_cast<QWidget *>(ui->txtProduto)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // m_codBar is kept so that a refused look-up can call Ready on it.
    m_codBar =
        new BarcodeField(ui->edtEntradaInsumoRastreadoCodBar, ui->btnLeituraInsumosRastreadosCodBar, ui->btnClear);
    // Digits and the decimal comma, typed as meant ("25" is 25,00000); the 5-decimal mask is
    // applied when the field is left.
    ui->edtLeituraInsumosRastreadosQtde->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*,?[0-9]{0,5}")), this));
    // Asks the virtual keyboard for numbers with separators on handhelds.
    ui->edtLeituraInsumosRastreadosQtde->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The filter catches this field's FocusOut to apply the mask; see eventFilter.
    ui->edtLeituraInsumosRastreadosQtde->installEventFilter(this);
    // The chosen product is whatever row the product list leaves current.
    m_dados->tProdutoInsumoRastreado.AfterScroll = [this](TFDMemTable &) { mostrarProduto(); };
    connectHandlers();
    TabControlClient()->setCurrentWidget(ui->tbMain);
    // Starting with tbMain as the previous page means the first move to the entry page loads the
    // products as well as the entries.
    m_abaAnterior = ui->tbMain;
    // With no lot looked up yet, the confirm button starts disabled.
    atualizaAcoes();
}

TFormEntradaInsumoReastreado::~TFormEntradaInsumoReastreado()
{
    m_dados->tProdutoInsumoRastreado.AfterScroll = nullptr;
}

void TFormEntradaInsumoReastreado::layoutForFormFactor()
{
    const bool desktop = FormFactor::IsDesktop();
    // Only handhelds get a close button; the desktop closes the form another way.
    ui->btnFechar->setVisible(!desktop);
    // Desktop: the action panel is docked on the right and the product item is information
    // only (F2 chooses). Handheld: the panel opens from the tool bar over the page.
    ui->btnMenuAcao->setVisible(!desktop);
    ui->lbiLeituraInsumosRastreadosProduto->setAttribute(Qt::WA_TransparentForMouseEvents, desktop);
    DeclaraMenuAcao(ui->mvMenuAcao, ui->btnMenuAcao, ui->ToolBarEntrada, desktop);
    MostraCodigoInteiro(ui->edtEntradaInsumoRastreadoCodBar, ui->btnLeituraInsumosRastreadosCodBar, !desktop);
    // The function keys are bound on every form factor: F2 product, F5 confirm, F6 undo the last
    // entry, F7 registered list.
    LigaTecla(QKeySequence(Qt::Key_F2), ui->btnProduto);
    LigaTecla(QKeySequence(Qt::Key_F5), ui->btnLeituraInsumosRastreadosSalvar);
    LigaTecla(QKeySequence(Qt::Key_F6), ui->btnEstornarUltima);
    LigaTecla(QKeySequence(Qt::Key_F7), ui->btnItensRegistrados);
}

void TFormEntradaInsumoReastreado::connectHandlers()
{
    using F = TFormEntradaInsumoReastreado;
    Liga(ui->btnFechar, &QToolButton::clicked, &F::btnFecharClick);
    Liga(ui->btnAtualizar, &QToolButton::clicked, &F::btnAtualizarClick);
    Liga(ui->lviProgramacaoEntradaInsumosRastreados, &QListView::clicked,
         &F::lviProgramacaoEntradaInsumosRastreadosItemClick);
    // Page changes drive the loading; see TabControlClientChange.
    Liga(TabControlClient(), &QStackedWidget::currentChanged, &F::TabControlClientChange);
    Liga(ui->Button1, &QToolButton::clicked, &F::Button1Click);
    Liga(ui->Button3, &QToolButton::clicked, &F::Button3Click);
    Liga(ui->btnLeituraInsumosRastreadosCodBar, &QPushButton::clicked, &F::btnLeituraInsumosRastreadosCodBarClick);
    Liga(ui->edtEntradaInsumoRastreadoCodBar, &QLineEdit::textEdited, &F::edtEntradaInsumoRastreadoCodBarEdited);
    Liga(ui->btnLeituraInsumosRastreadosSalvar, &QPushButton::clicked, &F::actConfirmarExecute);
    Liga(ui->btnEstornarUltima, &QPushButton::clicked, &F::actEstornarUltimaExecute);
    Liga(ui->btnItensRegistrados, &QPushButton::clicked, &F::actItensRegistradosExecute);
    Liga(ui->btnProduto, &QPushButton::clicked, &F::actProdutoExecute);
    // The product item opens the same search as the button; on desktop it ignores the mouse, so
    // only the button or F2 reach it.
    Liga(ui->lbiLeituraInsumosRastreadosProduto, &QPushButton::clicked, &F::actProdutoExecute);
}

void TFormEntradaInsumoReastreado::ligaListas()
{
    // Programming: a card per input, under a heading where a plan begins.
    ShowTableInList(ui->lviProgramacaoEntradaInsumosRastreados, m_dados->tProgramacaoEntradaInsumoRastreado,
                    [](const TFDMemTable &t, int recNo, int role) -> QVariant {
                        // Fields are looked up by name on each call, for any role asked.
                        auto value = [&t, recNo](QStringView name) {
                            return t.RecordValue(recNo, t.FieldByName(name).Index());
                        };
                        switch (role) {
                        case TListItemDelegate::Lines:
                            return QVariantList{QStringList{TDadosTela::IdTexto(value(u"CODIGO_MATERIAL").toDouble()),
                                                            value(u"SITUACAO_OP").toString()},
                                                QStringList{value(u"DESCRICAO_MATERIAL").toString()},
                                                QStringList{value(u"PROGRESSO_UNIDADE").toString(),
                                                            value(u"PROGRESSO_PERCENTUAL").toString()}};
                        case TListItemDelegate::GroupHeader: {
                            const QVariant tabela = value(u"ID_TABELA_PCP");
                            // A heading opens on row 1 and wherever ID_TABELA_PCP differs from the
                            // row before: rows with 7, 7, 9 get headings on rows 1 and 3 only.
                            const bool abre = recNo == 1 ||
                                t.RecordValue(recNo - 1, t.FieldByName(u"ID_TABELA_PCP").Index()) != tabela;
                            return abre ? TDadosTela::IdTexto(tabela.toDouble()) : QString();
                        }
                        case TListItemDelegate::GroupDetail: return value(u"DESCRICAO");
                        case Qt::DisplayRole: return TDadosTela::IdTexto(value(u"CODIGO_MATERIAL").toDouble());
                        default: return QVariant();
                        }
                    });
    // Registered entries: the label, quantity and user, the date, the finished product.
    ShowTableInList(
        ui->lviDetalhesEtiquetas, m_dados->tInsumoRastreadoRegistrado,
        [](const TFDMemTable &t, int recNo, int role) -> QVariant {
            auto value = [&t, recNo](QStringView name) { return t.RecordValue(recNo, t.FieldByName(name).Index()); };
            if (role == Qt::DisplayRole)
                return value(u"NUMERO_ETIQUETA_LOTE");
            if (role != TListItemDelegate::Lines)
                return QVariant();
            QVariantList lines{QStringList{value(u"NUMERO_ETIQUETA_LOTE").toString()},
                               QStringList{Regras::QuantidadeMascara(value(u"QUANTIDADE").toDouble()) +
                                               QLatin1Char(' ') + value(u"CODIGO_UNIDADE_MEDIDA").toString(),
                                           value(u"USUARIO_ENTRADA").toString()},
                               QStringList{dataHora(value(u"DATA_ENTRADA"))}};
            const QString produto = value(u"CODIGO_PRODUTO").toString();
            // Entries with no product code show three lines; the others get a fourth with code and
            // description.
            if (!produto.isEmpty())
                lines << QStringList{produto + QStringLiteral(" - ") + value(u"DESCRICAO_PRODUTO").toString()};
            return lines;
        });
}

void TFormEntradaInsumoReastreado::FormShow()
{
    TMDAppForm::FormShow();
    // The scanner's hardware trigger is turned off while this form is shown.
    ZebraMobile->DisableTrigger();
    // The first load runs just as the refresh button does.
    Executa([this] { btnAtualizarClick(); });
}

void TFormEntradaInsumoReastreado::btnFecharClick() { CloseForm(); }

void TFormEntradaInsumoReastreado::btnAtualizarClick()
{
    // The guard sets the empty-list message even when CarregarProgramacao raises, which the
    // pending-write check can do.
    const auto show = qScopeGuard([this] { ui->labMsg->setVisible(m_dados->ProgramacaoVazia()); });
    m_dados->CarregarProgramacao();
}

void TFormEntradaInsumoReastreado::lviProgramacaoEntradaInsumosRastreadosItemClick(const QModelIndex &item)
{
    if (!item.isValid())
        return;
    // List rows are 0-based and the programming 1-based: the first card selects record 1.
    m_dados->SelecionarProgramacao(item.row() + 1);
    ActivateTab(ui->tbEntradaInsumoRastreado);
}

void TFormEntradaInsumoReastreado::TabControlClientChange(int index)
{
    QWidget *page = TabControlClient()->widget(index);
    QWidget *anterior = m_abaAnterior;
    // The previous page is recorded before any early return, so the next change compares against
    // this page.
    m_abaAnterior = page;
    FechaMenuAcao();
    if (page == ui->tbMain) {
        // Products are closed on the way back, so the next input's products are loaded afresh.
        m_dados->FecharProdutos();
        DelayedSetFocus(ui->lviProgramacaoEntradaInsumosRastreados);
    } else if (page == ui->tbEntradaInsumoRastreado) {
        mostrarEntrada();
        // Back from the product search the choice just made stands; the entries are
        // refreshed on every visit.
        if (anterior == tbContainer())
            return;
        AtualizaDados();
        // Products load only on arrival from the main page; coming back from the registered list
        // keeps the product already chosen.
        if (anterior == ui->tbMain) {
            const auto show = qScopeGuard([this] { mostrarProduto(); });
            m_dados->CarregarProdutos();
        }
    } else if (page == ui->tbEtiquetasRegistradas) {
        DelayedSetFocus(ui->lviDetalhesEtiquetas);
    }
}

void TFormEntradaInsumoReastreado::AtualizaDados()
{
    // Actions go off before the background query starts, so no read, save or undo touches a table
    // that is about to be replaced.
    m_atualizando = true;
    atualizaAcoes();
    // A refresh that failed leaves no entries at all rather than ones that may be stale:
    // the undo must not act on an entry the server may no longer hold first.
    auto carregou = std::make_shared<bool>(false);
    // The query runs on a background job's own client module; the second callback loads the answer
    // on the main thread, and the third one clears up in either case, checking carregou.
    Roda(
        m_dados->ConsultaRegistrados(),
        [this, carregou](TFDJSONDataSets &lista) {
            m_dados->CarregarRegistrados(lista);
            *carregou = true;
            // The label, quantity and looked-up lot are cleared only after a successful load; a
            // failed one keeps what was typed.
            ui->edtEntradaInsumoRastreadoCodBar->clear();
            ui->edtLeituraInsumosRastreadosQtde->clear();
            m_dados->DescartarLote();
            DelayedSetFocus(ui->edtEntradaInsumoRastreadoCodBar);
        },
        [this, carregou] {
            if (!*carregou)
                m_dados->tInsumoRastreadoRegistrado.Close();
            m_atualizando = false;
            mostrarEntrada();
            atualizaAcoes();
        });
}

void TFormEntradaInsumoReastreado::mostrarEntrada()
{
    // "Selected" here only means that the programming has rows.
    const bool selecionado = !m_dados->ProgramacaoVazia();
    ui->txtHeaderEntradaInsumosRastreadoos->setText(selecionado ? m_dados->Titulo() : QString());
    ui->txtInsumo->setText(selecionado ? m_dados->Insumo() : QString());
    ui->txtProgramado->setText(selecionado ? m_dados->Programado() : QString());
    ui->txtRegistrado->setText(selecionado ? m_dados->Registrado() : QString());
    ui->txtProgresso->setText(selecionado ? m_dados->Progresso() : QString());
    const QString quantidade = QStringLiteral("Quantidade ( %1 )").arg(selecionado ? m_dados->Unidade() : QString());
    ui->labQuantidade->setText(quantidade);
    ui->labUltimaQtde->setText(quantidade);
    // A finished product is chosen only where the input is consumed per product.
    const bool porProduto = selecionado && !m_dados->ProducaoConjunta();
    ui->lbiLeituraInsumosRastreadosProduto->setVisible(porProduto);
    ui->btnProduto->setVisible(porProduto);
    // The registered page's heading repeats the input text.
    ui->txtRegistradasProduto->setText(ui->txtInsumo->text());
    ui->labAtualizando->setVisible(m_atualizando);
    mostrarUltimaEntrada();
}

void TFormEntradaInsumoReastreado::mostrarUltimaEntrada()
{
    const TFDMemTable &r = m_dados->tInsumoRastreadoRegistrado;
    const bool existe = r.Active() && !r.IsEmpty();
    // Record 1 is the one shown as the last entry.
    auto value = [&r](QStringView name) { return r.RecordValue(1, r.FieldByName(name).Index()); };
    ui->txtUltimaQtde->setText(existe ? Regras::QuantidadeMascara(value(u"QUANTIDADE").toDouble()) : QString());
    ui->txtUltimaData->setText(existe ? dataHora(value(u"DATA_PRODUCAO")) : QString());
    ui->txtUltimaEtiqueta->setText(existe ? value(u"NUMERO_ETIQUETA_LOTE").toString() : QString());
    ui->txtUltimaProduto->setText(existe ? value(u"DESCRICAO_PRODUTO").toString() : QString());
}

void TFormEntradaInsumoReastreado::mostrarProduto() { ui->txtProduto->setText(m_dados->ProdutoEscolhido()); }

void TFormEntradaInsumoReastreado::atualizaAcoes()
{
    // Nothing that reads or writes the registered entries runs while they are being replaced.
    const bool livre = !m_atualizando;
    ui->edtEntradaInsumoRastreadoCodBar->setEnabled(livre);
    // The read button needs a free form and some text in the label field.
    ui->btnLeituraInsumosRastreadosCodBar->setEnabled(livre && !ui->edtEntradaInsumoRastreadoCodBar->text().isEmpty());
    // Confirm stays off until a look-up succeeds, and again after DescartarLote.
    ui->btnLeituraInsumosRastreadosSalvar->setEnabled(livre && !m_dados->LoteConsultado().isEmpty());
    ui->btnEstornarUltima->setEnabled(livre);
    ui->labAtualizando->setVisible(m_atualizando);
}

void TFormEntradaInsumoReastreado::Button1Click()
{
    // Reloads the programming before going back, so the list shows current progress.
    btnAtualizarClick();
    ActivateTab(ui->tbMain);
}

void TFormEntradaInsumoReastreado::Button3Click() { ActivateTab(ui->tbEntradaInsumoRastreado); }

void TFormEntradaInsumoReastreado::btnLeituraInsumosRastreadosCodBarClick()
{
    QLineEdit *codBar = ui->edtEntradaInsumoRastreadoCodBar;
    // A refused label leaves the input empty, with the focus, for the next scan.
    auto refused = qScopeGuard([this] {
        // Runs only when ConsultaEtiquetasLote raises, since it is dismissed right after the call;
        // a refusal therefore still refreshes the page and the actions.
        m_codBar->Ready();
        mostrarEntrada();
        atualizaAcoes();
    });
    // Confirm goes off before the look-up, so a refused label leaves it disabled.
    ui->btnLeituraInsumosRastreadosSalvar->setEnabled(false);
    m_dados->ConsultaEtiquetasLote(codBar->text().trimmed());
    refused.dismiss();
    // No lot on return means nothing passed, so the quantity is left untouched.
    if (m_dados->LoteConsultado().isEmpty())
        return;
    // The proposal is selected: typing a quantity replaces it.
    QLineEdit *quantidade = ui->edtLeituraInsumosRastreadosQtde;
    quantidade->setText(Regras::QuantidadeMascara(m_dados->QuantidadeProposta()));
    quantidade->selectAll();
    DelayedSetFocus(quantidade);
    // The QPointer lets the queued selectAll skip a field that was destroyed; repeating the
    // selection after queued events keeps it in place once focus moves.
    QPointer<QLineEdit> alvo(quantidade);
    QMetaObject::invokeMethod(
        quantidade,
        [alvo] {
            if (alvo)
                alvo->selectAll();
        },
        Qt::QueuedConnection);
    mostrarEntrada();
    atualizaAcoes();
}

void TFormEntradaInsumoReastreado::edtEntradaInsumoRastreadoCodBarEdited()
{
    // The entry records the label that passed the look-up, never an edited one.
    if (!m_dados->LoteConsultado().isEmpty() &&
        ui->edtEntradaInsumoRastreadoCodBar->text().trimmed() != m_dados->LoteConsultado()) {
        m_dados->DescartarLote();
        atualizaAcoes();
    }
}

bool TFormEntradaInsumoReastreado::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->edtLeituraInsumosRastreadosQtde && event->type() == QEvent::FocusOut)
        Executa([this] { edtLeituraInsumosRastreadosQtdeExit(); });
    return TMDAppForm::eventFilter(watched, event);
}

void TFormEntradaInsumoReastreado::edtLeituraInsumosRastreadosQtdeExit()
{
    QLineEdit *quantidade = ui->edtLeituraInsumosRastreadosQtde;
    // Empty text is accepted and left empty; "1.500,5" reads as 1500.5 and is shown again as
    // "1.500,50000".
    if (Regras::QuantidadeLegivel(quantidade->text())) {
        if (!quantidade->text().trimmed().isEmpty())
            quantidade->setText(Regras::QuantidadeMascara(Regras::LerQuantidade(quantidade->text())));
        return;
    }
    TDialogService::ShowMessage(QStringLiteral("Peso inválido!"));
    // Focus returns to the field so the operator can correct the weight.
    DelayedSetFocus(ui->edtLeituraInsumosRastreadosQtde);
}

void TFormEntradaInsumoReastreado::actConfirmarExecute()
{
    const auto show = qScopeGuard([this] {
        mostrarEntrada();
        atualizaAcoes();
    });
    // The raw text goes to the rules, which parse it; if the save raises, the label is not cleared
    // and no refresh starts, though the guard still redraws the page.
    m_dados->GravarEntradaInsumoRastreado(ui->edtLeituraInsumosRastreadosQtde->text());
    ui->edtEntradaInsumoRastreadoCodBar->clear();
    DelayedSetFocus(ui->edtEntradaInsumoRastreadoCodBar);
    AtualizaDados();
}

void TFormEntradaInsumoReastreado::actEstornarUltimaExecute()
{
    FechaMenuAcao();
    // Raises when there is no registered entry, so no question is asked.
    const Regras::Estorno estorno = m_dados->EntradaAEstornar();
    // The question names the entry it undoes; Yes undoes that one, whatever loads meanwhile.
    Pergunta(Regras::PerguntaEstorno(estorno, m_dados->Unidade()), ui->btnEstornarUltima, [this, estorno] {
        const auto show = qScopeGuard([this] { mostrarEntrada(); });
        m_dados->EstornarEtiqueta(estorno);
        // After the undo the entries are read again from the server.
        AtualizaDados();
    });
}

void TFormEntradaInsumoReastreado::actItensRegistradosExecute()
{
    FechaMenuAcao();
    ActivateTab(ui->tbEtiquetasRegistradas);
}

void TFormEntradaInsumoReastreado::actProdutoExecute()
{
    FechaMenuAcao();
    // The products may be closed, for example when the list was left for the main page, so they
    // are loaded on demand.
    if (!m_dados->tProdutoInsumoRastreado.Active())
        m_dados->CarregarProdutos();
    // The desktop's drawer takes half of the screen's width.
    if (auto *drawer = qobject_cast<TMultiView *>(TargetTab.data()))
        drawer->SetDrawerWidth(TabControlClient()->width() / 2);
    auto *pesquisa = AbreAuxiliar<TFormPesquisa>();
    // The search runs over DESCRICAO of the product table; the row it leaves current is shown
    // through AfterScroll.
    pesquisa->SetParams(m_dados->tProdutoInsumoRastreado, QStringLiteral("DESCRICAO"), QStringLiteral("Produtos"));
}
