#pragma once

#include <QApplication>
#include <functional>
#include <exception>

// The application object. Every exception that escapes an event handler, timer or
// queued call ends here instead of unwinding through Qt: the silent abort is dropped,
// anything else goes to the handler the most recent screen installed, and the event
// loop keeps running.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    using ExceptionHandler = std::function<void(QObject *sender, const std::exception &error)>;

    TApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    static void SetOnException(ExceptionHandler handler);
    // Routes an exception as if it had escaped an event handler (used by code that
    // catches around work it runs itself, e.g. dialog callbacks).
    static void HandleUncaught(QObject *sender, const std::exception &error);
};
