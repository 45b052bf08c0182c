#pragma once

#include "sim/SimDevice.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// A raw ZPL label printer on TCP (the port label printers keep for raw jobs, 9100). Every
// connection is one job: the bytes received until the client closes become one label, stored
// as its own file, numbered in arrival order, in the labels folder. Jobs are taken one at a
// time, as a printer does. For failure tests it can refuse connections (the port is held but
// not listening) or cut them after a few bytes with a reset, storing nothing.
class ZplPrinter : public SimDevice
{
public:
    enum class Mode { Accept, Refuse, Cut };

    ~ZplPrinter() override;

    int start(const SimOptions &options) override;
    void stop() override;

    // The name under which the simulated server knows this printer.
    QString name() const { return m_name; }
    Mode mode() const { return m_mode; }

    // Stores one label as if it had arrived on the port; returns its number.
    int store(const QByteArray &label, const QString &origin);

private:
    void serve();
    void receiveJob(int connection, const QString &peer);
    int nextNumberOnDisk() const;

    QString m_name;
    Mode m_mode = Mode::Accept;
    int m_cutAfter = 0;
    int m_idleTimeoutMs = 0;
    QString m_labelsDir;

    int m_listener = -1;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_thread;

    std::mutex m_storeMutex;
    int m_lastNumber = 0;
};
