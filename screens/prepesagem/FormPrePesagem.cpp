#include "screens/prepesagem/FormPrePesagem.h"
#include "ui_FormPrePesagem.h"
#include "ui_FormPrePesagemDetalhes.h"
#include "ui_FormPrePesagemEstorno.h"
#include "ui_FormPrePesagemSegundaVia.h"

#include "app/BarcodeField.h"
#include "app/FormFactor.h"
#include "app/FormsStyle.h"
#include "app/ZebraMobile.h"
#include "app/forms/FormPesquisa.h"
#include "platform/data/Exceptions.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/ListItemDelegate.h"
#include "platform/widgets/TableList.h"
#include "printing/DataModuleGlobal.h"
#include "production/ParamGlobal.h"
#include "production/WriteJournal.h"
#include "scale/widgets/WeightDisplay.h"
#include "screens/prepesagem/PrePesagemDados.h"
#include "screens/selecionarimpressora/FormSelecionarImpressora.h"
#include "util/FormatFloat.h"

#include <QApplication>
#include <QFrame>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>

namespace {
const QString kFalhaImpressao = QStringLiteral("Falha ao imprimir a etiqueta. ");

QString peso3(double kg) { return FormatFloat(QStringLiteral("#,##0.000"), kg); }
QString peso1(double kg) { return FormatFloat(QStringLiteral("#,##0.0"), kg); }
// The tare as the weighing shows it: "- ###,##0.000".
QString taraTexto(double kg) { return QStringLiteral("- ") + FormatFloat(QStringLiteral("###,##0.000"), kg); }

QVariant valor(const TFDMemTable &t, QStringView campo) { return TDadosTela::ValorAtual(t, campo); }

// Labels go to the terminal's printing, from the worker's thread as well.
void imprime(const QString &impressora, const QString &zpl) { DataModuleGlobal->DoPrint(impressora, zpl); }

// The sample image: image 1 for a sample, image 0 otherwise.
void mostraAmostra(QLabel *glyph, bool amostra)
{
    glyph->setText(amostra ? QStringLiteral("● Amostra") : QStringLiteral("○"));
    glyph->setProperty("imagem", amostra ? 1 : 0);
}
} // namespace

// The pre-label a tab acts on, one captioned field per value, as the reversal and the
// second copy list them: "Data Produção", the label, "Peso Liquido", "Peças", "Sequência",
// "Lote", "Produto" and the sample image "Amostra". The fields are the card's labels named
// after the card (txtEstornoData, txtEstornoEtiqueta, ...).
class CamposPreEtiqueta
{
public:
    CamposPreEtiqueta(const QWidget &card, QLabel *amostra)
        : m_data(campo(card, u"Data")), m_etiqueta(campo(card, u"Etiqueta")), m_peso(campo(card, u"Peso")),
          m_pecas(campo(card, u"Pecas")), m_sequencia(campo(card, u"Sequencia")), m_lote(campo(card, u"Lote")),
          m_produto(campo(card, u"Produto")), m_amostra(amostra)
    { }

    // Empty fields when the table holds no pre-label.
    void Mostra(const TFDMemTable &t)
    {
        const bool tem = t.Active() && !t.IsEmpty();
        auto numero = [&](QStringView campo, const char *formato) {
            return tem ? FormatFloat(QString::fromLatin1(formato), valor(t, campo).toDouble()) : QString();
        };
        m_data->setText(tem ? valor(t, u"DATA_CRIACAO").toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                            : QString());
        m_etiqueta->setText(TDadosTela::TextoAtual(t, u"ETIQUETA"));
        m_peso->setText(tem ? peso3(valor(t, u"PESO_LIQUIDO").toDouble()) : QString());
        m_pecas->setText(numero(u"PECAS", "0"));
        m_sequencia->setText(numero(u"SEQUENCIA_ETIQUETA", "000"));
        m_lote->setText(TDadosTela::TextoAtual(t, u"ETIQUETA_LOTE"));
        m_produto->setText(tem ? TDadosTela::TextoAtual(t, u"CODIGO_PRODUTO") + QStringLiteral(" - ") +
                                   TDadosTela::TextoAtual(t, u"DESCRICAO_PRODUTO")
                               : QString());
        mostraAmostra(m_amostra, TDadosTela::TextoAtual(t, u"AMOSTRA") == QLatin1String("S"));
    }

private:
    static QLabel *campo(const QWidget &card, QStringView nome)
    {
        auto *label = card.findChild<QLabel *>(card.objectName() + nome.toString());
        Q_ASSERT(label);
        return label;
    }

    QLabel *m_data, *m_etiqueta, *m_peso, *m_pecas, *m_sequencia, *m_lote, *m_produto, *m_amostra;
};

TFormPrePesagem::TFormPrePesagem(QWidget *parent)
    : TMDAppForm(parent), m_dados(std::make_unique<TPrePesagemDados>()), ui(std::make_unique<Ui::TFormPrePesagem>()),
      uiEstorno(std::make_unique<Ui::TFormPrePesagemEstorno>()),
      uiSegundaVia(std::make_unique<Ui::TFormPrePesagemSegundaVia>()),
      uiDetalhes(std::make_unique<Ui::TFormPrePesagemDetalhes>())
{
    SetUpPages(*ui);
    SetUpPages(*uiEstorno);
    SetUpPages(*uiSegundaVia);
    SetUpPages(*uiDetalhes);
    m_camposEstorno = std::make_unique<CamposPreEtiqueta>(*uiEstorno->txtEstorno, uiEstorno->GlyphAmostra);
    m_camposSegundaVia =
        std::make_unique<CamposPreEtiqueta>(*uiSegundaVia->txtSegundaVia, uiSegundaVia->GlyphSegAmostra);
    montaPesagem();
    DeclaraMenuAcao(ui->mviMenuAcao, ui->btnFerramentas, ui->ToolBarHeader, FormFactor::IsDesktop());
    ChooseAuxiliaryTarget();
    FormsStyle::Apply(LayoutClient());
    connectHandlers();
    TabControlClient()->setCurrentWidget(ui->tbMain);
}

TFormPrePesagem::~TFormPrePesagem() { m_estacao.ConexaoBalanca(false); }

// What the .ui files cannot hold: the live weight, the menu's place by form factor, the
// details list's binding.
void TFormPrePesagem::montaPesagem()
{
    WeightDisplayOptions opcoes;
    opcoes.Shortcut = QKeySequence(Qt::Key_F5);
    opcoes.TareFromReadings = false; // the tare of the pieces, shown when it is loaded
    m_display = new WeightDisplay(m_estacao, opcoes);
    ui->LayoutPesagemLayout->insertWidget(ui->LayoutPesagemLayout->indexOf(ui->txtDescricaoProduto) + 1, m_display);

    // The action menu: docked beside the weighing on the desktop, a drawer on a handheld.
    if (FormFactor::IsDesktop()) {
        // As wide as its longest caption in the shared style: no caption is cut.
        ui->mviMenuAcao->setMinimumWidth(260);
        ui->mviMenuAcao->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        ui->btnVoltar->hide();
        ui->btnFerramentas->hide();
    } else {
        ui->mviMenuAcao->setMinimumWidth(190); // wider when its captions need it
        // On a handheld the order, product and automatic weighing have their own controls.
        ui->ActOrdemProducao->hide();
        ui->ActProduto->hide();
        ui->ActPesagemAutomatica->hide();
    }
    for (QToolButton *voltar :
         {uiEstorno->btnVoltarEstorno, uiSegundaVia->btnVoltarSegundaVia, uiDetalhes->btnVoltarDetalhes})
        connect(voltar, &QToolButton::clicked, this, [this] { ActivateTab(ui->tbMain); });

    ShowTableInList(uiDetalhes->lviDetalhesEtiquetas, m_dados->tPreEtiquetaOP,
                    [](const TFDMemTable &t, int recNo, int role) -> QVariant {
                        auto value = [&t, recNo](QStringView name) {
                            return t.RecordValue(recNo, t.FieldByName(name).Index());
                        };
                        if (role == Qt::DisplayRole)
                            return value(u"ETIQUETA");
                        if (role != TListItemDelegate::Lines)
                            return QVariant();
                        const bool amostra = value(u"AMOSTRA").toString() == QLatin1String("S");
                        return QVariantList{
                            QStringList{value(u"ETIQUETA_LOTE").toString(),
                                        FormatFloat(QStringLiteral("000"), value(u"SEQUENCIA_ETIQUETA").toDouble())},
                            QStringList{value(u"ETIQUETA").toString()},
                            QStringList{value(u"HORA_CRIACAO").toString(),
                                        peso3(value(u"PESO_LIQUIDO").toDouble()) + QStringLiteral(" Kg"),
                                        amostra ? QStringLiteral("● Amostra") : QStringLiteral("○")},
                            QStringList{value(u"USUARIO_CRIACAO").toString()}};
                    });
}

void TFormPrePesagem::connectHandlers()
{
    Liga(ui->btnVoltar, &QToolButton::clicked, &TFormPrePesagem::btnVoltarClick);
    Liga(ui->lbiPrePesagemOrdemProducao, &QPushButton::clicked, &TFormPrePesagem::ActOrdemProducaoClick);
    Liga(ui->lbiPrePesagemProduto, &QPushButton::clicked, &TFormPrePesagem::ActProdutoClick);
    Liga(ui->ActOrdemProducao, &QPushButton::clicked, &TFormPrePesagem::ActOrdemProducaoClick);
    Liga(ui->ActProduto, &QPushButton::clicked, &TFormPrePesagem::ActProdutoClick);
    Liga(ui->ActPesagemAutomatica, &QPushButton::clicked, [this] { m_estacao.ActPesagemAutomatica(); });
    Liga(ui->ActEstornar, &QPushButton::clicked, &TFormPrePesagem::ActEstornarClick);
    Liga(ui->ActUltimaEtiqueta, &QPushButton::clicked, &TFormPrePesagem::ActUltimaEtiquetaClick);
    Liga(ui->ActSelecionarImp, &QPushButton::clicked, &TFormPrePesagem::ActSelecionarImpClick);
    Liga(ui->ActDetalhes, &QPushButton::clicked, &TFormPrePesagem::ActDetalhesClick);
    Liga(ui->ActSegundaVia, &QPushButton::clicked, &TFormPrePesagem::ActSegundaViaClick);
    // On a handheld the order, the product and automatic weighing have their own controls,
    // and the other actions sit in a menu folded away: the keys reach them all the same.
    const bool desktop = FormFactor::IsDesktop();
    LigaTecla(QKeySequence(Qt::Key_F2), desktop ? ui->ActOrdemProducao : ui->lbiPrePesagemOrdemProducao, ui->tbMain);
    LigaTecla(QKeySequence(Qt::Key_F3), desktop ? ui->ActProduto : ui->lbiPrePesagemProduto, ui->tbMain);
    LigaTecla(QKeySequence(Qt::Key_F4),
              desktop ? static_cast<QAbstractButton *>(ui->ActPesagemAutomatica) : m_display->GlyphPesagemAutomatica(),
              ui->tbMain);
    LigaTecla(QKeySequence(Qt::Key_F5), m_display->btnConfirmar());
    LigaTecla(QKeySequence(Qt::Key_F6), ui->ActEstornar, ui->tbMain);
    LigaTecla(QKeySequence(Qt::Key_F7), ui->ActUltimaEtiqueta, ui->tbMain);
    LigaTecla(QKeySequence(Qt::Key_F8), ui->ActSelecionarImp, ui->tbMain);
    LigaTecla(QKeySequence(Qt::Key_F9), ui->ActDetalhes, ui->tbMain);
    LigaTecla(QKeySequence(Qt::Key_F10), ui->ActSegundaVia, ui->tbMain);

    Liga(m_display, &WeightDisplay::confirmRequested, &TFormPrePesagem::btnConfirmarClick);
    Liga(&m_estacao, &WeighingStation::automaticConfirmation, &TFormPrePesagem::btnConfirmarClick);
    // Scale failures are errors: the error box, as every failure the screen cannot refuse.
    Liga(&m_estacao, &WeighingStation::scaleError, [](const QString &mensagem) { throw Exception(mensagem); });
    Liga(ui->edtPecas, &QSpinBox::editingFinished, &TFormPrePesagem::edtPecasExit);
    Liga(TabControlClient(), &QStackedWidget::currentChanged, &TFormPrePesagem::TabControlClientChange);

    Liga(uiEstorno->btnEstornar, &QPushButton::clicked, &TFormPrePesagem::btnEstornarClick);
    m_codBarSegundaVia = new BarcodeField(uiSegundaVia->edtEtiqueta, uiSegundaVia->btnLocalizaEtiqueta);
    Liga(uiSegundaVia->btnLocalizaEtiqueta, &QPushButton::clicked, &TFormPrePesagem::btnLocalizaEtiquetaClick);
    Liga(uiSegundaVia->btnImprimirEtqSegundaVia, &QPushButton::clicked,
         &TFormPrePesagem::btnImprimirEtqSegundaViaClick);
}

void TFormPrePesagem::FormShow()
{
    TMDAppForm::FormShow();
    m_iniciandoForm = true;
    ZebraMobile->DisableTrigger();
    Executa([this] {
        ui->txtDataProducao->setText(ParamGlobal->DataProgramacao.toString(QStringLiteral("dd/MM/yyyy")));
        ui->txtOrdemProducao->clear();
        m_ordemEscolhida = false;
        AtualizaEstado();
        m_dados->Carregar();
        ui->txtLinhaProducao->setText(TDadosTela::TextoAtual(m_dados->tLinhaProducao, u"DESCRICAO"));
        ui->ActSegundaVia->setEnabled(m_dados->PermiteSegundaVia());
        const bool semOrdens = m_dados->SemOrdens();
        ui->VertScrollBoxPesagem->setVisible(!semOrdens);
        ui->labMsg->setVisible(semOrdens);
        if (semOrdens) {
            ui->mviMenuAcao->hide();
            ui->btnFerramentas->hide();
            return;
        }
        if (FormFactor::IsDesktop())
            ui->mviMenuAcao->show();
        QString nomeTerminal = qEnvironmentVariable("COMPUTERNAME");
        m_estacao.SetParameters(m_dados->CarregarParametrosTerminal(nomeTerminal));
        if (m_dados->TemProduto())
            IniciarProduto();
        // Writes a lost answer or a stop left behind, and labels owed, before any new work.
        ResolveEscritas();
    });
    // Opened from a menu (a key on a handheld), the focus is still outside: the function
    // keys belong to this screen from the start.
    FocoNaPesagem();
}

void TFormPrePesagem::RestauraOrdem(double ordem)
{
    TFDMemTable &ordens = m_dados->tOrdemProducaoPrePesagem;
    if (ordem > 0 && TDadosTela::IdAtual(ordens, u"ID_TABELA_PCP") != ordem)
        ordens.Locate(QStringLiteral("ID_TABELA_PCP"), ordem);
}

void TFormPrePesagem::AtualizaEstado()
{
    const QString impressora = ParamGlobal->ImpressoraPallet;
    ui->txtImpressora->setText(QStringLiteral("Impressora: %1")
                                   .arg(impressora.isEmpty() ? QStringLiteral("(padrão do sistema)") : impressora));
    // Nothing leaves the weighing while a package is being recorded and printed.
    ui->btnVoltar->setEnabled(!Gravando());
    const bool temEtiqueta = m_dados->IdPreEtiqueta() > 0;
    ui->ActEstornar->setEnabled(!Gravando() && temEtiqueta);
    ui->ActUltimaEtiqueta->setEnabled(!Gravando() && temEtiqueta);
    ui->ActDetalhes->setEnabled(!Gravando());
    ui->ActSelecionarImp->setEnabled(!Gravando());
    ui->ActOrdemProducao->setEnabled(!Gravando());
    ui->ActProduto->setEnabled(!Gravando());
    ui->lbiPrePesagemOrdemProducao->setEnabled(!Gravando());
    ui->lbiPrePesagemProduto->setEnabled(!Gravando());
    ui->ActSegundaVia->setEnabled(!Gravando() && m_dados->PermiteSegundaVia());
}

// The current product: pieces rule, pre-label data, weighing started.
void TFormPrePesagem::IniciarProduto()
{
    const TFDMemTable &item = m_dados->tItemOrdemProducaoPrePesagem;
    ui->txtCodigoProduto->setText(TDadosTela::TextoAtual(item, u"CODIGO_PRODUTO"));
    ui->txtDescricaoProduto->setText(TDadosTela::TextoAtual(item, u"DESCRICAO_PRODUTO"));
    MostraPreEtiqueta();
    HabilitaQuantidadePecas();
    AtualizaDadosPreEtiqueta();
    m_estacao.SetProduct(m_dados->TemProduto(), m_dados->EmbalagemPrimaria());
    if (m_dados->UtilizaPesoPadrao()) {
        m_estacao.StartStandardWeight(m_dados->PesoPadrao(), m_dados->EmbalagemPrimaria());
        m_display->txtTara()->setText(taraTexto(m_dados->EmbalagemPrimaria()));
    } else {
        m_estacao.IniciarPesagem();
    }
}

QWidget *TFormPrePesagem::AlvoDoFoco() const
{
    return ui->lbiPrePesagemPecas->isHidden() ? static_cast<QWidget *>(ui->VertScrollBoxPesagem) : ui->edtPecas;
}

void TFormPrePesagem::FocoNaPesagem() { DelayedSetFocus(AlvoDoFoco()); }

void TFormPrePesagem::HabilitaQuantidadePecas()
{
    const auto regra = m_dados->HabilitaQuantidadePecas(!ui->lbiPrePesagemPecas->isHidden());
    ui->lbiPrePesagemPecas->setVisible(regra.visivel);
    if (regra.valor)
        ui->edtPecas->setValue(int(*regra.valor));
    if (regra.visivel)
        DelayedSetFocus(ui->edtPecas);
}

void TFormPrePesagem::AtualizaDadosPreEtiqueta()
{
    // Pre-label and the tare for the pieces shown; both tables loaded here when they arrive.
    Roda(m_dados->AtualizaDados(m_iniciandoForm, ui->edtPecas->value()),
         [this](TPrePesagemDados::Atualizacao &resultado) {
             m_dados->Aplica(resultado);
             MostraPreEtiqueta();
             MostraTara();
         });
}

void TFormPrePesagem::MostraTara()
{
    if (m_dados->UtilizaPesoPadrao() || !m_dados->tTara.Active() || m_dados->tTara.IsEmpty())
        return;
    m_display->txtTara()->setText(taraTexto(TDadosTela::ValorAtual(m_dados->tTara, u"EMBALAGEM_PRIMARIA").toDouble()));
}

void TFormPrePesagem::edtPecasExit()
{
    const double pecas = ui->edtPecas->value(); // read here, never on the worker
    if (pecas == m_dados->FQtdePecas())
        return;
    Roda(m_dados->AtualizaTara(pecas), [this](TPrePesagemDados::Atualizacao &resultado) {
        m_dados->Aplica(resultado);
        MostraPreEtiqueta();
        MostraTara();
    });
}

void TFormPrePesagem::MostraPreEtiqueta()
{
    const TFDMemTable &e = m_dados->tPreEtiqueta;
    const bool tem = e.Active() && !e.IsEmpty();
    ui->LayoutMensagem->setVisible(m_dados->AmostraAtual());
    ui->txtResumoPrePesagemLote->setText(TDadosTela::TextoAtual(e, u"ETIQUETA_LOTE"));
    ui->txtResumoPrePesagemSeq->setText(tem ? FormatFloat(QStringLiteral("0"), valor(e, u"ULTIMA_SEQUENCIA").toDouble())
                                            : QString());
    ui->txtResumoPrePesagemPeso->setText(tem ? peso1(valor(e, u"TOTAL_PESO_LIQUIDO").toDouble()) : QString());
    ui->txtResumoPrePesagemMaximo->setText(tem ? peso1(valor(e, u"QTDE_MAXIMA_KG_LOTE").toDouble()) : QString());
    AtualizaEstado();
}

void TFormPrePesagem::btnConfirmarClick()
{
    if (Gravando())
        return;
    // A write whose answer was lost is settled first; the package waits for the next F5.
    if (m_dados->TemEscritasIncertas()) {
        ResolveEscritas();
        return;
    }
    const std::optional<double> peso = m_estacao.btnConfirmarClick();
    if (!peso)
        return;
    // Whatever stops the confirmation here tells the station, so the package may be confirmed again.
    auto recusada =
        qScopeGuard([this] { m_estacao.ConfirmationFinished(WeighingStation::ConfirmationResult::Failed); });
    if (!ui->lbiPrePesagemPecas->isHidden() && !(ui->edtPecas->value() > 0))
        throw Exception(QStringLiteral("Por favor informe a quantidade de peças!"));
    if (!m_ordemEscolhida)
        throw Exception(QStringLiteral("Por favor informe a Ordem de Produção!"));
    if (!(*peso > 0)) {
        recusada.dismiss();
        m_estacao.ConfirmationFinished(WeighingStation::ConfirmationResult::NothingRecorded);
        return;
    }
    // The pieces are read here; the recording loads their tare first, then records with it.
    auto trabalho = m_dados->GravaPesagem(*peso, ui->edtPecas->value(), imprime);
    recusada.dismiss();

    GravaPesagem(
        &m_estacao, std::move(trabalho),
        [this](TPrePesagemDados::GravacaoImpressa &resultado, bool &gravada) {
            if (resultado.gravacao.incerta) {
                // Settled by reading what the server holds.
                m_dados->Aplica(resultado.gravacao.tara);
                gravada = ResolveEscritas(resultado.gravacao.nota).pesagemGravada;
                AtualizaDadosPreEtiqueta();
                return;
            }
            gravada = true;
            m_dados->Aplica(resultado.gravacao);
            MostraPreEtiqueta();
            if (!resultado.falhaImpressao.isEmpty()) {
                m_estacao.SetAutomaticWeighing(false);
                TDialogService::ShowWarning(kFalhaImpressao + resultado.falhaImpressao);
            }
        },
        [this] {
            AtualizaEstado();
            if (!ui->lbiPrePesagemPecas->isHidden())
                DelayedSetFocus(ui->edtPecas);
        });
    AtualizaEstado();
}

TPrePesagemDados::Resolucao TFormPrePesagem::ResolveEscritas(qint64 imprimeJa)
{
    TPrePesagemDados::Resolucao resolucao = m_dados->ResolveEscritas();
    if (!resolucao.mensagens.isEmpty())
        TDialogService::ShowWarning(resolucao.mensagens.join(QLatin1Char('\n')));
    // The label of the write the operator is acting on prints at once; others are offered.
    std::vector<TPrePesagemDados::EtiquetaDevida> oferecidas;
    for (const auto &devida : resolucao.devidas) {
        if (devida.nota == imprimeJa)
            ImprimeEtiquetas(devida.id, [nota = devida.nota] { TPrePesagemDados::EtiquetaImpressa(nota); });
        else
            oferecidas.push_back(devida);
    }
    if (!oferecidas.empty()) {
        QStringList etiquetas;
        for (const auto &devida : oferecidas)
            etiquetas << (devida.segundaVia ? QStringLiteral("%1 (segunda via)").arg(devida.etiqueta)
                                            : devida.etiqueta);
        QPointer<TFormPrePesagem> self(this);
        TDialogService::Confirm(QStringLiteral("Registradas no servidor e não impressas: %1. Imprimir agora?")
                                    .arg(etiquetas.join(QStringLiteral(", "))),
                                [self, oferecidas] {
                                    if (!self)
                                        return;
                                    for (const auto &devida : oferecidas)
                                        self->ImprimeEtiquetas(devida.id, [nota = devida.nota] {
                                            TPrePesagemDados::EtiquetaImpressa(nota);
                                        });
                                });
    }
    return resolucao;
}

void TFormPrePesagem::ImprimeEtiquetas(double id, std::function<void()> depois)
{
    Roda(m_dados->ImprimePreEtiqueta(id, imprime), [depois](QString &falha) {
        if (!falha.isEmpty())
            TDialogService::ShowWarning(kFalhaImpressao + falha);
        else if (depois)
            depois();
    });
}

void TFormPrePesagem::AbrirPesquisa(TFDMemTable &tabela, const QString &campo, const QString &titulo,
                                    std::function<void(bool escolheu)> aoFechar)
{
    auto *pesquisa = AbreAuxiliar<TFormPesquisa>();
    pesquisa->SetParams(tabela, campo, titulo);
    // However the list is left (a tap, Enter, Esc, its back button), the screen hears it once,
    // with the table on the row picked.
    Liga(pesquisa, &TFormPesquisa::closed, [this, aoFechar](bool escolheu) {
        // The function keys reach this screen again at once.
        AlvoDoFoco()->setFocus(Qt::OtherFocusReason);
        aoFechar(escolheu);
    });
}

// Pre-labels stored but not printed, or recordings still to check with the server, stay in
// the journal and are offered when the screen opens again: leaving asks first.
QString TFormPrePesagem::SaidaPendente() const
{
    const auto pendentes = m_dados->EscritasPendentes();
    if (pendentes.empty())
        return {};
    return QStringLiteral("Há %1 pré etiqueta(s) desta tela gravada(s) e não impressa(s), ou a conferir no servidor.")
        .arg(pendentes.size());
}

void TFormPrePesagem::ActOrdemProducaoClick()
{
    if (Gravando())
        return;
    const double anterior = TDadosTela::IdAtual(m_dados->tOrdemProducaoPrePesagem, u"ID_TABELA_PCP");
    // Its back button only closes the list: no order is picked by it.
    AbrirPesquisa(m_dados->tOrdemProducaoPrePesagem, QStringLiteral("DESCRICAO"), QStringLiteral("Ordem Produção"),
                  [this, anterior](bool escolheu) {
                      if (!escolheu) {
                          // The list moved nothing the screen relies on: back on the order shown.
                          RestauraOrdem(anterior);
                          return;
                      }
                      const double ordem = TDadosTela::IdAtual(m_dados->tOrdemProducaoPrePesagem, u"ID_TABELA_PCP");
                      if (ordem <= 0)
                          return;
                      m_ordemEscolhida = true;
                      ui->txtOrdemProducao->setText(TDadosTela::IdTexto(ordem));
                      // Another order: its own products, the first one weighed from the start.
                      if (ordem != anterior || !m_dados->TemProduto()) {
                          m_dados->SelecionarOrdem(m_dados->tOrdemProducaoPrePesagem.RecNo());
                          if (m_dados->TemProduto())
                              IniciarProduto();
                      }
                  });
}

void TFormPrePesagem::ActProdutoClick()
{
    if (Gravando())
        return;
    if (!m_dados->tItemOrdemProducaoPrePesagem.Active())
        m_dados->CarregarItens();
    m_estacao.ConexaoBalanca(false);
    // Picked or not, leaving the list weighs the product it stands on.
    AbrirPesquisa(m_dados->tItemOrdemProducaoPrePesagem, QStringLiteral("DESCRICAO_PRODUTO"),
                  QStringLiteral("Produtos"), [this](bool) { btnVoltarProdutoClick(); });
}

void TFormPrePesagem::btnVoltarProdutoClick()
{
    m_dados->SelecionarProduto(m_dados->tItemOrdemProducaoPrePesagem.RecNo());
    IniciarProduto();
}

void TFormPrePesagem::btnVoltarClick()
{
    if (Gravando())
        return;
    CloseForm();
}

void TFormPrePesagem::MostraAba(QWidget *aba)
{
    FechaMenuAcao();
    if (Gravando())
        TDadosTela::Recusa(QStringLiteral("Aguarde a gravação da pesagem em andamento."));
    if (ActiveTab() != ui->tbMain)
        return;
    ActivateTab(aba);
}

void TFormPrePesagem::ActEstornarClick() { MostraAba(uiEstorno->tbEstorno); }

void TFormPrePesagem::ActUltimaEtiquetaClick()
{
    FechaMenuAcao();
    if (Gravando() || ActiveTab() != ui->tbMain)
        return;
    m_dados->VaiParaUltimaPreEtiqueta();
    const double id = m_dados->IdPreEtiqueta();
    qint64 devida = 0; // a recording of this label whose label never printed
    for (const WriteJournal::Entry &nota : m_dados->EscritasPendentes())
        if (!nota.Unsettled() && nota.write == QLatin1String("SetPreEtiquetaLote") &&
            nota.data.value(QStringLiteral("id")).toDouble() == id)
            devida = nota.id;
    ImprimeEtiquetas(id, [devida] { TPrePesagemDados::EtiquetaImpressa(devida); });
}

void TFormPrePesagem::ActSelecionarImpClick()
{
    if (Gravando())
        return;
    // The strip names the printer chosen as soon as the choice closes; the keys are the weighing's again.
    TFormSelecionarImpressora::Abre(*this, [this] {
        AtualizaEstado();
        AlvoDoFoco()->setFocus(Qt::OtherFocusReason);
    });
}

void TFormPrePesagem::ActDetalhesClick() { MostraAba(uiDetalhes->tbDetalhes); }

void TFormPrePesagem::ActSegundaViaClick()
{
    if (!m_dados->PermiteSegundaVia())
        return;
    MostraAba(uiSegundaVia->tbSegundaVia);
}

void TFormPrePesagem::TabControlClientChange()
{
    QWidget *aba = ActiveTab();
    m_estacao.SetReadingActive(aba == ui->tbMain);
    if (aba == ui->tbMain) {
        AtualizaEstado();
        FocoNaPesagem();
        // The refresh asks with the starting date once more, then with the programming date.
        if (!m_dados->SemOrdens() && m_dados->TemProduto())
            Executa([this] { AtualizaDadosPreEtiqueta(); });
        m_iniciandoForm = false;
    } else if (aba == uiEstorno->tbEstorno) {
        MostraEstorno();
    } else if (aba == uiSegundaVia->tbSegundaVia) {
        m_idSegundaVia = 0;
        m_segundaViaRegistrada = false;
        m_dados->FecharSegundaVia();
        uiSegundaVia->edtEtiqueta->clear();
        uiSegundaVia->btnImprimirEtqSegundaVia->setEnabled(false);
        MostraSegundaVia();
        DelayedSetFocus(uiSegundaVia->edtEtiqueta);
    } else if (aba == uiDetalhes->tbDetalhes) {
        uiDetalhes->txtDetalhesCodigoProduto->clear();
        uiDetalhes->txtDetalhesDescricaoProduto->clear();
        m_dados->tPreEtiquetaOP.Close();
        Roda(m_dados->ConsultaDetalhes(), [this](TFDJSONDataSets &lista) {
            m_dados->AplicaDetalhes(lista);
            uiDetalhes->txtDetalhesCodigoProduto->setText(
                TDadosTela::TextoAtual(m_dados->tPreEtiquetaOP, u"CODIGO_PRODUTO"));
            uiDetalhes->txtDetalhesDescricaoProduto->setText(
                TDadosTela::TextoAtual(m_dados->tPreEtiquetaOP, u"DESCRICAO_PRODUTO"));
        });
    }
}

void TFormPrePesagem::MostraEstorno()
{
    // The tab acts on the label it shows, fixed on entering it.
    m_idEstorno = m_dados->IdPreEtiqueta();
    m_camposEstorno->Mostra(m_dados->tPreEtiqueta);
    uiEstorno->btnEstornar->setEnabled(m_idEstorno > 0);
}

void TFormPrePesagem::btnEstornarClick()
{
    if (m_idEstorno <= 0)
        return;
    const double id = m_idEstorno;
    const QString etiqueta = TDadosTela::TextoAtual(m_dados->tPreEtiqueta, u"ETIQUETA");
    if (m_dados->TemEscritasIncertas()) {
        ResolveEscritas();
        MostraEstorno();
        return;
    }
    Pergunta(QStringLiteral("Estornar a pré etiqueta %1?").arg(etiqueta), uiEstorno->btnEstornar, [this, id] {
        try {
            m_dados->Estornar(id);
        } catch (const EResultadoIncerto &) {
            // Not asked again before the operator sees what the server holds.
            ResolveEscritas();
        }
        m_idEstorno = 0;
        MostraPreEtiqueta();
        ActivateTab(ui->tbMain);
    });
}

void TFormPrePesagem::MostraSegundaVia() { m_camposSegundaVia->Mostra(m_dados->tPreEtiquetaSegundaVia); }

void TFormPrePesagem::btnLocalizaEtiquetaClick()
{
    uiSegundaVia->btnImprimirEtqSegundaVia->setEnabled(false);
    m_idSegundaVia = 0;
    m_segundaViaRegistrada = false;
    auto limpa = qScopeGuard([this] {
        MostraSegundaVia();
        uiSegundaVia->edtEtiqueta->clear();
        DelayedSetFocus(uiSegundaVia->edtEtiqueta);
    });
    m_dados->LocalizarSegundaVia(uiSegundaVia->edtEtiqueta->text());
    m_idSegundaVia = m_dados->IdSegundaVia();
    uiSegundaVia->btnImprimirEtqSegundaVia->setEnabled(true);
}

void TFormPrePesagem::btnImprimirEtqSegundaViaClick()
{
    const double id = m_idSegundaVia;
    if (id <= 0)
        return;
    if (m_dados->TemEscritasIncertas()) {
        ResolveEscritas();
        return;
    }
    uiSegundaVia->btnImprimirEtqSegundaVia->setEnabled(false);
    // Registered first, printed only once registered; a print that fails may be repeated for
    // the same label while the tab is open, without registering it again.
    if (!m_segundaViaRegistrada) {
        try {
            m_notaSegundaVia = m_dados->RegistrarSegundaVia(id);
        } catch (const EResultadoIncerto &) {
            // What the server holds decides: a copy registered prints now, once.
            m_idSegundaVia = 0;
            m_dados->FecharSegundaVia();
            MostraSegundaVia();
            uiSegundaVia->edtEtiqueta->clear();
            DelayedSetFocus(uiSegundaVia->edtEtiqueta);
            const auto pendentes = m_dados->EscritasPendentes();
            ResolveEscritas(pendentes.empty() ? 0 : pendentes.back().id);
            return;
        } catch (const ERecusa &) {
            uiSegundaVia->btnImprimirEtqSegundaVia->setEnabled(true);
            throw;
        } catch (const Exception &e) {
            DelayedSetFocus(uiSegundaVia->edtEtiqueta);
            m_idSegundaVia = 0;
            m_dados->FecharSegundaVia();
            MostraSegundaVia();
            TDialogService::ShowWarning(QStringLiteral("Erro ") + e.Message());
            return;
        }
        m_segundaViaRegistrada = true;
    }
    QPointer<QPushButton> botao(uiSegundaVia->btnImprimirEtqSegundaVia);
    ImprimeEtiquetas(id, [this, id, nota = m_notaSegundaVia] {
        TPrePesagemDados::EtiquetaImpressa(nota);
        if (m_idSegundaVia != id)
            return;
        m_idSegundaVia = 0;
        m_segundaViaRegistrada = false;
        m_dados->FecharSegundaVia();
        MostraSegundaVia();
        uiSegundaVia->edtEtiqueta->clear();
        DelayedSetFocus(uiSegundaVia->edtEtiqueta);
    });
    // Until the print has gone, the button waits; after a failure it prints the same label again.
    Roda([](TClientModuleProducao &) {}, [] {},
         [this, botao, id] {
             if (botao && m_idSegundaVia == id)
                 botao->setEnabled(true);
         });
}
