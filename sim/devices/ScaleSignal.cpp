/*
 * Produces the weight the simulated scales report at any moment from a looping script of steps,
 * each a reading with a duration. The script comes from --scale-script or a fixed --scale-weight
 * and can be replaced at run time through control. now() finds the current step from the time
 * elapsed since the script was set, so every setScript restarts the loop. A mutex guards the steps
 * and the start time between the threads that read and control the scales.
 */
#include "sim/devices/ScaleSignal.h"

#include "sim/SimOptions.h"

#include <numeric>
#include <stdexcept>

namespace {
const SimFlag
    scriptFlag("--scale-script", "PASSOS", "",
               "roteiro de pesos das balanças, em laço: \"0:2s,12.345:6s,0:3s\" (~ no fim do peso = instável)");

std::runtime_error invalid(const QString &what)
{
    return std::runtime_error(QStringLiteral("roteiro de balança inválido: %1").arg(what).toStdString());
}
} // namespace

ScaleSignal &ScaleSignal::instance()
{
    static ScaleSignal signal;
    static std::once_flag configured;
    // The options are read only on the first call, so SimOptions must be parsed before then. If
    // configuring throws, std::call_once treats the flag as unset and the next call tries again.
    std::call_once(configured, [] {
        const SimOptions &options = SimOptions::instance();
        const QString script = options.value(QStringLiteral("--scale-script"));
        try {
            if (!script.isEmpty())
                signal.setScript(parseScript(script));
            else
                signal.setFixed(parseReading(options.value(QStringLiteral("--scale-weight"))));
        } catch (const std::runtime_error &error) {
            // The prefix names the option whose text was refused.
            throw std::runtime_error((script.isEmpty() ? "--scale-weight: " : "--scale-script: ") +
                                     std::string(error.what()));
        }
    });
    return signal;
}

ScaleSignal::Reading ScaleSignal::parseReading(const QString &text)
{
    Reading reading;
    QString weight = text.trimmed();
    // A trailing ~ marks an unstable reading, so "12.5~" gives 12.5 kg, not stable.
    if (weight.endsWith(QLatin1Char('~'))) {
        reading.stable = false;
        weight.chop(1);
    }
    bool ok = false;
    reading.kilograms = weight.toDouble(&ok);
    // Accepted weights run from 0 up to but excluding 1000.
    if (!ok || reading.kilograms < 0 || reading.kilograms >= 1000)
        throw invalid(QStringLiteral("peso \"%1\" (use 0 a 999.999, ~ no fim para instável)").arg(text));
    return reading;
}

std::vector<ScaleSignal::Step> ScaleSignal::parseScript(const QString &script)
{
    std::vector<Step> steps;
    for (const QString &item : script.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char(':'));
        if (parts.size() != 2)
            throw invalid(QStringLiteral("passo \"%1\" (use PESO:DURAÇÃO)").arg(item));
        QString duration = parts[1].trimmed();
        // Durations are in seconds unless they end in "ms", so "1.5s" and "1.5" both give 1500 ms.
        // "ms" is tested first because "500ms" also ends in 's'. Any amount above a day is
        // refused.
        int factor = 1000;
        if (duration.endsWith(QLatin1String("ms"))) {
            factor = 1;
            duration.chop(2);
        } else if (duration.endsWith(QLatin1Char('s'))) {
            duration.chop(1);
        }
        bool ok = false;
        const double amount = duration.toDouble(&ok);
        if (!ok || amount <= 0 || amount > 86400)
            throw invalid(QStringLiteral("duração \"%1\" (use 2s ou 500ms)").arg(parts[1]));
        steps.push_back({parseReading(parts[0]), std::chrono::milliseconds(qRound64(amount * factor))});
    }
    if (steps.empty())
        throw invalid(QStringLiteral("nenhum passo"));
    return steps;
}

void ScaleSignal::setScript(std::vector<Step> steps)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps = std::move(steps);
    m_start = std::chrono::steady_clock::now();
}

// A fixed reading is a single 1 ms step, so every position in the loop lands on it.
void ScaleSignal::setFixed(Reading reading) { setScript({{reading, std::chrono::milliseconds(1)}}); }

ScaleSignal::Reading ScaleSignal::now() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto total = std::accumulate(m_steps.begin(), m_steps.end(), std::chrono::milliseconds(0),
                                       [](auto sum, const Step &s) { return sum + s.duration; });
    // With steps 0:2s,12.345:6s,0:3s the total is 11 s. At 15 s after the start, into is 4 s,
    // which passes the 2 s first step and falls 2 s into the second, giving 12.345.
    auto into =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start) % total;
    for (const Step &step : m_steps) {
        if (into < step.duration)
            return step.reading;
        into -= step.duration;
    }
    return m_steps.back().reading;
}

QString ScaleSignal::control(const QString &line)
{
    // The first word is the command and the rest is its argument, so "peso 12.5~" gives the
    // command "peso" and the argument "12.5~".
    const QString command = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const QString argument = line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty);
    try {
        if (command == QLatin1String("peso"))
            setFixed(parseReading(argument));
        else if (command == QLatin1String("script"))
            setScript(parseScript(argument));
        else
            return QStringLiteral("comando desconhecido: %1 (use \"peso KG[~]\" ou \"script PASSOS\")").arg(command);
    } catch (const std::runtime_error &error) {
        // Parse errors are returned as text instead of being thrown, and an empty result means the
        // command was accepted. The text is parsed before any setter runs, so a refused command
        // leaves the current signal unchanged.
        return QString::fromUtf8(error.what());
    }
    return QString();
}
