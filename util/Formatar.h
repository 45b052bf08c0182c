#pragma once

#include "util/Format.h"

class QLineEdit;
class QWidget;

// Reformats an edit field's text in `formato` and puts the caret at its end; any
// other kind of control is left as it is. Runs at once on the main thread; from
// another thread the work is queued to the main thread without waiting.
void Formatar(QWidget *controle, TFormato formato, const QString &extra = QString());

// Reformats the field after every edit the operator makes.
void FormatarAoDigitar(QLineEdit *edit, TFormato formato, const QString &extra = QString());
