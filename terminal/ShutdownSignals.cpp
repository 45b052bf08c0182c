#include "terminal/ShutdownSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT};

extern "C" void WriteSignalNumber(int number)
{
    const int savedErrno = errno;
    const char byte = char(number);
    // Non-blocking: with the pipe full, a signal is already on its way to the loop.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

void RestoreDefaultActions()
{
    for (int number : kSignals)
        std::signal(number, SIG_DFL);
}
} // namespace

bool ShutdownSignals::Install()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action
    {
    };
    action.sa_handler = WriteSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) {
        if (::sigaction(number, &action, nullptr) != 0)
            return false;
    }
    return true;
}

void ShutdownSignals::Listen(QObject *context, std::function<void(int)> onSignal)
{
    if (g_pipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, onSignal = std::move(onSignal)] {
        char byte = 0;
        if (::read(g_pipe[0], &byte, 1) != 1)
            return;
        // The operator (or the system) asked twice: the next one is not waited for.
        notifier->setEnabled(false);
        RestoreDefaultActions();
        onSignal(int(byte));
    });
}
