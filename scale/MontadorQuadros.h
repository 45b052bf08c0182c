#pragma once

#include <QByteArray>
#include <QList>

class QIODevice;
struct TParametrizacaoPeriferico;

// Where a scale frame begins and ends in the byte stream.
//   CaracterInicio > 0: bytes before it are noise and dropped.
//   CaracterInicio > 0 and Tamanho > 0: a frame is exactly Tamanho bytes from the start character.
//   otherwise: a frame ends with CaracterFim (line feed when 0), which belongs to it;
//   line ends in front of a frame are dropped.
struct TFormatoQuadro
{
    int CaracterInicio = 0;
    int CaracterFim = 0;
    int Tamanho = 0;
};

TFormatoQuadro FormatoQuadroBalanca(const TParametrizacaoPeriferico &parametro);

// Cuts complete frames out of the bytes a port or socket delivers, however the sender's
// writes were split or joined: a piece of a frame is never handed on as a frame.
class TMontadorQuadros
{
public:
    explicit TMontadorQuadros(TFormatoQuadro formato = {});

    // Every frame completed by these bytes, oldest first.
    QList<QByteArray> Adiciona(const QByteArray &bytes);
    void Limpa() { m_pendente.clear(); }
    const QByteArray &Pendente() const { return m_pendente; }

    // Unframed bytes kept at most: a stream without frame ends cannot grow memory.
    static constexpr qsizetype TamanhoMaximoPendente = 1024;

private:
    // The next frame from position `lido` on; `lido` moves past what was consumed.
    bool ProximoQuadro(QByteArray &quadro, qsizetype &lido);

    TFormatoQuadro m_formato;
    QByteArray m_pendente;
};

// Reads whatever a device (serial port, socket, buffer) has received and keeps only the
// newest complete frame: a scale sends faster than anyone reads, and an older frame of a
// burst is already out of date.
class TLeitorDispositivo
{
public:
    explicit TLeitorDispositivo(TFormatoQuadro formato = {}) : m_montador(formato) {}

    // The newest frame completed by the bytes now available; empty when none is.
    QByteArray LerQuadroMaisRecente(QIODevice &dispositivo);
    void Limpa() { m_montador.Limpa(); }

private:
    TMontadorQuadros m_montador;
};
