/*
 * Prints one line to standard output when any widget gets its first paint event, then removes
 * itself. It is installed only when one of the two environment variables is set. With the quit
 * variable it also ends the event loop.
 */
#include "platform/widgets/FirstPaintProbe.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>

namespace {
class Probe : public QObject
{
public:
    Probe(bool quit, QObject *parent) : QObject(parent), m_quit(quit) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window covered by opaque children is not painted itself: the first widget painted
        // marks the first frame.
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            std::fputs("primeira-pintura\n", stdout);
            std::fflush(stdout);
            qApp->removeEventFilter(this);
            // Quitting is queued so that it runs after this paint event has been delivered.
            if (m_quit)
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_quit;
};
} // namespace

void FirstPaintProbe::InstallIfRequested()
{
    const bool quit = qEnvironmentVariableIsSet("TP_SAIR_APOS_PRIMEIRA_PINTURA");
    if (quit || qEnvironmentVariableIsSet("TP_AVISAR_PRIMEIRA_PINTURA"))
        qApp->installEventFilter(new Probe(quit, qApp));
}
