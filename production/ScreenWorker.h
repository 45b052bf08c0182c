#pragma once

#include "production/ScreenTask.h"
#include "server/ClientModule.h"

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

class QObject;

// Background work of one screen, the one pattern every screen uses.
//
// Jobs run one after another (first in, first out) on the screen's own thread. A job
// reaches the server only through the client module it is handed: the worker's own,
// with the login's settings, so no server method's command (and the result it owns) is
// ever shared with the main thread or with another screen's worker. The process-wide
// module refuses calls from any thread but the main one.
//
//   // main thread: read what the job needs first, then queue it
//   const QString ordem = IdTexto(...);
//   m_worker.Run([ordem](TClientModuleProducao &cliente) {
//       return TFDJSONDataSets(*cliente.ProducaoClient()->GetMovimentoEntrada(ordem)); // decoded here
//   }, [this](TFDJSONDataSets &lista) { Cliente().LoadTable(tMovimento, &lista); }); // main thread
//
// The job only calls the server and decodes the answer into values it owns; `done` runs on
// the main thread, and only while the worker (and so the screen that holds it) exists.
// Jobs already queued when the screen closes still run (they hold their own values, e.g.
// a recorded label that must still print); their results are dropped. A failure of the
// job or of `done` reaches `onError` on the main thread.
class ScreenWorker
{
public:
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    // `settings` gives the login to use for each job (read on the main thread when the job
    // is queued); by default the process-wide module's.
    explicit ScreenWorker(ErrorHandler onError, std::function<TConnectionSettings()> settings = {});
    ~ScreenWorker();
    ScreenWorker(const ScreenWorker &) = delete;
    ScreenWorker &operator=(const ScreenWorker &) = delete;

    // `always` runs on the main thread after `done` or the failure (e.g. to enable again
    // the button of a write in flight), again only while the worker exists.
    template <class Job, class Done> void Run(Job job, Done done, std::function<void()> always = {})
    {
        Submit(MakeScreenTask(std::move(job), std::move(done)), std::move(always));
    }
    // The same for a task already joined with its answer's step.
    void Submit(ScreenTask task, std::function<void()> always);

    // Jobs queued or running whose results have not come back yet.
    int Pending() const { return m_pending; }
    bool Busy() const { return m_pending > 0; }

    // Waits until the workers of closed screens have finished their last jobs (at the end
    // of the program, before the process-wide objects go).
    static void WaitForAll();

private:
    struct State;

    std::shared_ptr<State> m_state;
    QObject *m_receiver;
    ErrorHandler m_onError;
    std::function<TConnectionSettings()> m_settings;
    int m_pending = 0;
};
