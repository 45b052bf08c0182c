#pragma once

#include <QAbstractButton>

// One row of the module menu: optional black circle with a letter or digit, title,
// optional detail text on the right and a "more" chevron. A tap clicks it, and so do
// Enter and Space; Up and Down move to the row above or below.
class TMenuItem : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QString circleText READ circleText WRITE setCircleText)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString detail READ detail WRITE setDetail)
    Q_PROPERTY(bool moreAccessory READ moreAccessory WRITE setMoreAccessory)
public:
    explicit TMenuItem(QWidget *parent = nullptr);

    QString circleText() const { return m_circle; }
    void setCircleText(const QString &text);
    QString title() const { return text(); }
    void setTitle(const QString &title);
    QString detail() const { return m_detail; }
    void setDetail(const QString &detail);
    bool moreAccessory() const { return m_more; }
    void setMoreAccessory(bool more);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_circle;
    QString m_detail;
    bool m_more = true;
    bool m_hover = false;
};
