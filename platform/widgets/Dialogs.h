#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>

// The one way screens talk to the operator through message boxes.
//
// Every box goes one way (`MessageDialog`): it blocks the rest of the program's windows
// but not the caller, which returns at once; the callback runs later on the main thread
// with the button the operator chose. A box takes the keyboard while it is open and hands
// it back to the window it covered when it closes (a kiosk terminal has no window manager
// to do either), and a scan typed while it is open is kept for the field behind it
// (ScanHold). `ShowMessage` is the application-wide error box.
//
// Tests switch the service to scripted mode: nothing is shown, every dialog is
// recorded, and answers come from a queue (the dialog's default button when the
// queue is empty).
class TDialogService
{
public:
    enum class Kind { Warning, Error, Information, Confirmation };
    using Callback = std::function<void(QMessageBox::StandardButton)>;

    struct Shown
    {
        Kind kind;
        QString text;
    };

    static void ShowMessage(const QString &text);
    static void MessageDialog(const QString &text, Kind kind, QMessageBox::StandardButtons buttons,
                              QMessageBox::StandardButton defaultButton, Callback callback = {});

    // A warning with an OK button (the screens' usual refusal).
    static void ShowWarning(const QString &text, Callback callback = {});
    // A Yes/No question, No preselected; `onYes` runs only when the answer is Yes.
    static void Confirm(const QString &text, std::function<void()> onYes);

    // The box every dialog uses: a title and an icon per kind, large wrapped text, buttons
    // big enough for gloves, never wider than the screen. The caller owns it.
    static QMessageBox *NewBox(Kind kind, const QString &text, QMessageBox::StandardButtons buttons,
                               QWidget *parent = nullptr);

    // Scripting for tests.
    static void SetScripted(bool scripted);
    static bool IsScripted();
    static void ScriptAnswer(QMessageBox::StandardButton answer);
    static QList<Shown> TakeShown();
};
