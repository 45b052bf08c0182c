#include "platform/widgets/FirstPaintProbe.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>

namespace {
class Probe : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window covered by opaque children is not painted itself: the first widget painted
        // marks the first frame.
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            std::fputs("primeira-pintura\n", stdout);
            std::fflush(stdout);
            qApp->removeEventFilter(this);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }
};
} // namespace

void FirstPaintProbe::InstallIfRequested()
{
    if (qEnvironmentVariableIsSet("TP_SAIR_APOS_PRIMEIRA_PINTURA"))
        qApp->installEventFilter(new Probe(qApp));
}
