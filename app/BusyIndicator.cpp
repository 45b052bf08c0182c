#include "app/BusyIndicator.h"

#include "util/WaitNotice.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

namespace {
// Input that arrives during a wait is delivered only once the main thread is free again;
// it is dropped until then and for a moment after, so nothing queued during the wait runs.
constexpr int kGraceMs = 60;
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
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

bool isEnter(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Drops input while a wait lasts. A scanner types a label and Enter: once a key of a read
// was dropped, the rest of that read is dropped too, up to its Enter, so a label can never
// arrive cut (its head lost during the wait, its tail taken as a label of its own).
class InputBlocker : public QObject
{
public:
    bool blocking = false;

    bool eventFilter(QObject *, QEvent *event) override
    {
        const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
        if (blocking) {
            if (event->type() == QEvent::KeyPress)
                m_readCut = !isEnter(event);
            return isInput(event->type());
        }
        if (m_readCut && key) {
            if (isEnter(event))
                m_readCut = false;
            return true;
        }
        return false;
    }

private:
    bool m_readCut = false;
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
        m_release.start(kGraceMs);
    }

    bool showing() const { return m_showing; }
    bool blocking() const { return m_blocker.blocking; }

    Indicator()
    {
        m_release.setSingleShot(true);
        QObject::connect(&m_release, &QTimer::timeout, [this] { m_blocker.blocking = false; });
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

bool BusyIndicator::Showing()
{
    return g_indicator && g_indicator->showing();
}

bool BusyIndicator::IgnoringInput()
{
    return g_indicator && g_indicator->blocking();
}
