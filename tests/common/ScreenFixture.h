#pragma once

#include "app/MDAppForm.h"
#include "platform/widgets/MultiView.h"
#include "tests/common/GuiFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QTest>

// A screen opened in the host window as the terminal opens it, and the steps a GUI test
// takes on it. A screen's test derives from it for the steps of its own.
//
//   void initTestCase() { GuiFixture::SetUp(); }
//   ScreenFixture<TFormEntradaProducao> s;            // shown at 480×800 and settled
//   s.read("edtCodBarras", label); s.click("btnConfirmar");
//   QCOMPARE(s.text("txtQuantidade"), ...);
//
// Every step lets queued work run before and after it (GuiFixture::Settle); a screen that
// refreshes in the background (`Atualizando()`) is settled once the refresh of the screen of
// that kind opened last has finished.
template <class TForm> class ScreenFixture
{
public:
    explicit ScreenFixture(QSize size = QSize(480, 800))
    {
        host.resize(size);
        form = host.template FormOpen<TForm>(host.LayoutContainer());
        host.ActivateTab(host.tbContainer());
        host.show();
        s_open = form;
        settle();
    }
    ~ScreenFixture()
    {
        if (s_open == form)
            s_open = nullptr;
    }
    ScreenFixture(const ScreenFixture &) = delete;
    ScreenFixture &operator=(const ScreenFixture &) = delete;

    // A widget of the screen by name; else of the host window (pick lists, the weight panel).
    template <class T = QWidget> T *find(const char *name) const
    {
        T *widget = form->LayoutClient()->template findChild<T *>(QLatin1String(name));
        if (!widget)
            widget = host.template findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("widget %s not found", name);
        return widget;
    }
    QString text(const char *name) const { return find<QLabel>(name)->text(); }
    QString input(const char *name) const { return find<QLineEdit>(name)->text(); }
    bool enabled(const char *name) const { return find(name)->isEnabled(); }
    QWidget *activeTab() const { return form->TabControlClient()->currentWidget(); }
    auto &dados() const { return form->Dados(); }

    static void settle()
    {
        GuiFixture::Settle();
        if constexpr (requires(TForm * f) { f->Atualizando(); }) {
            if (s_open) {
                QTRY_VERIFY_WITH_TIMEOUT(!s_open->Atualizando(), 5000);
                GuiFixture::Settle();
            }
        }
    }
    void click(const char *name)
    {
        settle();
        QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
        settle();
    }
    // A key to the widget that has the focus (the screen itself when none has).
    void key(Qt::Key k)
    {
        settle();
        QWidget *target = QApplication::focusWidget();
        if (!target || !form->LayoutClient()->isAncestorOf(target))
            qWarning() << "focus outside the screen:" << target;
        QTest::keyClick(target ? target : form->LayoutClient(), k);
        settle();
    }
    // A scanner reading: the code typed into the field, then Enter.
    void read(const char *edit, const QString &label)
    {
        settle();
        auto *field = find<QLineEdit>(edit);
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, label);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }
    // Taps a row of a list, `offset` from the middle of its item.
    void clickRow(const char *list, int row, QPoint offset = {})
    {
        settle();
        auto *view = find<QListView>(list);
        const QRect item = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center() + offset);
        settle();
    }
    // Why a code field does not show its code whole, or its look-up button is out of reach
    // (empty when both hold): the code's first character in sight with the cursor at the end
    // (where a scan leaves it), its last with the cursor at the start.
    QString codeNotShownWhole(const char *name, const char *button) const
    {
        auto *field = find<QLineEdit>(name);
        const int middle = field->height() / 2;
        field->end(false);
        if (field->cursorPositionAt(QPoint(0, middle)) != 0)
            return QStringLiteral("%1: first character out of sight").arg(QLatin1String(name));
        field->home(false);
        if (field->cursorPositionAt(QPoint(field->width() - 1, middle)) != field->text().size())
            return QStringLiteral("%1: last character out of sight").arg(QLatin1String(name));
        QWidget *lookUp = find(button);
        QWidget *client = form->LayoutClient();
        if (!lookUp->isVisible() || !client->rect().contains(QRect(lookUp->mapTo(client, QPoint(0, 0)), lookUp->size())))
            return QStringLiteral("%1 out of reach").arg(QLatin1String(button));
        return QString();
    }
    // The search drawer (pick lists) is open.
    bool drawerOpen() const
    {
        auto *drawer = form->LayoutClient()->template findChild<TMultiView *>(QStringLiteral("MultiViewSearch"));
        return drawer && drawer->IsShowed();
    }

    TMDAppForm host;
    TForm *form = nullptr;

private:
    // The screen of this kind open last, for settle().
    static inline TForm *s_open = nullptr;
};
