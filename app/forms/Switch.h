#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a knob, large enough for a finger.
class TSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
