#pragma once

#include <QByteArray>

struct PrinterEntry;

// Sends a label to a network label printer: one TCP connection per label, the raw bytes, then
// close (the printer's raw port, 9100 by default, prints what it receives).
class NetworkPrinter
{
public:
    struct Timeouts
    {
        int connectMs = 5000;
        int stalledWriteMs = 10000; // no byte accepted by the printer for this long
    };

    // Raises Exception with a Portuguese message naming the printer and its address.
    static void send(const PrinterEntry &printer, const QByteArray &data, const Timeouts &timeouts);
    static void send(const PrinterEntry &printer, const QByteArray &data) { send(printer, data, Timeouts{}); }
};
