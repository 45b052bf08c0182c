#include "sim/SimConnections.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
// Waits are cut into slices so a stopping server or a crowded one is noticed soon.
constexpr std::chrono::milliseconds kSlice{200};

void addressOf(const sockaddr_storage &address, std::string &ip, int &port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// A connection's byte stream as the library reads requests from it, with the limits applied:
// the request line and headers must arrive whole, within their size and time, and a body is
// read only as far as the caller may send one (nothing without credentials or on a GET).
// Going past a limit answers the fitting status where nothing has been answered yet and ends
// the connection: what is left unread is never read.
class SimRequestStream : public httplib::Stream
{
public:
    SimRequestStream(int fd, const SimConnectionLimits &limits) : m_fd(fd), m_limits(limits)
    {
        const timeval sendTimeout{long(limits.readTimeout.count() / 1000),
                                  long(limits.readTimeout.count() % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    }

    // Waits for the next request of a kept-alive connection; false when the connection is to
    // be closed instead (idle too long, closeNow() said so, or the client left).
    bool waitForRequest(const std::function<bool()> &closeNow)
    {
        const auto deadline = Clock::now() + m_limits.idleTimeout;
        while (m_begin == m_end) {
            if (closeNow())
                return false;
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return false;
            pollfd watch{m_fd, POLLIN, 0};
            const int ready = ::poll(
                &watch, 1,
                int(std::chrono::duration_cast<std::chrono::milliseconds>(std::min<Clock::duration>(left, kSlice))
                        .count()) +
                    1);
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready > 0)
                return true;
        }
        return true;
    }

    void beginRequest()
    {
        m_inHead = true;
        m_head.clear();
        m_lineLength = 0;
        m_lines = 0;
        m_headDeadline = Clock::now() + m_limits.headerTimeout;
        m_bodyLeft = 0;
    }

    bool failed() const { return m_failed; }

    bool is_readable() const override { return m_begin < m_end; }
    bool is_writable() const override { return !m_failed; }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_failed || size == 0)
            return m_failed ? -1 : 0;
        if (!m_inHead && m_bodyLeft <= 0)
            return refuse(nullptr); // more body than this caller may send
        if (m_begin == m_end && !fill())
            return -1;
        size_t n = std::min(size, m_end - m_begin);
        if (m_inHead) {
            n = takeHead(n);
            if (m_failed)
                return -1;
        } else {
            n = size_t(std::min<int64_t>(int64_t(n), m_bodyLeft));
            m_bodyLeft -= int64_t(n);
        }
        std::memcpy(ptr, m_buffer + m_begin, n);
        m_begin += n;
        return ssize_t(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(m_fd, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_failed = true;
                return -1;
            }
            sent += size_t(n);
        }
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            addressOf(address, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            addressOf(address, ip, port);
    }

    socket_t socket() const override { return m_fd; }

private:
    // Reads what the client has sent, waiting no longer than the phase allows.
    bool fill()
    {
        const auto deadline = m_inHead ? m_headDeadline : Clock::now() + m_limits.readTimeout;
        for (;;) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return refuse(m_inHead ? "408 Request Timeout" : nullptr) > 0;
            pollfd watch{m_fd, POLLIN, 0};
            const int ready =
                ::poll(&watch, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                continue; // the deadline decides
            const ssize_t n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_failed = true;
                return false;
            }
            m_begin = 0;
            m_end = size_t(n);
            return true;
        }
    }

    // Hands out at most n bytes of the head, stopping where it ends, and checks its limits.
    size_t takeHead(size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            const char c = m_buffer[m_begin + i];
            if (m_head.size() >= m_limits.maxHeaderBytes) {
                refuse("431 Request Header Fields Too Large");
                return 0;
            }
            m_head.push_back(c);
            if (c != '\n') {
                if (++m_lineLength > (m_lines == 0 ? m_limits.maxRequestLine : m_limits.maxHeaderBytes)) {
                    refuse(m_lines == 0 ? "414 URI Too Long" : "431 Request Header Fields Too Large");
                    return 0;
                }
                continue;
            }
            const bool blank = m_lineLength == 0 || (m_lineLength == 1 && m_head[m_head.size() - 2] == '\r');
            m_lineLength = 0;
            if (blank && m_lines > 0) {
                endHead();
                return i + 1;
            }
            if (++m_lines > m_limits.maxHeaderLines) {
                refuse("431 Request Header Fields Too Large");
                return 0;
            }
        }
        return n;
    }

    // The body this request may carry: none on a GET or without credentials, since those are
    // answered without one; otherwise up to the bound (chunk framing included).
    void endHead()
    {
        m_inHead = false;
        const bool get = m_head.compare(0, 4, "GET ") == 0 || m_head.compare(0, 5, "HEAD ") == 0;
        std::string lower(m_head);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        const bool credentials = lower.find("\nauthorization:") != std::string::npos;
        m_bodyLeft = get || !credentials ? 0 : m_limits.maxBodyBytes + 64 * 1024;
    }

    // Ends the connection; a request whose head was not read whole gets its status first.
    ssize_t refuse(const char *status)
    {
        if (status && !m_failed) {
            const std::string answer =
                std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
            write(answer.data(), answer.size());
        }
        m_failed = true;
        return -1;
    }

    const int m_fd;
    const SimConnectionLimits &m_limits;
    char m_buffer[16 * 1024];
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_failed = false;
    bool m_inHead = true;
    std::string m_head;
    size_t m_lineLength = 0;
    size_t m_lines = 0;
    Clock::time_point m_headDeadline;
    int64_t m_bodyLeft = 0;
};
} // namespace

SimConnectionWorkers::SimConnectionWorkers(size_t maxWorkers) : m_maxWorkers(std::max<size_t>(1, maxWorkers)) { }

SimConnectionWorkers::~SimConnectionWorkers() { shutdown(); }

void SimConnectionWorkers::enqueue(std::function<void()> connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections.push_back(std::move(connection));
    if (m_idle + m_starting < m_connections.size() && m_threads.size() < m_maxWorkers) {
        ++m_starting;
        m_threads.emplace_back([this] { work(); });
    }
    updateWaiting();
    m_wake.notify_one();
}

void SimConnectionWorkers::updateWaiting()
{
    // A connection a worker is starting for does not wait for one.
    const size_t served = m_idle + m_starting;
    m_waiting = m_connections.size() > served ? m_connections.size() - served : 0;
}

void SimConnectionWorkers::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutdown = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void SimConnectionWorkers::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    --m_starting;
    for (;;) {
        ++m_idle;
        updateWaiting();
        m_wake.wait(lock, [this] { return !m_connections.empty() || m_shutdown; });
        --m_idle;
        if (m_connections.empty())
            return; // shut down with nothing left to serve
        std::function<void()> connection = std::move(m_connections.front());
        m_connections.pop_front();
        updateWaiting();
        lock.unlock();
        connection();
        lock.lock();
    }
}

SimGuardedServer::SimGuardedServer(SimConnectionLimits limits) : m_limits(limits)
{
    new_task_queue = [this] {
        auto *workers = new SimConnectionWorkers(m_limits.maxConnections);
        m_workers = workers;
        return workers;
    };
}

bool SimGuardedServer::process_and_close_socket(socket_t sock)
{
    SimRequestStream stream(sock, m_limits);
    const auto closeNow = [this] {
        const SimConnectionWorkers *workers = m_workers.load();
        return svr_sock_ == INVALID_SOCKET || (workers && workers->crowded());
    };
    bool served = false;
    while (stream.waitForRequest(closeNow)) {
        stream.beginRequest();
        bool closed = false;
        served = process_request(stream, svr_sock_ == INVALID_SOCKET, closed, nullptr);
        if (!served || closed || stream.failed())
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}
