#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QLineEdit;

// A field that reads labels: a scanner types the code and Enter, an operator may type it.
// The text is upper-cased as it is typed; the clear button shows while there is text, and
// a tap on it clears the field and gives it the focus back; the action button is enabled
// only with text, and Enter presses it (only while it is enabled); the handheld's scanner
// trigger is on while the field has the focus. Every screen binds its label fields so.
class BarcodeField : public QObject
{
    Q_OBJECT
public:
    BarcodeField(QLineEdit *edit, QAbstractButton *action, QAbstractButton *clear = nullptr);

    // After a read that was refused: the code stays selected with the focus, so the next
    // scan replaces it instead of being appended to it.
    void KeepForNextScan();
    // After a good read: the field emptied, with the focus, ready for the next scan.
    void Ready();

    QLineEdit *Edit() const;

    // Upper-cases a field's text as it is typed (also for fields that are not labels).
    static void UpperCase(QLineEdit *edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textChanged();

    QPointer<QLineEdit> m_edit;
    QPointer<QAbstractButton> m_action;
    QPointer<QAbstractButton> m_clear;
};
