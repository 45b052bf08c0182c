/*
 * Declares the two scale wire flags and builds a ScaleWire from their parsed values. scalePause is
 * the gap ScaleWire::send waits between pieces of a split frame.
 */
#include "sim/devices/ScaleFrames.h"

#include "sim/SimOptions.h"

#include <stdexcept>
#include <thread>

namespace {
const SimFlag splitFlag("--scale-split", "BYTES", "0",
                        "envia cada quadro das balanças em pedaços de BYTES (0 = inteiro)");
const SimFlag doubleFlag("--scale-double", nullptr, "", "envia cada quadro das balanças duas vezes na mesma escrita");
} // namespace

ScaleWire ScaleWire::fromOptions()
{
    const SimOptions &options = SimOptions::instance();
    ScaleWire wire;
    // When the flag is absent, its default "0" reads as 0, which means whole frames. Text that is
    // not a number, or a negative count, stops start-up with an exception.
    if (!options.intValue(QStringLiteral("--scale-split"), &wire.splitBytes) || wire.splitBytes < 0)
        throw std::runtime_error("valor inválido para --scale-split");
    wire.doubled = options.isSet(QStringLiteral("--scale-double"));
    return wire;
}

// The pause between pieces is a fixed 5 ms.
void scalePause() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }
