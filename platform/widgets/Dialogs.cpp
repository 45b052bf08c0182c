#include "platform/widgets/Dialogs.h"

#include "platform/widgets/ScanHold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QDebug>
#include <QMutex>
#include <QPointer>
#include <QQueue>

#include <memory>

namespace {
struct ScriptState
{
    bool scripted = false;
    QQueue<QMessageBox::StandardButton> answers;
    QList<TDialogService::Shown> shown;
};

ScriptState &script()
{
    static ScriptState state;
    return state;
}

QMutex g_scriptMutex;

QMessageBox::Icon iconFor(TDialogService::Kind kind)
{
    switch (kind) {
    case TDialogService::Kind::Warning: return QMessageBox::Warning;
    case TDialogService::Kind::Error: return QMessageBox::Critical;
    case TDialogService::Kind::Information: return QMessageBox::Information;
    case TDialogService::Kind::Confirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Records a dialog in scripted mode and returns the scripted (or default) answer.
QMessageBox::StandardButton recordScripted(TDialogService::Kind kind, const QString &text,
                                           QMessageBox::StandardButton defaultButton)
{
    QMutexLocker lock(&g_scriptMutex);
    script().shown.append({kind, text});
    return script().answers.isEmpty() ? defaultButton : script().answers.dequeue();
}

// Runs the answer's callback later on the main thread. Screens run their callbacks inside
// their own error handler; whatever escapes anyway is logged here, never left to unwind
// through Qt.
void deliver(const TDialogService::Callback &callback, QMessageBox::StandardButton answer)
{
    if (!callback)
        return;
    QMetaObject::invokeMethod(
        qApp,
        [callback, answer] {
            try {
                callback(answer);
            } catch (const std::exception &error) {
                qCritical().noquote() << "Erro não tratado na resposta a um diálogo:"
                                      << QString::fromUtf8(error.what());
            } catch (...) {
                qCritical().noquote() << "Erro não tratado na resposta a um diálogo";
            }
        },
        Qt::QueuedConnection);
}

// The window the box covers, to which the keyboard goes back when it closes: the active
// one, or without a window manager (nobody may have activated anything) the box open on
// top, else the visible window.
QWidget *dialogParent()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    QWidget *window = nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *candidate : windows) {
        if (!candidate->isVisible() || candidate->windowType() == Qt::Popup || candidate->windowType() == Qt::ToolTip)
            continue;
        if (qobject_cast<QMessageBox *>(candidate) || !window)
            window = candidate;
    }
    return window;
}

// Width of a box: the screen's less a margin on a handheld, at most a comfortable reading
// width on a larger screen.
int boxWidth(const QScreen &screen)
{
    constexpr int kMargin = 16;
    constexpr int kReadingWidth = 560;
    return qMin(kReadingWidth, screen.availableGeometry().width() - kMargin);
}

QString titleFor(TDialogService::Kind kind)
{
    switch (kind) {
    case TDialogService::Kind::Warning: return QStringLiteral("Atenção");
    case TDialogService::Kind::Error: return QStringLiteral("Erro");
    case TDialogService::Kind::Information: return QStringLiteral("Informação");
    case TDialogService::Kind::Confirmation: return QStringLiteral("Confirmação");
    }
    return QString();
}
} // namespace

QMessageBox *TDialogService::NewBox(Kind kind, const QString &text, QMessageBox::StandardButtons buttons,
                                    QWidget *parent)
{
    auto *box = new QMessageBox(iconFor(kind), titleFor(kind), text, buttons, parent);
    // Read at arm's length, pressed with gloves, on a screen 360 pixels wide.
    box->setStyleSheet(QStringLiteral("QLabel { font-size: 15pt; }"
                                      "QPushButton { font-size: 15pt; min-height: 48px; min-width: 104px; }"));
    box->setTextFormat(Qt::PlainText);
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        box->setMaximumWidth(screen->availableGeometry().width());
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        label->setWordWrap(true);
        // A message box wraps its text at half the screen's width: on a handheld that is one
        // or two words a line. The text takes what the box's width leaves beside the icon.
        if (screen) {
            const int besideIcon = box->iconPixmap().width() + 48;
            label->setMinimumWidth(qMax(0, boxWidth(*screen) - besideIcon));
        }
    }
    const std::pair<QMessageBox::StandardButton, const char *> captions[] = {{QMessageBox::Yes, "Sim"},
                                                                             {QMessageBox::No, "Não"},
                                                                             {QMessageBox::Ok, "OK"},
                                                                             {QMessageBox::Cancel, "Cancelar"}};
    for (const auto &[which, caption] : captions) {
        if (QAbstractButton *button = box->button(which))
            button->setText(QString::fromUtf8(caption));
    }
    const QList<QAbstractButton *> boxButtons = box->buttons();
    for (QAbstractButton *button : boxButtons)
        button->setMinimumHeight(48);
    return box;
}

void TDialogService::ShowMessage(const QString &text)
{
    MessageDialog(text, Kind::Error, QMessageBox::Ok, QMessageBox::Ok);
}

void TDialogService::MessageDialog(const QString &text, Kind kind, QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton, Callback callback)
{
    if (IsScripted()) {
        deliver(callback, recordScripted(kind, text, defaultButton));
        return;
    }
    QMessageBox *box = NewBox(kind, text, buttons, dialogParent());
    box->setDefaultButton(defaultButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box, [box, callback](int) {
        // Without a window manager (a kiosk terminal) nobody gives the keyboard back to the
        // screen the box covered, and its function keys would stay dead.
        if (QWidget *owner = box->parentWidget())
            owner->window()->activateWindow();
        const auto answer = box->standardButton(box->clickedButton());
        deliver(callback, answer == QMessageBox::NoButton ? QMessageBox::Cancel : answer);
    });
    ScanHold::Instance().Watch(box);
    box->open();
    // Nor does anybody give the keyboard to a new box: its own keys would not reach it.
    box->activateWindow();
}

void TDialogService::ShowWarning(const QString &text, Callback callback)
{
    MessageDialog(text, Kind::Warning, QMessageBox::Ok, QMessageBox::Ok, std::move(callback));
}

void TDialogService::Confirm(const QString &text, std::function<void()> onYes)
{
    MessageDialog(text, Kind::Confirmation, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                  [onYes = std::move(onYes)](QMessageBox::StandardButton answer) {
                      if (answer == QMessageBox::Yes && onYes)
                          onYes();
                  });
}

void TDialogService::SetScripted(bool scripted)
{
    QMutexLocker lock(&g_scriptMutex);
    script() = ScriptState{};
    script().scripted = scripted;
}

bool TDialogService::IsScripted()
{
    QMutexLocker lock(&g_scriptMutex);
    return script().scripted;
}

void TDialogService::ScriptAnswer(QMessageBox::StandardButton answer)
{
    QMutexLocker lock(&g_scriptMutex);
    script().answers.enqueue(answer);
}

QList<TDialogService::Shown> TDialogService::TakeShown()
{
    QMutexLocker lock(&g_scriptMutex);
    return std::exchange(script().shown, {});
}
