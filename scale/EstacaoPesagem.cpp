/*
 * Drives one weighing screen's scale without widgets. It opens the serial port or the network
 * reader, coalesces incoming frames into at most one decode per TempoEspera, decodes them through
 * TBalanca and turns the tare-adjusted weight into display readings and the confirmation state. A
 * watchdog timer clears the weight when frames stop arriving. A confirmation runs as
 * btnConfirmarClick, which hands out the weight and locks further confirmations, then
 * ConfirmacaoConcluida, which unlocks them. m_novaPesagem only re-arms when a reading is near
 * empty, so one package cannot be recorded twice. The status text is emitted only when it changes.
 */
#include "scale/EstacaoPesagem.h"

#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "scale/PortaSerial.h"

#include <QSettings>

#include <cmath>

namespace {
// The settings file may move the "near empty" limit: [balanca] limite_vazio=0.5
double limiteVazioConfigurado()
{
    bool ok = false;
    const double kg = TerminalSettings::open()->value(QStringLiteral("balanca/limite_vazio")).toDouble(&ok);
    // An unparsable or negative value falls back to LimiteVazioPadrao; zero is accepted and means
    // only a net of zero or less re-arms a weighing.
    return ok && kg >= 0 ? kg : TEstacaoPesagem::LimiteVazioPadrao;
}

// Explains a failed open by repeating the steps: no configured name, then no device path for it,
// then a fresh open attempt on a second port object. Only when that attempt succeeds does it
// report the original port's own error.
QString mensagemFalhaSerial(const TParametrizacaoPeriferico &parametro, const QSerialPort &porta)
{
    const QString nome = parametro.PortaComunicacao;
    if (nome.isEmpty())
        return QStringLiteral("Porta serial da balança não configurada.");
    const QString caminho = CaminhoPortaSerial(nome);
    if (caminho.isEmpty())
        return QStringLiteral("Porta serial %1 não encontrada. Indique o dispositivo na seção [portas_seriais] da configuração do terminal.").arg(nome);
    QSerialPort tentativa(caminho);
    if (!tentativa.open(QIODevice::ReadWrite))
        return QStringLiteral("Porta serial %1 (%2) indisponível: %3").arg(nome, caminho, tentativa.errorString());
    return QStringLiteral("Porta serial %1 (%2): %3").arg(nome, caminho, porta.errorString());
}
} // namespace

TEstacaoPesagem::TEstacaoPesagem(TTela tela, QObject *parent) : QObject(parent), m_tela(tela)
{
    m_limiteVazio = limiteVazioConfigurado();
    // Both timers are single-shot: the decode wait is started per pending frame and the watchdog
    // is restarted by every frame.
    m_esperaDecodificacao.setSingleShot(true);
    m_vigia.setSingleShot(true);
    m_vigia.setInterval(TempoVigiaPadraoMs);
    connect(&m_esperaDecodificacao, &QTimer::timeout, this, &TEstacaoPesagem::DecodificaPendente);
    connect(&m_vigia, &QTimer::timeout, this, &TEstacaoPesagem::SemLeitura);

    connect(&m_comPortBalanca, &QSerialPort::readyRead, this, &TEstacaoPesagem::ComPortBalancaRxChar);
    connect(&m_comPortBalanca, &QSerialPort::errorOccurred, this, &TEstacaoPesagem::ComPortBalancaError);

    connect(&m_ssClientBalanca, &TLeitorBalancaTcp::quadroRecebido, this, &TEstacaoPesagem::QuadroRecebido);
    connect(&m_ssClientBalanca, &TLeitorBalancaTcp::conectado, this, [this] {
        m_conectando = false;
        // Cleared on a successful connection so that a later failure is reported to the operator
        // again.
        m_falhaTcpMostrada = false;
        m_vigia.start();
        AtualizaHintBalanca();
    });
    connect(&m_ssClientBalanca, &TLeitorBalancaTcp::desconectado, this, [this] {
        LimpaPeso();
        m_vigia.stop();
        // While the reader is still active it is retrying, so the status goes back to
        // "Conectando..." instead of "Balança Desativada".
        m_conectando = m_ssClientBalanca.Ativo();
        AtualizaHintBalanca();
    });
    connect(&m_ssClientBalanca, &TLeitorBalancaTcp::falhaConexao, this, [this](const QString &detalhe) {
        // The reader tries again by itself; the operator hears of it once.
        m_detalheFalhaConexao = detalhe;
        m_conectando = false;
        AtualizaHintBalanca();
        if (!m_falhaTcpMostrada) {
            m_falhaTcpMostrada = true;
            emit erroBalanca(QStringLiteral("Falha ao conectar na balança. Por favor verifique a parametrização do Terminal."));
        }
    });
}

TEstacaoPesagem::~TEstacaoPesagem()
{
    // The reader thread is joined before anything it could post to is gone.
    m_ssClientBalanca.Desconectar();
    // Detached first so that closing the port below cannot call the error or read handlers on an
    // object being destroyed.
    disconnect(&m_comPortBalanca, nullptr, this, nullptr);
    FecharComunicacaoPeriferico(m_comPortBalanca);
}

void TEstacaoPesagem::SetParametros(const TParametrizacaoPeriferico &parametro)
{
    m_parametro = parametro;
    // The decoder is reset on every call; any TipoRotinaBalanca other than "G" leaves it
    // unconfigured.
    m_balanca = TBalanca();
    if (parametro.TipoRotinaBalanca == QLatin1String("G"))
        ConfiguraDecodificadorBalanca(m_balanca, parametro, m_tela == TTela::ProducaoComOsso);
    m_leitorSerial = TLeitorDispositivo(FormatoQuadroBalanca(parametro));
}

void TEstacaoPesagem::SetProduto(bool selecionado, double tara)
{
    m_produtoSelecionado = selecionado;
    m_tara = tara;
}

TEstacaoPesagem::TLink TEstacaoPesagem::LinkConfigurado() const
{
    if (m_parametro.balancaComunicacao == QLatin1String("S"))
        return TLink::Serial;
    if (m_parametro.balancaComunicacao == QLatin1String("I"))
        return TLink::Tcp;
    return TLink::Nenhum;
}

bool TEstacaoPesagem::LinkAberto() const
{
    switch (LinkConfigurado()) {
    case TLink::Serial: return m_comPortBalanca.isOpen();
    case TLink::Tcp: return m_ssClientBalanca.Conectado();
    case TLink::Nenhum: break;
    }
    return false;
}

QString TEstacaoPesagem::TextoStatus() const
{
    // Checked in priority order: a standard weight hides the link state, and an open link reports
    // the watchdog's "no reading" flag before anything else.
    if (m_utilizaPesoPadrao)
        return QStringLiteral("Peso Padrão");
    if (LinkAberto())
        return m_semLeitura ? QStringLiteral("Sem leitura da balança") : QStringLiteral("Balança Ativada");
    if (m_conectando && LinkConfigurado() == TLink::Tcp)
        return QStringLiteral("Conectando...");
    return QStringLiteral("Balança Desativada");
}

void TEstacaoPesagem::AtualizaHintBalanca()
{
    const QString status = TextoStatus();
    if (status == m_ultimoStatus)
        return;
    m_ultimoStatus = status;
    emit statusAlterado(status);
}

void TEstacaoPesagem::IniciarPesagem()
{
    SetPesagemAutomatica(false);
    // Cleared before the disconnect because LimpaPeso does nothing under a standard weight;
    // otherwise the old weight to record would survive.
    m_utilizaPesoPadrao = false;
    m_novaPesagem = true;
    ConexaoBalanca(false); // clears the weight to record
    ConexaoBalanca(true);
    if (m_parametro.protocoloBalancaPrix == 1 && m_produtoSelecionado)
        emit aguardandoPesagem();
}

void TEstacaoPesagem::IniciarPesagemPadrao(double pesoLiquido, double embalagemPrimaria)
{
    SetPesagemAutomatica(false);
    // A previous standard weighing may still be set here, so LimpaPeso may skip; the weight to
    // record is overwritten just below either way.
    ConexaoBalanca(false);
    m_utilizaPesoPadrao = true;
    m_novaPesagem = true;
    m_pesoGravar = pesoLiquido;
    // The gross shown is net plus primary packaging, and it is always shown as ready.
    Mostra(pesoLiquido + embalagemPrimaria, pesoLiquido, true, embalagemPrimaria);
    SetConfirmacaoHabilitada(true);
    AtualizaHintBalanca();
}

void TEstacaoPesagem::ConexaoBalanca(bool Conectar)
{
    m_esperaDecodificacao.stop();
    m_quadroPendente.clear();
    // Any connect or disconnect drops the frame waiting for its decode, so a frame from the old
    // link is never applied.
    m_semLeitura = false;
    if (!Conectar) {
        m_conectando = false;
        FecharComunicacaoPeriferico(m_ssClientBalanca);
        FecharComunicacaoPeriferico(m_comPortBalanca);
        m_vigia.stop();
        LimpaPeso();
        AtualizaHintBalanca();
        return;
    }
    switch (LinkConfigurado()) {
    case TLink::Serial:
        FecharComunicacaoPeriferico(m_ssClientBalanca);
        m_leitorSerial.Limpa();
        if (!AbrirComunicacaoPeriferico(m_comPortBalanca, m_parametro)) {
            AtualizaHintBalanca();
            // The status is refreshed before throwing, and the watchdog is not started for a port
            // that never opened.
            throw Exception(QStringLiteral("Falha ao conectar na balança.\r") + mensagemFalhaSerial(m_parametro, m_comPortBalanca));
        }
        m_vigia.start();
        break;
    case TLink::Tcp:
        FecharComunicacaoPeriferico(m_comPortBalanca);
        // The network open result is not checked: success and failure arrive later through the
        // reader's signals. The flag reset allows one failure message per attempt.
        m_falhaTcpMostrada = false;
        m_conectando = true;
        AbrirComunicacaoPeriferico(m_ssClientBalanca, m_parametro);
        break;
    case TLink::Nenhum:
        break;
    }
    AtualizaHintBalanca();
}

void TEstacaoPesagem::ComPortBalancaRxChar()
{
    if (!m_comPortBalanca.isOpen())
        return;
    const QByteArray quadro = m_leitorSerial.LerQuadroMaisRecente(m_comPortBalanca);
    // An empty result means no complete frame yet, so nothing is decoded.
    if (!quadro.isEmpty())
        QuadroRecebido(quadro);
}

// Linux reports none of the line conditions a Windows port knows (break, framing, parity,
// overrun...) on their own: what arrives here is the device failing or going away, and
// Qt repeats it on every poll while the port stays open. So the first error closes the
// port, the operator gets one message, and the weighing stops until the product is
// chosen again.
void TEstacaoPesagem::ComPortBalancaError(QSerialPort::SerialPortError erro)
{
    // A closed port returns here, so the repeated errors Qt reports after the first are ignored.
    if (erro == QSerialPort::NoError || erro == QSerialPort::TimeoutError || !m_comPortBalanca.isOpen())
        return;
    const QString mensagem = QStringLiteral("Error %1: %2").arg(int(erro)).arg(m_comPortBalanca.errorString());
    m_comPortBalanca.close();
    m_vigia.stop();
    m_esperaDecodificacao.stop();
    m_quadroPendente.clear();
    LimpaPeso();
    AtualizaHintBalanca();
    emit erroBalanca(mensagem);
}

void TEstacaoPesagem::QuadroRecebido(const QByteArray &quadro)
{
    // Every frame restarts the watchdog, so SemLeitura fires only after TempoVigiaMs with no frame
    // at all.
    m_vigia.start();
    if (m_semLeitura) {
        m_semLeitura = false;
        AtualizaHintBalanca();
    }
    m_quadroPendente = quadro;
    const int espera = m_parametro.TempoEspera;
    // With TempoEspera 500 and the last decode 200 ms ago, the timer is started for 300 ms; frames
    // arriving meanwhile overwrite m_quadroPendente, so only the newest is decoded. The first
    // frame finds no valid timer, counts as fully waited and is decoded at once.
    const qint64 passados = m_ultimaDecodificacao.isValid() ? m_ultimaDecodificacao.elapsed() : espera;
    if (espera <= 0 || passados >= espera)
        DecodificaPendente();
    else if (!m_esperaDecodificacao.isActive())
        m_esperaDecodificacao.start(int(espera - passados));
}

void TEstacaoPesagem::DecodificaPendente()
{
    if (m_quadroPendente.isEmpty())
        return;
    // Emptying the buffer makes a timer that fires after a direct decode a no-op.
    const QByteArray quadro = std::exchange(m_quadroPendente, QByteArray());
    m_ultimaDecodificacao.start();
    LeituraGenerica(quadro);
}

void TEstacaoPesagem::SemLeitura()
{
    m_semLeitura = true;
    LimpaPeso();
    AtualizaHintBalanca();
}

double TEstacaoPesagem::PesoParaGravar(double liquido)
{
    // Rounded on the decimal value the scale meant: 1.0005 is stored as 1.000499..., and
    // fifteen significant digits bring back the 5.
    const double milesimos = std::round(QString::number(liquido * 1000.0, 'g', 15).toDouble()) / 1000.0;
    return milesimos > 1.0 && milesimos < 300.0 ? milesimos : 0.0;
}

void TEstacaoPesagem::LeituraGenerica(const QByteArray &AStringLeitura)
{
    if (!m_produtoSelecionado) {
        Mostra(0, 0, false, 0);
        return;
    }
    const double tara = m_tara;
    if (!m_leituraAtiva) {
        // Another page is in front: the frame is not decoded, the last weight stays.
        const double peso = m_balanca.Peso();
        Mostra(peso, peso - tara, false, tara);
        return;
    }

    m_balanca.processarString(QString::fromLatin1(AStringLeitura));
    const double peso = m_balanca.Peso();
    const double bruto = peso > 0 ? peso : 0;
    // A reading of zero or less shows a gross of 0 and a net of minus the tare; with tare 0.5 that
    // net is -0.5.
    const double liquido = peso > 0 ? peso - tara : -tara;
    // This runs before the stability check, so even an unstable near-empty reading re-arms the
    // next weighing.
    if (liquido <= m_limiteVazio)
        m_novaPesagem = true; // the previous package is off the scale

    if (!m_balanca.PesoEstavel() || peso <= 0) {
        LimpaPeso();
        // An unstable reading is never shown as ready; a stable non-positive one is ready only if
        // its net is not negative.
        Mostra(bruto, liquido, m_balanca.PesoEstavel() && liquido >= 0, tara);
        return;
    }
    m_pesoGravar = PesoParaGravar(liquido);
    Mostra(bruto, liquido, liquido >= 0, tara);
    // Outside the recording window there is nothing to confirm, by hand or automatically.
    const bool podeConfirmar = m_novaPesagem && !m_confirmando && m_pesoGravar > 0;
    SetConfirmacaoHabilitada(podeConfirmar);
    if (podeConfirmar && m_pesagemAutomatica && m_pesagemAutomaticaLiberada)
        emit confirmacaoAutomatica();
}

std::optional<double> TEstacaoPesagem::btnConfirmarClick()
{
    // A second click, or an automatic confirmation racing a manual one, gets nullopt while a
    // confirmation is running.
    if (!m_confirmacaoHabilitada || m_confirmando)
        return std::nullopt;
    m_confirmando = true;
    m_pesagemAutomaticaLiberada = false;
    // With a scale the next package needs an empty scale first; a standard weight is re-armed at
    // once.
    m_novaPesagem = m_utilizaPesoPadrao; // a standard weight has no package to take off
    SetConfirmacaoHabilitada(false);
    return m_pesoGravar;
}

void TEstacaoPesagem::ConfirmacaoConcluida(TResultadoConfirmacao resultado)
{
    m_confirmando = false;
    switch (resultado) {
    case TResultadoConfirmacao::Gravada:
        // m_novaPesagem stays false, so even with automatic weighing released the next automatic
        // confirmation waits for the scale to empty.
        m_pesagemAutomaticaLiberada = m_pesagemAutomatica;
        break;
    case TResultadoConfirmacao::NadaGravado:
        // Nothing was recorded: the package on the scale is still to be weighed.
        m_novaPesagem = true;
        m_pesagemAutomaticaLiberada = m_pesagemAutomatica;
        break;
    case TResultadoConfirmacao::Falhou:
        m_novaPesagem = true;
        // A failure turns automatic weighing off and emits the switch change, so it cannot retry
        // on its own.
        SetPesagemAutomatica(false);
        break;
    }
    if (m_utilizaPesoPadrao)
        SetConfirmacaoHabilitada(true);
}

void TEstacaoPesagem::ActPesagemAutomatica() { SetPesagemAutomatica(!m_pesagemAutomatica); }

void TEstacaoPesagem::SetPesagemAutomatica(bool ligada)
{
    const bool mudou = ligada != m_pesagemAutomatica;
    m_pesagemAutomatica = ligada;
    // Never released while a confirmation is running; ConfirmacaoConcluida releases it afterwards.
    m_pesagemAutomaticaLiberada = ligada && !m_confirmando;
    if (mudou)
        emit pesagemAutomaticaAlterada(ligada);
}

void TEstacaoPesagem::LimpaPeso()
{
    // A standard weight is never cleared by link events, the watchdog or unstable readings.
    if (m_utilizaPesoPadrao)
        return;
    m_pesoGravar = 0;
    SetConfirmacaoHabilitada(false);
}

void TEstacaoPesagem::SetConfirmacaoHabilitada(bool habilitada)
{
    // Emits only on a real change, so repeated identical readings do not spam the screen.
    if (habilitada == m_confirmacaoHabilitada)
        return;
    m_confirmacaoHabilitada = habilitada;
    emit confirmacaoHabilitadaAlterada(habilitada);
}

void TEstacaoPesagem::Mostra(double bruto, double liquido, bool pronto, double tara)
{
    emit leituraAlterada(TLeituraPeso{bruto, liquido, tara, pronto});
}
