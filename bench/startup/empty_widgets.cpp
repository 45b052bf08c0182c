// The yardstick of the start-up bench: an empty Qt Widgets window, started like the terminal.

#include "platform/widgets/FirstPaintProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    FirstPaintProbe::InstallIfRequested();
    QWidget window;
    window.resize(800, 600);
    window.show();
    return application.exec();
}
