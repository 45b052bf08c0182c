/*
 * Counts nested main-thread wait scopes in one shared depth and calls the observer only on the
 * first entry and the last exit.
 */
#include "util/WaitNotice.h"

#include <QCoreApplication>
#include <QThread>

namespace {
WaitNotice::Observer g_observer;
int g_depth = 0; // main thread only

bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}
} // namespace

void WaitNotice::SetObserver(Observer observer) { g_observer = std::move(observer); }

WaitNotice::Scope::Scope()
{
    if (!onMainThread())
        return;
    // Marked so that the destructor decrements only for scopes that incremented; scopes made off
    // the main thread leave the depth alone.
    m_announced = true;
    if (g_depth++ == 0 && g_observer)
        g_observer(true);
}

WaitNotice::Scope::~Scope()
{
    if (!m_announced)
        return;
    if (--g_depth == 0 && g_observer)
        g_observer(false);
}
