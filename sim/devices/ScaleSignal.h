#pragma once

#include <QString>

#include <chrono>
#include <mutex>
#include <vector>

// What the simulator's scales weigh: a script of weight steps that loops, or a fixed weight
// set while running. Shared by the TCP scale and the serial scale; safe across threads.
//
//   --scale-script "0:2s,12.345:6s,0:3s"    weight:duration steps (s or ms), looping
//   "12.3~:1s"                              a step ending in ~ is sent as not stable
class ScaleSignal
{
public:
    struct Reading
    {
        double kilograms = 0;
        bool stable = true;
    };
    struct Step
    {
        Reading reading;
        std::chrono::milliseconds duration{0};
    };

    // The signal of this process, set up from --scale-script or --scale-weight on first use.
    static ScaleSignal &instance();

    // Parses a script; throws std::runtime_error with a clear message when it is not one.
    static std::vector<Step> parseScript(const QString &script);
    // "12.345" or "12.345~".
    static Reading parseReading(const QString &text);

    void setScript(std::vector<Step> steps);
    void setFixed(Reading reading);
    Reading now() const;

    // A control line received by a scale: "peso 12.345[~]" or "script STEPS". Returns an
    // error text, empty when applied.
    QString control(const QString &line);

private:
    mutable std::mutex m_mutex;
    std::vector<Step> m_steps;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
