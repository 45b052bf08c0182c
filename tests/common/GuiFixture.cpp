/*
 * Shared helpers for GUI tests: process-wide setup, waiting for the event loop and the busy state,
 * reading recorded dialog texts and scale readings, and a Plant that starts a simulator and points
 * the process-wide client module and ParamGlobal at it. SetUp must run before Plant::start, since
 * start writes through ParamGlobal. A Plant creates the client module in start and destroys it in
 * its destructor.
 */
#include "tests/common/GuiFixture.h"

#include "app/BusyIndicator.h"
#include "app/FormFactor.h"
#include "app/MDAppForm.h"
#include "app/ZebraMobile.h"
#include "platform/widgets/ChangeTabAction.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MultiView.h"
#include "printing/DataModuleGlobal.h"
#include "production/ParamGlobal.h"
#include "platform/data/TerminalSettings.h"
#include "scale/WeighingStation.h"
#include "server/ClientModule.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

void GuiFixture::SetUp()
{
    TChangeTabAction::SetAnimationMs(0);
    TMultiView::SetAnimationMs(0);
    FormFactor::SetDesktop(true);
    // Each global is created only when missing, so repeated SetUp calls keep the objects earlier
    // tests set up.
    if (!ZebraMobile)
        ZebraMobile = new TZebraMobile;
    if (!ParamGlobal)
        ParamGlobal = new TParamGlobal;
    if (!DataModuleGlobal)
        DataModuleGlobal = new TDataModuleGlobal;
    TDialogService::SetScripted(true);
    BusyIndicator::Install();
}

void GuiFixture::Settle()
{
    // The one-millisecond wait lets queued events run first. If the busy state outlasts two
    // seconds, the failure is recorded and Settle returns, but the calling test goes on.
    QTest::qWait(1);
    QTRY_VERIFY_WITH_TIMEOUT(!BusyIndicator::IgnoringInput(), 2000);
}

QStringList GuiFixture::ShownTexts()
{
    QStringList texts;
    for (const auto &shown : TDialogService::TakeShown())
        texts << shown.text;
    return texts;
}

// When Versao() gives "1.4", this is "\r\n\r\n[1.4]", the ending the error-text tests expect.
QString GuiFixture::Trailer() { return QStringLiteral("\r\n\r\n[") + TMDAppForm::Versao() + QLatin1Char(']'); }

bool GuiFixture::WaitReadings(WeighingStation &station, const QString &bruto, int count, int timeoutMs)
{
    // Text that does not parse gives 0, which then counts any zero reading, stable or not.
    const double kg = bruto.toDouble();
    int seen = 0;
    const auto connection = QObject::connect(&station, &WeighingStation::readingChanged, [&](const WeightReading &r) {
        // Gross must be within half a thousandth of a kilogram of the asked weight; a zero weight
        // counts even when the reading is not Ready.
        if (qAbs(r.Gross - kg) < 0.0005 && (r.Ready || kg == 0))
            ++seen;
    });
    // qWaitFor keeps processing events while it waits, so the station can emit readings during the
    // wait.
    const bool ok = QTest::qWaitFor([&] { return seen >= count; }, timeoutMs);
    // The lambda refers to local variables, so it is disconnected before they go out of scope.
    QObject::disconnect(connection);
    return ok;
}

QString GuiFixture::ScreenshotPath(const QString &fileName)
{
    // The static folder is made on the first call even when the environment variable is set, and
    // it is removed at program exit.
    static QTemporaryDir ownFolder;
    const QString chosen = qEnvironmentVariable("TP_SCREENSHOTS_DIR");
    if (chosen.isEmpty())
        return ownFolder.filePath(fileName);
    QDir().mkpath(chosen);
    return QDir(chosen).filePath(fileName);
}

// labels is declared before sim, so its path exists when sim is constructed; reordering the
// members would break this.
Plant::Plant(const QStringList &extra) : sim(QStringList{QStringLiteral("--labels-dir"), labels.path()} + extra) { }

Plant::~Plant() { DestroyClientModuleProducao(); }

bool Plant::start()
{
    // When the simulator fails to start, no client module is created and ParamGlobal is left
    // unchanged.
    if (!sim.start())
        return false;
    CreateClientModuleProducao().SetConnectionSettings(QStringLiteral("127.0.0.1"), sim.httpPort(),
                                                       QStringLiteral("DEMO"), QStringLiteral("demo"), false, false);
    *ParamGlobal = TParamGlobal();
    ParamGlobal->Usuario = QStringLiteral("DEMO");
    ParamGlobal->Empresa = QStringLiteral("1");
    ParamGlobal->IDLinhaProducao = 1;
    ParamGlobal->IDProcesso = 1;
    ParamGlobal->DataProgramacao = QDate::currentDate();
    return true;
}

void Plant::declarePrinter(bool up)
{
    // The settings file lives in this Plant's own temporary folder, and Truncate replaces any
    // earlier content, so the last declarePrinter call wins.
    TerminalSettings::setFilePath(settings.filePath(QStringLiteral("terminal.ini")));
    QFile file(TerminalSettings::filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("terminal settings not writable");
    file.write(QStringLiteral("[impressoras]\nZEBRA-SIM=127.0.0.1:%1\n").arg(up ? sim.printerPort() : 1).toUtf8());
    ParamGlobal->ImpressoraPallet = QStringLiteral("ZEBRA-SIM");
}

void Plant::weight(const QString &kg)
{
    QTcpSocket control;
    control.connectToHost(QStringLiteral("127.0.0.1"), quint16(sim.scalePort()));
    // qFatal ends the whole test program, not just the current test.
    if (!control.waitForConnected(2000))
        qFatal("scale control unreachable");
    control.write(QStringLiteral("peso %1\n").arg(kg).toUtf8());
    control.waitForBytesWritten(1000);
    control.disconnectFromHost();
}

QStringList Plant::printed() const
{
    QStringList texts;
    const QDir dir(labels.path());
    // Files are read in name order, so the order returned is the order of their names.
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            texts << QString::fromLatin1(file.readAll());
    }
    return texts;
}
