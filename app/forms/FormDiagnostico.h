#pragma once

#include "production/ContextoProducao.h"
#include "scale/Rotinas.h"

#include <QWidget>

#include <functional>
#include <thread>

class QCloseEvent;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class WeighingStation;
struct WeightReading;

// The technician's page, reachable before login (F12 on the server page): version, settings
// and log files, the terminal's name, a server ping with the precise failure and the terminal's
// parameter row, the printer list and a test label, and the terminal's scale as that row
// describes it: link status, decoded weights and the last raw frames. Network work runs on a
// worker thread; the page stays responsive and shows "Testando…" meanwhile.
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
    void btnConectarBalancaClick();
    void btnDesconectarBalancaClick();

    // Raw frames kept on the page, oldest dropped first.
    static constexpr int MaxQuadros = 20;

protected:
    // Closing while a call is under way hides the page at once; it goes when the call ends.
    void closeEvent(QCloseEvent *event) override;

private:
    void MontaTela();
    QWidget *MontaBalanca();
    void CarregaImpressoras();
    // Runs `work` on the worker thread (after the previous one ended), then what it returns on
    // the page's thread.
    void EmSegundoPlano(std::function<std::function<void()>()> work);
    void HabilitaBotoes();

    // The scale section follows the parameter row last read.
    void UsaParametrizacao(const std::optional<TParametrizacaoPeriferico> &parametro);
    void MostraLeitura(const WeightReading &leitura);
    void MostraQuadro(const QByteArray &quadro);
    void MostraSituacaoBalanca();

    TAcessoServidor FAcesso;
    QLabel *lblPing = nullptr;
    QPlainTextEdit *memParametros = nullptr;
    QSpinBox *edtEmpresa = nullptr;
    QListWidget *lstImpressoras = nullptr;
    QLabel *lblImpressao = nullptr;
    QPushButton *btnPing = nullptr;
    QPushButton *btnEtiquetaTeste = nullptr;

    WeighingStation *FEstacao = nullptr;
    std::optional<TParametrizacaoPeriferico> FParametroPeriferico;
    bool FBalancaLigada = false;
    QString FFalhaBalanca;
    QLabel *lblBalancaLigacao = nullptr;
    QLabel *lblBalancaSituacao = nullptr;
    QLabel *lblBalancaBruto = nullptr;
    QLabel *lblBalancaLiquido = nullptr;
    QLabel *lblBalancaEstavel = nullptr;
    QPlainTextEdit *memQuadros = nullptr;
    QPushButton *btnConectarBalanca = nullptr;
    QPushButton *btnDesconectarBalanca = nullptr;

    std::thread FWorker;
    bool FOcupado = false;
    bool FFecharAoTerminar = false;
};
