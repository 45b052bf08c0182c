#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Decoder of the text frames a weighing scale sends. It knows nothing of ports,
// sockets or screens: the owner copies the terminal's scale settings into it and
// hands it every frame; Peso and PesoEstavel are read right after each call.
//
// Layouts: the generic fixed-position layout (digits with implied decimals, an
// optional stability character), the Tru-Test layout (ProtocoloCapturaPeso = 2:
// "[U12.5]"-like signed decimals, taken on the third identical value in a row) and
// the sequence-tagged layout (FormaEnvioPeso = 1: a weighing sequence number ahead
// of the weight; a new number reads as an empty scale).
//
// Nothing here raises: a frame that cannot be decoded leaves the previous weight
// and stability in place. Not safe for concurrent use, except that
// geraStringLeitura touches only the receive buffer.
class TBalanca
{
public:
    TBalanca() = default;

    // Decodes one frame, exactly as received (CR and LF included).
    void processarString(const QString &stringBalanca);

    // Appends received bytes to the receive buffer and cuts out at most one frame
    // of `TamanhoBuffer` bytes (0 = 25) starting with CaracterInicioString. Returns
    // an empty array while no complete frame is buffered.
    QByteArray geraStringLeitura(const QByteArray &str, int TamanhoBuffer);

    qint16 PosicaoCaracterEstabilizacao() const { return FPosicaoCaracterEstabilizacao; }
    void setPosicaoCaracterEstabilizacao(qint16 v) { FPosicaoCaracterEstabilizacao = v; }
    QString CaracterPesoEstavel() const { return FCaracterPesoEstavel; }
    void setCaracterPesoEstavel(const QString &v) { FCaracterPesoEstavel = v; }
    qint16 PosicaoInicioPeso() const { return FPosicaoInicioPeso; }
    void setPosicaoInicioPeso(qint16 v) { FPosicaoInicioPeso = v; }
    qint16 TamanhoPeso() const { return FTamanhoPeso; }
    void setTamanhoPeso(qint16 v) { FTamanhoPeso = v; }
    qint16 CasasDecimaisPeso() const { return FCasasDecimaisPeso; }
    void setCasasDecimaisPeso(qint16 v) { FCasasDecimaisPeso = v; }
    qint16 UtilizaEstabilizacaoBalanca() const { return FUtilizaEstabilizacaoBalanca; }
    void setUtilizaEstabilizacaoBalanca(qint16 v) { FUtilizaEstabilizacaoBalanca = v; }
    qint16 QuantidadeVerificacoesPeso() const { return FQuantidadeVerificacoesPeso; }
    void setQuantidadeVerificacoesPeso(qint16 v) { FQuantidadeVerificacoesPeso = v; }
    double Peso() const { return FPeso; }
    bool PesoEstavel() const { return FPesoEstavel; }
    bool StringProcessada() const { return FStringProcessada; }
    void setStringProcessada(bool v) { FStringProcessada = v; }
    bool UtilizaProtocoloPrt1() const { return FUtilizaProtocoloPrt1; }
    void setUtilizaProtocoloPrt1(bool v) { FUtilizaProtocoloPrt1 = v; }
    qint16 ProtocoloCapturaPeso() const { return FProtocoloCapturaPeso; }
    void setProtocoloCapturaPeso(qint16 v) { FProtocoloCapturaPeso = v; }
    qint32 CaracterInicioString() const { return FCaracterInicioString; }
    void setCaracterInicioString(qint32 v) { FCaracterInicioString = v; }
    QDateTime UltimaLeituraBalanca() const { return FUltimaLeituraBalanca; }
    void setUltimaLeituraBalanca(const QDateTime &v) { FUltimaLeituraBalanca = v; }
    qint16 TamanhoBuffer() const { return FTamanhoBuffer; }
    void setTamanhoBuffer(qint16 v) { FTamanhoBuffer = v; }
    qint16 FormaEnvioPeso() const { return FFormaEnvioPeso; }
    void setFormaEnvioPeso(qint16 v) { FFormaEnvioPeso = v; }
    qint16 PosicaoInicioIndicadorPesagem() const { return FPosicaoInicioIndicadorPesagem; }
    void setPosicaoInicioIndicadorPesagem(qint16 v) { FPosicaoInicioIndicadorPesagem = v; }
    qint16 TamanhoIndicadorPesagem() const { return FTamanhoIndicadorPesagem; }
    void setTamanhoIndicadorPesagem(qint16 v) { FTamanhoIndicadorPesagem = v; }

    // Bytes waiting in the receive buffer of geraStringLeitura (diagnostics and tests).
    const QByteArray &StringSerial() const { return FStringSerial; }

    // Longest tail of unframed bytes kept between calls of geraStringLeitura.
    static constexpr int TamanhoMaximoStringSerial = 200;
    // Frame length used by geraStringLeitura when none is given.
    static constexpr int TamanhoPadraoString = 25;

private:
    double ObterPeso(const QString &frame) const;
    double ObterPesoTruTest(const QString &frame);
    QString CaracterEstabilizacaoString(const QString &frame) const;
    float FatorCasasDecimaisPeso() const;
    double getSequencialPesagem(const QString &frame);

    bool TruTestValido(const QString &frame) const;
    void AtualizaEstabilidadeGenerica(const QString &frame);
    void ConfirmaPesoTruTest();
    void rejeitarString();

    qint16 FPosicaoCaracterEstabilizacao = 0;
    QString FCaracterPesoEstavel;
    qint16 FPosicaoInicioPeso = 0;
    qint16 FTamanhoPeso = 0;
    qint16 FCasasDecimaisPeso = 0;
    qint16 FUtilizaEstabilizacaoBalanca = 0;
    qint16 FQuantidadeVerificacoesPeso = 0;
    double FPesoAnterior = 0;
    double FPesoAnteriorChecagem = 0;
    double FPeso = 0;
    bool FPesoEstavel = false;
    bool FStringProcessada = false;
    bool FPesoEstavelAnterior = false;
    bool FUtilizaProtocoloPrt1 = false;
    qint16 FProtocoloCapturaPeso = 0;
    QByteArray FStringSerial;
    qint32 FCaracterInicioString = 0;
    QDateTime FUltimaLeituraBalanca;
    qint16 FTamanhoBuffer = 0;
    qint16 FFormaEnvioPeso = 0;
    qint16 FPosicaoInicioIndicadorPesagem = 0;
    qint16 FTamanhoIndicadorPesagem = 0;
    qint32 QuantidadeVezesPesoVerificado = 0;
    qint32 QuantidadeChecagemPeso = 0;
    double vSeqPesagemAnterior = 0;
};
