#include "platform/widgets/Application.h"

#include "platform/data/Exceptions.h"

#include <QDebug>
#include <QMutex>

namespace {
QMutex g_handlerMutex;
TApplication::ExceptionHandler g_handler;
} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        HandleUncaught(receiver, error);
    } catch (...) {
        HandleUncaught(receiver, Exception(QStringLiteral("Erro desconhecido")));
    }
    return false;
}

void TApplication::SetOnException(ExceptionHandler handler)
{
    QMutexLocker lock(&g_handlerMutex);
    g_handler = std::move(handler);
}

void TApplication::HandleUncaught(QObject *sender, const std::exception &error)
{
    if (dynamic_cast<const EAbort *>(&error))
        return;
    ExceptionHandler handler;
    {
        QMutexLocker lock(&g_handlerMutex);
        handler = g_handler;
    }
    if (handler)
        handler(sender, error);
    else
        qWarning().noquote() << "Erro não tratado:" << QString::fromUtf8(error.what());
}
