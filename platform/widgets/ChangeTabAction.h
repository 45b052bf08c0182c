#pragma once

#include <QObject>
#include <QPointer>

class QStackedWidget;
class QWidget;

// Switches a tab control (a stacked widget with hidden headers) to one of its pages
// with a slide: the new page enters from the right when it lies after the current one,
// from the left otherwise. The switch itself is immediate; only the picture moves.
class TChangeTabAction : public QObject
{
    Q_OBJECT
public:
    explicit TChangeTabAction(QObject *parent = nullptr);

    void SetTab(QWidget *tab) { m_tab = tab; }
    QWidget *Tab() const { return m_tab; }

    // Switches the tab's own tab control to the tab. Returns false when the tab is not a
    // page of a stacked widget.
    bool Execute();

    static QStackedWidget *TabControlOf(const QWidget *tab);
    static void SetAnimationMs(int ms);

private:
    QPointer<QWidget> m_tab;
};
