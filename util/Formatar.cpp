#include "util/Formatar.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QThread>

namespace {
void reformata(QLineEdit *edit, TFormato formato, const QString &extra)
{
    edit->setText(TextoFormatado(edit->text(), formato, extra));
    edit->end(false);
}
} // namespace

void Formatar(QWidget *controle, TFormato formato, const QString &extra)
{
    QLineEdit *edit = qobject_cast<QLineEdit *>(controle);
    if (!edit)
        return;
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        reformata(edit, formato, extra);
        return;
    }
    // Queued with the field as context: dropped if the field is gone by then.
    QMetaObject::invokeMethod(
        edit, [edit, formato, extra] { reformata(edit, formato, extra); }, Qt::QueuedConnection);
}

void FormatarAoDigitar(QLineEdit *edit, TFormato formato, const QString &extra)
{
    // textEdited is not emitted by setText, so reformatting does not loop.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, formato, extra] { Formatar(edit, formato, extra); });
}
