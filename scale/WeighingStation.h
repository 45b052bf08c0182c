#pragma once

#include "scale/RotinaBalanca.h"
#include "scale/Rotinas.h"
#include "scale/ScaleFrameSource.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

// What the weight display shows after a reading.
struct WeightReading
{
    double Gross = 0;
    double Net = 0;
    double Tare = 0;
    // Stable with a net weight of at least zero: the ready colours.
    bool Ready = false;
    // Why a stable weight cannot be confirmed now (outside the recording window, or the
    // last package still on the scale); empty otherwise.
    QString Notice;
};

// The weighing station of a weighing screen, without widgets: the frame source (the scale
// link the parameters name: serial port on the main thread, or the network reader; or a
// device handed in), the frame decoder, the terminal's parameters, the net weight the next confirmation records (FPesoGravar) and automatic
// weighing. The screen tells it the product's tare and whether readings are for it, calls
// IniciarPesagem when a product is chosen, and runs its confirmation through
// btnConfirmarClick / ConfirmationFinished.
//
// A package is recorded at most once: after a confirmation the scale must come back near
// empty (net at most EmptyLimit, and at most half the weight confirmed) before the next
// one. That belongs to the terminal's scale, not to one screen: every station on the same
// scale shares it, so neither reopening a screen nor picking the product again confirms
// the package still lying there. The weight to record is cleared, and the confirmation
// disabled, on a new weighing, a stable zero, an unstable reading, a lost link and when no
// frame arrives for WatchdogMs.
//
// The pre-weighing screen records a net weight strictly between 1 and 300 kg; the bone-in
// screen any stable weight above 0.
class WeighingStation : public QObject
{
    Q_OBJECT

public:
    enum class Screen { PreWeighing, BoneIn };
    enum class ConfirmationResult { Recorded, NothingRecorded, Failed };

    explicit WeighingStation(Screen tela, QObject *parent = nullptr);
    ~WeighingStation() override;

    // The terminal's parameters; configures the decoder when TipoRotinaBalanca is "G"
    // (the bone-in screen also reads the Tru-Test layout), and the link they name.
    void SetParameters(const TParametrizacaoPeriferico &parametro);
    // Frames come from this source from now on, whatever link the parameters name.
    void SetFrameSource(std::unique_ptr<ScaleFrameSource> source);
    const TParametrizacaoPeriferico &FParametroPeriferico() const { return m_parameters; }
    TBalanca &FBalanca() { return m_balanca; }

    // The selected product: whether there is one (code above 0) and its tare.
    void SetProduct(bool selecionado, double tara);
    // Readings are decoded only while the weighing page is in front.
    void SetReadingActive(bool ativa) { m_readingActive = ativa; }

    // Starts weighing the selected product with the scale; a serial port that cannot be
    // opened raises Exception with the message to show. A network scale connects in the
    // background ("Conectando...") and reports a failure through scaleError.
    void IniciarPesagem();
    // The same for a product weighed by its standard weight: no link, the weight is given.
    void StartStandardWeight(double pesoLiquido, double embalagemPrimaria);
    void ConexaoBalanca(bool Conectar);

    // Decodes one frame and applies it (the frames of the link come here, at most once
    // per TempoEspera milliseconds, the newest first).
    void LeituraGenerica(const QByteArray &AStringLeitura);

    // The operator's (or automatic weighing's) confirmation starts: the weight to record,
    // or nullopt when the confirmation is not enabled. The screen records and prints,
    // then reports how it went with ConfirmationFinished.
    std::optional<double> btnConfirmarClick();
    void ConfirmationFinished(ConfirmationResult resultado);

    // The automatic-weighing switch.
    void ActPesagemAutomatica();
    void SetAutomaticWeighing(bool ligada);
    bool FPesagemAutomatica() const { return m_pesagemAutomatica; }

    double FPesoGravar() const { return m_pesoGravar; }
    bool ConfirmationEnabled() const { return m_confirmationEnabled; }
    QString StatusText() const;
    bool LinkOpen() const;
    // Why the network scale could not be reached last time (host, port, reason), for
    // technicians; the operator's message stays the general one.
    QString ConnectionFailureDetail() const { return m_connectionFailureDetail; }

    void SetWatchdogMs(int ms) { m_watchdog.setInterval(ms); }

    // The weight a pre-weighing reading records: net rounded half away from zero to three
    // decimals, when it lies strictly between 1 and 300 kg before rounding; 0 otherwise.
    static double WeightToRecord(double liquido);
    // The same for the bone-in screen: any net weight above 0.
    static double CutWeightToRecord(double liquido);
    // A confirmed package still lies on this station's scale.
    bool AwaitingEmptyScale() const;

    static constexpr double DefaultEmptyLimit = 1.0;
    static constexpr int DefaultWatchdogMs = 3000;

signals:
    void readingChanged(const WeightReading &leitura);
    void statusChanged(const QString &texto);
    void confirmationEnabledChanged(bool habilitada);
    void automaticWeighingChanged(bool ligada);
    // Automatic weighing fires: the screen runs its confirmation as if the button were pressed.
    void automaticConfirmation();
    // A scale whose every reading counts as stable (capture protocol 1) waits for its first
    // reading: the display says so instead of showing a weight.
    void waitingForWeighing();
    // A message for the operator (lost serial port, network scale unreachable).
    void scaleError(const QString &mensagem);
    // Every frame of the link as received, before decoding (for the technician's page).
    void frameReceived(const QByteArray &quadro);

private:
    void UseSource(std::unique_ptr<ScaleFrameSource> source);
    void AtualizaHintBalanca();
    void ClearWeight();
    void SetConfirmationEnabled(bool habilitada);
    void Show(double bruto, double liquido, bool pronto, double tara, const QString &aviso = {});
    // What the terminal's scale (the link the parameters name) keeps between screens.
    struct ScaleState
    {
        double awaitingEmptyAfter = 0; // net weight confirmed and not yet taken off; 0 = none
    };
    ScaleState &Scale() const;

    void FrameReceived(const QByteArray &quadro);
    void DecodePending();
    void LinkFailed(const QString &mensagem);
    void NoReadings();

    Screen m_tela;
    TParametrizacaoPeriferico m_parameters;
    TBalanca m_balanca;
    std::unique_ptr<ScaleFrameSource> m_source;
    bool m_sourceHandedIn = false;

    bool m_productSelected = false;
    double m_tare = 0;
    bool m_readingActive = true;
    bool m_utilizaPesoPadrao = false;

    double m_pesoGravar = 0;
    bool m_confirmationEnabled = false;
    bool m_pesagemAutomatica = false;
    bool m_pesagemAutomaticaLiberada = false;
    QString m_scaleKey;
    mutable ScaleState m_ownScale;
    bool m_confirming = false;
    double m_emptyLimit = DefaultEmptyLimit;

    bool m_connecting = false;
    bool m_tcpFailureShown = false;
    QString m_connectionFailureDetail;
    bool m_noReadings = false;
    QString m_lastStatus;

    // TempoEspera: the newest frame waits here until the next decoding is due.
    QByteArray m_pendingFrame;
    QElapsedTimer m_lastDecode;
    QTimer m_decodeDelay;
    QTimer m_watchdog;
};
