// A weighing scale on a serial line, simulated with a pseudo-terminal: --serial-scale PATH
// opens one, links its slave device to PATH (so a terminal's settings can name it) and
// streams frames in the layout of the seeded terminal TERMINAL-SERIAL-DEMO, one every
// --scale-interval milliseconds, with the weight of --scale-weight or --scale-script:
//
//   "P 012345 S" CR LF     weight in grams at positions 3-8, 'S' stable / 'M' moving at 10
//
// The ready line reports "serial=PATH".

#include "sim/SimDevice.h"
#include "sim/devices/ScaleFrames.h"
#include "sim/devices/ScaleSignal.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <cstring>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {
const SimFlag serialFlag("--serial-scale", "CAMINHO", "", "balança serial num pseudo-terminal ligado a CAMINHO");

std::string serialFrame(double kilograms, bool stable)
{
    const long grams = std::lround(std::fabs(kilograms) * 1000.0) % 1000000;
    char frame[16];
    std::snprintf(frame, sizeof frame, "P %06ld %c\r\n", grams, stable ? 'S' : 'M');
    return frame;
}

class SerialScale : public SimDevice
{
public:
    ~SerialScale() override { stop(); }

    int start(const SimOptions &options) override
    {
        m_link = options.value(QStringLiteral("--serial-scale"));
        if (m_link.isEmpty())
            return -1;
        ScaleSignal::instance();
        m_wire = ScaleWire::fromOptions();
        if (!options.intValue(QStringLiteral("--scale-interval"), &m_intervalMs) || m_intervalMs < 1)
            throw std::runtime_error("valor inválido para --scale-interval");

        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            throw std::runtime_error("não foi possível criar o pseudo-terminal da balança serial");
        const QByteArray slave(::ptsname(m_master));
        // Held open so the line stays up between terminals, in raw mode so nothing is echoed.
        m_slave = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (m_slave < 0 || ::tcgetattr(m_slave, &raw) != 0)
            throw std::runtime_error("não foi possível abrir " + slave.toStdString());
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);

        const QFileInfo existing(m_link);
        if (existing.isSymLink())
            ::unlink(QFile::encodeName(m_link).constData());
        else if (existing.exists())
            throw std::runtime_error(QStringLiteral("%1 já existe e não é um link").arg(m_link).toStdString());
        if (::symlink(slave.constData(), QFile::encodeName(m_link).constData()) != 0)
            throw std::runtime_error(QStringLiteral("não foi possível criar o link %1: %2")
                                         .arg(m_link, QString::fromLocal8Bit(std::strerror(errno)))
                                         .toStdString());
        m_linked = true;
        m_thread = std::thread([this] { stream(); });
        return 0;
    }

    QString readyValue(int) const override { return m_link; }

    void stop() override
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_linked)
            ::unlink(QFile::encodeName(m_link).constData());
        m_linked = false;
        for (int *fd : {&m_slave, &m_master}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

private:
    void stream()
    {
        const auto write = [this](const char *data, size_t size) {
            if (::write(m_master, data, size) == ssize_t(size))
                return true;
            // Nobody reads the line: drop what waits so a terminal that opens it gets fresh frames.
            ::tcflush(m_slave, TCIFLUSH);
            return true;
        };
        while (!m_stopping) {
            const ScaleSignal::Reading reading = ScaleSignal::instance().now();
            m_wire.send(serialFrame(reading.kilograms, reading.stable), write);
            for (int waited = 0; waited < m_intervalMs && !m_stopping; waited += 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, m_intervalMs - waited)));
        }
    }

    QString m_link;
    bool m_linked = false;
    ScaleWire m_wire;
    int m_intervalMs = 200;
    int m_master = -1;
    int m_slave = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

const SimDeviceType serialScaleDevice("serial", 15, [] { return std::make_unique<SerialScale>(); });
} // namespace
