#include "platform/widgets/ScanHold.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>

namespace {
bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

bool typesACharacter(const QKeyEvent &event)
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

bool isModifier(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
        key == Qt::Key_AltGr;
}
} // namespace

ScanHold &ScanHold::Instance()
{
    static ScanHold *instance = [] {
        auto *created = new ScanHold;
        created->setParent(qApp); // goes with the application
        return created;
    }();
    return *instance;
}

void ScanHold::Watch(QDialog *box)
{
    if (!m_installed) {
        qApp->installEventFilter(this);
        m_installed = true;
    }
    m_boxes.append(box);
    QPointer<QWidget> owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
    connect(box, &QDialog::finished, this, [this, owner] { boxClosed(owner); });
    connect(box, &QObject::destroyed, this, [this, owner] { boxClosed(owner); });
}

bool ScanHold::insideOpenBox(QObject *object) const
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return false;
    for (const QPointer<QDialog> &box : m_boxes) {
        if (box && box->isVisible() && (box == widget || box->isAncestorOf(widget)))
            return true;
    }
    return false;
}

bool ScanHold::eventFilter(QObject *watched, QEvent *event)
{
    const bool press = event->type() == QEvent::KeyPress;
    const bool release = event->type() == QEvent::KeyRelease;
    if (!press && !release)
        return false;
    // Keys that arrive between the last box's closing and the typing of what was held
    // belong after it: they are held too.
    if (!m_typingPending && (m_boxes.isEmpty() || !insideOpenBox(watched)))
        return false;
    const auto &key = static_cast<const QKeyEvent &>(*event);
    if (release)
        return m_heldAwaitingRelease.removeOne(key.key());
    return hold(key);
}

bool ScanHold::hold(const QKeyEvent &event)
{
    const int key = event.key();
    const bool character = typesACharacter(event) && !(key == Qt::Key_Space && !m_scanUnderWay);
    if (character) {
        m_scanUnderWay = true;
    } else if (m_scanUnderWay && isEnter(key)) {
        m_scanUnderWay = false;
    } else if (m_scanUnderWay && isModifier(key)) {
        return true; // a scanner's Shift for a capital: the character it types carries it
    } else {
        return false; // the box's own key
    }
    m_held.append({key, event.modifiers(), event.text()});
    m_heldAwaitingRelease.append(key);
    return true;
}

void ScanHold::boxClosed(QWidget *owner)
{
    m_boxes.removeIf([](const QPointer<QDialog> &box) { return !box || !box->isVisible(); });
    if (!m_boxes.isEmpty() || m_held.isEmpty() || m_typingPending)
        return; // a box still open, nothing held, or the typing already on its way
    // Twice queued: the closed box's answer runs first, and whatever it queued (the focus
    // going back to the field, a selection) is done before the scan is typed.
    m_typingPending = true;
    QPointer<QWidget> target(owner);
    QMetaObject::invokeMethod(
        this,
        [this, target] {
            QMetaObject::invokeMethod(
                this, [this, target] { typeHeldKeys(target); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ScanHold::typeHeldKeys(QWidget *owner)
{
    m_typingPending = false;
    if (!m_boxes.isEmpty())
        return; // another box opened meanwhile: the scan waits for it to close too
    // The field the box covered: its window remembers it, active again or not yet.
    QWidget *target = owner && owner->isVisible() ? owner->focusWidget() : nullptr;
    if (!target)
        target = QApplication::focusWidget();
    const QList<HeldKey> keys = std::exchange(m_held, {});
    m_heldAwaitingRelease.clear();
    m_scanUnderWay = false;
    if (!target)
        return;
    QPointer<QWidget> receiver(target);
    for (const HeldKey &held : keys) {
        if (!receiver)
            return;
        QKeyEvent press(QEvent::KeyPress, held.key, held.modifiers, held.text);
        QCoreApplication::sendEvent(receiver, &press);
        if (!receiver)
            return;
        QKeyEvent release(QEvent::KeyRelease, held.key, held.modifiers, held.text);
        QCoreApplication::sendEvent(receiver, &release);
        if (QWidget *focus = QApplication::focusWidget())
            receiver = focus; // what the scan's Enter started may have moved the focus
    }
}
