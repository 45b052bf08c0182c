#pragma once

#include "production/ContextoProducao.h"

#include <QWidget>

#include <functional>
#include <thread>

class QCloseEvent;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// The technician's page, reachable before login (F12 on the server page): version, settings
// and log files, the terminal's name, a server ping with the precise failure and the terminal's
// parameter row, the printer list and a test label. Network work runs on a worker thread; the
// page stays responsive and shows "Testando…" meanwhile.
class TFormDiagnostico : public QWidget
{
    Q_OBJECT
public:
    explicit TFormDiagnostico(const TAcessoServidor &acesso, QWidget *parent = nullptr);
    ~TFormDiagnostico() override;

    // Opens the page as its own window, filling the screen on a handheld.
    static void Abre(const TAcessoServidor &acesso, QWidget *parent);

    void btnPingClick();
    void btnEtiquetaTesteClick();

protected:
    // Closing while a call is under way hides the page at once; it goes when the call ends.
    void closeEvent(QCloseEvent *event) override;

private:
    void MontaTela();
    void CarregaImpressoras();
    // Runs `work` on the worker thread (after the previous one ended) and `show` with its
    // result on the page's thread.
    void EmSegundoPlano(std::function<QStringList()> work, std::function<void(const QStringList &)> show);

    TAcessoServidor FAcesso;
    QLabel *lblPing = nullptr;
    QPlainTextEdit *memParametros = nullptr;
    QSpinBox *edtEmpresa = nullptr;
    QListWidget *lstImpressoras = nullptr;
    QLabel *lblImpressao = nullptr;
    QPushButton *btnPing = nullptr;
    QPushButton *btnEtiquetaTeste = nullptr;
    std::thread FWorker;
    bool FOcupado = false;
    bool FFecharAoTerminar = false;
};
