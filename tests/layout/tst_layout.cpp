// The handheld layout on the screen it runs on: the window fills the screen, and every
// page and drawer keeps its buttons, fields and lists inside it, buttons tall enough for
// gloves. The screen's size comes from the offscreen platform's configuration file
// (tests/data/screens/: 480×800 and 360×640 portrait, 800×480 landscape). Screenshots of
// every page land in layout-<width>x<height>-<page>.png for a person to look at (see
// GuiFixture::ScreenshotPath: TP_SCREENSHOTS_DIR keeps them).

#include "app/FormFactor.h"
#include "app/MDAppForm.h"
#include "app/forms/FormDiagnostico.h"
#include "app/forms/FormPesquisa.h"
#include "app/forms/FormProducao.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MultiView.h"
#include "screens/apontamentocoletaamostra/FormApontamentoColetaAmostra.h"
#include "screens/entradainsumoreastreado/FormEntradaInsumoReastreado.h"
#include "screens/entradaproducao/FormEntradaProducao.h"
#include "screens/producaocarnecomosso/FormProducaoCarneComOsso.h"
#include "screens/producaocarnecomosso/ProducaoCarneComOssoDados.h"
#include "app/forms/ProductionScreens.h"
#include "tests/common/GuiFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Walks up from the widget's parent and stops at the window or at a null parent. It returns true
// at the first ancestor that is a scroll area but not an item view. Lists and tables are scroll
// areas too. Excluding them means that only a page-level scroll area, which can bring the control
// into view, excuses a control that hangs below the window.
bool insideScrollArea(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *w = widget->parentWidget(); w && w != window; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(w) && !qobject_cast<const QAbstractItemView *>(w))
            return true;
    }
    return false;
}

// What an operator cannot reach on the page in front: controls outside the window (below
// it only when no scroll area holds them) and buttons too small for a gloved finger.
QStringList problems(QWidget *window)
{
    // Each entry is one readable sentence, so one failing page can report several widgets. An
    // empty list means the page passed.
    QStringList found;
    // The window's own rect starts at 0,0, so mapped child positions compare with it directly.
    const QRect area = window->rect();
    // findChildren is recursive, so every descendant is visited, including Qt's internal children
    // of standard widgets.
    const auto widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // Only buttons, line edits and item views count as controls. Labels, frames and layouts
        // may overflow without being reported. isVisibleTo(window) drops widgets on hidden stacked
        // pages or closed drawers, which are not on screen.
        const bool control =
            qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractItemView *>(w);
        // Qt's own parts count too (a calendar's day grid), but for a message box's
        // internals, whose box is checked as a whole.
        if (!control || !w->isVisibleTo(window) || w->objectName().startsWith(QLatin1String("qt_msgbox")))
            continue;
        // The widget's top-left corner is mapped into window coordinates and paired with its own
        // size. QRect::right() is left + width - 1. In a 480-wide window, area.right() is 479, so
        // a button at x=10 with width 470 ends at 479 and passes, while width 471 fails.
        const QRect rect(w->mapTo(window, QPoint(0, 0)), w->size());
        // Overflow to either side always counts, because the pages are not expected to scroll
        // sideways. The top edge is not checked.
        const bool across = rect.left() < area.left() || rect.right() > area.right();
        // Below the window is a problem only when no scroll area above the widget can scroll it
        // into view.
        const bool below = rect.bottom() > area.bottom() && !insideScrollArea(w, window);
        if (across || below)
            found << QStringLiteral("%1 fora da janela (%2,%3 %4x%5)")
                         .arg(w->objectName())
                         .arg(rect.x())
                         .arg(rect.y())
                         .arg(rect.width())
                         .arg(rect.height());
        // The height rule applies to every visible button, wherever it sits. A button can
        // therefore be reported twice: once for position and once for height. 40 px is the minimum
        // here; message boxes demand 48 in gloveSizedBoxes.
        if (qobject_cast<QAbstractButton *>(w) && w->height() < 40)
            found << QStringLiteral("%1 com %2 px de altura").arg(w->objectName()).arg(w->height());
    }
    return found;
}
} // namespace

// Three GUI tests share one screenshot prefix. The prefix is set once in initTestCase, from the
// screen that the offscreen platform reports.
class TestLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before every test function.
    void initTestCase()
    {
        // SetUp comes before anything else so the application and fixture state exist before
        // screens are registered.
        GuiFixture::SetUp();
        // The four production screens are registered by module, so the menu entries clicked later
        // open these forms. The registration must happen before any TFormProducao is created.
        TProductionScreens::Register<TFormEntradaProducao>(TModuloProducao::EntradaProducao);
        TProductionScreens::Register<TFormEntradaInsumoReastreado>(TModuloProducao::EntradaInsumosRastreados);
        TProductionScreens::Register<TFormApontamentoColetaAmostra>(TModuloProducao::ColetaAmostras);
        TProductionScreens::Register<TFormProducaoCarneComOsso>(TModuloProducao::ProducaoCarneComOsso);
        // The available geometry, not the full screen, sets the expected window size. For example,
        // 480×800 gives the prefix "layout-480x800-" before ScreenshotPath adjusts it.
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        m_prefix = GuiFixture::ScreenshotPath(QStringLiteral("layout-%1x%2-").arg(screen.width()).arg(screen.height()));
    }

    // Drives one session through the pages in the order an operator reaches them. Each step relies
    // on the state left by the one before it: login before the menu, a chosen line and process
    // before bone-in production. Problems are collected per page instead of failing at once, so
    // every page is screenshotted and all overflows are reported together at the end.
    void everyHandheldPageFits()
    {
        Plant plant;
        // Everything after this point talks to the simulator, so a start failure reports the
        // simulator's own error text.
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // A fresh temporary state directory makes the window start with no saved state. The
        // directory is removed when the test returns.
        QTemporaryDir state;
        TFormProducao::SetStateDirectory(state.path());
        // The first-run server address points at the simulator's HTTP port on the loopback
        // interface.
        TFormProducao::SetFirstRunServer(QStringLiteral("127.0.0.1"), QString::number(plant.sim.httpPort()));
        // Handheld mode must be chosen before the window is constructed, because the layout is
        // decided then. Desktop mode is restored at the end.
        FormFactor::SetDesktop(false);
        TFormProducao window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        GuiFixture::Settle();
        // On a handheld, the window must take exactly the available screen area.
        QCOMPARE(window.size(), QGuiApplication::primaryScreen()->availableGeometry().size());

        // A missing object name stops the whole run with qFatal and names the widget. This is
        // clearer than dereferencing null in the click that follows.
        auto child = [&window](const char *name) {
            QWidget *w = window.findChild<QWidget *>(QLatin1String(name));
            if (!w)
                qFatal("%s not found", name);
            return w;
        };
        // Clicks 4 px from the left edge, at mid-height, rather than at the centre. Settling
        // before and after lets pending layout and queued events finish, so the next lookup sees
        // the resulting page.
        auto click = [&](const char *name) {
            GuiFixture::Settle();
            QTest::mouseClick(child(name), Qt::LeftButton, {}, QPoint(4, child(name)->height() / 2));
            GuiFixture::Settle();
        };
        QStringList failures;
        // Settles, saves "<prefix><page>.png" and then collects problems. The screenshot is saved
        // even when the page fails, so it can be inspected.
        auto check = [&](const QString &page) {
            GuiFixture::Settle();
            window.grab().save(m_prefix + page + QStringLiteral(".png"));
            const QStringList found = problems(&window);
            if (!found.isEmpty())
                failures << page + QStringLiteral(": ") + found.join(QStringLiteral("; "));
        };

        check(QStringLiteral("servidor"));
        click("btnServer");
        check(QStringLiteral("login"));
        qobject_cast<QLineEdit *>(child("edtUsername"))->setText(QStringLiteral("DEMO"));
        qobject_cast<QLineEdit *>(child("edtPassword"))->setText(QStringLiteral("demo"));
        click("btnLogin");
        // Login must land on the menu tab. Without it, every later click would look for widgets on
        // the wrong page.
        QCOMPARE(window.ActiveTab()->objectName(), QStringLiteral("tbMenu"));
        check(QStringLiteral("menu"));
        click("lbiLinha");
        check(QStringLiteral("pesquisa"));
        auto *pesquisa = qobject_cast<TFormPesquisa *>(window.ActiveForm());
        QVERIFY(pesquisa);
        // The back button is looked up under the search form's own client area, not under the
        // window.
        QTest::mouseClick(pesquisa->LayoutClient()->findChild<QWidget *>(QStringLiteral("btnVoltar")), Qt::LeftButton);
        click("lbiData");
        check(QStringLiteral("calendario"));
        // Returns to the menu tab before opening the next module.
        window.ActivateTab(child("tbMenu"));
        click("lbiEntradaProducao");
        auto *entrada = qobject_cast<TFormEntradaProducao *>(window.ActiveForm());
        QVERIFY(entrada);
        check(QStringLiteral("entrada-lista"));
        QWidget *list = entrada->LayoutClient()->findChild<QWidget *>(QStringLiteral("lviProgramacaoEntrada"));
        auto *view = qobject_cast<QAbstractItemView *>(list);
        // Clicks the centre of row 0 in viewport coordinates. The list must already hold at least
        // one row from the simulator's data.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        GuiFixture::Settle();
        check(QStringLiteral("entrada"));
        click("btnEntradaAcao");
        check(QStringLiteral("entrada-menu"));
        click("lbiMenuEstornaEtiqueta");
        check(QStringLiteral("estorno"));
        click("btnEstornoVoltar");
        click("lbiEntradaRegistrada");
        check(QStringLiteral("etiquetas-lidas"));
        click("btnEtiquetasLidasVoltar");
        click("btnEntradaAcao");
        click("lbiMenuSelecionaImpressora");
        check(QStringLiteral("impressoras"));

        window.ActivateTab(child("tbMenu"));
        click("lbiEntradaInsumosRastreados");
        auto *insumo = qobject_cast<TFormEntradaInsumoReastreado *>(window.ActiveForm());
        QVERIFY(insumo);
        check(QStringLiteral("insumo-lista"));
        view = qobject_cast<QAbstractItemView *>(
            insumo->LayoutClient()->findChild<QWidget *>(QStringLiteral("lviProgramacaoEntradaInsumosRastreados")));
        // Row 3 is the fourth programme row, so this list needs at least four rows. The wait that
        // follows lets the form finish loading before the barcode is typed.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(3, 0)).center());
        QTRY_VERIFY(!insumo->Atualizando());
        auto *lote = qobject_cast<QLineEdit *>(child("edtEntradaInsumoRastreadoCodBar"));
        lote->setText(QStringLiteral("RP00000105000050030"));
        click("btnLeituraInsumosRastreadosCodBar");
        check(QStringLiteral("insumo"));
        click("btnMenuAcao");
        check(QStringLiteral("insumo-menu"));
        click("btnProduto");
        check(QStringLiteral("insumo-produtos"));
        // Closes the product sub-form so that the action button of the intake form can be reached
        // again.
        insumo->ActiveForm()->CloseForm();
        click("btnMenuAcao");
        click("btnItensRegistrados");
        check(QStringLiteral("insumo-registradas"));

        window.ActivateTab(child("tbMenu"));
        click("lbiColetaAmostras");
        QVERIFY(qobject_cast<TFormApontamentoColetaAmostra *>(window.ActiveForm()));
        qobject_cast<QLineEdit *>(child("edtEtiquetaApontamento"))->setText(QStringLiteral("2000110010000880001"));
        click("btnLocalizaEtiquetaApontamento");
        check(QStringLiteral("coleta"));
        click("btnFerramentas");
        check(QStringLiteral("coleta-menu"));
        click("btnEstornarMenu");
        qobject_cast<QLineEdit *>(child("edtCodBarEstorno"))->setText(QStringLiteral("2000110010000880003"));
        click("btnlocalizaEtiquetaEstorno");
        check(QStringLiteral("coleta-estorno"));

        // Bone-in production on its own line and process.
        window.ActivateTab(child("tbMenu"));
        // Opens a search list from a menu item and selects rows through lviPesquisaItemClick, not
        // the mouse. A matching row therefore does not need to be on screen. Every row whose first
        // column equals the text is selected. If none matches, nothing is selected and the test
        // carries on.
        auto escolhe = [&](const char *item, const QString &texto) {
            click(item);
            auto *lista = qobject_cast<TFormPesquisa *>(window.ActiveForm());
            QVERIFY(lista);
            auto *linhas = lista->LayoutClient()->findChild<QAbstractItemView *>(QStringLiteral("lviPesquisa"));
            for (int row = 0; row < linhas->model()->rowCount(); ++row) {
                if (linhas->model()->index(row, 0).data().toString() == texto)
                    lista->lviPesquisaItemClick(linhas->model()->index(row, 0));
            }
            GuiFixture::Settle();
        };
        // The line is chosen before the process, and both before bone-in production is opened.
        escolhe("lbiLinha", QStringLiteral("CORTES COM OSSO"));
        escolhe("lbiProcesso", QStringLiteral("CORTE COM OSSO"));
        window.ActivateTab(child("tbMenu"));
        click("lbiProducaoCarneComOsso");
        auto *cco = qobject_cast<TFormProducaoCarneComOsso *>(window.ActiveForm());
        QVERIFY(cco);
        check(QStringLiteral("cco-lista"));
        view = qobject_cast<QAbstractItemView *>(
            cco->LayoutClient()->findChild<QWidget *>(QStringLiteral("lviProducaoCCO")));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        GuiFixture::Settle();
        check(QStringLiteral("cco-op"));
        click("btnOPAcao");
        check(QStringLiteral("cco-menu"));
        click("lbiMenuEstornar");
        check(QStringLiteral("cco-estorno"));
        click("btnEstornoVoltar");
        click("lbiProduzir");
        // The addressing data is loaded and moved to its first record before the origin barcode is
        // searched.
        cco->Dados().CarregarEnderecamento();
        cco->Dados().tEnderecamento.First();
        qobject_cast<QLineEdit *>(child("edCodBarOrigem"))->setText(QStringLiteral("20020001"));
        click("btnBuscarOrigem");
        check(QStringLiteral("cco-producao"));
        click("lbiMixCortes");
        check(QStringLiteral("cco-mix"));
        // The first mix weighs each cut: its first cut opens the weighing tab.
        auto *mixes = qobject_cast<TFormPesquisa *>(cco->ActiveForm());
        QVERIFY(mixes);
        auto *linhasMix = mixes->LayoutClient()->findChild<QAbstractItemView *>(QStringLiteral("lviPesquisa"));
        // Picks the first mix directly through the search form's item handler.
        mixes->lviPesquisaItemClick(linhasMix->model()->index(0, 0));
        GuiFixture::Settle();
        view = qobject_cast<QAbstractItemView *>(
            cco->LayoutClient()->findChild<QWidget *>(QStringLiteral("lviDerivados")));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        GuiFixture::Settle();
        // Clicking the first derived cut must switch the form to the weighing tab.
        QCOMPARE(cco->ActiveTab()->objectName(), QStringLiteral("tbPesagem"));
        check(QStringLiteral("cco-pesagem"));
        GuiFixture::ShownTexts();
        // Desktop mode is restored before the final verdict, so a failing page does not leave
        // handheld mode set for the tests after it.
        FormFactor::SetDesktop(true);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n"))));
    }

    // The technician's page with the terminal's scale connected: its top and its scale
    // section fit across the screen, buttons for gloves.
    void diagnosticsPageFits()
    {
        // Runs the simulator with a scale interval of 50, so scale frames arrive quickly enough
        // for the wait below.
        Plant plant({QStringLiteral("--scale-interval"), QStringLiteral("50")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        qputenv("COMPUTERNAME", "TERMINAL-DEMO");
        FormFactor::SetDesktop(false);
        TAcessoServidor acesso;
        acesso.Servidor = QStringLiteral("127.0.0.1");
        acesso.Porta = QString::number(plant.sim.httpPort());
        acesso.ModoDesenvolvedor = true;
        acesso.Usuario = QStringLiteral("DEMO");
        acesso.Senha = QStringLiteral("demo");
        // Abre creates the page without returning it, so the page is found among the top-level
        // widgets. The QPointer becomes null once the page is deleted, which is what the close
        // wait relies on.
        TFormDiagnostico::Abre(acesso, nullptr);
        QPointer<TFormDiagnostico> page;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<TFormDiagnostico *>(w))
                page = found;
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(page));
        // frameGeometry includes any window frame, so the whole window, frame included, must match
        // the available area.
        QCOMPARE(page->frameGeometry().size(), QGuiApplication::primaryScreen()->availableGeometry().size());

        auto *ping = page->findChild<QPushButton *>(QStringLiteral("btnPing"));
        QTest::mouseClick(ping, Qt::LeftButton);
        // The ping button stays disabled while a ping runs. The test waits up to 15 s for it to
        // come back.
        QTRY_VERIFY_WITH_TIMEOUT(ping->isEnabled(), 15000);
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("btnConectarBalanca")), Qt::LeftButton);
        auto *quadros = page->findChild<QPlainTextEdit *>(QStringLiteral("memQuadros"));
        // At least five text blocks of scale frames must be shown before layout is judged, so the
        // scale section is filled.
        QTRY_VERIFY_WITH_TIMEOUT(quadros->blockCount() >= 5, 10000);

        // The page is checked twice, scrolled to the top and then to the bottom, and problems from
        // both positions are merged. The first QScrollArea found is the one that gets scrolled.
        QScrollBar *rolagem = page->findChild<QScrollArea *>()->verticalScrollBar();
        rolagem->setValue(0);
        GuiFixture::Settle();
        QStringList failures = problems(page);
        page->grab().save(m_prefix + QStringLiteral("diagnostico.png"));
        rolagem->setValue(rolagem->maximum());
        GuiFixture::Settle();
        page->grab().save(m_prefix + QStringLiteral("diagnostico-balanca.png"));
        failures << problems(page);
        page->close();
        // Waits until the page is actually destroyed, not just hidden, before desktop mode is
        // restored.
        QTRY_VERIFY(!page);
        FormFactor::SetDesktop(true);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    }

    // Message boxes for gloves: a title and an icon per kind, large wrapped text, tall
    // buttons, the whole box on the screen.
    void gloveSizedBoxes_data()
    {
        // The kind and the icon are stored as int so the data table needs no extra metatypes. They
        // are cast back in gloveSizedBoxes.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        QTest::newRow("error") << int(TDialogService::Kind::Error) << "Erro" << int(QMessageBox::Critical);
        QTest::newRow("warning") << int(TDialogService::Kind::Warning) << "Atenção" << int(QMessageBox::Warning);
        QTest::newRow("information") << int(TDialogService::Kind::Information) << "Informação"
                                     << int(QMessageBox::Information);
        QTest::newRow("question") << int(TDialogService::Kind::Confirmation) << "Confirmação"
                                  << int(QMessageBox::Question);
    }
    void gloveSizedBoxes()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(int, icon);
        const QString text = QStringLiteral("Atenção! Produto 1009 - CUPIM BOVINO RESFRIADO não informando como "
                                            "Matéria-Prima nesta Ordem de Produção !");
        // The unique_ptr owns the box, so it is deleted when each data row ends.
        std::unique_ptr<QMessageBox> box(
            TDialogService::NewBox(TDialogService::Kind(kind), text, QMessageBox::Yes | QMessageBox::No));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        box->grab().save(m_prefix + QStringLiteral("caixa-") + QTest::currentDataTag() + QStringLiteral(".png"));
        QCOMPARE(box->windowTitle(), title);
        QCOMPARE(int(box->icon()), icon);
        // The box, frame included, must not be wider than the available screen.
        const int available = QGuiApplication::primaryScreen()->availableGeometry().width();
        QVERIFY(box->frameGeometry().width() <= available);
        // The text uses the screen's width less a margin, not half of it.
        QVERIFY2(box->width() >= qMin(560, available - 16) - 24, qPrintable(QString::number(box->width())));
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QVERIFY(label->wordWrap());
        QVERIFY(QFontInfo(label->font()).pointSize() >= 14);
        // The shared check skips the box's internal qt_msgbox children, but its buttons still
        // count against the window edges.
        const QStringList found = problems(box.get());
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
        // Message-box buttons must reach 48 px, which is stricter than the 40 px that problems
        // requires.
        for (QAbstractButton *button : box->buttons())
            QVERIFY(button->height() >= 48);
        QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("Sim"));
        QCOMPARE(box->button(QMessageBox::No)->text(), QStringLiteral("Não"));
    }

private:
    // Set in initTestCase. Every screenshot name starts with it.
    QString m_prefix;
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
