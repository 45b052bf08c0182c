// Cost of cutting frames out of a hostile stream: 1 MB of start characters against 1 MB of
// random bytes, both handed to the assembler as the scale readers do (reads of at most
// DeviceReader::MaxReadBytes) and in one piece. Cutting must be linear in the bytes, whatever
// they are: the start-character flood may cost at most twice the random stream.
// Rounds alternate the two streams; the first round (cold) is reported apart from the rest.
// Exit code 1 when the flood costs more than twice the random bytes (warm medians).

#include "scale/FrameAssembler.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr qsizetype kBytes = 1 << 20;
const FrameFormat kStxCr{2, 13, 0}; // the simulator's TCP scale: STX E 012345 CR LF

// Microseconds to cut the whole stream, the way a reader does it (capped reads) or at once.
double cut(const QByteArray &stream, bool asReader)
{
    QElapsedTimer clock;
    clock.start();
    if (asReader) {
        QByteArray data = stream;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        DeviceReader reader(kStxCr);
        while (buffer.bytesAvailable() > 0)
            reader.ReadNewestFrame(buffer);
    } else {
        FrameAssembler(kStxCr).AddNewest(stream);
    }
    return clock.nsecsElapsed() / 1000.0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    const QByteArray flood(kBytes, '\x02');
    QByteArray random(kBytes, Qt::Uninitialized);
    QRandomGenerator generator(20261215);
    for (char &c : random)
        c = char(generator.bounded(256));

    bool fits = true;
    for (const bool asReader : {true, false}) {
        std::vector<double> floodTimes, randomTimes;
        double floodCold = 0, randomCold = 0;
        for (int round = 0; round < rounds; ++round) {
            // Alternate which stream goes first, so neither always finds the caches warm.
            const bool floodFirst = round % 2 == 0;
            const double a = cut(floodFirst ? flood : random, asReader);
            const double b = cut(floodFirst ? random : flood, asReader);
            const double floodTime = floodFirst ? a : b;
            const double randomTime = floodFirst ? b : a;
            if (round == 0) {
                floodCold = floodTime;
                randomCold = randomTime;
            } else {
                floodTimes.push_back(floodTime);
                randomTimes.push_back(randomTime);
            }
        }
        const double floodWarm = median(floodTimes);
        const double randomWarm = median(randomTimes);
        const double ratio = floodWarm / randomWarm;
        std::printf(
            "%-22s 1 MB de STX: frio %8.0f us, quente %8.0f us | 1 MB aleatório: frio %8.0f us, quente %8.0f us | razão %.2f\n",
            asReader ? "leituras de 64 KB" : "de uma vez", floodCold, floodWarm, randomCold, randomWarm, ratio);
        fits = fits && ratio <= 2.0;
    }
    std::printf("%s\n",
                fits ? "OK: custo linear (inundação até 2x os bytes aleatórios)" : "FALHOU: inundação acima de 2x");
    return fits ? 0 : 1;
}
