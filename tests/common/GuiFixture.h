#pragma once

#include "tests/common/SimProcess.h"

#include <QStringList>
#include <QTemporaryDir>

class WeighingStation;

// What every GUI test of a screen needs, in one place.
//
//   void initTestCase() { GuiFixture::SetUp(); }   // animations off, desktop, globals, scripted dialogs
//   Plant plant;                                   // planta-sim + the client module logged in as DEMO
//   QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
//   ... GuiFixture::Settle(); GuiFixture::ShownTexts() ...
namespace GuiFixture {
// Animations off, the desktop layout, ZebraMobile, ParamGlobal and DataModuleGlobal
// created, dialogs scripted (recorded, answered from the script queue).
void SetUp();
// Lets queued calls run, and waits while input is being ignored after a server call
// (the busy state drops taps and keys queued during a wait).
void Settle();
// Texts of the dialogs shown since the last call.
QStringList ShownTexts();
// The end of every error box text: a blank line and the program's version in brackets.
QString Trailer();
// Waits until the station has decoded `count` more readings of `bruto` kg from now on (stable
// ones, unless `bruto` is zero). Each decoded reading decides the confirmation anew, so this
// is how a test lets the scale say whether a package on it can be confirmed.
bool WaitReadings(WeighingStation &station, const QString &bruto, int count = 1, int timeoutMs = 8000);
// Where a test saves a screenshot for a person to look at: in the folder the environment
// variable TP_SCREENSHOTS_DIR names (made when missing), else in a temporary folder of the
// test's own, removed when it ends.
QString ScreenshotPath(const QString &fileName);
}

// planta-sim for a test, its labels in a temporary folder, the process-wide client
// module pointed at it (user DEMO) and the working context of line 1, process 1, today.
class Plant
{
public:
    explicit Plant(const QStringList &extra = {});
    ~Plant();
    bool start();

    // The terminal's printer "ZEBRA-SIM" at the simulator's raw ZPL port (or, when it is
    // down, at a port nothing listens on), made the screens' printer.
    void declarePrinter(bool up = true);
    // Puts `kg` on the simulator's scale (started with --scale-weight).
    void weight(const QString &kg);
    // The labels the simulator's printer received, in order.
    QStringList printed() const;

    QTemporaryDir labels;
    QTemporaryDir settings;
    SimProcess sim;
};
