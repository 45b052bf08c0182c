#include "app/BusyIndicator.h"

#include "util/WaitNotice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

namespace {
// Input typed during a wait waits in the queue until the main thread is free again: it is
// dropped for a moment after the handler that waited has returned, while the queue drains.
constexpr int kGraceMs = 60;
// A scanner types a label at its own pace, a few milliseconds a key: a pause longer than
// this after a key dropped during a wait means its read has ended.
constexpr int kScanPauseMs = 200;
constexpr int kStripHeight = 5;

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Wheel: return true;
    default: return false;
    }
}

bool isEnter(const QKeyEvent &event) { return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter; }

// A key a scanner types as part of a label (not Shift, a function key or an arrow).
bool typesACharacter(const QKeyEvent &event)
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// Drops input while a wait lasts, and only that input. A scanner types a label and Enter:
// when a read was under way as the wait ended (its last dropped key a character, no Enter
// yet), the rest of it follows at the scanner's pace and is dropped too, up to its Enter,
// so a label never arrives cut. A stray key (a letter, F5, Shift) leaves no read under way
// for long: whatever is typed after a pause is read whole.
class InputBlocker : public QObject
{
public:
    bool blocking = false;

    bool droppingRestOfRead() const { return m_readCut && m_sinceLastDropped.elapsed() < kScanPauseMs; }

    // The wait's input has been delivered: a read it cut goes on from here.
    void release()
    {
        blocking = false;
        if (m_readCut)
            m_sinceLastDropped.start();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        const bool press = event->type() == QEvent::KeyPress;
        const bool key = press || event->type() == QEvent::KeyRelease;
        if (blocking) {
            if (press)
                noteDropped(static_cast<const QKeyEvent &>(*event));
            return isInput(event->type());
        }
        if (!m_readCut || !key)
            return false;
        if (!droppingRestOfRead()) {
            m_readCut = false;
            return false;
        }
        if (!press)
            return true; // the release of a key of the cut read
        const auto &keyEvent = static_cast<const QKeyEvent &>(*event);
        if (!typesACharacter(keyEvent) && !isEnter(keyEvent)) {
            m_readCut = false; // not a scanner's key: the operator's own
            return false;
        }
        noteDropped(keyEvent);
        return true;
    }

private:
    void noteDropped(const QKeyEvent &event)
    {
        if (isEnter(event)) {
            m_readCut = false;
        } else if (typesACharacter(event)) {
            m_readCut = true;
            m_sinceLastDropped.start();
        }
    }

    bool m_readCut = false;
    QElapsedTimer m_sinceLastDropped;
};

class Indicator
{
public:
    void begin()
    {
        m_release.stop();
        if (!m_installed) {
            qApp->installEventFilter(&m_blocker);
            m_installed = true;
        }
        m_blocker.blocking = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_showing = true;
        showStrip();
    }

    void end()
    {
        QApplication::restoreOverrideCursor();
        m_showing = false;
        if (m_strip)
            m_strip->hide();
        // The wait may end well before the handler that waited returns (more work, more
        // calls); what was queued meanwhile is delivered only then. The grace starts there.
        QMetaObject::invokeMethod(
            &m_release,
            [this] {
                if (!m_showing)
                    m_release.start(kGraceMs);
            },
            Qt::QueuedConnection);
    }

    bool showing() const { return m_showing; }
    bool ignoringInput() const { return m_blocker.blocking || m_blocker.droppingRestOfRead(); }
    bool droppingWaitInput() const { return m_blocker.blocking; }

    Indicator()
    {
        m_release.setSingleShot(true);
        QObject::connect(&m_release, &QTimer::timeout, [this] { m_blocker.release(); });
    }

private:
    void showStrip()
    {
        QWidget *window = QApplication::activeWindow();
        if (!window) {
            const QWidgetList windows = QApplication::topLevelWidgets();
            for (QWidget *candidate : windows) {
                if (candidate->isVisible()) {
                    window = candidate;
                    break;
                }
            }
        }
        if (!window)
            return;
        if (!m_strip || m_strip->window() != window) {
            delete m_strip.data();
            m_strip = new QProgressBar(window);
            m_strip->setObjectName(QStringLiteral("BusyStrip"));
            m_strip->setRange(0, 0); // moving, no percentage
            m_strip->setTextVisible(false);
            m_strip->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: #cfd8dc; }"
                                                  "QProgressBar::chunk { background: #ff8f00; }"));
        }
        m_strip->setGeometry(0, 0, window->width(), kStripHeight);
        m_strip->raise();
        m_strip->show();
        // The main thread is about to block: paint now, or nothing shows until it is over.
        m_strip->repaint();
    }

    InputBlocker m_blocker;
    QTimer m_release;
    QPointer<QProgressBar> m_strip;
    bool m_installed = false;
    bool m_showing = false;
};

Indicator *g_indicator = nullptr;
} // namespace

void BusyIndicator::Install()
{
    if (g_indicator || !qApp)
        return;
    g_indicator = new Indicator; // lives as long as the application
    QObject::connect(qApp, &QObject::destroyed, [] {
        WaitNotice::SetObserver({});
        delete g_indicator;
        g_indicator = nullptr;
    });
    WaitNotice::SetObserver([](bool waiting) {
        if (!g_indicator)
            return;
        if (waiting)
            g_indicator->begin();
        else
            g_indicator->end();
    });
}

bool BusyIndicator::Showing() { return g_indicator && g_indicator->showing(); }

bool BusyIndicator::IgnoringInput() { return g_indicator && g_indicator->ignoringInput(); }

bool BusyIndicator::DroppingWaitInput() { return g_indicator && g_indicator->droppingWaitInput(); }
