#include "scale/WeighingStation.h"

#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "platform/log/LogCategories.h"

#include <QHash>
#include <QSettings>

#include <algorithm>

#include <cmath>

namespace {
// The settings file may move the "near empty" limit: [balanca] limite_vazio=0.5
double limiteVazioConfigurado()
{
    bool ok = false;
    const double kg = TerminalSettings::open()->value(QStringLiteral("balanca/limite_vazio")).toDouble(&ok);
    return ok && kg >= 0 ? kg : WeighingStation::DefaultEmptyLimit;
}

// The weight the scale meant: fifteen significant digits take away the binary noise of a
// subtraction (1.251 - 0.251 is 1.0000000000000002), so the window and the rounding see
// the decimal value. 1.0005 is stored as 1.000499... and comes back as 1.0005.
double decimalDaBalanca(double kg) { return QString::number(kg, 'g', 15).toDouble(); }

double arredonda3(double kg) { return std::round(decimalDaBalanca(kg) * 1000.0) / 1000.0; }

// One state per scale the terminal reaches, keyed by its link; a station without a link
// keeps its own.
QString chaveDaBalanca(const TParametrizacaoPeriferico &p)
{
    if (p.balancaComunicacao == QLatin1String("S") && !p.PortaComunicacao.isEmpty())
        return QStringLiteral("S:") + p.PortaComunicacao.toUpper();
    if (p.balancaComunicacao == QLatin1String("I") && !p.balancaIP.isEmpty())
        return QStringLiteral("I:%1:%2").arg(p.balancaIP).arg(p.balancaIpPorta);
    return QString();
}

} // namespace

WeighingStation::WeighingStation(Screen tela, QObject *parent) : QObject(parent), m_tela(tela)
{
    m_emptyLimit = limiteVazioConfigurado();
    m_decodeDelay.setSingleShot(true);
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(DefaultWatchdogMs);
    connect(&m_decodeDelay, &QTimer::timeout, this, &WeighingStation::DecodePending);
    connect(&m_watchdog, &QTimer::timeout, this, &WeighingStation::NoReadings);
}

WeighingStation::~WeighingStation()
{
    // Nothing the source reports while it closes reaches a station going away.
    if (m_source)
        m_source->disconnect(this);
}

void WeighingStation::SetFrameSource(std::unique_ptr<ScaleFrameSource> source)
{
    m_sourceHandedIn = true;
    UseSource(std::move(source));
}

void WeighingStation::UseSource(std::unique_ptr<ScaleFrameSource> source)
{
    if (m_source) {
        m_source->disconnect(this);
        m_source->Close();
    }
    m_source = std::move(source);
    m_connecting = false;
    if (!m_source)
        return;
    connect(m_source.get(), &ScaleFrameSource::frameReceived, this, &WeighingStation::FrameReceived);
    connect(m_source.get(), &ScaleFrameSource::connected, this, [this] {
        m_connecting = false;
        m_tcpFailureShown = false;
        m_watchdog.start();
        AtualizaHintBalanca();
    });
    connect(m_source.get(), &ScaleFrameSource::disconnected, this, [this] {
        ClearWeight();
        m_watchdog.stop();
        m_connecting = m_source->Connecting();
        AtualizaHintBalanca();
    });
    connect(m_source.get(), &ScaleFrameSource::connectFailed, this, [this](const QString &detalhe) {
        // The source tries again by itself; the operator hears of it once.
        m_connectionFailureDetail = detalhe;
        m_connecting = false;
        AtualizaHintBalanca();
        if (m_tcpFailureShown) {
            qCDebug(lcScale) << detalhe;
            return;
        }
        qCWarning(lcScale) << detalhe;
        m_tcpFailureShown = true;
        emit scaleError(
            QStringLiteral("Falha ao conectar na balança. Por favor verifique a parametrização do Terminal."));
    });
    connect(m_source.get(), &ScaleFrameSource::failed, this, &WeighingStation::LinkFailed);
}

WeighingStation::ScaleState &WeighingStation::Scale() const
{
    // The main thread's alone, as every station is.
    static QHash<QString, ScaleState> balancas;
    return m_scaleKey.isEmpty() ? m_ownScale : balancas[m_scaleKey];
}

bool WeighingStation::AwaitingEmptyScale() const { return Scale().awaitingEmptyAfter > 0; }

void WeighingStation::SetParameters(const TParametrizacaoPeriferico &parametro)
{
    m_parameters = parametro;
    m_scaleKey = chaveDaBalanca(parametro);
    m_balanca = TBalanca();
    if (parametro.TipoRotinaBalanca == QLatin1String("G"))
        ConfiguraDecodificadorBalanca(m_balanca, parametro, m_tela == Screen::BoneIn);
    if (!m_sourceHandedIn)
        UseSource(ScaleFrameSource::ForLink(parametro));
}

void WeighingStation::SetProduct(bool selecionado, double tara)
{
    m_productSelected = selecionado;
    m_tare = tara;
}

bool WeighingStation::LinkOpen() const { return m_source && m_source->IsOpen(); }

QString WeighingStation::StatusText() const
{
    if (m_utilizaPesoPadrao)
        return QStringLiteral("Peso Padrão");
    if (LinkOpen())
        return m_noReadings ? QStringLiteral("Sem leitura da balança") : QStringLiteral("Balança Ativada");
    if (m_connecting)
        return QStringLiteral("Conectando...");
    return QStringLiteral("Balança Desativada");
}

void WeighingStation::AtualizaHintBalanca()
{
    const QString status = StatusText();
    if (status == m_lastStatus)
        return;
    m_lastStatus = status;
    emit statusChanged(status);
}

void WeighingStation::IniciarPesagem()
{
    SetAutomaticWeighing(false);
    m_utilizaPesoPadrao = false;
    // A package confirmed before stays confirmed: the scale must still go back to empty.
    ConexaoBalanca(false); // clears the weight to record
    ConexaoBalanca(true);
    if (m_parameters.protocoloBalancaPrix == 1 && m_productSelected)
        emit waitingForWeighing();
}

void WeighingStation::StartStandardWeight(double pesoLiquido, double embalagemPrimaria)
{
    SetAutomaticWeighing(false);
    ConexaoBalanca(false);
    m_utilizaPesoPadrao = true;
    m_pesoGravar = pesoLiquido;
    Show(pesoLiquido + embalagemPrimaria, pesoLiquido, true, embalagemPrimaria);
    SetConfirmationEnabled(true);
    AtualizaHintBalanca();
}

void WeighingStation::ConexaoBalanca(bool Conectar)
{
    m_decodeDelay.stop();
    m_pendingFrame.clear();
    m_noReadings = false;
    m_connecting = false;
    if (m_source)
        m_source->Close();
    if (!Conectar) {
        m_watchdog.stop();
        ClearWeight();
        AtualizaHintBalanca();
        return;
    }
    if (m_source) {
        m_tcpFailureShown = false;
        try {
            m_source->Open();
        } catch (...) {
            AtualizaHintBalanca();
            throw;
        }
        m_connecting = !m_source->IsOpen() && m_source->Connecting();
        if (m_source->IsOpen())
            m_watchdog.start();
    }
    AtualizaHintBalanca();
}

// The link failed and closed (a serial device gone): the operator gets one message, and the
// weighing stops until the product is chosen again.
void WeighingStation::LinkFailed(const QString &mensagem)
{
    m_watchdog.stop();
    m_decodeDelay.stop();
    m_pendingFrame.clear();
    ClearWeight();
    AtualizaHintBalanca();
    emit scaleError(mensagem);
}

void WeighingStation::FrameReceived(const QByteArray &quadro)
{
    qCDebug(lcScale) << "quadro" << quadro;
    emit frameReceived(quadro);
    m_watchdog.start();
    if (m_noReadings) {
        m_noReadings = false;
        AtualizaHintBalanca();
    }
    m_pendingFrame = quadro;
    const int espera = m_parameters.TempoEspera;
    const qint64 passados = m_lastDecode.isValid() ? m_lastDecode.elapsed() : espera;
    if (espera <= 0 || passados >= espera)
        DecodePending();
    else if (!m_decodeDelay.isActive())
        m_decodeDelay.start(int(espera - passados));
}

void WeighingStation::DecodePending()
{
    if (m_pendingFrame.isEmpty())
        return;
    const QByteArray quadro = std::exchange(m_pendingFrame, QByteArray());
    m_lastDecode.start();
    LeituraGenerica(quadro);
}

void WeighingStation::NoReadings()
{
    qCWarning(lcScale) << "nenhum quadro da balança há" << m_watchdog.interval() << "ms";
    m_noReadings = true;
    ClearWeight();
    AtualizaHintBalanca();
}

double WeighingStation::WeightToRecord(double liquido)
{
    const double kg = decimalDaBalanca(liquido);
    return kg > 1.0 && kg < 300.0 ? arredonda3(kg) : 0.0;
}

double WeighingStation::CutWeightToRecord(double liquido)
{
    const double kg = arredonda3(liquido);
    return kg > 0 ? kg : 0.0;
}

void WeighingStation::LeituraGenerica(const QByteArray &AStringLeitura)
{
    if (!m_productSelected) {
        Show(0, 0, false, 0);
        return;
    }
    const double tara = m_tare;
    if (!m_readingActive) {
        // Another page is in front: the frame is not decoded, the last weight stays.
        const double peso = m_balanca.Peso();
        Show(peso, peso - tara, false, tara);
        return;
    }

    m_balanca.processarString(QString::fromLatin1(AStringLeitura));
    const double peso = m_balanca.Peso();
    const double bruto = peso > 0 ? peso : 0;
    const double liquido = peso > 0 ? peso - tara : -tara;
    ScaleState &balanca = Scale();
    // The package confirmed last is off the scale: near empty, and well below its weight
    // (a light cut weighs less than the empty limit).
    if (balanca.awaitingEmptyAfter > 0 && liquido <= std::min(m_emptyLimit, balanca.awaitingEmptyAfter / 2))
        balanca.awaitingEmptyAfter = 0;

    if (!m_balanca.PesoEstavel() || peso <= 0) {
        ClearWeight();
        Show(bruto, liquido, m_balanca.PesoEstavel() && liquido >= 0, tara);
        return;
    }
    // Nothing to confirm, by hand or automatically, outside the recording window, on what
    // counts as an empty scale, or before the last package confirmed has been taken off.
    const bool pesagem = m_tela == Screen::PreWeighing;
    const double aGravar =
        pesagem ? (liquido > m_emptyLimit ? WeightToRecord(liquido) : 0.0) : CutWeightToRecord(liquido);
    QString aviso;
    if (balanca.awaitingEmptyAfter > 0 && !m_confirming)
        aviso = QStringLiteral("Retire o volume da balança: ele já foi confirmado.");
    else if (pesagem && aGravar == 0 && liquido > m_emptyLimit)
        aviso = QStringLiteral("Peso líquido fora do limite: só é gravado acima de 1,000 kg e abaixo de 300,000 kg.");
    const bool podeConfirmar = balanca.awaitingEmptyAfter == 0 && !m_confirming && aGravar > 0;
    m_pesoGravar = podeConfirmar ? aGravar : 0.0;
    Show(bruto, liquido, liquido >= 0, tara, aviso);
    SetConfirmationEnabled(podeConfirmar);
    if (podeConfirmar && m_pesagemAutomatica && m_pesagemAutomaticaLiberada)
        emit automaticConfirmation();
}

std::optional<double> WeighingStation::btnConfirmarClick()
{
    if (!m_confirmationEnabled || m_confirming)
        return std::nullopt;
    m_confirming = true;
    m_pesagemAutomaticaLiberada = false;
    if (!m_utilizaPesoPadrao) // a standard weight has no package to take off
        Scale().awaitingEmptyAfter = m_pesoGravar;
    SetConfirmationEnabled(false);
    return m_pesoGravar;
}

void WeighingStation::ConfirmationFinished(ConfirmationResult resultado)
{
    m_confirming = false;
    switch (resultado) {
    case ConfirmationResult::Recorded: m_pesagemAutomaticaLiberada = m_pesagemAutomatica; break;
    case ConfirmationResult::NothingRecorded:
        // Nothing was recorded: the package on the scale is still to be weighed.
        Scale().awaitingEmptyAfter = 0;
        m_pesagemAutomaticaLiberada = m_pesagemAutomatica;
        break;
    case ConfirmationResult::Failed:
        Scale().awaitingEmptyAfter = 0;
        SetAutomaticWeighing(false);
        break;
    }
    if (m_utilizaPesoPadrao)
        SetConfirmationEnabled(true);
}

void WeighingStation::ActPesagemAutomatica() { SetAutomaticWeighing(!m_pesagemAutomatica); }

void WeighingStation::SetAutomaticWeighing(bool ligada)
{
    const bool mudou = ligada != m_pesagemAutomatica;
    m_pesagemAutomatica = ligada;
    m_pesagemAutomaticaLiberada = ligada && !m_confirming;
    if (mudou)
        emit automaticWeighingChanged(ligada);
}

void WeighingStation::ClearWeight()
{
    if (m_utilizaPesoPadrao)
        return;
    m_pesoGravar = 0;
    SetConfirmationEnabled(false);
}

void WeighingStation::SetConfirmationEnabled(bool habilitada)
{
    if (habilitada == m_confirmationEnabled)
        return;
    m_confirmationEnabled = habilitada;
    emit confirmationEnabledChanged(habilitada);
}

void WeighingStation::Show(double bruto, double liquido, bool pronto, double tara, const QString &aviso)
{
    emit readingChanged(WeightReading{bruto, liquido, tara, pronto, aviso});
}
