// Frames per second through geraStringLeitura + processarString on a stream of
// generic frames "<STX>P 001250 S<CR>", handed over in 50-byte chunks as the TCP
// reader does. A 9600-baud scale sends under 1,000 characters a second.

#include "scale/RotinaBalanca.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    // One million frames by default; a non-numeric argument gives 0 frames.
    const int quantidade = argc > 1 ? std::atoi(argv[1]) : 1000000;
    constexpr int tamanhoFrame = 11; // STX + "P 001250 S"; the CR after it is consumed with it
    constexpr int tamanhoPedaco = 50;

    QByteArray fluxo;
    fluxo.reserve(qsizetype(quantidade) * (tamanhoFrame + 1));
    char frame[16];
    for (int i = 0; i < quantidade; ++i) {
        // Each weight repeats for four frames ((i/4) % 1000000), and six of every eight frames end
        // in 'S', the rest in 'M'. For example, i = 6 gives weight 000001 with 'M'.
        std::snprintf(frame, sizeof frame, "\x02P %06d %c\r", (i / 4) % 1000000, i % 8 < 6 ? 'S' : 'M');
        // Takes 12 bytes, frame plus CR, leaving out the terminating null snprintf wrote.
        fluxo.append(frame, tamanhoFrame + 1);
    }

    TBalanca balanca;
    balanca.setCaracterInicioString(2);
    balanca.setPosicaoInicioPeso(4);
    balanca.setTamanhoPeso(6);
    balanca.setCasasDecimaisPeso(3);
    balanca.setUtilizaEstabilizacaoBalanca(1);
    balanca.setPosicaoCaracterEstabilizacao(11);
    balanca.setCaracterPesoEstavel(QStringLiteral("S"));

    qint64 decodificados = 0, estaveis = 0;
    double soma = 0;
    QElapsedTimer relogio;
    relogio.start();
    // 50 is not a multiple of 12, so frames keep straddling chunk boundaries and the assembler
    // must join pieces across calls.
    for (qsizetype inicio = 0; inicio < fluxo.size(); inicio += tamanhoPedaco) {
        QByteArray lido = balanca.geraStringLeitura(fluxo.mid(inicio, tamanhoPedaco), tamanhoFrame);
        while (!lido.isEmpty()) {
            balanca.processarString(QString::fromLatin1(lido));
            ++decodificados;
            estaveis += balanca.PesoEstavel();
            soma += balanca.Peso();
            // An empty input drains any further frame already buffered from the same chunk, until
            // none is left.
            lido = balanca.geraStringLeitura(QByteArray(), tamanhoFrame);
        }
    }
    const double segundos = relogio.nsecsElapsed() / 1e9;

    QTextStream out(stdout);
    out << "frames gerados:       " << quantidade << "\n"
        << "frames decodificados: " << decodificados << " (estáveis " << estaveis << ", soma " << soma << " kg)\n"
        << "tempo:                " << QString::number(segundos, 'f', 3) << " s\n"
        << "frames/s:             " << QString::number(decodificados / segundos, 'f', 0) << "\n"
        << "caracteres/s:         " << QString::number(fluxo.size() / segundos, 'f', 0) << "\n"
        << "folga sobre 960 car/s (9600 baud): " << QString::number(fluxo.size() / segundos / 960.0, 'f', 0) << "x\n";
    // The run fails unless exactly every generated frame was decoded.
    return decodificados == quantidade ? 0 : 1;
}
