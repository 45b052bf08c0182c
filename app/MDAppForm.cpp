/*
 * Base of every screen: it owns the designer-made content (LayoutClient) and a stack of pages, and
 * can move that content into another screen's container so one screen hosts another. A host opens
 * a child with FormOpenWith or AbreAuxiliarCom, which record the child's MenuForm and LastTabItem.
 * CloseForm later uses them to hide the drawer or return to the page that was in front. Errors
 * from direct actions, shortcuts, questions and the background ScreenWorker all pass through
 * Executa or Mostra, which strip server noise before the text reaches a dialog.
 */
#include "app/MDAppForm.h"
#include "ui_MDAppForm.h"

#include "app/BarcodeField.h"
#include "app/BusyIndicator.h"
#include "app/FormFactor.h"
#include "platform/data/Exceptions.h"
#include "platform/log/LogCategories.h"
#include "platform/widgets/ChangeTabAction.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MultiView.h"
#include "production/ScreenWorker.h"
#include "scale/WeighingStation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QShowEvent>

namespace {
// Server and database prefixes that mean nothing to an operator.
const char *const kRemovedTexts[] = {
    "HTTP/1.1 500 Internal Server Error:\r\n",
    "HTTP/1.1 500 internal server error:\r\n",
    "HTTP/1.1 500 ",
    "Internal Server Error:",
    "internal server error:",
    "[FireDAC]",
    "[Phys]",
    "[Ora]",
    "EOCINativeException",
};

// A database error-stack line reads: nine-character code, marker, object name, line.
// Everything from the code on is dropped; the line break before the code stays.
QString cutAtStackMarker(const QString &text, const QString &marker)
{
    // Worked example: a marker at index 30 gives position 31 and keeps left(21), characters 0 to
    // 20. The nine characters 21 to 29 before the marker and everything from it on are dropped. A
    // marker at index 5 gives left(qMax(0, -4)), an empty string.
    const int index = text.indexOf(marker);
    if (index < 0)
        return text;
    const int position = index + 1;
    return text.left(qMax(0, position - 10));
}

bool isBlankOrControl(QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }

QString trimBlanksAndControls(const QString &text)
{
    // Trims both ends over whitespace and Cc control characters, which QString::trimmed alone
    // would leave when they are not spaces. An all-blank text yields an empty string.
    int begin = 0;
    int end = text.size();
    while (begin < end && isBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The server answers errors as a JSON object {"error": "..."}; the operator reads the
// error text itself, not the JSON around it with its escaped accents.
QString serverErrorText(const QString &responseText)
{
    // Anything that is not a JSON object comes back unchanged, whether plain text, an array or
    // broken JSON. Inside an object, "error" is tried before "SessionExpired". A member that is
    // missing, empty or not a string falls through to the next one and finally to the raw text.
    const QJsonDocument document = QJsonDocument::fromJson(responseText.toUtf8());
    if (!document.isObject())
        return responseText;
    for (const char *member : {"error", "SessionExpired"}) {
        const QString text = document.object().value(QLatin1String(member)).toString();
        if (!text.isEmpty())
            return text;
    }
    return responseText;
}

QString messageOf(const std::exception &error)
{
    // Checked before the Exception branch so a protocol error with a body shows the server's
    // answer. Any other std::exception falls back to what(), read as UTF-8.
    if (const auto *protocol = dynamic_cast<const EDSRestProtocolError *>(&error)) {
        // A refusal without a body (401, 403) still names its status line.
        if (protocol->ResponseText().trimmed().isEmpty())
            return protocol->Message();
        return serverErrorText(protocol->ResponseText());
    }
    if (const auto *exception = dynamic_cast<const Exception *>(&error))
        return exception->Message();
    return QString::fromUtf8(error.what());
}

// Server texts may carry terminal escape sequences and control characters; an operator's
// dialog shows text only (line breaks and tabs kept).
QString withoutControls(QString text)
{
    // Static, so the pattern is built once. It matches ESC and '[' followed by parameter bytes
    // (digits, ';', '?'), optional intermediates from space to '/', and one final byte from '@' to
    // '~'. A sequence like ESC[1;2m is therefore removed whole, rather than leaving "[1;2m" once
    // ESC alone is dropped below.
    static const QRegularExpression escapeSequence(QStringLiteral("\\x1B\\[[0-9;?]*[ -/]*[@-~]"));
    text.remove(escapeSequence);
    // Keeps line breaks and tabs and drops every other Cc or Cf character, which covers raw
    // control bytes as well as zero-width and direction marks.
    text.removeIf([](QChar c) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            return false;
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
    return text;
}

bool onToolBar(const QWidget *control)
{
    // Starts from the parent, so a tool bar frame does not count as being on a tool bar itself.
    for (const QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        if (w->property("role").toString() == QLatin1String("toolbar"))
            return true;
    }
    return false;
}

QString cleanMessage(const std::exception &error, const QString &version)
{
    // Controls are stripped before the prefixes are removed. Prefixes go in array order, the
    // line-break variants before the shorter "HTTP/1.1 500 ", so the whole status line goes
    // without leaving a stray break. The version is appended after a blank line and the final trim
    // drops leading blanks. An empty message therefore yields just "[1.4]" for version "1.4".
    QString text = withoutControls(messageOf(error));
    for (const char *removed : kRemovedTexts)
        text.remove(QString::fromLatin1(removed), Qt::CaseSensitive);
    text = cutAtStackMarker(text, QStringLiteral(": em \""));
    text = cutAtStackMarker(text, QStringLiteral(": em line"));
    text += QStringLiteral("\r\n\r\n[") + version + QLatin1Char(']');
    return trimBlanksAndControls(text);
}
} // namespace

// The designer form is set up first because LayoutClient and TabControlClient, which FormCreate
// uses, come from it.
TMDAppForm::TMDAppForm(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TMDAppForm>())
{
    ui->setupUi(this);
    m_layoutClient = ui->LayoutClient;
    ChangeTabAction = new TChangeTabAction(this);
    ChangeTabAction->setObjectName(QStringLiteral("ChangeTabAction"));
    FormCreate();
}

TMDAppForm::~TMDAppForm()
{
    m_worker.reset(); // answers still on their way are dropped, never shown on a closing screen
    // Deleting the hosted child screen runs its destructor, which in turn deletes the content it
    // moved into this screen's container.
    delete FActiveForm.data();
    // Content moved into a host is not our child any more, but it is still ours.
    if (m_layoutClient && !isAncestorOf(m_layoutClient))
        delete m_layoutClient.data();
}

void TMDAppForm::FormCreate()
{
    // Every screen starts on the first page of its stack, whatever page the designer left current.
    TabControlClient()->setCurrentIndex(0);
    ViewStopwatch = false;
    FVersion = Versao();
    // Called by every screen; Install does nothing after the first call.
    BusyIndicator::Install();
}

// Example: TP_VERSION_MAJOR 2 and TP_VERSION_MINOR 7 give "2.7", which cleanMessage appends in
// brackets to every error shown.
QString TMDAppForm::Versao() { return QStringLiteral("%1.%2").arg(TP_VERSION_MAJOR).arg(TP_VERSION_MINOR); }

void TMDAppForm::FormShow()
{
    ui->rectStopwatch->setVisible(ViewStopwatch);
    // Runs on every FormShow; the unique connections in WatchDrawers keep a drawer from being
    // connected twice.
    WatchDrawers();
}

void TMDAppForm::WatchDrawers()
{
    // Only this screen's own drawers: a screen hosted inside this one has its own rule.
    const auto drawers = m_layoutClient->findChildren<TMultiView *>();
    for (TMultiView *drawer : drawers) {
        QWidget *content = drawer->parentWidget();
        // Walks up to the nearest widget named LayoutClient. A drawer whose nearest one belongs to
        // a nested screen is left to that screen.
        while (content && content->objectName() != QLatin1String("LayoutClient"))
            content = content->parentWidget();
        if (content == m_layoutClient)
            connect(drawer, &TMultiView::hidden, this, &TMDAppForm::ReturnFocusToPage, Qt::UniqueConnection);
    }
}

void TMDAppForm::ReturnFocusToPage()
{
    // Tries, in order: the first usable scan field of the page in front, the control that last had
    // focus on that page, and the first tab-focusable content control. After those come the first
    // tab-focusable tool bar control and finally the page itself.
    QWidget *page = ActiveTab();
    if (!page)
        return;
    // BarcodeField objects are QObject children of their line edits, so a recursive search from
    // the page finds every field bound on it. Hidden, disabled or read-only fields are passed
    // over.
    const auto fields = page->findChildren<BarcodeField *>();
    for (BarcodeField *field : fields) {
        QLineEdit *edit = field->Edit();
        if (edit && edit->isVisible() && edit->isEnabled() && !edit->isReadOnly()) {
            edit->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Else the control of the page that had the keyboard last, or its first one: one of its
    // content before one of its tool bar (Space there could leave the page), else the page.
    const auto usable = [](QWidget *control) { return control && control->isVisible() && control->isEnabled(); };
    // focusWidget is the page's last focused descendant even while the focus is elsewhere. The
    // page itself is excluded so the search below can still find a real control.
    if (QWidget *last = page->focusWidget(); usable(last) && last != page) {
        last->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget *toolBarControl = nullptr;
    const auto controls = page->findChildren<QWidget *>();
    for (QWidget *control : controls) {
        // Descendants come in child order, so the earliest match wins. A tool bar control is only
        // remembered and is used only when no content control qualifies.
        if (!(control->focusPolicy() & Qt::TabFocus) || !usable(control))
            continue;
        if (!onToolBar(control)) {
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (!toolBarControl)
            toolBarControl = control;
    }
    // A page without a control still keeps the keyboard on this screen.
    (toolBarControl ? toolBarControl : page)->setFocus(Qt::OtherFocusReason);
}

void TMDAppForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only a screen that is its own window reacts here, and only to shows the program makes, not
    // spontaneous ones from the window system. A hosted screen gets its FormShow from FormOpenWith
    // instead.
    if (isWindow() && !event->spontaneous())
        FormShow();
}

QWidget *TMDAppForm::LayoutClient() const { return m_layoutClient.data(); }
QStackedWidget *TMDAppForm::TabControlClient() const { return ui->TabControlClient; }

QWidget *TMDAppForm::tbMain() const
{
    // Looked up by object name among the stack's direct pages only, so a nested widget of the same
    // name never matches. The result is null when the page is absent.
    return TabControlClient()->findChild<QWidget *>(QStringLiteral("tbMain"), Qt::FindDirectChildrenOnly);
}

QWidget *TMDAppForm::tbContainer() const
{
    return TabControlClient()->findChild<QWidget *>(QStringLiteral("tbContainer"), Qt::FindDirectChildrenOnly);
}

QWidget *TMDAppForm::LayoutContainer() const
{
    QWidget *page = tbContainer();
    // Null when there is no tbContainer page or when it holds no widget named LayoutContainer.
    return page ? page->findChild<QWidget *>(QStringLiteral("LayoutContainer")) : nullptr;
}

QWidget *TMDAppForm::ActiveTab() const { return TabControlClient()->currentWidget(); }

void TMDAppForm::AdoptPages(QWidget *pagesRoot)
{
    // Only children whose object name starts with "tb" are adopted; the rest stay in pagesRoot.
    QStackedWidget *tabs = TabControlClient();
    // A copy of the list is iterated because inserting a page into the stack reparents it and
    // changes pagesRoot's children.
    const QObjectList children = pagesRoot->children();
    for (QObject *child : children) {
        auto *page = qobject_cast<QWidget *>(child);
        if (!page || !page->objectName().startsWith(QLatin1String("tb")))
            continue;
        const QString name = page->objectName();
        // A page named tbMain or tbContainer takes the index of the base page of that name, and
        // the base page is deleted. Any other page goes just before the current tbContainer, so
        // the container page stays after the adopted pages. Without a tbContainer, indexOf gives
        // -1 and insertWidget appends.
        if (name == QLatin1String("tbMain") || name == QLatin1String("tbContainer")) {
            QWidget *basePage = name == QLatin1String("tbMain") ? tbMain() : tbContainer();
            const int index = tabs->indexOf(basePage);
            tabs->removeWidget(basePage);
            delete basePage;
            tabs->insertWidget(index, page);
        } else {
            tabs->insertWidget(tabs->indexOf(tbContainer()), page);
        }
        FitToolBarTitles(page);
    }
    // Adopting may change the current page, so the screen is put back on its first page.
    TabControlClient()->setCurrentIndex(0);
}

void TMDAppForm::FitToolBarTitles(QWidget *page)
{
    // A title never makes its page wider than a handheld's screen: it wraps instead.
    const auto frames = page->findChildren<QFrame *>();
    for (QFrame *frame : frames) {
        if (frame->property("role").toString() != QLatin1String("toolbar"))
            continue;
        const auto titles = frame->findChildren<QLabel *>();
        for (QLabel *title : titles) {
            if (title->text().isEmpty())
                continue; // a logo keeps its size
            title->setWordWrap(true);
            // Example: a title whose one-line hint is 240 px may shrink to 80 px and wrap. One
            // whose hint is 50 px keeps 50 px as its minimum.
            title->setMinimumWidth(qMin(title->sizeHint().width(), 80));
        }
    }
}

void TMDAppForm::OrderPages(const QList<QWidget *> &pages)
{
    QStackedWidget *tabs = TabControlClient();
    QWidget *current = tabs->currentWidget();
    // Each listed page is taken out and reinserted at index i, so the pages end at indices 0 to
    // n-1 in the order given and all other pages follow. Removing the current page changes the
    // current index, hence restoring it afterwards.
    for (int i = 0; i < pages.size(); ++i) {
        tabs->removeWidget(pages[i]);
        tabs->insertWidget(i, pages[i]);
    }
    if (current)
        tabs->setCurrentWidget(current);
}

TMultiView *TMDAppForm::CreateSearchDrawer()
{
    // An existing drawer of that name is reused, so repeated calls build it only once.
    if (auto *existing = m_layoutClient->findChild<TMultiView *>(QStringLiteral("MultiViewSearch")))
        return existing;
    auto *drawer = new TMultiView(m_layoutClient);
    drawer->setObjectName(QStringLiteral("MultiViewSearch"));
    // The zero-margin layout makes LayoutSearch fill the drawer. ChooseAuxiliaryTarget later finds
    // that widget by its object name.
    auto *drawerLayout = new QVBoxLayout(drawer);
    drawerLayout->setContentsMargins(0, 0, 0, 0);
    auto *layoutSearch = new QWidget(drawer);
    layoutSearch->setObjectName(QStringLiteral("LayoutSearch"));
    drawerLayout->addWidget(layoutSearch);
    connect(drawer, &TMultiView::hidden, this, &TMDAppForm::ReturnFocusToPage, Qt::UniqueConnection);
    return drawer;
}

void TMDAppForm::ChooseAuxiliaryTarget(bool alwaysDrawer)
{
    // A desktop layout, or a caller passing alwaysDrawer, gets the search drawer. A handheld gets
    // the tbContainer page, whose LayoutContainer is null if that page lacks one.
    if (alwaysDrawer || FormFactor::IsDesktop()) {
        TMultiView *drawer = CreateSearchDrawer();
        TargetContainer = drawer->findChild<QWidget *>(QStringLiteral("LayoutSearch"));
        TargetTab = drawer;
    } else {
        TargetContainer = LayoutContainer();
        TargetTab = tbContainer();
    }
}

void TMDAppForm::ClearContainer(QWidget *container)
{
    // Detaches rather than deletes: each child widget is hidden and left without a parent, last
    // first. A copy of the list is iterated because setParent removes the child from it. Content a
    // screen placed here earlier is then deleted by that screen's destructor when FormOpenWith
    // deletes it.
    const QObjectList children = container->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (auto *widget = qobject_cast<QWidget *>(*it)) {
            widget->hide();
            widget->setParent(nullptr);
        }
    }
}

void TMDAppForm::PlaceInContainer(QWidget *container)
{
    // takeWidget removes the content from the scroll area without deleting it, which QScrollArea
    // would do if its widget were replaced.
    if (ui->VertScrollBoxMain->widget() == m_layoutClient)
        ui->VertScrollBoxMain->takeWidget();
    // A zero-margin, zero-spacing column is built only when the container has no layout, so a
    // layout from the designer is kept and reused.
    if (!container->layout()) {
        auto *layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    m_layoutClient->setParent(container);
    container->layout()->addWidget(m_layoutClient);
    // setParent hides a widget, so it has to be shown again explicitly.
    m_layoutClient->show();
}

TMDAppForm *TMDAppForm::FormOpenWith(const std::function<TMDAppForm *()> &create, QWidget *container)
{
    // The container is emptied and the previous child screen deleted before create runs, so a host
    // keeps at most one hosted screen. If create throws, FActiveForm stays null and the container
    // stays empty.
    ClearContainer(container);
    delete FActiveForm.data();
    FActiveForm = nullptr;
    FActiveLayout = container;

    TMDAppForm *form = create();
    FActiveForm = form;
    form->PlaceInContainer(container);
    // The child takes the host's version text for its error messages. MenuForm and LastTabItem,
    // the host's page in front right now, are what CloseForm uses to go back.
    form->FVersion = FVersion;
    form->MenuForm = this;
    form->LastTabItem = ActiveTab();
    // Called directly, because the child's own showEvent only runs FormShow when it is a shown
    // window.
    form->FormShow();
    return form;
}

void TMDAppForm::ActivateTab(QWidget *component)
{
    // A drawer is opened rather than switched to. Any other component is switched to through
    // ChangeTabAction only when it belongs to a tab control; otherwise nothing happens.
    if (auto *drawer = qobject_cast<TMultiView *>(component)) {
        drawer->ShowMaster();
        return;
    }
    if (TChangeTabAction::TabControlOf(component)) {
        ChangeTabAction->SetTab(component);
        ChangeTabAction->Execute();
    }
}

void TMDAppForm::CloseForm()
{
    // A screen that no other screen opened closes its whole window.
    if (!MenuForm) {
        window()->close();
        return;
    }
    QWidget *layout = MenuForm->ActiveLayout();
    QWidget *parent = layout ? layout->parentWidget() : nullptr;
    QWidget *grandparent = parent ? parent->parentWidget() : nullptr;
    // Looks one and two levels above the host's active container for a drawer. If one is found,
    // closing the screen just hides that drawer.
    for (QWidget *candidate : {parent, grandparent}) {
        if (auto *drawer = qobject_cast<TMultiView *>(candidate)) {
            drawer->HideMaster();
            return;
        }
    }
    // Otherwise the host goes back to the page that was in front when this screen was opened.
    MenuForm->ActivateTab(LastTabItem);
    MenuForm->ReturnFocusToPage(); // the keyboard must not stay on the page just left
}

void TMDAppForm::DelayedSetFocus(QWidget *control)
{
    // Queued to the control's (main) thread: it runs once the current event handler
    // has returned, so the focus lands after the tab switch that handler started.
    QPointer<QWidget> target(control);
    // The QPointer lets a control deleted before the queued call runs be skipped.
    QMetaObject::invokeMethod(
        control,
        [target] {
            if (target)
                target->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

QString TMDAppForm::HandleException(const std::exception &error) const { return cleanMessage(error, FVersion); }

void TMDAppForm::RaiseAppException(QObject *, const std::exception &error)
{
    // The log keeps the raw what() text, while the operator sees the cleaned message with the
    // version.
    qCWarning(lcApp).noquote() << "erro mostrado ao operador:" << QString::fromUtf8(error.what());
    TDialogService::ShowMessage(HandleException(error));
}

bool TMDAppForm::Executa(const std::function<void()> &action)
{
    // Every exception is caught and shown through Mostra. The return value tells callers such as
    // Pergunta whether the action completed.
    try {
        action();
        return true;
    } catch (...) {
        Mostra(std::current_exception());
    }
    return false;
}

void TMDAppForm::Mostra(std::exception_ptr error)
{
    try {
        // Catch clauses are tried in order: EAbort stays silent, ERecusa becomes a warning, and
        // any other std::exception becomes a cleaned error. Anything else is wrapped in an
        // Exception with a fixed text.
        std::rethrow_exception(error);
    } catch (const EAbort &) {
        // The screen has shown its own warning already.
    } catch (const ERecusa &refusal) {
        TDialogService::ShowWarning(refusal.Message());
    } catch (const std::exception &failure) {
        RaiseAppException(this, failure);
    } catch (...) {
        RaiseAppException(this, Exception(QStringLiteral("Erro desconhecido")));
    }
}

ScreenWorker &TMDAppForm::Worker()
{
    // Created on first use, and every error a task raises comes back through Mostra. The
    // destructor resets it before anything else.
    if (!m_worker)
        m_worker = std::make_unique<ScreenWorker>([this](std::exception_ptr error) { Mostra(error); });
    return *m_worker;
}

void TMDAppForm::Submete(ScreenTask task, std::function<void()> always)
{
    Worker().Submit(std::move(task), std::move(always));
}

void TMDAppForm::IniciaEscrita(QAbstractButton *button, ScreenTask task, std::function<void()> depois)
{
    // The button stays disabled until the task's always callback runs, so it cannot start a second
    // write meanwhile. m_escritas counts the writes under way, one up here and one down in that
    // callback.
    QPointer<QAbstractButton> target(button);
    if (target)
        target->setEnabled(false);
    ++m_escritas;
    Submete(std::move(task), [this, target, depois = std::move(depois)] {
        --m_escritas;
        if (target)
            target->setEnabled(true);
        // The follow-up runs through Executa, so its failure is shown and does not escape the
        // callback. The QPointer lets a deleted button be skipped.
        if (depois)
            Executa(depois);
    });
}

std::function<void()> TMDAppForm::FimDaPesagem(WeighingStation *estacao, std::shared_ptr<bool> gravada,
                                               std::function<void()> depois)
{
    QPointer<WeighingStation> station(estacao);
    // *gravada is read when the returned function runs, not when it is built, so the task can set
    // the shared flag in between. depois is called directly, so an exception it throws goes to
    // whoever runs this function.
    return [station, gravada, depois = std::move(depois)] {
        // A recorded package is done even when what followed failed (its label, say).
        if (station)
            station->ConfirmationFinished(*gravada ? WeighingStation::ConfirmationResult::Recorded
                                                   : WeighingStation::ConfirmationResult::Failed);
        if (depois)
            depois();
    };
}

void TMDAppForm::DeclaraMenuAcao(QFrame *menu, QAbstractButton *button, QWidget *toolBar, bool docked)
{
    m_menuAcao = menu;
    m_barraMenuAcao = toolBar;
    m_menuAcaoFixo = docked;
    // Docked, the menu stays in its layout and AlternaMenuAcao leaves it alone. Floating, it is
    // removed from every layout under its parent, reparented to the tool bar's page and hidden
    // until AlternaMenuAcao places it.
    if (!docked) {
        // Folded away, it floats over its page instead of taking room in a layout.
        QWidget *page = PageOf(toolBar);
        if (QWidget *parent = menu->parentWidget()) {
            const auto layouts = parent->findChildren<QLayout *>();
            for (QLayout *layout : layouts)
                layout->removeWidget(menu);
        }
        if (page && menu->parentWidget() != page)
            menu->setParent(page);
        menu->hide();
    }
    if (button)
        Liga(button, &QAbstractButton::clicked, [this] { AlternaMenuAcao(); });
}

void TMDAppForm::AlternaMenuAcao()
{
    QFrame *menu = m_menuAcao.data();
    if (!menu || m_menuAcaoFixo)
        return;
    if (menu->isVisible()) {
        FechaMenuAcao();
        return;
    }
    QWidget *page = menu->parentWidget();
    constexpr int margem = 6;
    // Worked example: a page 400 px wide and a menu hint of 220 px with minimum 0 give width 220
    // at x = 400 - 220 - 6 = 174. A 260 px hint on a 200 px page is cut to 200 at x = 0. The top
    // is one pixel below the tool bar's bottom edge in page coordinates, or 0 without a tool bar.
    const int largura = qMin(page->width(), qMax(menu->minimumWidth(), menu->sizeHint().width()));
    const int altura = menu->hasHeightForWidth() ? menu->heightForWidth(largura) : menu->sizeHint().height();
    const int topo = m_barraMenuAcao ? m_barraMenuAcao->mapTo(page, QPoint(0, m_barraMenuAcao->height())).y() + 1 : 0;
    menu->setGeometry(qMax(0, page->width() - largura - margem), topo, largura, altura);
    menu->raise();
    menu->show();
}

void TMDAppForm::FechaMenuAcao()
{
    QFrame *menu = m_menuAcao.data();
    // A docked, missing or already hidden menu is left as it is, and the focus is not moved.
    if (!menu || m_menuAcaoFixo || !menu->isVisible())
        return;
    menu->hide();
    // The scanner's next read must land in the code field of the page in front; queued, so
    // a page the item has just brought to the front counts.
    QPointer<TMDAppForm> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->ReturnFocusToPage();
        },
        Qt::QueuedConnection);
}

void TMDAppForm::MostraCodigoInteiro(QLineEdit *campo, QAbstractButton *consulta, bool consultaAbaixo)
{
    campo->ensurePolished();
    constexpr int kMoldura = 2 * 2 + 2 * 8 + 2 * 2 + 2; // focused border, padding, the edit's margin, cursor
    // Example: the width is the sample text's advance plus 4 + 16 + 4 + 2 = 26 pixels. Polishing
    // first makes the style sheet's font apply to fontMetrics.
    campo->setMinimumWidth(campo->fontMetrics().horizontalAdvance(QStringLiteral("WW00000000000000000")) + kMoldura);
    QWidget *linha = campo->parentWidget();
    auto *coluna =
        linha && linha->parentWidget() ? qobject_cast<QBoxLayout *>(linha->parentWidget()->layout()) : nullptr;
    // The query button moves only when asked and only when the field's row sits in a box layout of
    // its parent. It then goes on its own line just below the row; otherwise it stays in the row.
    if (!consultaAbaixo || !coluna || coluna->indexOf(linha) < 0)
        return;
    linha->layout()->removeWidget(consulta);
    coluna->insertWidget(coluna->indexOf(linha) + 1, consulta);
}

TMDAppForm *TMDAppForm::AbreAuxiliarCom(const std::function<TMDAppForm *()> &create)
{
    // Closes the floating menu first. The target is chosen on the first call and reused on later
    // ones.
    FechaMenuAcao();
    if (!TargetContainer || !TargetTab)
        ChooseAuxiliaryTarget();
    TMDAppForm *auxiliar = FormOpenWith(create, TargetContainer);
    ActivateTab(TargetTab);
    return auxiliar;
}

QWidget *TMDAppForm::PageOf(QWidget *widget) const
{
    // The page is the ancestor that sits directly in the stack. The result is null for a widget
    // outside every page, such as one inside a drawer.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->parentWidget() == TabControlClient())
            return w;
    }
    return nullptr;
}

// The page is taken from the button, so its key fires only while that page is in front. A button
// outside every page falls back to its own visibility.
void TMDAppForm::LigaTecla(const QKeySequence &key, QAbstractButton *button) { LigaTecla(key, button, PageOf(button)); }

void TMDAppForm::LigaTecla(const QKeySequence &key, QAbstractButton *button, QWidget *page)
{
    // The window's shortcut, not the client area's: a box that closed, a drawer or the
    // main window's menu may leave the focus outside this screen. Its parent being shown
    // keeps it to the screen on the window.
    auto *shortcut = new QShortcut(key, LayoutClient(), nullptr, nullptr, Qt::WindowShortcut);
    QPointer<QAbstractButton> target(button);
    QPointer<QWidget> pagina(page);
    connect(shortcut, &QShortcut::activated, this, [this, target, pagina] {
        // isHidden only tests the button's own hidden flag. Whether it can really be seen is
        // judged below, by the page test or by isVisible when there is no page.
        if (!target || !target->isEnabled() || target->isHidden())
            return;
        const bool inFront = pagina ? ActiveTab() == pagina && pagina->isVisible() : target->isVisible();
        if (inFront)
            target->click();
    });
}

void TMDAppForm::LigaTecla(const QKeySequence &key, std::function<void()> action)
{
    // Parented to LayoutClient, the shortcut moves with the content into a host and is deleted
    // along with it.
    auto *shortcut = new QShortcut(key, LayoutClient(), nullptr, nullptr, Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, action = std::move(action)] {
        // The screen's content lives in its host's container, not in this widget.
        if (LayoutClient()->isVisible())
            Executa(action);
    });
}

void TMDAppForm::Pergunta(const QString &texto, QWidget *button, std::function<void()> onYes)
{
    QPointer<QWidget> target(button);
    // The button is disabled while the question is open. It is enabled again after No or when
    // onYes throws, and stays disabled after onYes succeeds.
    if (target)
        target->setEnabled(false);
    QPointer<TMDAppForm> self(this);
    // No is the default button, so a stray Enter answers No.
    TDialogService::MessageDialog(texto, TDialogService::Kind::Confirmation, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No, [self, target, onYes](QMessageBox::StandardButton answer) {
                                      if (!self)
                                          return; // the screen closed while the question was open
                                      const bool done = answer == QMessageBox::Yes && onYes && self->Executa(onYes);
                                      if (!done && target)
                                          target->setEnabled(true);
                                  });
}

void TMDAppForm::StartStopwatch() { Stopwatch.restart(); }

void TMDAppForm::LogStopwatch(const QString &text) { ui->lblStopwatch->setText(text); }

void TMDAppForm::LogStopwatchAppend(const QString &text)
{
    // Joins each new text to the shown one with " / ": "a" then "b" shows "a / b".
    ui->lblStopwatch->setText(ui->lblStopwatch->text() + QStringLiteral(" / ") + text);
}
