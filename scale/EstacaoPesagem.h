#pragma once

#include "scale/LeitorBalancaTcp.h"
#include "scale/MontadorQuadros.h"
#include "scale/RotinaBalanca.h"
#include "scale/Rotinas.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <optional>

// What the weight display shows after a reading.
struct TLeituraPeso
{
    double Bruto = 0;
    double Liquido = 0;
    double Tara = 0;
    // Stable with a net weight of at least zero: the ready colours.
    bool Pronto = false;
};

// The weighing station of a weighing screen, without widgets: the scale link (serial port
// on the main thread, or the network reader), the frame decoder, the terminal's
// parameters, the net weight the next confirmation records (FPesoGravar) and automatic
// weighing. The screen tells it the product's tare and whether readings are for it, calls
// IniciarPesagem when a product is chosen, and runs its confirmation through
// btnConfirmarClick / ConfirmacaoConcluida.
//
// A package is recorded at most once: after a confirmation the scale must come back near
// empty (net at most LimiteVazio) before the next one, on either screen. The weight to
// record is cleared, and the confirmation disabled, on a new weighing, a stable zero, an
// unstable reading, a lost link and when no frame arrives for TempoVigiaMs.
class TEstacaoPesagem : public QObject
{
    Q_OBJECT

public:
    enum class TTela { PrePesagem, ProducaoComOsso };
    enum class TResultadoConfirmacao { Gravada, NadaGravado, Falhou };

    explicit TEstacaoPesagem(TTela tela, QObject *parent = nullptr);
    ~TEstacaoPesagem() override;

    // The terminal's parameters; configures the decoder when TipoRotinaBalanca is "G"
    // (the bone-in screen also reads the Tru-Test layout).
    void SetParametros(const TParametrizacaoPeriferico &parametro);
    const TParametrizacaoPeriferico &FParametroPeriferico() const { return m_parametro; }
    TBalanca &FBalanca() { return m_balanca; }
    TTela Tela() const { return m_tela; }

    // The selected product: whether there is one (code above 0) and its tare.
    void SetProduto(bool selecionado, double tara);
    // Readings are decoded only while the weighing page is in front.
    void SetLeituraAtiva(bool ativa) { m_leituraAtiva = ativa; }

    // Starts weighing the selected product with the scale; a serial port that cannot be
    // opened raises Exception with the message to show. A network scale connects in the
    // background ("Conectando...") and reports a failure through erroBalanca.
    void IniciarPesagem();
    // The same for a product weighed by its standard weight: no link, the weight is given.
    void IniciarPesagemPadrao(double pesoLiquido, double embalagemPrimaria);
    void ConexaoBalanca(bool Conectar);

    // Decodes one frame and applies it (the frames of the link come here, at most once
    // per TempoEspera milliseconds, the newest first).
    void LeituraGenerica(const QByteArray &AStringLeitura);

    // The operator's (or automatic weighing's) confirmation starts: the weight to record,
    // or nullopt when the confirmation is not enabled. The screen records and prints,
    // then reports how it went with ConfirmacaoConcluida.
    std::optional<double> btnConfirmarClick();
    void ConfirmacaoConcluida(TResultadoConfirmacao resultado);

    // The automatic-weighing switch.
    void ActPesagemAutomatica();
    void SetPesagemAutomatica(bool ligada);
    bool FPesagemAutomatica() const { return m_pesagemAutomatica; }

    double FPesoGravar() const { return m_pesoGravar; }
    bool ConfirmacaoHabilitada() const { return m_confirmacaoHabilitada; }
    QString TextoStatus() const;
    bool LinkAberto() const;
    // Why the network scale could not be reached last time (host, port, reason), for
    // technicians; the operator's message stays the general one.
    QString DetalheFalhaConexao() const { return m_detalheFalhaConexao; }

    double LimiteVazio() const { return m_limiteVazio; }
    void SetLimiteVazio(double kg) { m_limiteVazio = kg; }
    int TempoVigiaMs() const { return m_vigia.interval(); }
    void SetTempoVigiaMs(int ms) { m_vigia.setInterval(ms); }

    // The weight a reading records: net rounded half away from zero to three decimals,
    // when it lies strictly between 1 and 300 kg; 0 otherwise.
    static double PesoParaGravar(double liquido);

    static constexpr double LimiteVazioPadrao = 1.0;
    static constexpr int TempoVigiaPadraoMs = 3000;

signals:
    void leituraAlterada(const TLeituraPeso &leitura);
    void statusAlterado(const QString &texto);
    void confirmacaoHabilitadaAlterada(bool habilitada);
    void pesagemAutomaticaAlterada(bool ligada);
    // Automatic weighing fires: the screen runs its confirmation as if the button were pressed.
    void confirmacaoAutomatica();
    // A scale whose every reading counts as stable (capture protocol 1) waits for its first
    // reading: the display says so instead of showing a weight.
    void aguardandoPesagem();
    // A message for the operator (lost serial port, network scale unreachable).
    void erroBalanca(const QString &mensagem);

private:
    enum class TLink { Nenhum, Serial, Tcp };

    TLink LinkConfigurado() const;
    void AtualizaHintBalanca();
    void LimpaPeso();
    void SetConfirmacaoHabilitada(bool habilitada);
    void Mostra(double bruto, double liquido, bool pronto, double tara);

    void QuadroRecebido(const QByteArray &quadro);
    void DecodificaPendente();
    void ComPortBalancaRxChar();
    void ComPortBalancaError(QSerialPort::SerialPortError erro);
    void SemLeitura();

    TTela m_tela;
    TParametrizacaoPeriferico m_parametro;
    TBalanca m_balanca;
    QSerialPort m_comPortBalanca;
    TLeitorDispositivo m_leitorSerial;
    TLeitorBalancaTcp m_ssClientBalanca;

    bool m_produtoSelecionado = false;
    double m_tara = 0;
    bool m_leituraAtiva = true;
    bool m_utilizaPesoPadrao = false;

    double m_pesoGravar = 0;
    bool m_confirmacaoHabilitada = false;
    bool m_pesagemAutomatica = false;
    bool m_pesagemAutomaticaLiberada = false;
    bool m_novaPesagem = true;
    bool m_confirmando = false;
    double m_limiteVazio = LimiteVazioPadrao;

    bool m_conectando = false;
    bool m_falhaTcpMostrada = false;
    QString m_detalheFalhaConexao;
    bool m_semLeitura = false;
    QString m_ultimoStatus;

    // TempoEspera: the newest frame waits here until the next decoding is due.
    QByteArray m_quadroPendente;
    QElapsedTimer m_ultimaDecodificacao;
    QTimer m_esperaDecodificacao;
    QTimer m_vigia;
};
