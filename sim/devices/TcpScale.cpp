// A weighing scale on a TCP socket: every connected client receives a continuous stream of
// generic fixed-position frames, one every --scale-interval milliseconds:
//
//   position 1      STX (0x02), the frame start character
//   position 2      'E' stable weight, 'I' weight still moving
//   positions 3-8   weight in grams, six digits (three implied decimals: 001234 = 1.234 kg)
//   positions 9-10  CR LF
//
// The weight follows --scale-weight or --scale-script (see ScaleSignal.h). The first
// --scale-settle frames of each connection are sent as moving, the way a real scale settles
// after a load is placed. A client may steer the weight by sending lines to the scale:
// "peso 12.345" (stable), "peso 12.345~" (moving) or "script 0:2s,12.3:6s".

#include "sim/SimDevice.h"
#include "sim/devices/ScaleFrames.h"
#include "sim/devices/ScaleSignal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {
const SimFlag weightFlag("--scale-weight", "KG", "12.345", "peso que as balanças informam (sem --scale-script)");
const SimFlag intervalFlag("--scale-interval", "MS", "200", "intervalo entre quadros das balanças");
const SimFlag settleFlag("--scale-settle", "N", "3", "quadros instáveis no início de cada conexão da balança");

std::string scaleFrame(double kilograms, bool stable)
{
    const long grams = std::lround(std::fabs(kilograms) * 1000.0) % 1000000;
    char frame[16];
    std::snprintf(frame, sizeof frame, "\x02%c%06ld\r\n", stable ? 'E' : 'I', grams);
    return frame;
}

int requiredInt(const SimOptions &options, const char *flag)
{
    int value = 0;
    if (!options.intValue(QString::fromLatin1(flag), &value) || value < 0)
        throw std::runtime_error(std::string("valor inválido para ") + flag);
    return value;
}

class TcpScale : public SimDevice
{
public:
    ~TcpScale() override { stop(); }

    int start(const SimOptions &options) override
    {
        ScaleSignal::instance(); // a bad weight or script stops the start-up here
        m_wire = ScaleWire::fromOptions();
        m_intervalMs = std::max(1, requiredInt(options, "--scale-interval"));
        m_settleFrames = requiredInt(options, "--scale-settle");
        const int port = requiredInt(options, "--scale-port");

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        const QByteArray bind = options.value(QStringLiteral("--bind")).toLatin1();
        if (inet_pton(AF_INET, bind.constData(), &address.sin_addr) != 1)
            throw std::runtime_error("endereço inválido para a balança: " + bind.toStdString());

        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0) {
            stop();
            throw std::runtime_error("não foi possível abrir a porta da balança " + std::to_string(port));
        }
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_acceptThread = std::thread([this] { acceptLoop(); });
        return ntohs(address.sin_port);
    }

    void stop() override
    {
        m_stopping = true;
        if (m_acceptThread.joinable())
            m_acceptThread.join();
        std::lock_guard<std::mutex> lock(m_clientsMutex);
        for (Client &client : m_clients)
            client.thread.join();
        m_clients.clear();
        if (m_listener >= 0) {
            ::close(m_listener);
            m_listener = -1;
        }
    }

private:
    void acceptLoop()
    {
        while (!m_stopping) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0)
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::lock_guard<std::mutex> lock(m_clientsMutex);
            reapFinishedClients();
            auto done = std::make_shared<std::atomic<bool>>(false);
            m_clients.push_back({std::thread([this, client, done] {
                                     streamTo(client);
                                     *done = true;
                                 }),
                                 done});
        }
    }

    // A terminal that hung up leaves its thread finished; it is joined at the next
    // connection so that neither threads nor their stacks pile up. Holds m_clientsMutex.
    void reapFinishedClients()
    {
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            if (*it->done) {
                it->thread.join();
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Control lines from the client, read between frames without blocking.
    void readControl(int client, std::string &pending)
    {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                return;
            pending.append(buffer, size_t(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                ScaleSignal::instance().control(QString::fromUtf8(pending.data(), qsizetype(end)).trimmed());
            if (pending.size() > 4096)
                pending.clear();
        }
    }

    void streamTo(int client)
    {
        const auto write = [client](const char *data, size_t size) {
            return ::send(client, data, size, MSG_NOSIGNAL) == ssize_t(size);
        };
        std::string control;
        for (int sent = 0; !m_stopping; ++sent) {
            readControl(client, control);
            const ScaleSignal::Reading reading = ScaleSignal::instance().now();
            if (!m_wire.send(scaleFrame(reading.kilograms, reading.stable && sent >= m_settleFrames), write))
                break;
            // Sleep in short steps so stop() is not held up by a long interval.
            for (int waited = 0; waited < m_intervalMs && !m_stopping; waited += 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, m_intervalMs - waited)));
        }
        ::close(client);
    }

    ScaleWire m_wire;
    int m_intervalMs = 200;
    int m_settleFrames = 3;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    struct Client
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_clientsMutex;
    std::list<Client> m_clients;
};

const SimDeviceType scaleDevice("scale", 10, [] { return std::make_unique<TcpScale>(); });
} // namespace
