#include "app/forms/FormDiagnostico.h"

#include "app/FormFactor.h"
#include "platform/data/Exceptions.h"
#include "production/Diagnostico.h"
#include "production/ParamGlobal.h"
#include "printing/DataModuleGlobal.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
QLabel *TextoSelecionavel(const QString &texto)
{
    auto *label = new QLabel(texto);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}
} // namespace

TFormDiagnostico::TFormDiagnostico(const TAcessoServidor &acesso, QWidget *parent)
    : QWidget(parent, Qt::Window), FAcesso(acesso)
{
    setObjectName(QStringLiteral("FormDiagnostico"));
    setWindowTitle(QStringLiteral("Diagnóstico do terminal"));
    setAttribute(Qt::WA_DeleteOnClose);
    MontaTela();
    CarregaImpressoras();
}

TFormDiagnostico::~TFormDiagnostico()
{
    // Only when the whole program closes during a call: it ends at its time-out at the latest.
    if (FWorker.joinable())
        FWorker.join();
}

void TFormDiagnostico::closeEvent(QCloseEvent *event)
{
    if (!FOcupado) {
        QWidget::closeEvent(event);
        return;
    }
    FFecharAoTerminar = true;
    event->ignore();
    hide();
}

void TFormDiagnostico::Abre(const TAcessoServidor &acesso, QWidget *parent)
{
    auto *page = new TFormDiagnostico(acesso, parent);
    if (FormFactor::IsDesktop())
        page->show();
    else
        page->showMaximized();
}

void TFormDiagnostico::MontaTela()
{
    // Everything but the close button scrolls, so the page fits a handheld's screen.
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);

    auto *terminal = new QGroupBox(QStringLiteral("Terminal"));
    auto *terminalForm = new QFormLayout(terminal);
    const QString nome = Diagnostico::NomeTerminal();
    terminalForm->addRow(QStringLiteral("Versão:"), TextoSelecionavel(Diagnostico::Versao()));
    terminalForm->addRow(QStringLiteral("Nome (COMPUTERNAME):"),
                         TextoSelecionavel(nome.isEmpty() ? QStringLiteral("(não definido)") : nome));
    terminalForm->addRow(QStringLiteral("Configurações:"), TextoSelecionavel(Diagnostico::ArquivoConfiguracao()));
    terminalForm->addRow(QStringLiteral("Log:"), TextoSelecionavel(Diagnostico::ArquivoLog()));
    layout->addWidget(terminal);

    auto *servidor = new QGroupBox(QStringLiteral("Servidor"));
    auto *servidorForm = new QFormLayout(servidor);
    servidorForm->addRow(QStringLiteral("Endereço:"),
                         TextoSelecionavel(QStringLiteral("%1://%2:%3%4")
                                               .arg(FAcesso.ConexaoSegura ? QStringLiteral("https") : QStringLiteral("http"),
                                                    FAcesso.Servidor.trimmed(), FAcesso.Porta.trimmed(),
                                                    FAcesso.ModoDesenvolvedor ? QStringLiteral(" (modo desenvolvedor)")
                                                                              : QString())));
    edtEmpresa = new QSpinBox;
    edtEmpresa->setObjectName(QStringLiteral("edtEmpresa"));
    edtEmpresa->setRange(0, 999999);
    edtEmpresa->setValue(ParamGlobal && !ParamGlobal->Empresa.isEmpty() ? ParamGlobal->Empresa.toInt() : 1);
    servidorForm->addRow(QStringLiteral("Empresa:"), edtEmpresa);
    btnPing = new QPushButton(QStringLiteral("Testar servidor"));
    btnPing->setObjectName(QStringLiteral("btnPing"));
    servidorForm->addRow(btnPing);
    lblPing = TextoSelecionavel(QString());
    lblPing->setObjectName(QStringLiteral("lblPing"));
    servidorForm->addRow(QStringLiteral("Resposta:"), lblPing);
    memParametros = new QPlainTextEdit;
    memParametros->setObjectName(QStringLiteral("memParametros"));
    memParametros->setReadOnly(true);
    memParametros->setPlaceholderText(QStringLiteral("Parametrização do terminal no servidor"));
    servidorForm->addRow(QStringLiteral("Parametrização:"), memParametros);
    layout->addWidget(servidor);

    auto *impressoras = new QGroupBox(QStringLiteral("Impressoras"));
    auto *impressorasBox = new QVBoxLayout(impressoras);
    lstImpressoras = new QListWidget;
    lstImpressoras->setObjectName(QStringLiteral("lstImpressoras"));
    impressorasBox->addWidget(lstImpressoras);
    btnEtiquetaTeste = new QPushButton(QStringLiteral("Imprimir etiqueta de teste"));
    btnEtiquetaTeste->setObjectName(QStringLiteral("btnEtiquetaTeste"));
    impressorasBox->addWidget(btnEtiquetaTeste);
    lblImpressao = TextoSelecionavel(QString());
    lblImpressao->setObjectName(QStringLiteral("lblImpressao"));
    impressorasBox->addWidget(lblImpressao);
    layout->addWidget(impressoras);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto *btnFechar = new QPushButton(QStringLiteral("Fechar"));
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->addWidget(scroll);
    pageLayout->addWidget(btnFechar);

    connect(btnPing, &QPushButton::clicked, this, [this] { btnPingClick(); });
    connect(btnEtiquetaTeste, &QPushButton::clicked, this, [this] { btnEtiquetaTesteClick(); });
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);
}

void TFormDiagnostico::CarregaImpressoras()
{
    lstImpressoras->clear();
    if (!DataModuleGlobal) {
        lblImpressao->setText(QStringLiteral("Impressão indisponível neste programa."));
        btnEtiquetaTeste->setEnabled(false);
        return;
    }
    try {
        for (const PrinterEntry &printer : DataModuleGlobal->Printers())
            lstImpressoras->addItem(printer.name);
    } catch (const std::exception &erro) {
        lblImpressao->setText(QString::fromUtf8(erro.what()));
    }
    if (lstImpressoras->count() == 0)
        lblImpressao->setText(QStringLiteral("Nenhuma impressora instalada neste terminal."));
    else
        lstImpressoras->setCurrentRow(0);
}

void TFormDiagnostico::EmSegundoPlano(std::function<QStringList()> work, std::function<void(const QStringList &)> show)
{
    btnPing->setEnabled(false);
    btnEtiquetaTeste->setEnabled(false);
    FOcupado = true;
    if (FWorker.joinable())
        FWorker.join(); // the buttons were off, so the previous work has already shown its result
    // The destructor joins the worker before the page's QObject part goes, so posting to `this`
    // is safe; a result still queued then is dropped with the page.
    FWorker = std::thread([this, work = std::move(work), show = std::move(show)] {
        const QStringList result = work();
        QMetaObject::invokeMethod(this, [this, show, result] {
            FOcupado = false;
            if (FFecharAoTerminar) {
                deleteLater();
                return;
            }
            show(result);
            btnPing->setEnabled(true);
            btnEtiquetaTeste->setEnabled(lstImpressoras->count() > 0);
        }, Qt::QueuedConnection);
    });
}

void TFormDiagnostico::btnPingClick()
{
    lblPing->setText(QStringLiteral("Testando…"));
    memParametros->clear();
    const TAcessoServidor acesso = FAcesso;
    const int empresa = edtEmpresa->value();
    const QString terminal = Diagnostico::NomeTerminal();
    EmSegundoPlano(
        [acesso, empresa, terminal] {
            const Diagnostico::ResultadoPing ping = Diagnostico::Ping(acesso);
            return QStringList{ping.Texto,
                               ping.Respondeu ? Diagnostico::ParametrosTerminal(acesso, empresa, terminal) : QString()};
        },
        [this](const QStringList &result) {
            lblPing->setText(result.value(0));
            memParametros->setPlainText(result.value(1));
        });
}

void TFormDiagnostico::btnEtiquetaTesteClick()
{
    const QListWidgetItem *item = lstImpressoras->currentItem();
    if (!item || !DataModuleGlobal)
        return;
    const QString impressora = item->text();
    const QString etiqueta = Diagnostico::EtiquetaTeste(Diagnostico::NomeTerminal(), QDateTime::currentDateTime());
    lblImpressao->setText(QStringLiteral("Enviando etiqueta de teste para \"%1\"…").arg(impressora));
    EmSegundoPlano(
        [impressora, etiqueta] {
            try {
                DataModuleGlobal->DoPrint(impressora, etiqueta);
                return QStringList{QStringLiteral("Etiqueta de teste enviada para \"%1\".").arg(impressora)};
            } catch (const Exception &erro) {
                return QStringList{erro.Message()};
            } catch (const std::exception &erro) {
                return QStringList{QString::fromUtf8(erro.what())};
            }
        },
        [this](const QStringList &result) { lblImpressao->setText(result.value(0)); });
}
