/*
 * Logs any exception that escapes an event handler as a critical line naming the receiver, then
 * reports the event unhandled so the loop keeps running.
 */
#include "platform/widgets/Application.h"

#include <QDebug>
#include <exception>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) { }

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        qCritical().noquote() << "Erro não tratado em" << receiver << ":" << QString::fromUtf8(error.what());
    } catch (...) {
        qCritical().noquote() << "Erro não tratado em" << receiver;
    }
    // Only reached after a catch.
    return false;
}
