#pragma once

#include <QApplication>

// The application object. Screens catch their errors where they happen (the screen
// host's handler helper); notify is only the last resort for an exception that escaped
// anyway: it is logged and dropped, so the event loop keeps running.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
