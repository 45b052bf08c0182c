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
#include "server/ClientModule.h"

#include <QCoreApplication>
#include <QDate>
#include <QTest>

void GuiFixture::SetUp()
{
    TChangeTabAction::SetAnimationMs(0);
    TMultiView::SetAnimationMs(0);
    FormFactor::SetDesktop(true);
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

QString GuiFixture::Trailer()
{
    return QStringLiteral("\r\n\r\n[") + TMDAppForm::Versao() + QLatin1Char(']');
}

Plant::Plant(const QStringList &extra)
    : sim(QStringList{QStringLiteral("--labels-dir"), labels.path()} + extra)
{
}

Plant::~Plant()
{
    DestroyClientModuleProducao();
}

bool Plant::start()
{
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
