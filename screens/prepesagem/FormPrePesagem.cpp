#include "screens/prepesagem/FormPrePesagem.h"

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
#include <QGridLayout>
#include <algorithm>
#include <QHBoxLayout>
#include <QKeyEvent>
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
#include <QVBoxLayout>

namespace {
const QString kFalhaImpressao = QStringLiteral("Falha ao imprimir a etiqueta. ");

QLabel *rotulo(const QString &texto, const char *role = nullptr, QWidget *parent = nullptr)
{
    auto *label = new QLabel(texto, parent);
    label->setWordWrap(true);
    if (role)
        label->setProperty("role", QString::fromLatin1(role));
    return label;
}

template <class W>
W *nomeado(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A tool bar: back button, title, and optional widgets on the right.
QFrame *barra(QToolButton *voltar, const QString &titulo, const char *tituloNome)
{
    auto *bar = new QFrame;
    bar->setProperty("role", QStringLiteral("toolbar"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 4, 4, 4);
    voltar->setText(QStringLiteral("‹"));
    voltar->setMinimumSize(48, 48);
    layout->addWidget(voltar);
    layout->addWidget(nomeado(rotulo(titulo, "title"), tituloNome), 1);
    return bar;
}

QString peso3(double kg) { return FormatFloat(QStringLiteral("#,##0.000"), kg); }
QString peso1(double kg) { return FormatFloat(QStringLiteral("#,##0.0"), kg); }
// The tare as the weighing shows it: "- ###,##0.000".
QString taraTexto(double kg) { return QStringLiteral("- ") + FormatFloat(QStringLiteral("###,##0.000"), kg); }

QVariant valor(const TFDMemTable &t, QStringView campo) { return TDadosTela::ValorAtual(t, campo); }

// Labels go to the terminal's printing, from the worker's thread as well.
void imprime(const QString &impressora, const QString &zpl)
{
    DataModuleGlobal->DoPrint(impressora, zpl);
}

// The sample image: image 1 for a sample, image 0 otherwise.
void mostraAmostra(QLabel *glyph, bool amostra)
{
    glyph->setText(amostra ? QStringLiteral("● Amostra") : QStringLiteral("○"));
    glyph->setProperty("imagem", amostra ? 1 : 0);
}
} // namespace

// The pre-label a tab acts on, one captioned field per value, as the reversal and the
// second copy list them: "Data Produção", the label, "Peso Liquido", "Peças", "Sequência",
// "Lote", "Produto" and the sample image "Amostra".
class CamposPreEtiqueta : public QFrame
{
public:
    CamposPreEtiqueta(const QString &rotuloEtiqueta, const QString &prefixo, const char *nomeAmostra)
    {
        setProperty("role", QStringLiteral("card"));
        auto *grade = new QGridLayout(this);
        grade->setContentsMargins(6, 4, 6, 4);
        grade->setColumnStretch(1, 1);
        auto campo = [&](const QString &legenda, const QString &nome) {
            const int linha = grade->rowCount();
            grade->addWidget(rotulo(legenda, "caption"), linha, 0, Qt::AlignTop);
            auto *valor = rotulo(QString());
            valor->setObjectName(prefixo + nome);
            valor->setTextInteractionFlags(Qt::TextSelectableByMouse);
            grade->addWidget(valor, linha, 1);
            return valor;
        };
        m_data = campo(QStringLiteral("Data Produção"), QStringLiteral("Data"));
        m_etiqueta = campo(rotuloEtiqueta, QStringLiteral("Etiqueta"));
        m_peso = campo(QStringLiteral("Peso Liquido"), QStringLiteral("Peso"));
        m_pecas = campo(QStringLiteral("Peças"), QStringLiteral("Pecas"));
        m_sequencia = campo(QStringLiteral("Sequência"), QStringLiteral("Sequencia"));
        m_lote = campo(QStringLiteral("Lote"), QStringLiteral("Lote"));
        m_produto = campo(QStringLiteral("Produto"), QStringLiteral("Produto"));
        m_amostra = campo(QStringLiteral("Amostra"), QString());
        m_amostra->setObjectName(QString::fromLatin1(nomeAmostra));
    }

    QLabel *Amostra() const { return m_amostra; }

    // Empty fields when the table holds no pre-label.
    void Mostra(const TFDMemTable &t)
    {
        const bool tem = t.Active() && !t.IsEmpty();
        auto numero = [&](QStringView campo, const char *formato) {
            return tem ? FormatFloat(QString::fromLatin1(formato), valor(t, campo).toDouble()) : QString();
        };
        m_data->setText(tem ? valor(t, u"DATA_CRIACAO").toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString());
        m_etiqueta->setText(TDadosTela::TextoAtual(t, u"ETIQUETA"));
        m_peso->setText(tem ? peso3(valor(t, u"PESO_LIQUIDO").toDouble()) : QString());
        m_pecas->setText(numero(u"PECAS", "0"));
        m_sequencia->setText(numero(u"SEQUENCIA_ETIQUETA", "000"));
        m_lote->setText(TDadosTela::TextoAtual(t, u"ETIQUETA_LOTE"));
        m_produto->setText(tem ? TDadosTela::TextoAtual(t, u"CODIGO_PRODUTO") + QStringLiteral(" - ")
                                     + TDadosTela::TextoAtual(t, u"DESCRICAO_PRODUTO")
                               : QString());
        mostraAmostra(m_amostra, TDadosTela::TextoAtual(t, u"AMOSTRA") == QLatin1String("S"));
    }

private:
    QLabel *m_data, *m_etiqueta, *m_peso, *m_pecas, *m_sequencia, *m_lote, *m_produto, *m_amostra;
};

TFormPrePesagem::TFormPrePesagem(QWidget *parent)
    : TMDAppForm(parent), m_dados(std::make_unique<TPrePesagemDados>())
{
    buildPages();
    DeclaraMenuAcao(mviMenuAcao, btnFerramentas, btnFerramentas->parentWidget(), FormFactor::IsDesktop());
    ChooseAuxiliaryTarget();
    FormsStyle::Apply(LayoutClient());
    connectHandlers();
    TabControlClient()->setCurrentWidget(tbMainPage);
}

TFormPrePesagem::~TFormPrePesagem()
{
    m_estacao.ConexaoBalanca(false);
}

void TFormPrePesagem::buildPages()
{
    QWidget root(this);
    buildMain()->setParent(&root);
    buildEstorno()->setParent(&root);
    buildSegundaVia()->setParent(&root);
    buildDetalhes()->setParent(&root);
    AdoptPages(&root);
}

QWidget *TFormPrePesagem::buildMain()
{
    tbMainPage = nomeado(new QWidget, "tbMain");
    auto *page = new QVBoxLayout(tbMainPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(4);

    btnVoltar = nomeado(new QToolButton, "btnVoltar");
    QFrame *bar = barra(btnVoltar, QStringLiteral("Pré Pesagem"), "lbHeader");
    btnFerramentas = nomeado(new QToolButton, "btnFerramentas");
    btnFerramentas->setText(QStringLiteral("☰"));
    btnFerramentas->setMinimumSize(48, 48);
    bar->layout()->addWidget(btnFerramentas);
    page->addWidget(bar);
    // Where the labels go, always in sight: a failed print is reprinted there with F7.
    txtImpressora = nomeado(rotulo(QString(), "caption"), "txtImpressora");
    page->addWidget(txtImpressora);

    labMsg = nomeado(rotulo(QStringLiteral("Não existem programações de pré pesagem disponíveis"), "notice"), "labMsg");
    labMsg->setAlignment(Qt::AlignCenter);
    labMsg->hide();
    page->addWidget(labMsg);

    auto *body = new QHBoxLayout;
    page->addLayout(body, 1);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_areaPrincipal = scroll;
    LayoutMain = nomeado(new QWidget, "LayoutMain");
    scroll->setWidget(LayoutMain);
    body->addWidget(scroll, 1);
    auto *main = new QVBoxLayout(LayoutMain);
    main->setContentsMargins(6, 0, 6, 6);

    LayoutSumario = nomeado(new QFrame, "LayoutSumario");
    LayoutSumario->setProperty("role", QStringLiteral("card"));
    auto *sumario = new QGridLayout(LayoutSumario);
    sumario->setContentsMargins(6, 4, 6, 4);
    txtResumoPrePesagemLote = nomeado(rotulo(QString()), "txtResumoPrePesagemLote");
    txtResumoPrePesagemSeq = nomeado(rotulo(QString()), "txtResumoPrePesagemSeq");
    txtResumoPrePesagemPeso = nomeado(rotulo(QString()), "txtResumoPrePesagemPeso");
    txtResumoPrePesagemMaximo = nomeado(rotulo(QString()), "txtResumoPrePesagemMaximo");
    sumario->addWidget(rotulo(QStringLiteral("Lote"), "caption"), 0, 0);
    sumario->addWidget(txtResumoPrePesagemLote, 1, 0);
    sumario->addWidget(rotulo(QStringLiteral("Sequência"), "caption"), 0, 1);
    sumario->addWidget(txtResumoPrePesagemSeq, 1, 1);
    sumario->addWidget(rotulo(QStringLiteral("Peso Total"), "caption"), 0, 2);
    sumario->addWidget(txtResumoPrePesagemPeso, 1, 2);
    sumario->addWidget(rotulo(QStringLiteral("Limite"), "caption"), 0, 3);
    sumario->addWidget(txtResumoPrePesagemMaximo, 1, 3);
    main->addWidget(LayoutSumario);

    auto *lista = nomeado(new QFrame, "lbPrePesagem");
    lista->setProperty("role", QStringLiteral("card"));
    auto *itens = new QGridLayout(lista);
    itens->setContentsMargins(6, 4, 6, 4);
    txtDataProducao = nomeado(rotulo(QString()), "txtDataProducao");
    txtLinhaProducao = nomeado(rotulo(QString()), "txtLinhaProducao");
    itens->addWidget(txtDataProducao, 0, 0);
    itens->addWidget(txtLinhaProducao, 0, 1);
    lbiPrePesagemOrdemProducao = nomeado(new QPushButton(QStringLiteral("Ordem Produção")), "lbiPrePesagemOrdemProducao");
    txtOrdemProducao = nomeado(rotulo(QString()), "txtOrdemProducao");
    itens->addWidget(lbiPrePesagemOrdemProducao, 1, 0);
    itens->addWidget(txtOrdemProducao, 1, 1);
    lbiPrePesagemProduto = nomeado(new QPushButton(QStringLiteral("Produto")), "lbiPrePesagemProduto");
    txtCodigoProduto = nomeado(rotulo(QString()), "txtCodigoProduto");
    itens->addWidget(lbiPrePesagemProduto, 2, 0);
    itens->addWidget(txtCodigoProduto, 2, 1);
    lbiPrePesagemPecas = nomeado(new QWidget, "lbiPrePesagemPecas");
    auto *pecas = new QHBoxLayout(lbiPrePesagemPecas);
    pecas->setContentsMargins(0, 0, 0, 0);
    pecas->addWidget(rotulo(QStringLiteral("Peças"), "caption"));
    edtPecas = nomeado(new QSpinBox, "edtPecas");
    edtPecas->setRange(0, 9999);
    edtPecas->setMinimumHeight(44);
    edtPecas->setValue(1);
    pecas->addWidget(edtPecas, 1);
    itens->addWidget(lbiPrePesagemPecas, 3, 0, 1, 2);
    main->addWidget(lista);

    auto *pesagem = nomeado(new QWidget, "LayoutPesagem");
    auto *pesagemLayout = new QVBoxLayout(pesagem);
    pesagemLayout->setContentsMargins(0, 0, 0, 0);
    txtDescricaoProduto = nomeado(rotulo(QString(), "title"), "txtDescricaoProduto");
    pesagemLayout->addWidget(txtDescricaoProduto);
    WeightDisplayOptions opcoes;
    opcoes.Shortcut = QKeySequence(Qt::Key_F5);
    opcoes.TareFromReadings = false; // the tare of the pieces, shown when it is loaded
    m_display = new WeightDisplay(m_estacao, opcoes);
    pesagemLayout->addWidget(m_display);
    LayoutMensagem = nomeado(rotulo(QStringLiteral("Pesagem Selecionada para Amostra"), "danger"), "LayoutMensagem");
    LayoutMensagem->hide();
    pesagemLayout->addWidget(LayoutMensagem);
    main->addWidget(pesagem);
    main->addStretch(1);

    // The action menu: docked beside the weighing on the desktop, a drawer on a handheld.
    mviMenuAcao = nomeado(new QFrame, "mviMenuAcao");
    mviMenuAcao->setProperty("role", QStringLiteral("menu"));
    auto *menu = new QVBoxLayout(mviMenuAcao);
    menu->setContentsMargins(4, 4, 4, 4);
    auto acao = [menu](const char *name, const QString &texto, const QString &tecla) {
        auto *button = nomeado(new QPushButton(tecla + QStringLiteral("  ") + texto), name);
        button->setMinimumHeight(44);
        menu->addWidget(button);
        return button;
    };
    ActOrdemProducao = acao("ActOrdemProducao", QStringLiteral("Ordem Produção"), QStringLiteral("F2"));
    ActProduto = acao("ActProduto", QStringLiteral("Produto"), QStringLiteral("F3"));
    ActPesagemAutomatica = acao("ActPesagemAutomatica", QStringLiteral("Pesagem Automática"), QStringLiteral("F4"));
    ActEstornar = acao("ActEstornar", QStringLiteral("Estornar"), QStringLiteral("F6"));
    ActUltimaEtiqueta = acao("ActUltimaEtiqueta", QStringLiteral("Última Etiqueta"), QStringLiteral("F7"));
    ActSelecionarImp = acao("ActSelecionarImp", QStringLiteral("Selecionar Impressora"), QStringLiteral("F8"));
    ActDetalhes = acao("ActDetalhes", QStringLiteral("Detalhes"), QStringLiteral("F9"));
    ActSegundaVia = acao("ActSegundaVia", QStringLiteral("Segunda Via"), QStringLiteral("F10"));
    menu->addStretch(1);
    if (FormFactor::IsDesktop()) {
        // As wide as its longest caption in the shared style: no caption is cut.
        mviMenuAcao->setMinimumWidth(260);
        mviMenuAcao->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        body->addWidget(mviMenuAcao);
        btnVoltar->hide();
        btnFerramentas->hide();
    } else {
        mviMenuAcao->setMinimumWidth(190); // wider when its captions need it
        // On a handheld the order, product and automatic weighing have their own controls.
        ActOrdemProducao->hide();
        ActProduto->hide();
        ActPesagemAutomatica->hide();
    }
    return tbMainPage;
}

QWidget *TFormPrePesagem::buildEstorno()
{
    tbEstorno = nomeado(new QWidget, "tbEstorno");
    auto *page = new QVBoxLayout(tbEstorno);
    page->setContentsMargins(0, 0, 0, 6);
    auto *voltar = nomeado(new QToolButton, "btnVoltarEstorno");
    page->addWidget(barra(voltar, QStringLiteral("Estorno"), "labHeaderEstorno"));
    connect(voltar, &QToolButton::clicked, this, [this] { ActivateTab(tbMainPage); });
    txtEstorno = nomeado(new CamposPreEtiqueta(QStringLiteral("Etiqueta a Estornar"), QStringLiteral("txtEstorno"),
                                               "GlyphAmostra"),
                         "txtEstorno");
    GlyphAmostra = txtEstorno->Amostra();
    page->addWidget(txtEstorno);
    page->addStretch(1);
    btnEstornar = nomeado(new QPushButton(QStringLiteral("Estornar Etiqueta")), "btnEstornar");
    btnEstornar->setMinimumHeight(52);
    page->addWidget(btnEstornar);
    return tbEstorno;
}

QWidget *TFormPrePesagem::buildSegundaVia()
{
    tbSegundaVia = nomeado(new QWidget, "tbSegundaVia");
    auto *page = new QVBoxLayout(tbSegundaVia);
    page->setContentsMargins(0, 0, 0, 6);
    auto *voltar = nomeado(new QToolButton, "btnVoltarSegundaVia");
    page->addWidget(barra(voltar, QStringLiteral("Segunda Via"), "labHeaderSegundaVia"));
    connect(voltar, &QToolButton::clicked, this, [this] { ActivateTab(tbMainPage); });
    auto *leitura = new QHBoxLayout;
    edtEtiqueta = nomeado(new QLineEdit, "edtEtiqueta");
    edtEtiqueta->setPlaceholderText(QStringLiteral("CodBar Pré Etiqueta"));
    edtEtiqueta->setMinimumHeight(44);
    btnLocalizaEtiqueta = nomeado(new QPushButton(QStringLiteral("Buscar")), "btnLocalizaEtiqueta");
    btnLocalizaEtiqueta->setMinimumSize(48, 44);
    leitura->addWidget(edtEtiqueta, 1);
    leitura->addWidget(btnLocalizaEtiqueta);
    page->addLayout(leitura);
    txtSegundaVia = nomeado(new CamposPreEtiqueta(QStringLiteral("Etiqueta"), QStringLiteral("txtSegundaVia"),
                                                  "GlyphSegAmostra"),
                            "txtSegundaVia");
    GlyphSegAmostra = txtSegundaVia->Amostra();
    page->addWidget(txtSegundaVia);
    page->addStretch(1);
    btnImprimirEtqSegundaVia = nomeado(new QPushButton(QStringLiteral("Imprimir Etiqueta")), "btnImprimirEtqSegundaVia");
    btnImprimirEtqSegundaVia->setMinimumHeight(52);
    btnImprimirEtqSegundaVia->setEnabled(false);
    page->addWidget(btnImprimirEtqSegundaVia);
    return tbSegundaVia;
}

QWidget *TFormPrePesagem::buildDetalhes()
{
    tbDetalhes = nomeado(new QWidget, "tbDetalhes");
    auto *page = new QVBoxLayout(tbDetalhes);
    page->setContentsMargins(0, 0, 0, 6);
    auto *voltar = nomeado(new QToolButton, "btnVoltarDetalhes");
    page->addWidget(barra(voltar, QStringLiteral("Detalhes Etiquetas Geradas"), "labHeaderDetalhes"));
    connect(voltar, &QToolButton::clicked, this, [this] { ActivateTab(tbMainPage); });
    auto *produto = new QHBoxLayout;
    produto->addWidget(rotulo(QStringLiteral("Produto:"), "caption"));
    txtDetalhesCodigoProduto = nomeado(rotulo(QString()), "txtDetalhesCodigoProduto");
    txtDetalhesDescricaoProduto = nomeado(rotulo(QString()), "txtDetalhesDescricaoProduto");
    produto->addWidget(txtDetalhesCodigoProduto);
    produto->addWidget(txtDetalhesDescricaoProduto, 1);
    page->addLayout(produto);
    // The columns' titles, each its own, in the order the rows show the values.
    auto *titulos = nomeado(new QWidget, "LayoutTitulosDetalhes");
    auto *colunas = new QGridLayout(titulos);
    colunas->setContentsMargins(6, 0, 6, 0);
    const QList<QStringList> linhas{{QStringLiteral("Lote"), QStringLiteral("Seq")},
                                    {QStringLiteral("Etiqueta")},
                                    {QStringLiteral("Hora"), QStringLiteral("Peso"), QStringLiteral("Amostra")},
                                    {QStringLiteral("User")}};
    for (int linha = 0; linha < linhas.size(); ++linha)
        for (int coluna = 0; coluna < linhas[linha].size(); ++coluna)
            colunas->addWidget(rotulo(linhas[linha][coluna], "caption"), linha, coluna);
    page->addWidget(titulos);
    lviDetalhesEtiquetas = nomeado(new QListView, "lviDetalhesEtiquetas");
    page->addWidget(lviDetalhesEtiquetas, 1);
    ShowTableInList(lviDetalhesEtiquetas, m_dados->tPreEtiquetaOP, [](const TFDMemTable &t, int recNo, int role) -> QVariant {
        auto value = [&t, recNo](QStringView name) { return t.RecordValue(recNo, t.FieldByName(name).Index()); };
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
    return tbDetalhes;
}

void TFormPrePesagem::connectHandlers()
{
    Liga(btnVoltar, &QToolButton::clicked, &TFormPrePesagem::btnVoltarClick);
    Liga(lbiPrePesagemOrdemProducao, &QPushButton::clicked, &TFormPrePesagem::ActOrdemProducaoClick);
    Liga(lbiPrePesagemProduto, &QPushButton::clicked, &TFormPrePesagem::ActProdutoClick);
    Liga(ActOrdemProducao, &QPushButton::clicked, &TFormPrePesagem::ActOrdemProducaoClick);
    Liga(ActProduto, &QPushButton::clicked, &TFormPrePesagem::ActProdutoClick);
    Liga(ActPesagemAutomatica, &QPushButton::clicked, [this] { m_estacao.ActPesagemAutomatica(); });
    Liga(ActEstornar, &QPushButton::clicked, &TFormPrePesagem::ActEstornarClick);
    Liga(ActUltimaEtiqueta, &QPushButton::clicked, &TFormPrePesagem::ActUltimaEtiquetaClick);
    Liga(ActSelecionarImp, &QPushButton::clicked, &TFormPrePesagem::ActSelecionarImpClick);
    Liga(ActDetalhes, &QPushButton::clicked, &TFormPrePesagem::ActDetalhesClick);
    Liga(ActSegundaVia, &QPushButton::clicked, &TFormPrePesagem::ActSegundaViaClick);
    // On a handheld the order, the product and automatic weighing have their own controls,
    // and the other actions sit in a menu folded away: the keys reach them all the same.
    const bool desktop = FormFactor::IsDesktop();
    LigaTecla(QKeySequence(Qt::Key_F2), desktop ? ActOrdemProducao : lbiPrePesagemOrdemProducao, tbMainPage);
    LigaTecla(QKeySequence(Qt::Key_F3), desktop ? ActProduto : lbiPrePesagemProduto, tbMainPage);
    LigaTecla(QKeySequence(Qt::Key_F4),
              desktop ? static_cast<QAbstractButton *>(ActPesagemAutomatica) : m_display->GlyphPesagemAutomatica(), tbMainPage);
    LigaTecla(QKeySequence(Qt::Key_F5), m_display->btnConfirmar());
    LigaTecla(QKeySequence(Qt::Key_F6), ActEstornar, tbMainPage);
    LigaTecla(QKeySequence(Qt::Key_F7), ActUltimaEtiqueta, tbMainPage);
    LigaTecla(QKeySequence(Qt::Key_F8), ActSelecionarImp, tbMainPage);
    LigaTecla(QKeySequence(Qt::Key_F9), ActDetalhes, tbMainPage);
    LigaTecla(QKeySequence(Qt::Key_F10), ActSegundaVia, tbMainPage);

    Liga(m_display, &WeightDisplay::confirmRequested, &TFormPrePesagem::btnConfirmarClick);
    Liga(&m_estacao, &WeighingStation::automaticConfirmation, &TFormPrePesagem::btnConfirmarClick);
    // Scale failures are errors: the error box, as every failure the screen cannot refuse.
    Liga(&m_estacao, &WeighingStation::scaleError, [](const QString &mensagem) { throw Exception(mensagem); });
    Liga(edtPecas, &QSpinBox::editingFinished, &TFormPrePesagem::edtPecasExit);
    Liga(TabControlClient(), &QStackedWidget::currentChanged, &TFormPrePesagem::TabControlClientChange);

    Liga(btnEstornar, &QPushButton::clicked, &TFormPrePesagem::btnEstornarClick);
    m_codBarSegundaVia = new BarcodeField(edtEtiqueta, btnLocalizaEtiqueta);
    Liga(btnLocalizaEtiqueta, &QPushButton::clicked, &TFormPrePesagem::btnLocalizaEtiquetaClick);
    Liga(btnImprimirEtqSegundaVia, &QPushButton::clicked, &TFormPrePesagem::btnImprimirEtqSegundaViaClick);
}

void TFormPrePesagem::FormShow()
{
    TMDAppForm::FormShow();
    m_iniciandoForm = true;
    ZebraMobile->DisableTrigger();
    Executa([this] {
        txtDataProducao->setText(ParamGlobal->DataProgramacao.toString(QStringLiteral("dd/MM/yyyy")));
        txtOrdemProducao->clear();
        m_ordemEscolhida = false;
        AtualizaEstado();
        m_dados->Carregar();
        txtLinhaProducao->setText(TDadosTela::TextoAtual(m_dados->tLinhaProducao, u"DESCRICAO"));
        ActSegundaVia->setEnabled(m_dados->PermiteSegundaVia());
        const bool semOrdens = m_dados->SemOrdens();
        m_areaPrincipal->setVisible(!semOrdens);
        labMsg->setVisible(semOrdens);
        if (semOrdens) {
            mviMenuAcao->hide();
            btnFerramentas->hide();
            return;
        }
        if (FormFactor::IsDesktop())
            mviMenuAcao->show();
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
    txtImpressora->setText(QStringLiteral("Impressora: %1")
                               .arg(impressora.isEmpty() ? QStringLiteral("(padrão do sistema)") : impressora));
    // Nothing leaves the weighing while a package is being recorded and printed.
    btnVoltar->setEnabled(!Gravando());
    const bool temEtiqueta = m_dados->IdPreEtiqueta() > 0;
    ActEstornar->setEnabled(!Gravando() && temEtiqueta);
    ActUltimaEtiqueta->setEnabled(!Gravando() && temEtiqueta);
    ActDetalhes->setEnabled(!Gravando());
    ActSelecionarImp->setEnabled(!Gravando());
    ActOrdemProducao->setEnabled(!Gravando());
    ActProduto->setEnabled(!Gravando());
    lbiPrePesagemOrdemProducao->setEnabled(!Gravando());
    lbiPrePesagemProduto->setEnabled(!Gravando());
    ActSegundaVia->setEnabled(!Gravando() && m_dados->PermiteSegundaVia());
}

// The current product: pieces rule, pre-label data, weighing started.
void TFormPrePesagem::IniciarProduto()
{
    const TFDMemTable &item = m_dados->tItemOrdemProducaoPrePesagem;
    txtCodigoProduto->setText(TDadosTela::TextoAtual(item, u"CODIGO_PRODUTO"));
    txtDescricaoProduto->setText(TDadosTela::TextoAtual(item, u"DESCRICAO_PRODUTO"));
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
    return lbiPrePesagemPecas->isHidden() ? static_cast<QWidget *>(m_areaPrincipal) : edtPecas;
}

void TFormPrePesagem::FocoNaPesagem()
{
    DelayedSetFocus(AlvoDoFoco());
}

void TFormPrePesagem::HabilitaQuantidadePecas()
{
    const auto regra = m_dados->HabilitaQuantidadePecas(!lbiPrePesagemPecas->isHidden());
    lbiPrePesagemPecas->setVisible(regra.visivel);
    if (regra.valor)
        edtPecas->setValue(int(*regra.valor));
    if (regra.visivel)
        DelayedSetFocus(edtPecas);
}

void TFormPrePesagem::AtualizaDadosPreEtiqueta()
{
    // Pre-label and the tare for the pieces shown; both tables loaded here when they arrive.
    Roda(m_dados->AtualizaDados(m_iniciandoForm, edtPecas->value()), [this](TPrePesagemDados::Atualizacao &resultado) {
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
    const double pecas = edtPecas->value(); // read here, never on the worker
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
    LayoutMensagem->setVisible(m_dados->AmostraAtual());
    txtResumoPrePesagemLote->setText(TDadosTela::TextoAtual(e, u"ETIQUETA_LOTE"));
    txtResumoPrePesagemSeq->setText(tem ? FormatFloat(QStringLiteral("0"), valor(e, u"ULTIMA_SEQUENCIA").toDouble()) : QString());
    txtResumoPrePesagemPeso->setText(tem ? peso1(valor(e, u"TOTAL_PESO_LIQUIDO").toDouble()) : QString());
    txtResumoPrePesagemMaximo->setText(tem ? peso1(valor(e, u"QTDE_MAXIMA_KG_LOTE").toDouble()) : QString());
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
    auto recusada = qScopeGuard([this] { m_estacao.ConfirmationFinished(WeighingStation::ConfirmationResult::Failed); });
    if (!lbiPrePesagemPecas->isHidden() && !(edtPecas->value() > 0))
        throw Exception(QStringLiteral("Por favor informe a quantidade de peças!"));
    if (!m_ordemEscolhida)
        throw Exception(QStringLiteral("Por favor informe a Ordem de Produção!"));
    if (!(*peso > 0)) {
        recusada.dismiss();
        m_estacao.ConfirmationFinished(WeighingStation::ConfirmationResult::NothingRecorded);
        return;
    }
    // The pieces are read here; the recording loads their tare first, then records with it.
    auto trabalho = m_dados->GravaPesagem(*peso, edtPecas->value(), imprime);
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
            if (!lbiPrePesagemPecas->isHidden())
                DelayedSetFocus(edtPecas);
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
            etiquetas << (devida.segundaVia ? QStringLiteral("%1 (segunda via)").arg(devida.etiqueta) : devida.etiqueta);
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
                      txtOrdemProducao->setText(TDadosTela::IdTexto(ordem));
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
    AbrirPesquisa(m_dados->tItemOrdemProducaoPrePesagem, QStringLiteral("DESCRICAO_PRODUTO"), QStringLiteral("Produtos"),
                  [this](bool) { btnVoltarProdutoClick(); });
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
    if (ActiveTab() != tbMainPage)
        return;
    ActivateTab(aba);
}

void TFormPrePesagem::ActEstornarClick()
{
    MostraAba(tbEstorno);
}

void TFormPrePesagem::ActUltimaEtiquetaClick()
{
    FechaMenuAcao();
    if (Gravando() || ActiveTab() != tbMainPage)
        return;
    m_dados->VaiParaUltimaPreEtiqueta();
    const double id = m_dados->IdPreEtiqueta();
    qint64 devida = 0; // a recording of this label whose label never printed
    for (const WriteJournal::Entry &nota : m_dados->EscritasPendentes())
        if (!nota.Unsettled() && nota.write == QLatin1String("SetPreEtiquetaLote")
            && nota.data.value(QStringLiteral("id")).toDouble() == id)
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

void TFormPrePesagem::ActDetalhesClick()
{
    MostraAba(tbDetalhes);
}

void TFormPrePesagem::ActSegundaViaClick()
{
    if (!m_dados->PermiteSegundaVia())
        return;
    MostraAba(tbSegundaVia);
}

void TFormPrePesagem::TabControlClientChange()
{
    QWidget *aba = ActiveTab();
    m_estacao.SetReadingActive(aba == tbMainPage);
    if (aba == tbMainPage) {
        AtualizaEstado();
        FocoNaPesagem();
        // The refresh asks with the starting date once more, then with the programming date.
        if (!m_dados->SemOrdens() && m_dados->TemProduto())
            Executa([this] { AtualizaDadosPreEtiqueta(); });
        m_iniciandoForm = false;
    } else if (aba == tbEstorno) {
        MostraEstorno();
    } else if (aba == tbSegundaVia) {
        m_idSegundaVia = 0;
        m_segundaViaRegistrada = false;
        m_dados->FecharSegundaVia();
        edtEtiqueta->clear();
        btnImprimirEtqSegundaVia->setEnabled(false);
        MostraSegundaVia();
        DelayedSetFocus(edtEtiqueta);
    } else if (aba == tbDetalhes) {
        txtDetalhesCodigoProduto->clear();
        txtDetalhesDescricaoProduto->clear();
        m_dados->tPreEtiquetaOP.Close();
        Roda(m_dados->ConsultaDetalhes(), [this](TFDJSONDataSets &lista) {
                m_dados->AplicaDetalhes(lista);
                txtDetalhesCodigoProduto->setText(TDadosTela::TextoAtual(m_dados->tPreEtiquetaOP, u"CODIGO_PRODUTO"));
                txtDetalhesDescricaoProduto->setText(
                    TDadosTela::TextoAtual(m_dados->tPreEtiquetaOP, u"DESCRICAO_PRODUTO"));
            });
    }
}

void TFormPrePesagem::MostraEstorno()
{
    // The tab acts on the label it shows, fixed on entering it.
    m_idEstorno = m_dados->IdPreEtiqueta();
    txtEstorno->Mostra(m_dados->tPreEtiqueta);
    btnEstornar->setEnabled(m_idEstorno > 0);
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
    Pergunta(QStringLiteral("Estornar a pré etiqueta %1?").arg(etiqueta), btnEstornar, [this, id] {
        try {
            m_dados->Estornar(id);
        } catch (const EResultadoIncerto &) {
            // Not asked again before the operator sees what the server holds.
            ResolveEscritas();
        }
        m_idEstorno = 0;
        MostraPreEtiqueta();
        ActivateTab(tbMainPage);
    });
}

void TFormPrePesagem::MostraSegundaVia()
{
    txtSegundaVia->Mostra(m_dados->tPreEtiquetaSegundaVia);
}

void TFormPrePesagem::btnLocalizaEtiquetaClick()
{
    btnImprimirEtqSegundaVia->setEnabled(false);
    m_idSegundaVia = 0;
    m_segundaViaRegistrada = false;
    auto limpa = qScopeGuard([this] {
        MostraSegundaVia();
        edtEtiqueta->clear();
        DelayedSetFocus(edtEtiqueta);
    });
    m_dados->LocalizarSegundaVia(edtEtiqueta->text());
    m_idSegundaVia = m_dados->IdSegundaVia();
    btnImprimirEtqSegundaVia->setEnabled(true);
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
    btnImprimirEtqSegundaVia->setEnabled(false);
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
            edtEtiqueta->clear();
            DelayedSetFocus(edtEtiqueta);
            const auto pendentes = m_dados->EscritasPendentes();
            ResolveEscritas(pendentes.empty() ? 0 : pendentes.back().id);
            return;
        } catch (const ERecusa &) {
            btnImprimirEtqSegundaVia->setEnabled(true);
            throw;
        } catch (const Exception &e) {
            DelayedSetFocus(edtEtiqueta);
            m_idSegundaVia = 0;
            m_dados->FecharSegundaVia();
            MostraSegundaVia();
            TDialogService::ShowWarning(QStringLiteral("Erro ") + e.Message());
            return;
        }
        m_segundaViaRegistrada = true;
    }
    QPointer<QPushButton> botao(btnImprimirEtqSegundaVia);
    ImprimeEtiquetas(id, [this, id, nota = m_notaSegundaVia] {
        TPrePesagemDados::EtiquetaImpressa(nota);
        if (m_idSegundaVia != id)
            return;
        m_idSegundaVia = 0;
        m_segundaViaRegistrada = false;
        m_dados->FecharSegundaVia();
        MostraSegundaVia();
        edtEtiqueta->clear();
        DelayedSetFocus(edtEtiqueta);
    });
    // Until the print has gone, the button waits; after a failure it prints the same label again.
    Roda([](TClientModuleProducao &) {}, [] {}, [this, botao, id] {
        if (botao && m_idSegundaVia == id)
            botao->setEnabled(true);
    });
}
