// Feeds arbitrary settings and byte streams through geraStringLeitura and
// processarString. Besides crashes and sanitizer reports it stops on a frame of
// the wrong length or a receive buffer that grows past its bound.

#include "scale/RotinaBalanca.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
class Entrada
{
public:
    Entrada(const uint8_t *data, size_t size) : m_data(data), m_size(size) { }

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    qint16 int16() { return static_cast<qint16>(byte() | (byte() << 8)); }
    bool vazia() const { return m_pos >= m_size; }
    QByteArray pedaco(size_t n)
    {
        n = std::min(n, m_size - m_pos);
        QByteArray r(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(n));
        m_pos += n;
        return r;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Entrada in(data, size);
    TBalanca balanca;
    // Small values most of the time, so frames are actually found and decoded.
    balanca.setPosicaoInicioPeso(static_cast<qint16>(static_cast<int8_t>(in.byte())));
    balanca.setTamanhoPeso(static_cast<qint16>(static_cast<int8_t>(in.byte())));
    balanca.setCasasDecimaisPeso(static_cast<qint16>(static_cast<int8_t>(in.byte())));
    balanca.setUtilizaEstabilizacaoBalanca(in.byte() % 4);
    balanca.setPosicaoCaracterEstabilizacao(static_cast<qint16>(static_cast<int8_t>(in.byte())));
    balanca.setCaracterPesoEstavel(QString(QChar(in.byte())));
    balanca.setQuantidadeVerificacoesPeso(in.byte() % 8);
    balanca.setTamanhoBuffer(static_cast<qint16>(in.byte() % 32));
    const uint8_t modo = in.byte();
    balanca.setProtocoloCapturaPeso(modo & 1 ? 2 : 0);
    balanca.setFormaEnvioPeso(modo & 2 ? 1 : 0);
    balanca.setUtilizaProtocoloPrt1(modo & 4);
    balanca.setPosicaoInicioIndicadorPesagem(static_cast<qint16>(static_cast<int8_t>(in.byte())));
    balanca.setCaracterInicioString(in.byte());
    const int tamanho = in.int16();
    const int n = tamanho == 0 ? TBalanca::TamanhoPadraoString : tamanho;

    while (!in.vazia()) {
        const QByteArray frame = balanca.geraStringLeitura(in.pedaco(in.byte() % 64), tamanho);
        if (!frame.isEmpty() && frame.size() != n)
            std::abort();
        if (balanca.StringSerial().size() > std::max(n - 1, int(TBalanca::TamanhoMaximoStringSerial)))
            std::abort();
        balanca.processarString(QString::fromLatin1(frame.isEmpty() ? in.pedaco(in.byte() % 32) : frame));
    }
    return 0;
}
