/*
 * Runs each screen's server jobs on one detached thread per worker. Submit captures the login
 * settings on the main thread and queues the job. The first Submit starts the thread, which builds
 * its own client module and runs jobs first in, first out. Each outcome is posted back to the main
 * thread through a hidden QObject receiver. The destructor detaches the receiver, so later results
 * are dropped. The thread drains what is queued and then exits. A process-wide count of live
 * threads lets WaitForAll block until every such thread has released its module.
 */
#include "production/ScreenWorker.h"

#include "platform/data/Exceptions.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
// Threads of closed screens still finishing their queue.
std::mutex g_liveMutex;
std::condition_variable g_liveChanged;
// Worker threads started and not yet finished, guarded by g_liveMutex.
int g_live = 0;
} // namespace

// Shared between the worker and its thread, and kept alive by the thread's copy of the pointer
// after the worker is destroyed.
struct ScreenWorker::State
{
    struct Queued
    {
        ScreenTask task;
        std::function<void()> always;
        // The login captured when the job was queued, applied before the job runs.
        TConnectionSettings settings;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Queued> queue;
    QObject *receiver = nullptr; // null once the screen is gone
    bool closing = false;
    bool started = false;

    // Hands a call to the main thread while the screen exists. Posting never waits for
    // the main thread; the receiver's deletion drops what it has not run yet.
    void post(std::function<void()> call)
    {
        // The lock is held across the post. The destructor clears `receiver` under the same mutex
        // before deleting it, so a post always targets a live object or none.
        std::lock_guard<std::mutex> lock(mutex);
        if (receiver)
            QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
    }

    void run(ScreenWorker *owner)
    {
        // Created lazily on this thread by the first job and used by every later job.
        std::unique_ptr<TClientModuleProducao> cliente;
        for (;;) {
            Queued next;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return closing || !queue.empty(); });
                // Returns only when the queue is empty, so jobs queued before closing still run.
                if (queue.empty())
                    break;
                next = std::move(queue.front());
                queue.pop_front();
            }
            std::function<void()> result;
            std::exception_ptr failure;
            try {
                if (!cliente)
                    cliente = std::make_unique<TClientModuleProducao>();
                const TConnectionSettings current = cliente->ConnectionSettings();
                // Reconfigures only when some field differs from the module's current settings.
                // Consecutive jobs with the same login reuse the same settings.
                if (current.host != next.settings.host || current.port != next.settings.port ||
                    current.user != next.settings.user || current.password != next.settings.password ||
                    current.secure != next.settings.secure || current.developerMode != next.settings.developerMode)
                    cliente->SetConnectionSettings(next.settings);
                result = next.task(*cliente);
            } catch (...) {
                // A failure of the job is kept and raised to onError on the main thread instead of
                // ending the thread.
                failure = std::current_exception();
            }
            // The owner is touched only inside calls that run while its receiver lives.
            post([owner, result = std::move(result), failure, always = std::move(next.always)]() mutable {
                // The count is lowered on the main thread, but only for results that are
                // delivered.
                --owner->m_pending;
                if (!failure) {
                    try {
                        result();
                    } catch (...) {
                        // A failure of `done` goes to the same handler as a failure of the job.
                        failure = std::current_exception();
                    }
                }
                if (failure && owner->m_onError)
                    owner->m_onError(failure);
                // Runs on success and on failure alike, and after onError.
                if (always)
                    always();
            });
        }
        // The module is released before the count drops, so WaitForAll returns only after it is
        // gone.
        cliente.reset();
        std::lock_guard<std::mutex> lock(g_liveMutex);
        --g_live;
        g_liveChanged.notify_all();
    }
};

ScreenWorker::ScreenWorker(ErrorHandler onError, std::function<TConnectionSettings()> settings)
    : m_state(std::make_shared<State>()), m_receiver(new QObject), m_onError(std::move(onError)),
      m_settings(std::move(settings))
{
    m_state->receiver = m_receiver;
}

ScreenWorker::~ScreenWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Under the mutex, so no post can start after this point.
        m_state->receiver = nullptr;
        m_state->closing = true;
    }
    m_state->wake.notify_all();
    // Qt discards queued calls to a deleted object, so pending results and their `always` never
    // run.
    delete m_receiver; // drops results not delivered yet
}

void ScreenWorker::Submit(ScreenTask task, std::function<void()> always)
{
    // Settings are read here, on the calling thread, not on the worker's.
    TConnectionSettings settings;
    if (m_settings) {
        settings = m_settings();
    } else if (TClientModuleProducao *module = ClientModuleProducao()) {
        settings = module->ConnectionSettings();
    } else {
        // Raised before anything is queued or counted.
        throw Exception(QStringLiteral("Sem conexão com o servidor: faça o login novamente."));
    }
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->queue.push_back({std::move(task), std::move(always), std::move(settings)});
        // Only the first Submit sees `started` false and starts the thread; later ones just wake
        // it.
        start = !std::exchange(m_state->started, true);
    }
    ++m_pending;
    if (start) {
        {
            std::lock_guard<std::mutex> lock(g_liveMutex);
            // Counted before the thread exists, so WaitForAll cannot miss a thread that is about
            // to start.
            ++g_live;
        }
        // The thread keeps the state alive; it ends by itself once the screen closed and the
        // queue is empty.
        std::thread([this, state = m_state] { state->run(this); }).detach();
    } else {
        m_state->wake.notify_one();
    }
}

void ScreenWorker::WaitForAll()
{
    std::unique_lock<std::mutex> lock(g_liveMutex);
    // Blocks until every worker thread of the process has ended, including those of screens still
    // open.
    g_liveChanged.wait(lock, [] { return g_live == 0; });
}
