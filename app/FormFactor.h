#pragma once

#include <QStringList>

// The one desktop-or-handheld decision of the program. A desktop machine uses the
// desktop layout unless the command line says `--handheld` or the terminal settings
// say `interface/handheld=true`.
class FormFactor
{
public:
    static void Choose(const QStringList &arguments);
    static void SetDesktop(bool desktop);
    static bool IsDesktop();
};
