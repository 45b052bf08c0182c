/*
 * Wires one line edit to its action and clear buttons through connections made once in the
 * constructor and an event filter on the edit. The object is the edit's QObject child, so it is
 * deleted with the field. The buttons are held through QPointer, so a deleted button is skipped.
 * Text changes drive the buttons' state and focus changes drive the handheld trigger. Ready and
 * KeepForNextScan hand the focus back through TMDAppForm::DelayedSetFocus.
 */
#include "app/BarcodeField.h"

#include "app/MDAppForm.h"
#include "app/ZebraMobile.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLineEdit>

BarcodeField::BarcodeField(QLineEdit *edit, QAbstractButton *action, QAbstractButton *clear)
    : QObject(edit), m_edit(edit), m_action(action), m_clear(clear)
{
    UpperCase(edit);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textChanged, this, &BarcodeField::textChanged);
    // Enter with an empty field or a disabled action does nothing, so a bare Enter from the
    // scanner never fires the action.
    connect(edit, &QLineEdit::returnPressed, this, [this] {
        if (m_action && m_action->isEnabled() && !m_edit->text().isEmpty())
            m_action->click();
    });
    if (clear)
        connect(clear, &QAbstractButton::clicked, this, [this] { Ready(); });
    // Sets the buttons for whatever text the field already holds; without it they keep their
    // designer state until the first edit.
    textChanged();
}

QLineEdit *BarcodeField::Edit() const { return m_edit.data(); }

void BarcodeField::UpperCase(QLineEdit *edit)
{
    // textEdited fires only for user input, not for setText, so the setText below does not
    // re-enter this handler. setText moves the cursor to the end, hence restoring it.
    connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        const int cursor = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(cursor);
    });
}

void BarcodeField::KeepForNextScan()
{
    if (!m_edit)
        return;
    m_edit->selectAll();
    TMDAppForm::DelayedSetFocus(m_edit);
    // The focus comes back after the handler; select again once it has.
    QPointer<QLineEdit> edit = m_edit;
    QMetaObject::invokeMethod(
        m_edit,
        [edit] {
            if (edit)
                edit->selectAll();
        },
        Qt::QueuedConnection);
}

void BarcodeField::Ready()
{
    if (!m_edit)
        return;
    m_edit->clear();
    TMDAppForm::DelayedSetFocus(m_edit);
}

bool BarcodeField::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the field alone. The field is not read through m_edit here: a focus-out
    // also arrives while it is being destroyed, when it is no longer a QLineEdit.
    if (ZebraMobile) {
        if (event->type() == QEvent::FocusIn)
            ZebraMobile->EnableTrigger();
        else if (event->type() == QEvent::FocusOut)
            ZebraMobile->DisableTrigger();
    }
    return QObject::eventFilter(watched, event);
}

void BarcodeField::textChanged()
{
    const bool filled = m_edit && !m_edit->text().isEmpty();
    if (m_clear)
        m_clear->setVisible(filled);
    if (m_action)
        m_action->setEnabled(filled);
}
