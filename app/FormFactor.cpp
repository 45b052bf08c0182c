/*
 * Keeps the choice in a file-local flag that starts as desktop. Choose derives it from the
 * terminal setting and the arguments, and SetDesktop overrides it directly.
 */
#include "app/FormFactor.h"

#include "platform/data/TerminalSettings.h"

namespace {
bool g_desktop = true;
} // namespace

void FormFactor::Choose(const QStringList &arguments)
{
    const bool handheldSetting = TerminalSettings::open()->value(QStringLiteral("interface/handheld"), false).toBool();
    g_desktop = !(handheldSetting || arguments.contains(QStringLiteral("--handheld")));
}

void FormFactor::SetDesktop(bool desktop) { g_desktop = desktop; }

bool FormFactor::IsDesktop() { return g_desktop; }
