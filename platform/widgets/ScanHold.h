#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QDialog;
class QKeyEvent;
class QWidget;

// Keeps scans away from message boxes. A wedge scanner types a label's characters and
// Enter; while a box is open those keys would land on the box, its Enter would close it
// and the label would be lost. Here a key that types a character starts a scan, and every
// key up to its Enter belongs to that scan: it is held, not given to the box. A box closes
// only on a key of its own (Enter, Esc or Space with no scan under way, or a tap). Once
// the last open box has closed, the held scans are typed into the field that has the focus
// again, in order, as if they had arrived then.
class ScanHold : public QObject
{
public:
    static ScanHold &Instance();

    // Watches `box` from now until it is finished or destroyed. Called after the box's own
    // handlers of `finished` are connected, so held keys are typed after what they start.
    void Watch(QDialog *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct HeldKey
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };

    ScanHold() = default;
    bool insideOpenBox(QObject *object) const;
    bool hold(const QKeyEvent &event);
    void boxClosed(QWidget *owner);
    void typeHeldKeys(QWidget *owner);

    QList<QPointer<QDialog>> m_boxes;
    QList<HeldKey> m_held;
    QList<int> m_heldAwaitingRelease;
    bool m_scanUnderWay = false;
    bool m_typingPending = false;
    bool m_installed = false;
};
