#include "scale/MontadorQuadros.h"

#include "scale/Rotinas.h"

#include <QIODevice>

TFormatoQuadro FormatoQuadroBalanca(const TParametrizacaoPeriferico &parametro)
{
    TFormatoQuadro formato;
    formato.CaracterInicio = parametro.CaracterInicio >= 0 && parametro.CaracterInicio < 256 ? parametro.CaracterInicio : 0;
    formato.CaracterFim = parametro.CaracterFim > 0 && parametro.CaracterFim < 256 ? parametro.CaracterFim : 0;
    formato.Tamanho = parametro.TamanhoBuffer > 0 ? parametro.TamanhoBuffer : 0;
    return formato;
}

TMontadorQuadros::TMontadorQuadros(TFormatoQuadro formato) : m_formato(formato) {}

QList<QByteArray> TMontadorQuadros::Adiciona(const QByteArray &bytes)
{
    m_pendente.append(bytes);
    QList<QByteArray> quadros;
    QByteArray quadro;
    // Consumed bytes are dropped once at the end: a burst of thousands of frames is cut in
    // one pass, not by moving the rest of the buffer for each frame.
    qsizetype lido = 0;
    while (ProximoQuadro(quadro, lido))
        quadros.append(quadro);
    m_pendente.remove(0, lido);
    if (m_pendente.size() > TamanhoMaximoPendente)
        m_pendente = m_pendente.right(TamanhoMaximoPendente);
    return quadros;
}

bool TMontadorQuadros::ProximoQuadro(QByteArray &quadro, qsizetype &lido)
{
    const char inicio = char(m_formato.CaracterInicio);
    if (m_formato.CaracterInicio > 0) {
        const qsizetype p = m_pendente.indexOf(inicio, lido);
        if (p < 0) {
            lido = m_pendente.size();
            return false;
        }
        lido = p;
        if (m_formato.Tamanho > 0) {
            if (m_pendente.size() - lido < m_formato.Tamanho)
                return false;
            quadro = m_pendente.mid(lido, m_formato.Tamanho);
            lido += m_formato.Tamanho;
            return true;
        }
    } else {
        // Line ends in front of a frame: the LF of a CR LF pair whose CR closed the previous one.
        while (lido < m_pendente.size() && (m_pendente[lido] == '\r' || m_pendente[lido] == '\n'))
            ++lido;
    }

    const char fim = m_formato.CaracterFim > 0 ? char(m_formato.CaracterFim) : '\n';
    const qsizetype desde = m_formato.CaracterInicio > 0 ? lido + 1 : lido;
    const qsizetype f = m_pendente.indexOf(fim, desde);
    if (m_formato.CaracterInicio > 0) {
        // A new start character before the end: the frame in front was cut off.
        const qsizetype outroInicio = m_pendente.indexOf(inicio, lido + 1);
        if (outroInicio > 0 && (f < 0 || outroInicio < f)) {
            lido = outroInicio;
            return ProximoQuadro(quadro, lido);
        }
    }
    if (f < 0)
        return false;
    // With CR as the end, the LF of a CR LF pair is left behind and dropped with the
    // noise in front of the next frame: the frame is the same however the bytes were split.
    quadro = m_pendente.mid(lido, f + 1 - lido);
    lido = f + 1;
    return true;
}

QByteArray TLeitorDispositivo::LerQuadroMaisRecente(QIODevice &dispositivo)
{
    const QList<QByteArray> quadros = m_montador.Adiciona(dispositivo.readAll());
    return quadros.isEmpty() ? QByteArray() : quadros.last();
}
