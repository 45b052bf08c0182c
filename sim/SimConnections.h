#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// How much a client may make the simulator hold, and for how long.
struct SimConnectionLimits
{
    size_t maxConnections = 1000; // connections served at once; more wait for a free one
    std::chrono::milliseconds idleTimeout{10000}; // a kept-alive connection idle this long is closed
    std::chrono::milliseconds headerTimeout{10000}; // a request's line and headers must all arrive within this
    std::chrono::milliseconds readTimeout{10000}; // each wait for more of a body, and for a write to go out
    size_t maxRequestLine = 8 * 1024;
    size_t maxHeaderBytes = 64 * 1024; // request line and headers together
    size_t maxHeaderLines = 100;
    int64_t maxBodyBytes = int64_t(16) << 20; // body of a caller that sent credentials
};

// One worker thread per connection held, started as connections arrive, up to the limit;
// connections beyond it wait for a worker, and kept-alive connections with nothing to do
// make way for them (see crowded()).
class SimConnectionWorkers : public httplib::TaskQueue
{
public:
    explicit SimConnectionWorkers(size_t maxWorkers);
    ~SimConnectionWorkers() override;

    void enqueue(std::function<void()> connection) override;
    void shutdown() override;

    // True while connections wait for a worker.
    bool crowded() const { return m_waiting.load() > 0; }

private:
    void work();
    void updateWaiting(); // with the lock held

    const size_t m_maxWorkers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_connections;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0;
    size_t m_starting = 0; // workers started and not yet waiting for a connection
    bool m_shutdown = false;
    std::atomic<size_t> m_waiting{0};
};

// The plain-HTTP server with its reading bounded: every request line, header block and body
// is read under SimConnectionLimits through SimRequestStream, and a kept-alive connection is
// closed when idle too long, when the server stops, or at once when others wait for a worker.
class SimGuardedServer : public httplib::Server
{
public:
    explicit SimGuardedServer(SimConnectionLimits limits);

    // The queue the server uses; set as new_task_queue by the constructor.
    SimConnectionWorkers *workers() const { return m_workers.load(); }

private:
    bool process_and_close_socket(socket_t sock) override;

    SimConnectionLimits m_limits;
    std::atomic<SimConnectionWorkers *> m_workers{nullptr};
};
