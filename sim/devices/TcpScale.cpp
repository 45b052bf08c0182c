// A weighing scale on a TCP socket: every connected client receives a continuous stream of
// generic fixed-position frames, one every --scale-interval milliseconds:
//
//   position 1      STX (0x02), the frame start character
//   position 2      'E' stable weight, 'I' weight still moving
//   positions 3-8   weight in grams, six digits (three implied decimals: 001234 = 1.234 kg)
//   positions 9-10  CR LF
//
// The first --scale-settle frames of each connection are sent as moving, then the weight is
// reported stable, the way a real scale settles after a load is placed.

#include "sim/SimDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {
const SimFlag weightFlag("--scale-weight", "KG", "12.345", "peso que a balança TCP informa");
const SimFlag intervalFlag("--scale-interval", "MS", "200", "intervalo entre quadros da balança TCP");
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
        bool ok = false;
        m_weight = options.value(QStringLiteral("--scale-weight")).toDouble(&ok);
        if (!ok || m_weight < 0 || m_weight >= 1000)
            throw std::runtime_error("--scale-weight deve ser um número entre 0 e 999.999");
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
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 8) != 0) {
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
        for (std::thread &client : m_clients)
            client.join();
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
            m_clients.emplace_back([this, client] { streamTo(client); });
        }
    }

    void streamTo(int client)
    {
        for (int sent = 0; !m_stopping; ++sent) {
            const std::string frame = scaleFrame(m_weight, sent >= m_settleFrames);
            if (::send(client, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size()))
                break;
            // Sleep in short steps so stop() is not held up by a long interval.
            for (int waited = 0; waited < m_intervalMs && !m_stopping; waited += 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, m_intervalMs - waited)));
        }
        ::close(client);
    }

    double m_weight = 0;
    int m_intervalMs = 200;
    int m_settleFrames = 3;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    std::mutex m_clientsMutex;
    std::list<std::thread> m_clients;
};

const SimDeviceType scaleDevice("scale", 10, [] { return std::make_unique<TcpScale>(); });
} // namespace
