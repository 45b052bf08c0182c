/*
 * A diagnostic window for the terminal. It shows the program version, the terminal name, the
 * settings and log paths and the server address. It can test the server and read the terminal's
 * parameter row, list the printers and print a test label, and connect the scale to show its
 * status, weights and raw frames. Slow work runs on one std::thread through EmSegundoPlano, which
 * posts a result closure back to the GUI thread. HabilitaBotoes recomputes every button from
 * FOcupado, the printer count, FParametroPeriferico and FBalancaLigada. The ping's result feeds
 * UsaParametrizacao, which configures the scale section.
 */
#include "app/forms/FormDiagnostico.h"

#include "app/FormFactor.h"
#include "app/FormsStyle.h"
#include "platform/data/Exceptions.h"
#include "production/Diagnostico.h"
#include "production/ParamGlobal.h"
#include "printing/DataModuleGlobal.h"
#include "printing/LabelEncoding.h"
#include "scale/WeighingStation.h"
#include "scale/widgets/WeightDisplay.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// A wrapped label whose text can be selected with the mouse, so the technician can copy paths and
// messages.
QLabel *TextoSelecionavel(const QString &texto)
{
    auto *label = new QLabel(texto);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}
} // namespace

// Qt::Window makes it a top-level window even with a parent, and WA_DeleteOnClose frees it once a
// close is accepted.
TFormDiagnostico::TFormDiagnostico(const TAcessoServidor &acesso, QWidget *parent)
    : QWidget(parent, Qt::Window), FAcesso(acesso)
{
    setObjectName(QStringLiteral("FormDiagnostico"));
    setWindowTitle(QStringLiteral("Diagnóstico do terminal"));
    setAttribute(Qt::WA_DeleteOnClose);
    // No product and no tare: every frame is decoded and the net weight is the gross.
    FEstacao = new WeighingStation(WeighingStation::Screen::PreWeighing, this);
    FEstacao->SetProduct(true, 0);
    // MontaTela must run first: it creates the widgets that CarregaImpressoras and
    // UsaParametrizacao write to. UsaParametrizacao(nullopt) shows the prompt to read the
    // parameters and leaves both scale buttons off.
    MontaTela();
    CarregaImpressoras();
    UsaParametrizacao(std::nullopt);

    connect(FEstacao, &WeighingStation::statusChanged, this, &TFormDiagnostico::MostraSituacaoBalanca);
    connect(FEstacao, &WeighingStation::readingChanged, this, &TFormDiagnostico::MostraLeitura);
    connect(FEstacao, &WeighingStation::frameReceived, this, &TFormDiagnostico::MostraQuadro);
    connect(FEstacao, &WeighingStation::scaleError, this, [this](const QString &mensagem) {
        // The operator's general message says nothing a technician can act on: the link's own
        // reason (host, port, what the socket said) is shown instead.
        const QString detalhe = FEstacao->ConnectionFailureDetail();
        // The link's detail is used only when the scale communication code is "I" and the detail
        // is not empty. Otherwise the station's own message is kept.
        FFalhaBalanca =
            FParametroPeriferico && FParametroPeriferico->balancaComunicacao == QLatin1String("I") && !detalhe.isEmpty()
            ? detalhe
            : mensagem;
        MostraSituacaoBalanca();
    });
}

// A std::thread destroyed while still joinable calls std::terminate, so a running worker is joined
// here.
TFormDiagnostico::~TFormDiagnostico()
{
    // Only when the whole program closes during a call: it ends at its time-out at the latest.
    if (FWorker.joinable())
        FWorker.join();
}

// Closing always disconnects the scale. While work is running, the close is refused and the window
// only hides. The queued result then deletes the window instead of showing anything.
void TFormDiagnostico::closeEvent(QCloseEvent *event)
{
    FEstacao->ConexaoBalanca(false); // the scale is free for the weighing screens again
    if (!FOcupado) {
        QWidget::closeEvent(event);
        return;
    }
    FFecharAoTerminar = true;
    event->ignore();
    hide();
}

// Each call creates a new window, which frees itself when closed.
void TFormDiagnostico::Abre(const TAcessoServidor &acesso, QWidget *parent)
{
    auto *page = new TFormDiagnostico(acesso, parent);
    if (FormFactor::IsDesktop()) {
        // boundedTo keeps the smaller size in each dimension. With an available area of 1280×680,
        // for example, the window opens at 1100×680.
        page->resize(QSize(1100, 720).boundedTo(page->screen()->availableGeometry().size()));
        page->show();
    } else {
        // The whole screen, as the terminal's window: maximised by a window manager, and
        // placed over the screen beforehand for a handheld that runs without one.
        page->setGeometry(page->screen()->availableGeometry());
        page->showMaximized();
    }
}

void TFormDiagnostico::MontaTela()
{
    // Everything but the close button scrolls, so the page fits a handheld's screen. A desktop
    // shows two columns: the terminal and its server, then its devices.
    auto *content = new QWidget;
    auto *layout = new QBoxLayout(FormFactor::IsDesktop() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, content);
    auto *terminalEServidor = new QVBoxLayout;
    auto *dispositivos = new QVBoxLayout;
    layout->addLayout(terminalEServidor);
    layout->addLayout(dispositivos);

    auto *terminal = new QGroupBox(QStringLiteral("Terminal"));
    auto *terminalForm = new QFormLayout(terminal);
    if (!FormFactor::IsDesktop())
        terminalForm->setRowWrapPolicy(QFormLayout::WrapAllRows); // names and paths get the whole width
    // An empty name is shown as "(não definido)" rather than as a blank row.
    const QString nome = Diagnostico::NomeTerminal();
    terminalForm->addRow(QStringLiteral("Versão:"), TextoSelecionavel(Diagnostico::Versao()));
    terminalForm->addRow(QStringLiteral("Nome (COMPUTERNAME):"),
                         TextoSelecionavel(nome.isEmpty() ? QStringLiteral("(não definido)") : nome));
    terminalForm->addRow(QStringLiteral("Configurações:"), TextoSelecionavel(Diagnostico::ArquivoConfiguracao()));
    terminalForm->addRow(QStringLiteral("Log:"), TextoSelecionavel(Diagnostico::ArquivoLog()));
    terminalEServidor->addWidget(terminal);

    auto *servidor = new QGroupBox(QStringLiteral("Servidor"));
    auto *servidorForm = new QFormLayout(servidor);
    servidorForm->addRow(
        QStringLiteral("Endereço:"),
        TextoSelecionavel(QStringLiteral("%1://%2:%3%4")
                              .arg(FAcesso.ConexaoSegura ? QStringLiteral("https") : QStringLiteral("http"),
                                   FAcesso.Servidor.trimmed(), FAcesso.Porta.trimmed(),
                                   FAcesso.ModoDesenvolvedor ? QStringLiteral(" (modo desenvolvedor)") : QString())));
    edtEmpresa = new QSpinBox;
    edtEmpresa->setObjectName(QStringLiteral("edtEmpresa"));
    edtEmpresa->setRange(0, 999999);
    // Defaults to the global company when one is set, else 1. A non-numeric company text converts
    // to 0, and values outside 0–999999 are clamped by the spin box.
    edtEmpresa->setValue(ParamGlobal && !ParamGlobal->Empresa.isEmpty() ? ParamGlobal->Empresa.toInt() : 1);
    servidorForm->addRow(QStringLiteral("Empresa:"), edtEmpresa);
    btnPing = new QPushButton(QStringLiteral("Testar servidor"));
    btnPing->setObjectName(QStringLiteral("btnPing"));
    servidorForm->addRow(btnPing);
    // Stays empty until a server test ends.
    lblPing = TextoSelecionavel(QString());
    lblPing->setObjectName(QStringLiteral("lblPing"));
    servidorForm->addRow(QStringLiteral("Resposta:"), lblPing);
    memParametros = new QPlainTextEdit;
    memParametros->setObjectName(QStringLiteral("memParametros"));
    memParametros->setReadOnly(true);
    memParametros->setPlaceholderText(QStringLiteral("Parametrização do terminal no servidor"));
    // The row's columns read better across the whole width, a handheld's too.
    servidorForm->addRow(TextoSelecionavel(QStringLiteral("Parametrização do terminal:")));
    servidorForm->addRow(memParametros);
    terminalEServidor->addWidget(servidor);

    auto *impressoras = new QGroupBox(QStringLiteral("Impressoras"));
    auto *impressorasBox = new QVBoxLayout(impressoras);
    lstImpressoras = new QListWidget;
    lstImpressoras->setObjectName(QStringLiteral("lstImpressoras"));
    lstImpressoras->setMaximumHeight(160); // three printers at a time: the page scrolls anyway
    impressorasBox->addWidget(lstImpressoras);
    btnEtiquetaTeste = new QPushButton(QStringLiteral("Imprimir etiqueta de teste"));
    btnEtiquetaTeste->setObjectName(QStringLiteral("btnEtiquetaTeste"));
    impressorasBox->addWidget(btnEtiquetaTeste);
    lblImpressao = TextoSelecionavel(QString());
    lblImpressao->setObjectName(QStringLiteral("lblImpressao"));
    impressorasBox->addWidget(lblImpressao);
    dispositivos->addWidget(impressoras);
    // MontaBalanca creates the scale labels and buttons that HabilitaBotoes and UsaParametrizacao
    // use later in the constructor.
    dispositivos->addWidget(MontaBalanca());

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto *btnFechar = new QPushButton(QStringLiteral("Fechar"));
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    auto *pageLayout = new QVBoxLayout(this);
    if (!FormFactor::IsDesktop()) {
        // A narrow screen's width goes to the text and the buttons, not to margins.
        layout->setContentsMargins(4, 4, 4, 4);
        pageLayout->setContentsMargins(4, 4, 4, 4);
    }
    pageLayout->addWidget(scroll);
    pageLayout->addWidget(btnFechar);
    // The style is applied once every child widget exists, so it reaches all of them.
    FormsStyle::Apply(this);

    connect(btnPing, &QPushButton::clicked, this, [this] { btnPingClick(); });
    connect(btnEtiquetaTeste, &QPushButton::clicked, this, [this] { btnEtiquetaTesteClick(); });
    // The close button goes through closeEvent, so the rules for closing while busy apply here
    // too.
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);
}

QWidget *TFormDiagnostico::MontaBalanca()
{
    auto *balanca = new QGroupBox(QStringLiteral("Balança"));
    auto *form = new QFormLayout(balanca);
    // Makes a selectable, empty label with an object name, for one row of the scale readings.
    const auto campo = [](const char *nome) {
        QLabel *label = TextoSelecionavel(QString());
        label->setObjectName(QLatin1String(nome));
        return label;
    };
    lblBalancaLigacao = campo("lblBalancaLigacao");
    lblBalancaSituacao = campo("lblBalancaSituacao");
    lblBalancaBruto = campo("lblBalancaBruto");
    lblBalancaLiquido = campo("lblBalancaLiquido");
    lblBalancaEstavel = campo("lblBalancaEstavel");
    form->addRow(QStringLiteral("Ligação:"), lblBalancaLigacao);
    form->addRow(QStringLiteral("Situação:"), lblBalancaSituacao);
    form->addRow(QStringLiteral("Bruto:"), lblBalancaBruto);
    form->addRow(QStringLiteral("Líquido:"), lblBalancaLiquido);
    form->addRow(QStringLiteral("Estável:"), lblBalancaEstavel);

    btnConectarBalanca = new QPushButton(QStringLiteral("Conectar balança"));
    btnConectarBalanca->setObjectName(QStringLiteral("btnConectarBalanca"));
    btnDesconectarBalanca = new QPushButton(QStringLiteral("Desconectar"));
    btnDesconectarBalanca->setObjectName(QStringLiteral("btnDesconectarBalanca"));
    // Side by side they are wider than a narrow handheld's screen.
    auto *botoes = new QBoxLayout(FormFactor::IsDesktop() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    botoes->addWidget(btnConectarBalanca);
    botoes->addWidget(btnDesconectarBalanca);
    form->addRow(botoes);

    memQuadros = new QPlainTextEdit;
    memQuadros->setObjectName(QStringLiteral("memQuadros"));
    memQuadros->setReadOnly(true);
    // Once more than MaxQuadros lines arrive, the oldest lines drop from the top.
    memQuadros->setMaximumBlockCount(MaxQuadros);
    memQuadros->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A fixed-width font keeps the characters of successive raw frames lined up in columns.
    memQuadros->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memQuadros->setPlaceholderText(
        QStringLiteral("Quadros recebidos da balança, um por linha, o mais recente por último"));
    form->addRow(TextoSelecionavel(QStringLiteral("Últimos %1 quadros recebidos:").arg(MaxQuadros)));
    form->addRow(memQuadros);

    connect(btnConectarBalanca, &QPushButton::clicked, this, [this] { btnConectarBalancaClick(); });
    connect(btnDesconectarBalanca, &QPushButton::clicked, this, [this] { btnDesconectarBalancaClick(); });
    return balanca;
}

// Rebuilds the printer list. Without the data module, printing is marked unavailable and the test
// button stays off.
void TFormDiagnostico::CarregaImpressoras()
{
    lstImpressoras->clear();
    if (!DataModuleGlobal) {
        lblImpressao->setText(QStringLiteral("Impressão indisponível neste programa."));
        HabilitaBotoes();
        return;
    }
    try {
        // Printers() may throw. Its message then goes to the label, and any printers added before
        // the throw stay listed.
        for (const PrinterEntry &printer : DataModuleGlobal->Printers())
            lstImpressoras->addItem(printer.name);
    } catch (const std::exception &erro) {
        lblImpressao->setText(QString::fromUtf8(erro.what()));
    }
    if (lstImpressoras->count() == 0)
        lblImpressao->setText(QStringLiteral("Nenhuma impressora instalada neste terminal."));
    else
        lstImpressoras->setCurrentRow(0);
    HabilitaBotoes();
}

void TFormDiagnostico::EmSegundoPlano(std::function<std::function<void()>()> work)
{
    // Set before the thread starts, so the buttons go off at once and a second click cannot start
    // another job.
    FOcupado = true;
    HabilitaBotoes();
    if (FWorker.joinable())
        FWorker.join(); // the buttons were off, so the previous work has already shown its result
    // The destructor joins the worker before the page's QObject part goes, so posting to `this`
    // is safe; a result still queued then is dropped with the page.
    FWorker = std::thread([this, work = std::move(work)] {
        // work() runs off the GUI thread and must touch no widget. Every widget update belongs in
        // the closure it returns.
        std::function<void()> show = work();
        // A queued call with `this` as context runs the closure later in the GUI thread's event
        // loop.
        QMetaObject::invokeMethod(
            this,
            [this, show = std::move(show)] {
                FOcupado = false;
                // The window was hidden by closeEvent, so the result is dropped and the window
                // deleted. The destructor then joins the thread, whose work is already done.
                if (FFecharAoTerminar) {
                    deleteLater();
                    return;
                }
                show();
                HabilitaBotoes();
            },
            Qt::QueuedConnection);
    });
}

// Connect is enabled only for a parameter whose scale code is "I" or "S" while no connection is
// open. Disconnect is enabled whenever a connection is open, even during other work.
void TFormDiagnostico::HabilitaBotoes()
{
    btnPing->setEnabled(!FOcupado);
    btnEtiquetaTeste->setEnabled(!FOcupado && lstImpressoras->count() > 0);
    const bool temLigacao = FParametroPeriferico &&
        (FParametroPeriferico->balancaComunicacao == QLatin1String("I") ||
         FParametroPeriferico->balancaComunicacao == QLatin1String("S"));
    btnConectarBalanca->setEnabled(temLigacao && !FBalancaLigada);
    btnDesconectarBalanca->setEnabled(FBalancaLigada);
}

// The access data, company and terminal name are copied on the GUI thread, so the worker reads no
// widget.
void TFormDiagnostico::btnPingClick()
{
    lblPing->setText(QStringLiteral("Testando…"));
    memParametros->clear();
    const TAcessoServidor acesso = FAcesso;
    const int empresa = edtEmpresa->value();
    const QString terminal = Diagnostico::NomeTerminal();
    EmSegundoPlano([this, acesso, empresa, terminal]() -> std::function<void()> {
        const Diagnostico::ResultadoPing ping = Diagnostico::Ping(acesso);
        // The parameters are requested only when the server answered. Otherwise a
        // default-constructed result is shown.
        const Diagnostico::ParametrizacaoTerminal parametros = ping.Respondeu
            ? Diagnostico::ParametrosTerminal(acesso, empresa, terminal)
            : Diagnostico::ParametrizacaoTerminal{};
        return [this, ping, parametros] {
            lblPing->setText(ping.Texto);
            memParametros->setPlainText(parametros.Texto);
            // The peripheral part of the reply reconfigures the scale section through
            // UsaParametrizacao.
            UsaParametrizacao(parametros.Periferico);
        };
    });
}

void TFormDiagnostico::btnEtiquetaTesteClick()
{
    // With no printer selected or no data module, the click does nothing.
    const QListWidgetItem *item = lstImpressoras->currentItem();
    if (!item || !DataModuleGlobal)
        return;
    const QString impressora = item->text();
    // The label text is built on the GUI thread, from the terminal name, the current time and the
    // name of the terminal's code page.
    const QString etiqueta = Diagnostico::EtiquetaTeste(Diagnostico::NomeTerminal(), QDateTime::currentDateTime(),
                                                        LabelEncoding::name(LabelEncoding::terminalCodePage()));
    lblImpressao->setText(QStringLiteral("Enviando etiqueta de teste para \"%1\"…").arg(impressora));
    EmSegundoPlano([this, impressora, etiqueta]() -> std::function<void()> {
        QString resultado;
        try {
            // Both exception kinds are caught inside the thread, because an exception escaping a
            // std::thread's function calls std::terminate.
            DataModuleGlobal->DoPrint(impressora, etiqueta);
            resultado = QStringLiteral("Etiqueta de teste enviada para \"%1\".").arg(impressora);
        } catch (const Exception &erro) {
            resultado = erro.Message();
        } catch (const std::exception &erro) {
            resultado = QString::fromUtf8(erro.what());
        }
        return [this, resultado] { lblImpressao->setText(resultado); };
    });
}

void TFormDiagnostico::UsaParametrizacao(const std::optional<TParametrizacaoPeriferico> &parametro)
{
    // An equal, present row returns early and leaves an open scale connection alone. A missing
    // parameter never returns early, so nullopt always resets the section.
    if (parametro && parametro == FParametroPeriferico)
        return; // the same row read again: a scale being watched stays connected
    // A different row first closes any open connection, then takes effect.
    if (FBalancaLigada)
        btnDesconectarBalancaClick();
    FParametroPeriferico = parametro;
    // With no parameter the station keeps its last settings, but both scale buttons stay off
    // because FParametroPeriferico is empty.
    if (parametro)
        FEstacao->SetParameters(*parametro);
    lblBalancaLigacao->setText(parametro ? Diagnostico::LigacaoBalanca(*parametro)
                                         : QStringLiteral("Leia a parametrização do terminal com \"Testar servidor\" "
                                                          "(usuário e senha digitados na página de login)."));
    MostraLeitura(WeightReading{});
    MostraSituacaoBalanca();
    HabilitaBotoes();
}

void TFormDiagnostico::btnConectarBalancaClick()
{
    if (!FParametroPeriferico)
        return;
    FFalhaBalanca.clear();
    memQuadros->clear();
    // The flag is set before connecting, so readings emitted during ConexaoBalanca already pass
    // MostraLeitura's check. It is cleared again if opening fails.
    FBalancaLigada = true;
    try {
        FEstacao->ConexaoBalanca(true);
    } catch (const Exception &erro) {
        // A serial port that cannot be opened: nothing stays open or retries.
        FBalancaLigada = false;
        FFalhaBalanca = erro.Message();
        // Carriage returns become line feeds, so the label breaks the message into lines.
        FFalhaBalanca.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    MostraSituacaoBalanca();
    HabilitaBotoes();
}

void TFormDiagnostico::btnDesconectarBalancaClick()
{
    // The station disconnects before the flag clears and the weights blank, so no reading arrives
    // as still connected.
    FEstacao->ConexaoBalanca(false);
    FBalancaLigada = false;
    FFalhaBalanca.clear();
    MostraLeitura(WeightReading{});
    MostraSituacaoBalanca();
    HabilitaBotoes();
}

void TFormDiagnostico::MostraLeitura(const WeightReading &leitura)
{
    // Readings are ignored and dashes shown unless a connection was requested and the link is
    // open.
    if (!FBalancaLigada || !FEstacao->LinkOpen()) {
        lblBalancaBruto->setText(QStringLiteral("—"));
        lblBalancaLiquido->setText(QStringLiteral("—"));
        lblBalancaEstavel->setText(QStringLiteral("—"));
        return;
    }
    lblBalancaBruto->setText(WeightDisplay::FormatWeight(leitura.Gross) + QStringLiteral(" kg"));
    lblBalancaLiquido->setText(WeightDisplay::FormatWeight(leitura.Net) + QStringLiteral(" kg"));
    // Stability comes from the station's scale at the time of display, not from the reading passed
    // in.
    lblBalancaEstavel->setText(FEstacao->FBalanca().PesoEstavel() ? QStringLiteral("sim") : QStringLiteral("não"));
}

void TFormDiagnostico::MostraQuadro(const QByteArray &quadro)
{
    // The list follows the newest frame unless the technician scrolled up to read older ones.
    QScrollBar *rolagem = memQuadros->verticalScrollBar();
    // Checked before appending, because appending raises the maximum. A bar at the end is then
    // moved to the new maximum.
    const bool noFim = rolagem->value() == rolagem->maximum();
    memQuadros->appendPlainText(Diagnostico::QuadroLegivel(quadro));
    if (noFim)
        rolagem->setValue(rolagem->maximum());
}

void TFormDiagnostico::MostraSituacaoBalanca()
{
    const QString situacao = FEstacao->StatusText();
    // Compares against the exact status text; any other text keeps an earlier failure.
    if (situacao == QLatin1String("Balança Ativada"))
        FFalhaBalanca.clear(); // connected after all: an earlier failure is past
    if (!FEstacao->LinkOpen())
        MostraLeitura(WeightReading{}); // no weight is shown that the scale is not sending
    // A failure is shown on its own line below the status.
    lblBalancaSituacao->setText(FFalhaBalanca.isEmpty() ? situacao : situacao + QLatin1Char('\n') + FFalhaBalanca);
}
