#pragma once

#include <string>

// How the simulator's scales put a frame on the wire: whole, cut into pieces of
// --scale-split bytes with a short pause between them, and sent twice in one write with
// --scale-double (the way converters and slow UARTs deliver them).
struct ScaleWire
{
    int splitBytes = 0;
    bool doubled = false;

    static ScaleWire fromOptions();

    // Sends one frame through `write(data, size)`, which returns false when the peer is gone.
    template <typename Write> bool send(const std::string &frame, Write write) const;
};

void scalePause();

template <typename Write> bool ScaleWire::send(const std::string &frame, Write write) const
{
    const std::string data = doubled ? frame + frame : frame;
    if (splitBytes <= 0)
        return write(data.data(), data.size());
    for (size_t at = 0; at < data.size(); at += size_t(splitBytes)) {
        if (at > 0)
            scalePause();
        if (!write(data.data() + at, std::min(size_t(splitBytes), data.size() - at)))
            return false;
    }
    return true;
}
