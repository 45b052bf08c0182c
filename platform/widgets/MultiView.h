#pragma once

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

// A drawer that slides in from the right edge over its parent widget. It has no
// touch area to drag it open: only ShowMaster/HideMaster move it. Hidden at start.
class TMultiView : public QWidget
{
    Q_OBJECT
public:
    explicit TMultiView(QWidget *parent);

    void ShowMaster();
    void HideMaster();
    bool IsShowed() const { return m_showed; }

    void SetDrawerWidth(int width);
    int DrawerWidth() const { return m_width; }

    // Slide duration; tests set 0 for immediate moves.
    static void SetAnimationMs(int ms);

Q_SIGNALS:
    void shown();
    void hidden();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect openGeometry() const;
    QRect closedGeometry() const;
    void slide(const QRect &from, const QRect &to, bool hideAtEnd);

    int m_width = 320;
    bool m_showed = false;
    QPointer<QPropertyAnimation> m_animation;
};
