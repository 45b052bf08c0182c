#include "scale/FrameAssembler.h"

#include "scale/Rotinas.h"

#include <QIODevice>

FrameFormat ScaleFrameFormat(const TParametrizacaoPeriferico &parametro)
{
    FrameFormat formato;
    formato.StartCharacter =
        parametro.CaracterInicio >= 0 && parametro.CaracterInicio < 256 ? parametro.CaracterInicio : 0;
    formato.EndCharacter = parametro.CaracterFim > 0 && parametro.CaracterFim < 256 ? parametro.CaracterFim : 0;
    formato.Length = parametro.TamanhoBuffer > 0 ? parametro.TamanhoBuffer : 0;
    return formato;
}

FrameAssembler::FrameAssembler(FrameFormat formato) : m_format(formato) { }

QList<QByteArray> FrameAssembler::Add(const QByteArray &bytes)
{
    QList<QByteArray> quadros;
    Consume(bytes, [&](qsizetype inicio, qsizetype tamanho) { quadros.append(m_pending.mid(inicio, tamanho)); });
    return quadros;
}

QByteArray FrameAssembler::AddNewest(const QByteArray &bytes)
{
    QByteArray quadro;
    qsizetype ultimoInicio = -1;
    qsizetype ultimoTamanho = 0;
    Consume(
        bytes,
        [&](qsizetype inicio, qsizetype tamanho) {
            ultimoInicio = inicio;
            ultimoTamanho = tamanho;
        },
        [&] {
            if (ultimoInicio >= 0)
                quadro = m_pending.mid(ultimoInicio, ultimoTamanho);
        });
    return quadro;
}

template <typename PorQuadro, typename AntesDeDescartar>
void FrameAssembler::Consume(const QByteArray &bytes, PorQuadro porQuadro, AntesDeDescartar antesDeDescartar)
{
    m_pending.append(bytes);
    // Consumed bytes are dropped once at the end: a burst of thousands of frames is cut in
    // one pass, not by moving the rest of the buffer for each frame.
    qsizetype lido = 0;
    qsizetype inicio = 0;
    while (NextFrame(lido, inicio))
        porQuadro(inicio, lido - inicio);
    antesDeDescartar();
    m_pending.remove(0, lido);
    if (m_pending.size() > MaxPendingBytes)
        m_pending = m_pending.right(MaxPendingBytes);
}

bool FrameAssembler::NextFrame(qsizetype &lido, qsizetype &inicioQuadro)
{
    const char inicio = char(m_format.StartCharacter);
    const char fim = m_format.EndCharacter > 0 ? char(m_format.EndCharacter) : '\n';
    const char *const dados = m_pending.constData();
    const qsizetype tamanho = m_pending.size();
    if (m_format.StartCharacter > 0) {
        const qsizetype p = m_pending.indexOf(inicio, lido);
        if (p < 0) {
            lido = tamanho;
            return false;
        }
        lido = p;
        if (m_format.Length > 0) {
            if (tamanho - lido < m_format.Length)
                return false;
            inicioQuadro = lido;
            lido += m_format.Length;
            return true;
        }
        // One pass to the end character: a new start character on the way means the frame in
        // front was cut off, and the frame starts again there. Every byte is looked at once,
        // however many start characters a broken or hostile sender puts in a row.
        for (qsizetype i = lido + 1; i < tamanho; ++i) {
            if (dados[i] == inicio && inicio != fim) {
                lido = i;
            } else if (dados[i] == fim) {
                inicioQuadro = lido;
                lido = i + 1;
                return true;
            }
        }
        return false;
    }

    // Line ends in front of a frame: the LF of a CR LF pair whose CR closed the previous one.
    while (lido < tamanho && (dados[lido] == '\r' || dados[lido] == '\n'))
        ++lido;
    const qsizetype f = m_pending.indexOf(fim, lido);
    if (f < 0)
        return false;
    // With CR as the end, the LF of a CR LF pair is left behind and dropped with the
    // noise in front of the next frame: the frame is the same however the bytes were split.
    inicioQuadro = lido;
    lido = f + 1;
    return true;
}

QByteArray DeviceReader::ReadNewestFrame(QIODevice &dispositivo)
{
    return m_assembler.AddNewest(dispositivo.read(MaxReadBytes));
}
