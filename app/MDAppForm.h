#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QFrame;
class QScrollArea;
class QStackedWidget;
class TChangeTabAction;
class TMultiView;

namespace Ui {
class TMDAppForm;
}

// Base screen and screen host.
//
// Every screen's content lies inside `LayoutClient`, which holds the tab control
// `TabControlClient` (pages `tbMain`, descendants' pages, `tbContainer` with
// `LayoutContainer`) and the hidden stopwatch line. A host opens a screen with
// FormOpen: the screen is created, its `LayoutClient` moves into one of the host's
// containers, and the screen's own window is never shown. The screen still owns
// that content and takes it along when it is destroyed.
//
// A descendant lays out its pages in its own .ui form: a top-level widget whose
// direct children are the pages, named "tb...". AdoptPages() moves them into
// `TabControlClient` in that order, before `tbContainer`; a page named "tbMain"
// or "tbContainer" takes the place of the base page of that name.
class TMDAppForm : public QWidget
{
    Q_OBJECT
public:
    explicit TMDAppForm(QWidget *parent = nullptr);
    ~TMDAppForm() override;

    // Creates a screen of type T, hosts it in `container` and runs its show handler.
    template <class T>
    T *FormOpen(QWidget *container)
    {
        return static_cast<T *>(FormOpenWith([] { return new T; }, container));
    }
    TMDAppForm *FormOpenWith(const std::function<TMDAppForm *()> &create, QWidget *container);

    void ActivateTab(QWidget *component);
    void CloseForm();
    static void DelayedSetFocus(QWidget *control);

    QString HandleException(const std::exception &error) const;
    void RaiseAppException(QObject *sender, const std::exception &error);

    void StartStopwatch();
    void LogStopwatch(const QString &text);
    void LogStopwatchAppend(const QString &text);

    // Show handler: run by the host right after hosting, and by a top-level window
    // when it is shown. Descendants call the base first.
    virtual void FormShow();

    QWidget *LayoutClient() const;
    QStackedWidget *TabControlClient() const;
    QWidget *tbMain() const;
    QWidget *tbContainer() const;
    QWidget *LayoutContainer() const;
    QWidget *ActiveTab() const;
    TMDAppForm *ActiveForm() const { return FActiveForm.data(); }
    QWidget *ActiveLayout() const { return FActiveLayout.data(); }

    QString FVersion;
    QPointer<QWidget> TargetContainer;
    QPointer<QWidget> TargetTab;
    QPointer<TMDAppForm> MenuForm;
    QPointer<QWidget> LastTabItem;
    bool ViewStopwatch = false;

protected:
    void AdoptPages(QWidget *pagesRoot);
    // Sets the order of the pages of TabControlClient (pages not listed keep their
    // relative order after the listed ones).
    void OrderPages(const QList<QWidget *> &pages);
    // Creates the drawer `MultiViewSearch` with its `LayoutSearch` over LayoutClient.
    TMultiView *CreateSearchDrawer();
    // Aims auxiliary screens at the drawer (desktop, or always when asked) or at
    // this screen's own container page (handheld).
    void ChooseAuxiliaryTarget(bool alwaysDrawer = false);

    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    static void ClearContainer(QWidget *container);
    void PlaceInContainer(QWidget *container);

    std::unique_ptr<Ui::TMDAppForm> ui;
    QPointer<TMDAppForm> FActiveForm;
    QPointer<QWidget> FActiveLayout;
    QPointer<QWidget> m_layoutClient;
    TChangeTabAction *ChangeTabAction = nullptr;
    QElapsedTimer Stopwatch;
    bool m_shownOnce = false;
};
