#pragma once

#include "production/ScreenTask.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <QAbstractButton>
#include <QKeySequence>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class ScreenWorker;
class TChangeTabAction;
class TMultiView;
class WeighingStation;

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
// or "tbContainer" takes the place of the base page of that name (SetUpPages does it all).
//
// Errors stop here. Every signal a screen reacts to is connected with Liga, which runs the
// handler inside Executa: a refusal (ERecusa) becomes a warning, the silent abort (EAbort)
// ends the handler quietly, anything else is cleaned and shown in the error box. No
// exception ever unwinds through Qt's dispatch. Code a screen runs on its own (dialog
// answers, timers, a background job's result) goes through Executa as well.
class TMDAppForm : public QWidget
{
    Q_OBJECT
public:
    explicit TMDAppForm(QWidget *parent = nullptr);
    ~TMDAppForm() override;

    // Creates a screen of type T, hosts it in `container` and runs its show handler.
    template <class T> T *FormOpen(QWidget *container)
    {
        return static_cast<T *>(FormOpenWith([] { return new T; }, container));
    }
    TMDAppForm *FormOpenWith(const std::function<TMDAppForm *()> &create, QWidget *container);

    void ActivateTab(QWidget *component);
    void CloseForm();
    static void DelayedSetFocus(QWidget *control);

    QString HandleException(const std::exception &error) const;
    void RaiseAppException(QObject *sender, const std::exception &error);

    // Connects a signal to a handler of this screen (a member function or a callable, with
    // the signal's arguments or none) that runs inside Executa.
    template <typename Sender, typename Signal, typename Handler>
    QMetaObject::Connection Liga(Sender *sender, Signal signal, Handler handler)
    {
        return connect(sender, signal, this,
                       [this, handler](auto &&...arguments) { Executa([&] { Invoca(handler, arguments...); }); });
    }
    // Runs an action as every handler runs; false when it ended by an error or refusal.
    bool Executa(const std::function<void()> &action);
    // The same for an error caught elsewhere (a background job's failure).
    void Mostra(std::exception_ptr error);

    // A function key that presses a button: only while the button is enabled, not hidden
    // itself, and its page is in front, so a key never starts an action its button would
    // not (a write in flight, nothing selected, another page). A button folded away in a
    // closed menu (a handheld's ☰ panel) still counts as shown. The key works wherever the
    // focus is in the window, as long as this screen is on it.
    void LigaTecla(const QKeySequence &key, QAbstractButton *button);
    // The same with the page given (the button lies outside the screen's pages).
    void LigaTecla(const QKeySequence &key, QAbstractButton *button, QWidget *page);
    // A function key whose meaning depends on the page in front (one key for several
    // buttons or pages: two shortcuts of one key would be ambiguous and neither would fire).
    // The action decides what applies and runs as every handler runs; like the others, the
    // key works wherever the focus is in the window while this screen is on it.
    void LigaTecla(const QKeySequence &key, std::function<void()> action);

    // The keyboard back on the page in front: its code field when it has one (a scanner's
    // next read goes there), else its first control. Run whenever a drawer closes.
    void ReturnFocusToPage();
    // A Yes/No question (No preselected) about the action of `button`: the button is
    // disabled before asking, so a second tap can neither ask again nor act twice. On Yes
    // the action runs inside Executa and decides the button's state when it succeeds; after
    // No, or a failed action, the button is enabled again.
    void Pergunta(const QString &texto, QWidget *button, std::function<void()> onYes);

    void StartStopwatch();
    void LogStopwatch(const QString &text);
    void LogStopwatchAppend(const QString &text);

    // What leaving this screen now would leave behind (a production half sent, labels owed),
    // for whoever closes it to ask the operator first; empty when nothing is.
    virtual QString SaidaPendente() const { return {}; }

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

    // The screen's background worker (created on first use): its failures are shown like
    // a handler's, its results arrive only while the screen exists.
    ScreenWorker &Worker();
    // A job of the screen's rules on its worker: `job` (module → answer) runs there, `done`
    // applies the answer here, `always` runs after either or after the failure.
    template <class Job, class Done> void Roda(Job job, Done done, std::function<void()> always = {})
    {
        Submete(MakeScreenTask(std::move(job), std::move(done)), std::move(always));
    }
    // A write that must never run twice: its button (and so its function key) is disabled
    // from now until the job's answer came back or failed; then `done` runs with the answer.
    template <class Job, class Done> void Grava(QAbstractButton *button, Job job, Done done)
    {
        IniciaEscrita(button, MakeScreenTask(std::move(job), std::move(done)), {});
    }
    // The write of a package weighed on `estacao`'s scale (nullptr: none lies there), run
    // as Grava: Gravando() holds until it is over, and then the station hears whether the
    // package was recorded, so it can be confirmed again only when nothing of it was.
    // `done(answer, gravada)` applies the answer and sets `gravada` as soon as any of it may
    // be on the server; it may raise afterwards (the failure is shown, the package still
    // counts as recorded). A job that failed records nothing. `depois` runs last.
    template <class Job, class Done>
    void GravaPesagem(WeighingStation *estacao, Job job, Done done, std::function<void()> depois = {})
    {
        auto gravada = std::make_shared<bool>(false);
        IniciaEscrita(
            nullptr,
            MakeScreenTask(std::move(job),
                           [done = std::move(done), gravada](auto &resposta) mutable { done(resposta, *gravada); }),
            FimDaPesagem(estacao, gravada, std::move(depois)));
    }
    // A write started by Grava or GravaPesagem has not finished yet.
    bool Gravando() const { return m_escritas > 0; }

    // The action menu of a page: the frame `menu` of its items stays folded and pops up under
    // the tool bar `toolBar`, at the page's right edge, when `button` is pressed; pressed
    // again, or once an item ran (FechaMenuAcao), it folds and the keyboard is back on the
    // page. A `docked` menu stays beside the page's content (a desktop layout): the button
    // and FechaMenuAcao leave it as it is.
    void DeclaraMenuAcao(QFrame *menu, QAbstractButton *button, QWidget *toolBar, bool docked = false);
    void FechaMenuAcao();
    QFrame *MenuAcao() const { return m_menuAcao.data(); }

    // A label's code field shows a whole code (19 characters, letters and digits), its first
    // character as its last: never narrower than such a code in its font. Where its row would
    // then not hold the look-up button beside it (a handheld), the button goes under the row
    // (a scanner's Enter looks the code up all the same).
    static void MostraCodigoInteiro(QLineEdit *campo, QAbstractButton *consulta, bool consultaAbaixo);

    // Opens an auxiliary screen (a pick list, the printer choice) where this screen shows
    // them: the target ChooseAuxiliaryTarget chose (by default the drawer over it on a
    // desktop, its own container page on a handheld), brought to the front.
    template <class T> T *AbreAuxiliar()
    {
        return static_cast<T *>(AbreAuxiliarCom([] { return new T; }));
    }
    TMDAppForm *AbreAuxiliarCom(const std::function<TMDAppForm *()> &create);

    // The program's version as operator messages end with it ("1.4").
    static QString Versao();

protected:
    // A descendant's pages: builds its .ui form on a temporary root and adopts the pages.
    template <class Ui> void SetUpPages(Ui &form)
    {
        QWidget pages(this);
        form.setupUi(&pages);
        AdoptPages(&pages);
    }
    void AdoptPages(QWidget *pagesRoot);
    // Sets the order of the pages of TabControlClient (pages not listed keep their
    // relative order after the listed ones).
    void OrderPages(const QList<QWidget *> &pages);
    // A title never makes its page wider than a handheld's screen (run on a page built later).
    static void FitToolBarTitles(QWidget *page);
    // Creates the drawer `MultiViewSearch` with its `LayoutSearch` over LayoutClient.
    TMultiView *CreateSearchDrawer();
    // Aims auxiliary screens at the drawer (desktop, or always when asked) or at
    // this screen's own container page (handheld).
    void ChooseAuxiliaryTarget(bool alwaysDrawer = false);

    void showEvent(QShowEvent *event) override;

private:
    void Submete(ScreenTask task, std::function<void()> always);
    void IniciaEscrita(QAbstractButton *button, ScreenTask task, std::function<void()> depois);
    std::function<void()> FimDaPesagem(WeighingStation *estacao, std::shared_ptr<bool> gravada,
                                       std::function<void()> depois);
    void AlternaMenuAcao();

    template <typename Handler, typename... Arguments> void Invoca(Handler &handler, Arguments &...arguments)
    {
        using Function = std::remove_const_t<Handler>;
        if constexpr (std::is_member_function_pointer_v<Function>) {
            using Screen = typename QtPrivate::FunctionPointer<Function>::Object;
            auto *screen = static_cast<Screen *>(this);
            if constexpr (std::is_invocable_v<Function, Screen *, Arguments &...>)
                (screen->*handler)(arguments...);
            else
                (screen->*handler)();
        } else if constexpr (std::is_invocable_v<Handler &, Arguments &...>) {
            handler(arguments...);
        } else {
            handler();
        }
    }

    void FormCreate();
    // The page of TabControlClient that holds `widget`; nullptr when none does.
    QWidget *PageOf(QWidget *widget) const;
    // Every drawer of this screen gives the focus back to its page when it closes.
    void WatchDrawers();
    static void ClearContainer(QWidget *container);
    void PlaceInContainer(QWidget *container);

    std::unique_ptr<Ui::TMDAppForm> ui;
    QPointer<TMDAppForm> FActiveForm;
    QPointer<QWidget> FActiveLayout;
    QPointer<QWidget> m_layoutClient;
    TChangeTabAction *ChangeTabAction = nullptr;
    QElapsedTimer Stopwatch;
    std::unique_ptr<ScreenWorker> m_worker;
    int m_escritas = 0;
    QPointer<QFrame> m_menuAcao;
    QPointer<QWidget> m_barraMenuAcao;
    bool m_menuAcaoFixo = false;
};
