#include "screens/entradaproducao/FormEntradaProducao.h"
#include "ui_FormEntradaProducao.h"

#include "app/ZebraMobile.h"
#include "platform/data/Exceptions.h"
#include "util/FormatFloat.h"
#include "platform/widgets/Dialogs.h"
#include "screens/selecionarimpressora/FormSelecionarImpressora.h"
#include "screens/entradaproducao/EntradaProducaoDados.h"
#include "platform/widgets/ListItemDelegate.h"

#include <QEvent>
#include <QScopeGuard>
#include <QStackedWidget>

namespace {
const char *const kStyle = R"(
QWidget { font-size: 15px; }
#ToolBarMain, #ToolBarEntrada, #ToolBarEstorno, #ToolBarEtiquetasLidas { background: #1f3b57; }
#ToolBarMain QLabel, #ToolBarEntrada QLabel, #ToolBarEstorno QLabel, #ToolBarEtiquetasLidas QLabel
    { color: white; font-size: 18px; font-weight: bold; }
#ToolBarMain QToolButton, #ToolBarEntrada QToolButton, #ToolBarEstorno QToolButton, #ToolBarEtiquetasLidas QToolButton
    { color: white; background: transparent; border: none; font-size: 24px; min-width: 44px; min-height: 44px; }
QPushButton { min-height: 44px; padding: 0 14px; border: 1px solid #9aa9b8; border-radius: 6px; background: #f2f5f8; }
QPushButton:disabled { color: #a0a0a0; background: #ececec; }
QLineEdit { min-height: 44px; font-size: 18px; padding: 0 8px; border: 1px solid #9aa9b8; border-radius: 6px; }
QToolButton#btnClear, QToolButton#btnClearEstorno { min-width: 40px; min-height: 40px; }
#rectResumo, #rectUltimaEtiqueta, #rectEstornoDetalhe { background: white; border: 1px solid #d0d7de; border-radius: 8px; }
#rectResumo QLabel, #rectUltimaEtiqueta QLabel, #rectEstornoDetalhe QLabel { border: none; background: transparent; }
#txtDescricaoProduto { font-size: 17px; font-weight: bold; color: #1f3b57; }
#labCodigo, #labPecas, #labEntrada, #labProgresso, #labColEtiqueta, #labColProducao, #labColPeso { color: #5a6b7b; font-size: 13px; }
#lbiEntradaRegistrada { text-align: left; background: white; }
#txtEntradasRegistradas { font-weight: bold; }
#btnEstornar { background: #c62828; color: white; border-color: #8e1b1b; font-weight: bold; }
#btnEstornar:disabled { background: #e8b4b4; color: #fbeaea; }
#mviMenuAcao { background: white; border: 1px solid #9aa9b8; border-radius: 6px; }
#mviMenuAcao QPushButton { text-align: left; border: none; background: white; }
#mviMenuAcao QPushButton:hover { background: #e3edf7; }
#labMsg { color: #5a6b7b; font-size: 17px; }
)";


QString dataTexto(const TField &field, const char *format)
{
    return field.IsNull() ? QString() : field.AsDateTime().toString(QLatin1String(format));
}
} // namespace

TFormEntradaProducao::TFormEntradaProducao(QWidget *parent)
    : TMDAppForm(parent), ui(std::make_unique<Ui::TFormEntradaProducao>()),
      m_dados(std::make_unique<TEntradaProducaoDados>())
{
    SetUpPages(*ui);
    ChooseAuxiliaryTarget();
    applyStyle();

    for (QListWidget *list : {ui->lviProgramacaoEntrada, ui->lviEtiquetasLidas}) {
        list->setItemDelegate(new TListItemDelegate(list));
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setFrameShape(QFrame::NoFrame);
    }
    for (QWidget *label : {static_cast<QWidget *>(ui->labEntradasRegistradas), static_cast<QWidget *>(ui->txtEntradasRegistradas),
                           static_cast<QWidget *>(ui->labEntradasSeta)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui->edtCodBar->installEventFilter(this);
    ui->edtCodBarEstorno->installEventFilter(this);
    connectHandlers();
    TabControlClient()->setCurrentWidget(ui->tbMain);
}

TFormEntradaProducao::~TFormEntradaProducao() = default;

void TFormEntradaProducao::applyStyle()
{
    LayoutClient()->setStyleSheet(QString::fromUtf8(kStyle));
}

void TFormEntradaProducao::connectHandlers()
{
    Liga(ui->btnFechar, &QToolButton::clicked, &TFormEntradaProducao::btnFecharClick);
    Liga(ui->btnAtualizar, &QToolButton::clicked, &TFormEntradaProducao::btnAtualizarClick);
    Liga(ui->lviProgramacaoEntrada, &QListWidget::itemClicked, &TFormEntradaProducao::lviProgramacaoEntradaItemClick);
    Liga(TabControlClient(), &QStackedWidget::currentChanged, &TFormEntradaProducao::TabControlClientChange);
    Liga(ui->edtCodBar, &QLineEdit::textChanged, &TFormEntradaProducao::edtCodBarChangeTracking);
    Liga(ui->edtCodBar, &QLineEdit::returnPressed, &TFormEntradaProducao::edtCodBarKeyDown);
    connect(ui->btnClear, &QToolButton::clicked, ui->edtCodBar, &QLineEdit::clear);
    Liga(ui->btnAdicionaEtiqueta, &QPushButton::clicked, &TFormEntradaProducao::btnAdicionaEtiquetaClick);
    Liga(ui->lbiEntradaRegistrada, &QPushButton::clicked, &TFormEntradaProducao::lbiEntradaRegistradaClick);
    Liga(ui->btnEntradaVoltar, &QToolButton::clicked, &TFormEntradaProducao::btnEntradaVoltarClick);
    Liga(ui->btnEntradaAcao, &QToolButton::clicked, &TFormEntradaProducao::btnEntradaAcaoClick);
    Liga(ui->lbiMenuAtualizaDados, &QPushButton::clicked, &TFormEntradaProducao::lbiMenuAtualizaDadosClick);
    Liga(ui->lbiMenuEstornaUltimo, &QPushButton::clicked, &TFormEntradaProducao::lbiMenuEstornaUltimoClick);
    Liga(ui->lbiMenuEstornaEtiqueta, &QPushButton::clicked, &TFormEntradaProducao::lbiMenuEstornaEtiquetaClick);
    Liga(ui->lbiMenuImprimeEtiqueta, &QPushButton::clicked, &TFormEntradaProducao::lbiMenuImprimeEtiquetaClick);
    Liga(ui->lbiMenuSelecionaImpressora, &QPushButton::clicked, &TFormEntradaProducao::lbiMenuSelecionaImpressoraClick);
    Liga(ui->edtCodBarEstorno, &QLineEdit::textChanged, &TFormEntradaProducao::edtCodBarEstornoChangeTracking);
    Liga(ui->edtCodBarEstorno, &QLineEdit::returnPressed, &TFormEntradaProducao::edtCodBarEstornoKeyDown);
    connect(ui->btnClearEstorno, &QToolButton::clicked, ui->edtCodBarEstorno, &QLineEdit::clear);
    Liga(ui->btnLocalizarEtiquetaEstorno, &QPushButton::clicked, &TFormEntradaProducao::btnLocalizarEtiquetaEstornoClick);
    Liga(ui->btnEstornar, &QPushButton::clicked, &TFormEntradaProducao::btnEstornarClick);
    Liga(ui->btnEstornoVoltar, &QToolButton::clicked, &TFormEntradaProducao::btnEstornoVoltarClick);
    Liga(ui->btnEtiquetasLidasVoltar, &QToolButton::clicked, &TFormEntradaProducao::btnEstornoVoltarClick);
}

bool TFormEntradaProducao::eventFilter(QObject *watched, QEvent *event)
{
    // Barcode fields: the scanner trigger is on while one of them has the focus.
    if (watched == ui->edtCodBar || watched == ui->edtCodBarEstorno) {
        if (event->type() == QEvent::FocusIn)
            ZebraMobile->EnableTrigger();
        else if (event->type() == QEvent::FocusOut)
            ZebraMobile->DisableTrigger();
    }
    return TMDAppForm::eventFilter(watched, event);
}

void TFormEntradaProducao::FormShow()
{
    TMDAppForm::FormShow();
    ZebraMobile->DisableTrigger();
    Executa([this] { btnAtualizarClick(); });
}

void TFormEntradaProducao::btnFecharClick()
{
    CloseForm();
}

void TFormEntradaProducao::btnAtualizarClick()
{
    const auto show = qScopeGuard([this] { preencherProgramacao(); });
    m_dados->CarregarProgramacao();
}

void TFormEntradaProducao::preencherProgramacao()
{
    QListWidget *list = ui->lviProgramacaoEntrada;
    list->clear();
    const TLocalQuery &lista = m_dados->lqListaProgramacaoEntrada;
    const bool vazia = !m_dados->tProgramacaoEntrada.Active() || m_dados->ProgramacaoVazia();
    ui->labMsg->setVisible(vazia);
    if (!lista.Active())
        return;
    const TFDMemTable &t = lista.Table();
    auto value = [&t](int recNo, const char *name) {
        const TField *field = t.FindField(QString::fromLatin1(name));
        return field ? t.RecordValue(recNo, field->Index()) : QVariant();
    };
    QVariant grupo;
    for (int recNo = 1; recNo <= t.RecordCount(); ++recNo) {
        const QVariant tabela = value(recNo, "ID_TABELA_PCP");
        if (recNo == 1 || tabela != grupo) {
            grupo = tabela;
            auto *header = new QListWidgetItem(TDadosTela::IdTexto(tabela.toDouble()), list);
            header->setData(TListItemDelegate::GroupHeader, true);
            header->setData(TListItemDelegate::GroupDetail, value(recNo, "DESCRICAO_TABELA_PCP"));
            header->setFlags(Qt::ItemIsEnabled);
        }
        auto *item = new QListWidgetItem(value(recNo, "CODIGO_PRODUTO").toString(), list);
        item->setData(TListItemDelegate::RecNo, recNo);
        item->setData(TListItemDelegate::Lines,
                      QVariantList{QStringList{value(recNo, "CODIGO_PRODUTO").toString(), value(recNo, "STATUS_OP").toString()},
                                   QStringList{value(recNo, "DESCRICAO_PRODUTO").toString()},
                                   QStringList{value(recNo, "PROGRESSO_PECAS").toString(),
                                               value(recNo, "PROGRESSO_PERCENTUAL").toString()}});
    }
    selecionarItemDaLista();
}

void TFormEntradaProducao::selecionarItemDaLista()
{
    const TLocalQuery &lista = m_dados->lqListaProgramacaoEntrada;
    const int current = lista.Active() ? lista.Table().RecNo() : 0;
    QListWidget *list = ui->lviProgramacaoEntrada;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(TListItemDelegate::RecNo).toInt() == current && current > 0) {
            list->setCurrentRow(i);
            return;
        }
    }
}

void TFormEntradaProducao::lviProgramacaoEntradaItemClick(QListWidgetItem *item)
{
    const int recNo = item ? item->data(TListItemDelegate::RecNo).toInt() : 0;
    if (recNo <= 0)
        return; // a group heading
    m_dados->SelecionarProgramacao(recNo);
    m_dados->ConsultaEntradaProducao();
    mostrarEntrada();
    ActivateTab(ui->tbEntradaProducao);
}

void TFormEntradaProducao::TabControlClientChange(int index)
{
    QWidget *page = TabControlClient()->widget(index);
    fecharMenu();
    if (page == ui->tbMain) {
        QListWidget *list = ui->lviProgramacaoEntrada;
        for (int i = 0; i < list->count(); ++i) {
            const int recNo = list->item(i)->data(TListItemDelegate::RecNo).toInt();
            if (recNo > 0) {
                list->setCurrentRow(i);
                m_dados->SelecionarProgramacao(recNo);
                break;
            }
        }
        DelayedSetFocus(list);
    } else if (page == ui->tbEntradaProducao) {
        mostrarEntrada();
        ui->edtCodBar->clear();
        DelayedSetFocus(ui->edtCodBar);
    } else if (page == ui->tbEstorno) {
        ui->btnEstornar->setEnabled(false);
        ui->edtCodBarEstorno->clear();
        mostrarEstorno();
        DelayedSetFocus(ui->edtCodBarEstorno);
    } else if (page == ui->tbEtiquetasLidas) {
        DelayedSetFocus(ui->lviEtiquetasLidas);
    }
}

void TFormEntradaProducao::edtCodBarChangeTracking()
{
    QLineEdit *edit = ui->edtCodBar;
    if (edit->text() != edit->text().toUpper()) {
        const int cursor = edit->cursorPosition();
        edit->setText(edit->text().toUpper());
        edit->setCursorPosition(cursor);
    }
    ui->btnClear->setVisible(!edit->text().isEmpty());
    ui->btnAdicionaEtiqueta->setEnabled(!edit->text().isEmpty());
}

void TFormEntradaProducao::edtCodBarKeyDown()
{
    if (!ui->edtCodBar->text().isEmpty())
        btnAdicionaEtiquetaClick();
}

void TFormEntradaProducao::btnAdicionaEtiquetaClick()
{
    // Whatever happens, the panels show what the tables hold now: the label read,
    // and the summary as it was last opened.
    const auto show = qScopeGuard([this] {
        mostrarUltimaEtiqueta();
        mostrarEntrada();
        selecionarItemDaLista();
    });
    m_dados->AdicionarEtiqueta(ui->edtCodBar->text());
    ui->edtCodBar->clear();
    DelayedSetFocus(ui->edtCodBar);
}

void TFormEntradaProducao::mostrarEntrada()
{
    const TLocalQuery &lista = m_dados->lqListaProgramacaoEntrada;
    ui->labEntradaOP->setText(lista.Active() && !lista.Table().IsEmpty()
                                  ? TDadosTela::IdTexto(lista.FieldByName(u"ID_TABELA_PCP").AsFloat())
                                  : QString());
    const TLocalQuery &resumo = m_dados->lqEntradaProducao;
    const bool temResumo = resumo.Active() && !resumo.Table().IsEmpty();
    auto campo = [&resumo, temResumo](QStringView name) { return temResumo ? resumo.FieldByName(name).AsString() : QString(); };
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
    const TFDMemTable &e = m_dados->tEtiquetaProduto;
    const bool lida = e.Active() && !e.IsEmpty();
    ui->txtUltimaEtiqueta->setText(lida ? e.FieldByName(u"NUMERO_CAIXA").AsString() : QString());
    ui->txtUltimaProduto->setText(lida ? e.FieldByName(u"DESCRICAO_PRODUTO").AsString() : QString());
    ui->txtUltimaDataProducao->setText(lida ? dataTexto(e.FieldByName(u"DATA_PRODUCAO"), "dd/MM/yyyy") : QString());
    ui->txtUltimaPeso->setText(
        lida ? FormatFloat(QStringLiteral("#,##0.000"), e.FieldByName(u"PESO").AsFloat()) + QStringLiteral(" Kg") : QString());
}

void TFormEntradaProducao::mostrarEstorno()
{
    const TLocalQuery &q = m_dados->lqMovimentoEstorno;
    const bool achado = q.Active() && !q.Table().IsEmpty();
    ui->txtEstornoEtiqueta->setText(achado ? q.FieldByName(u"etiqueta_rastreabilidade").AsString() : QString());
    ui->txtEstornoProduto->setText(achado ? q.FieldByName(u"descricao_produto").AsString() : QString());
    ui->txtEstornoDataConsumo->setText(achado ? dataTexto(q.FieldByName(u"data_movimento"), "dd/MM/yyyy HH:mm:ss")
                                              : QString());
    ui->txtEstornoPeso->setText(achado ? q.FieldByName(u"PESO_TELA").AsString() : QString());
}

void TFormEntradaProducao::lbiEntradaRegistradaClick()
{
    m_dados->AbrirEtiquetasLidas();
    preencherEtiquetasLidas();
    ActivateTab(ui->tbEtiquetasLidas);
}

void TFormEntradaProducao::preencherEtiquetasLidas()
{
    QListWidget *list = ui->lviEtiquetasLidas;
    list->clear();
    const TFDMemTable &t = m_dados->lqEtiquetasLidas.Table();
    if (!t.Active())
        return;
    auto value = [&t](int recNo, QStringView name) { return t.RecordValue(recNo, t.FieldByName(name).Index()); };
    for (int recNo = 1; recNo <= t.RecordCount(); ++recNo) {
        const QVariant producao = value(recNo, u"data_producao");
        auto *item = new QListWidgetItem(value(recNo, u"NUMERO_CAIXA").toString(), list);
        item->setData(TListItemDelegate::RecNo, recNo);
        item->setData(TListItemDelegate::Lines,
                      QVariantList{QStringList{value(recNo, u"NUMERO_CAIXA").toString(),
                                               producao.isNull() ? QString() : producao.toDateTime().toString(QStringLiteral("dd/MM/yyyy")),
                                               value(recNo, u"peso_tela").toString()},
                                   QStringList{value(recNo, u"PRODUTO").toString()}});
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
}

void TFormEntradaProducao::btnEntradaVoltarClick()
{
    ActivateTab(ui->tbMain);
}

void TFormEntradaProducao::btnEntradaAcaoClick()
{
    QFrame *menu = ui->mviMenuAcao;
    if (menu->isVisible()) {
        fecharMenu();
        return;
    }
    menu->adjustSize();
    const int top = ui->ToolBarEntrada->geometry().bottom() + 2;
    menu->move(ui->tbEntradaProducao->width() - menu->width() - 6, top);
    menu->raise();
    menu->show();
}

void TFormEntradaProducao::fecharMenu()
{
    ui->mviMenuAcao->hide();
}

void TFormEntradaProducao::lbiMenuAtualizaDadosClick()
{
    const auto close = qScopeGuard([this] {
        mostrarEntrada();
        fecharMenu();
    });
    m_dados->ConsultaEntradaProducao();
}

void TFormEntradaProducao::lbiMenuEstornaUltimoClick()
{
    fecharMenu();
}

void TFormEntradaProducao::lbiMenuEstornaEtiquetaClick()
{
    ActivateTab(ui->tbEstorno);
    fecharMenu();
}

void TFormEntradaProducao::lbiMenuImprimeEtiquetaClick()
{
    const auto close = qScopeGuard([this] { fecharMenu(); });
    m_dados->ImprimirEtiquetaOP();
}

void TFormEntradaProducao::lbiMenuSelecionaImpressoraClick()
{
    const auto close = qScopeGuard([this] { fecharMenu(); });
    FormOpen<TFormSelecionarImpressora>(LayoutContainer());
    ActivateTab(tbContainer());
}

void TFormEntradaProducao::edtCodBarEstornoChangeTracking()
{
    QLineEdit *edit = ui->edtCodBarEstorno;
    if (edit->text() != edit->text().toUpper()) {
        const int cursor = edit->cursorPosition();
        edit->setText(edit->text().toUpper());
        edit->setCursorPosition(cursor);
    }
    ui->btnClearEstorno->setVisible(!edit->text().isEmpty());
    ui->btnLocalizarEtiquetaEstorno->setEnabled(!edit->text().isEmpty());
}

void TFormEntradaProducao::edtCodBarEstornoKeyDown()
{
    if (!ui->edtCodBarEstorno->text().isEmpty())
        btnLocalizarEtiquetaEstornoClick();
}

void TFormEntradaProducao::btnLocalizarEtiquetaEstornoClick()
{
    m_dados->LocalizarEtiquetaEstorno(ui->edtCodBarEstorno->text());
    mostrarEstorno();
    ui->edtCodBarEstorno->clear();
    ui->btnEstornar->setEnabled(true);
}

void TFormEntradaProducao::btnEstornarClick()
{
    ui->btnEstornar->setEnabled(false);
    m_dados->EstornarEtiqueta();
    mostrarEstorno();
    mostrarEntrada();
    TDialogService::MessageDialog(QStringLiteral("Etiqueta estornada com sucesso!"),
                                  TDialogService::Kind::Information, QMessageBox::Ok, QMessageBox::Ok);
}

void TFormEntradaProducao::btnEstornoVoltarClick()
{
    ActivateTab(ui->tbEntradaProducao);
}
