// The README's demo section, walked as its words say: the user and password it gives, the key it
// names for a screen, the rows, inputs and labels it names and what it says each one does.
// Everything is typed by keys, as a keyboard-wedge scanner types (code, Enter), against
// planta-sim, and the boxes the program opens are answered by keys, so the README and the
// program cannot drift apart.

#include "app/FormFactor.h"
#include "app/forms/FormProducao.h"
#include "app/forms/ProductionScreens.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/ListItemDelegate.h"
#include "screens/apontamentocoletaamostra/ApontamentoColetaAmostraDados.h"
#include "screens/apontamentocoletaamostra/FormApontamentoColetaAmostra.h"
#include "screens/entradainsumoreastreado/EntradaInsumoReastreadoDados.h"
#include "screens/entradainsumoreastreado/FormEntradaInsumoReastreado.h"
#include "screens/entradaproducao/FormEntradaProducao.h"
#include "server/ClientModule.h"
#include "tests/common/GuiFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The README's "The demo" section, its lines joined.
QString demoSection()
{
    QFile file(QStringLiteral(TP_TEST_DATA_DIR "/../../README.md"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("README.md not found");
    const QString readme = QString::fromUtf8(file.readAll());
    const qsizetype start = readme.indexOf(QLatin1String("\n## The demo"));
    const qsizetype end = readme.indexOf(QLatin1String("\n## "), start + 1);
    QString section = readme.mid(start, end - start);
    return section.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// What the README's words say, or a failure naming what could not be found.
QStringList said(const QString &text, const char *pattern)
{
    const auto match = QRegularExpression(QString::fromUtf8(pattern)).match(text);
    if (!match.hasMatch())
        qFatal("the README's demo section no longer says: %s", pattern);
    return match.capturedTexts().mid(1);
}

// A key the README names ("F5").
Qt::Key keyNamed(const QString &name)
{
    const QKeySequence sequence = QKeySequence::fromString(name);
    if (sequence.isEmpty())
        qFatal("no such key: %s", qPrintable(name));
    return sequence[0].key();
}

// Keys as a keyboard types them, into whatever has the focus, once the program takes input
// again (a server call, the tests' own included, holds it for a moment).
void type(const QString &text)
{
    GuiFixture::Settle();
    for (QChar c : text) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus, "nothing has the keyboard");
        QTest::keyClick(focus, c.toLatin1());
    }
}
void press(Qt::Key key)
{
    GuiFixture::Settle();
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus, "nothing has the keyboard");
    QTest::keyClick(focus, key);
    GuiFixture::Settle();
}
// A scan: the whole code typed, then Enter.
void scan(const QString &code)
{
    type(code);
    press(Qt::Key_Return);
}

// The message box open over the window, if any.
QMessageBox *openBox() { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }
// Tabs to a button and presses it with Space, as the operator does without a mouse.
void pressButton(QAbstractButton *button)
{
    for (int tabs = 0; QApplication::focusWidget() != button; ++tabs) {
        QVERIFY2(tabs < 4, qPrintable(button->text() + QStringLiteral(" cannot be reached by Tab")));
        press(Qt::Key_Tab);
    }
    press(Qt::Key_Space);
}
void answer(QMessageBox::StandardButton which)
{
    QMessageBox *box = openBox();
    QVERIFY2(box, "no box is open");
    QAbstractButton *button = box->button(which);
    QVERIFY2(button, "the box has no such button");
    pressButton(button);
    QTRY_VERIFY(!openBox());
    GuiFixture::Settle();
}
bool refusal(const QMessageBox *box)
{
    return box && (box->icon() == QMessageBox::Warning || box->icon() == QMessageBox::Critical);
}
bool question(const QMessageBox *box) { return box && box->icon() == QMessageBox::Question; }

// The row of an item under a group heading (a plan) of a grouped list; -1 when none.
int rowUnder(const QAbstractItemView *list, const QString &group, const QString &item)
{
    QString heading;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        const QModelIndex index = list->model()->index(r, 0);
        const QString header = index.data(TListItemDelegate::GroupHeader).toString();
        if (!header.isEmpty())
            heading = header;
        if (heading == group && index.data().toString() == item)
            return r;
    }
    return -1;
}
// Down to a row of the focused list, then Enter.
void pickRow(QAbstractItemView *list, int wanted)
{
    QVERIFY2(wanted >= 0, "the list shows no such row");
    QTRY_VERIFY(list->hasFocus());
    if (!list->currentIndex().isValid())
        press(Qt::Key_Down);
    while (list->currentIndex().row() < wanted)
        press(Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), wanted);
    press(Qt::Key_Return);
}
void waitForFocus(const char *name)
{
    QTRY_VERIFY(QApplication::focusWidget());
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QLatin1String(name));
}

// The demo as `demo.sh` starts it: planta-sim, the terminal with the server page filled in on
// its desktop layout, the screens of the program registered.
class DemoTerminal
{
public:
    DemoTerminal()
    {
        TProductionScreens::Register<TFormEntradaProducao>(TModuloProducao::EntradaProducao);
        TProductionScreens::Register<TFormEntradaInsumoReastreado>(TModuloProducao::EntradaInsumosRastreados);
        TProductionScreens::Register<TFormApontamentoColetaAmostra>(TModuloProducao::ColetaAmostras);
        TFormProducao::SetStateDirectory(state.path());
    }
    ~DemoTerminal()
    {
        window.reset();
        for (auto modulo : {TModuloProducao::EntradaProducao, TModuloProducao::EntradaInsumosRastreados,
                            TModuloProducao::ColetaAmostras})
            TProductionScreens::Unregister(modulo);
    }

    // Server page: Enter, Enter. Log-in page: user, Enter, password, Enter, as the README gives them.
    void logIn(const QString &demo)
    {
        const QStringList login = said(demo, "user `(\\w+)`, password `(\\w+)`");
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        TFormProducao::SetFirstRunServer(QStringLiteral("127.0.0.1"), QString::number(plant.sim.httpPort()));
        FormFactor::SetDesktop(true);
        window = std::make_unique<TFormProducao>();
        window->resize(1280, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        GuiFixture::Settle();

        QTRY_VERIFY(QApplication::focusWidget());
        press(Qt::Key_Return);
        press(Qt::Key_Return);
        QCOMPARE(window->ActiveTab()->objectName(), QStringLiteral("tbMain"));
        waitForFocus("edtUsername");
        type(login[0]);
        press(Qt::Key_Return);
        waitForFocus("edtPassword");
        type(login[1]);
        press(Qt::Key_Return);
        QVERIFY(!openBox());
        QCOMPARE(window->ActiveTab()->objectName(), QStringLiteral("tbMenuDesktop"));
        user = login[0];
    }

    // The screen of that title, opened by its key on the menu.
    template <class TScreen> TScreen *open(const QString &title)
    {
        const TModuloMenu *modulo = nullptr;
        for (const TModuloMenu &candidate : TProductionScreens::Modulos()) {
            if (QString::fromUtf8(candidate.Titulo) == title)
                modulo = &candidate;
        }
        if (!modulo)
            qFatal("the menu has no \"%s\"", qPrintable(title));
        type(QString(QLatin1Char(modulo->Tecla)));
        GuiFixture::Settle();
        return qobject_cast<TScreen *>(window->ActiveForm());
    }

    QTemporaryDir state;
    Plant plant;
    std::unique_ptr<TFormProducao> window;
    QString user;
};

template <class T = QWidget> T *child(const TMDAppForm *form, const char *name)
{
    T *widget = form->LayoutClient()->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("widget %s not found", name);
    return widget;
}
QString textOf(const TMDAppForm *form, const char *name)
{
    if (auto *label = form->LayoutClient()->findChild<QLabel *>(QLatin1String(name)))
        return label->text();
    return child<QLineEdit>(form, name)->text();
}

// Entries of an input of a plan as the server holds them now, the latest first.
int entriesOnTheServer(const QString &plan, const QString &input, TFDMemTable *into = nullptr)
{
    TFDMemTable table(QStringLiteral("tInsumoRastreadoRegistrado"));
    TFDMemTable &entries = into ? *into : table;
    ClientModuleProducao()->LoadTable(
        entries, ClientModuleProducao()->ProducaoClient()->GetInsumoRastreadoRegistrado(plan, input));
    return entries.RecordCount();
}

// Who collected a pre-label as a sample, as the server holds it now (empty: not collected).
QString collectedBy(const QString &code)
{
    const qint64 id = TApontamentoColetaAmostraDados::IdDaEtiqueta(code);
    TFDMemTable preEtiqueta(QStringLiteral("tPreEtiqueta"));
    ClientModuleProducao()->LoadTable(
        preEtiqueta, ClientModuleProducao()->ProducaoClient()->GetPreEtiqueta(double(id), 0, 0, QString()));
    if (!preEtiqueta.Locate(QStringLiteral("ID_PRE_ETIQUETA"), double(id)))
        qFatal("pre-label %lld not on the server", id);
    return preEtiqueta.FieldByName(u"USUARIO_COLETA_AMOSTRA").AsString();
}
} // namespace

class TestReadmeDemo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        GuiFixture::SetUp();
        TDialogService::SetScripted(false); // real boxes, answered by keys
    }

    void productionEntryAsTheReadmeSays()
    {
        const QString demo = demoSection();
        const QStringList screen = said(demo, "open \"([^\"]+)\" \\((\\d)\\)");
        const QStringList row = said(demo, "pick the row of product (\\d+) under plan (\\d+) \\(Enter\\)");
        QList<std::pair<QString, bool>> labels;
        static const QRegularExpression label(
            QStringLiteral("read label `(\\d+)` \\((recorded)|`(\\d+)` \\((refused)"));
        for (auto it = label.globalMatch(demo); it.hasNext();) {
            const auto match = it.next();
            labels.append(match.captured(1).isEmpty() ? std::pair{match.captured(3), false}
                                                      : std::pair{match.captured(1), true});
        }
        QCOMPARE(labels.size(), 2);

        DemoTerminal terminal;
        terminal.logIn(demo);
        if (QTest::currentTestFailed())
            return;

        // The screen's key, and the screen it opens is the one the README names.
        type(screen[1]);
        GuiFixture::Settle();
        auto *entrada = qobject_cast<TFormEntradaProducao *>(terminal.window->ActiveForm());
        QVERIFY2(entrada, qPrintable(QStringLiteral("key %1 opened no \"%2\"").arg(screen[1], screen[0])));
        QCOMPARE(TProductionScreens::Title(TModuloProducao::EntradaProducao), screen[0]);

        // Down to the row of the product under the plan (the plan heads its group), then Enter.
        auto *list = child<QAbstractItemView>(entrada, "lviProgramacaoEntrada");
        QTRY_VERIFY(list->hasFocus());
        pickRow(list, rowUnder(list, row[1], row[0]));
        QCOMPARE(entrada->ActiveTab()->objectName(), QStringLiteral("tbEntradaProducao"));
        QCOMPARE(textOf(entrada, "labEntradaOP"), row[1]);

        // Each label scanned: recorded, or refused by a box that Enter closes.
        for (const auto &[code, recorded] : labels) {
            waitForFocus("edtCodBar");
            scan(code);
            const QString last = textOf(entrada, "txtUltimaEtiqueta");
            if (recorded) {
                QVERIFY(!openBox());
                QCOMPARE(last, code);
            } else {
                QTRY_VERIFY(refusal(openBox()));
                press(Qt::Key_Return);
                QTRY_VERIFY(!openBox());
                QVERIFY(last != code);
            }
        }
    }

    void trackedInputsAsTheReadmeSays()
    {
        const QString demo = demoSection();
        const QStringList read = said(demo,
                                      "On \"([^\"]+)\" open input (\\d+) of plan (\\d+) and read lot `(\\w+)` "
                                      "\\(([\\d.]+) (\\w+) proposed; type another quantity, (F\\d+) records it\\); "
                                      "`(\\w+)` is refused \\(blocked lot, with its reason\\)");
        const QString &title = read[0], &input = read[1], &plan = read[2], &lot = read[3];
        const QString &unit = read[5], &blocked = read[7];
        const Qt::Key record = keyNamed(read[6]);
        const QStringList keys = said(demo,
                                      "(F\\d+) undoes the latest entry after a question naming it, "
                                      "(F\\d+) lists the entries");
        const double proposed = read[4].toDouble();
        const double typed = proposed / 2; // another quantity

        DemoTerminal terminal;
        terminal.logIn(demo);
        if (QTest::currentTestFailed())
            return;
        auto *insumos = terminal.open<TFormEntradaInsumoReastreado>(title);
        QVERIFY2(insumos, qPrintable(QStringLiteral("no \"%1\" on the menu").arg(title)));

        // The input under its plan, then Enter: the entry page of that input.
        auto *list = child<QAbstractItemView>(insumos, "lviProgramacaoEntradaInsumosRastreados");
        QTRY_VERIFY(!insumos->Atualizando());
        pickRow(list, rowUnder(list, plan, input));
        QCOMPARE(insumos->ActiveTab()->objectName(), QStringLiteral("tbEntradaInsumoRastreado"));
        QVERIFY(textOf(insumos, "txtInsumo").startsWith(input + QLatin1Char(' ')));
        QVERIFY(textOf(insumos, "labQuantidade").contains(unit));
        const int before = entriesOnTheServer(plan, input);

        // The lot proposes its quantity; another typed over it, and the key records it.
        QTRY_VERIFY(!insumos->Atualizando());
        waitForFocus("edtEntradaInsumoRastreadoCodBar");
        scan(lot);
        QVERIFY(!openBox());
        QCOMPARE(textOf(insumos, "edtLeituraInsumosRastreadosQtde"),
                 TEntradaInsumoReastreadoDados::QuantidadeMascara(proposed));
        waitForFocus("edtLeituraInsumosRastreadosQtde");
        type(QString::number(typed));
        press(record);
        QTRY_VERIFY(!insumos->Atualizando());
        QVERIFY(!openBox());
        TFDMemTable entries(QStringLiteral("tInsumoRastreadoRegistrado"));
        QCOMPARE(entriesOnTheServer(plan, input, &entries), before + 1);
        QCOMPARE(entries.FieldByName(u"NUMERO_ETIQUETA_LOTE").AsString(), lot);
        QCOMPARE(entries.FieldByName(u"QUANTIDADE").AsFloat(), typed);

        // The blocked lot: a refusal giving its reason, closed by Enter; nothing to record.
        waitForFocus("edtEntradaInsumoRastreadoCodBar");
        scan(blocked);
        QTRY_VERIFY(refusal(openBox()));
        QVERIFY2(openBox()->text().contains(QRegularExpression(QStringLiteral("Motivo: \\S"))),
                 qPrintable(openBox()->text()));
        press(Qt::Key_Return);
        QTRY_VERIFY(!openBox());
        QVERIFY(!child(insumos, "btnLeituraInsumosRastreadosSalvar")->isEnabled());

        // Undoing the latest entry asks first, naming it; Yes undoes it on the server.
        press(keyNamed(keys[0]));
        QTRY_VERIFY(question(openBox()));
        QVERIFY2(openBox()->text().contains(lot), qPrintable(openBox()->text()));
        QCOMPARE(entriesOnTheServer(plan, input), before + 1);
        answer(QMessageBox::Yes);
        QTRY_VERIFY(!insumos->Atualizando());
        QCOMPARE(entriesOnTheServer(plan, input), before);

        // The entries listed are the server's.
        press(keyNamed(keys[1]));
        QCOMPARE(insumos->ActiveTab()->objectName(), QStringLiteral("tbEtiquetasRegistradas"));
        QCOMPARE(child<QAbstractItemView>(insumos, "lviDetalhesEtiquetas")->model()->rowCount(), before);
    }

    void perProductPlanAsTheReadmeSays()
    {
        const QString demo = demoSection();
        const QString title = said(demo, "On \"([^\"]+)\" open input \\d+ of plan")[0];
        const QStringList spent = said(demo, "and input (\\d+) has nothing left to consume");
        const QStringList plan = said(demo,
                                      "Plan (\\d+) consumes per product: (F\\d+) chooses the product, "
                                      "`(\\w+)` proposes ([\\d,]+) (\\w+)");
        const double proposed = QLocale(QLocale::English).toDouble(plan[3]);

        DemoTerminal terminal;
        terminal.logIn(demo);
        if (QTest::currentTestFailed())
            return;
        auto *insumos = terminal.open<TFormEntradaInsumoReastreado>(title);
        QVERIFY(insumos);
        auto *list = child<QAbstractItemView>(insumos, "lviProgramacaoEntradaInsumosRastreados");
        QTRY_VERIFY(!insumos->Atualizando());

        // The input with nothing left: its card shows at least as much registered as planned.
        int row = -1;
        for (int r = 0; r < list->model()->rowCount() && row < 0; ++r) {
            if (list->model()->index(r, 0).data().toString() == spent[0])
                row = r;
        }
        QVERIFY2(row >= 0, "the list shows no such input");
        const QString progress =
            list->model()->index(row, 0).data(TListItemDelegate::Lines).toList().last().toStringList().first();
        const auto figures = QRegularExpression(QStringLiteral("^([\\d.,]+) de ([\\d.,]+) ")).match(progress);
        QVERIFY2(figures.hasMatch(), qPrintable(progress));
        const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
        QVERIFY2(brazil.toDouble(figures.captured(1)) >= brazil.toDouble(figures.captured(2)), qPrintable(progress));

        // The plan's input (its only one), its product chosen by the key from the search list.
        QString input;
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            if (list->model()->index(r, 0).data(TListItemDelegate::GroupHeader).toString() == plan[0])
                input = list->model()->index(r, 0).data().toString();
        }
        pickRow(list, rowUnder(list, plan[0], input));
        QCOMPARE(insumos->ActiveTab()->objectName(), QStringLiteral("tbEntradaInsumoRastreado"));
        QTRY_VERIFY(!insumos->Atualizando());
        press(keyNamed(plan[1]));
        QVERIFY(insumos->ActiveForm());
        press(Qt::Key_Return);
        waitForFocus("edtEntradaInsumoRastreadoCodBar");
        scan(plan[2]);
        QVERIFY(!openBox());
        QCOMPARE(textOf(insumos, "edtLeituraInsumosRastreadosQtde"),
                 TEntradaInsumoReastreadoDados::QuantidadeMascara(proposed));
        QVERIFY(textOf(insumos, "labQuantidade").contains(plan[4]));
    }

    void sampleCollectionAsTheReadmeSays()
    {
        const QString demo = demoSection();
        const QStringList read = said(demo,
                                      "On \"([^\"]+)\" read pre-label `(\\d+)` and confirm \\((F\\d+)\\); "
                                      "`(\\d+)` asks before recording again; (F\\d+) opens the reversal, where "
                                      "`(\\d+)` asks about its box label and `(\\d+)` is refused for its lot's date");
        const QString &title = read[0], &fresh = read[1], &again = read[3], &boxed = read[5], &otherDay = read[6];
        const Qt::Key confirm = keyNamed(read[2]);
        const Qt::Key reversal = keyNamed(read[4]);

        DemoTerminal terminal;
        terminal.logIn(demo);
        if (QTest::currentTestFailed())
            return;
        auto *coleta = terminal.open<TFormApontamentoColetaAmostra>(title);
        QVERIFY2(coleta, qPrintable(QStringLiteral("no \"%1\" on the menu").arg(title)));

        // A pre-label set aside as a sample: read, confirmed, collected by the user logged in.
        waitForFocus("edtEtiquetaApontamento");
        scan(fresh);
        QVERIFY(!openBox());
        QCOMPARE(textOf(coleta, "txtCodBarPreEtiqueta"), fresh);
        QCOMPARE(collectedBy(fresh), QString());
        press(confirm);
        QVERIFY(!openBox());
        QCOMPARE(collectedBy(fresh), terminal.user);

        // One collected already: the confirmation asks first, and records only on Yes.
        waitForFocus("edtEtiquetaApontamento");
        scan(again);
        QVERIFY(!openBox());
        const QString earlier = collectedBy(again);
        QVERIFY(!earlier.isEmpty() && earlier != terminal.user);
        press(confirm);
        QTRY_VERIFY(question(openBox()));
        QCOMPARE(collectedBy(again), earlier);
        answer(QMessageBox::Yes);
        QCOMPARE(collectedBy(again), terminal.user);

        // The reversal: a collected pre-label with a box label asks about that label first.
        press(reversal);
        QCOMPARE(coleta->ActiveTab()->objectName(), QStringLiteral("tbEstorno"));
        waitForFocus("edtCodBarEstorno");
        scan(boxed);
        QVERIFY(!openBox());
        const QString caixa = coleta->Dados().NumeroCaixa();
        QVERIFY(!caixa.isEmpty());
        QVERIFY(!collectedBy(boxed).isEmpty());
        pressButton(child<QAbstractButton>(coleta, "btnEstornar"));
        QTRY_VERIFY(question(openBox()));
        QVERIFY2(openBox()->text().contains(caixa), qPrintable(openBox()->text()));
        answer(QMessageBox::Yes);
        QCOMPARE(collectedBy(boxed), QString());

        // A pre-label of another day's lot is refused, naming that day, not the screen's.
        waitForFocus("edtCodBarEstorno");
        scan(otherDay);
        QTRY_VERIFY(refusal(openBox()));
        const auto date = QRegularExpression(QStringLiteral("\\d\\d/\\d\\d/\\d{4}")).match(openBox()->text());
        QVERIFY2(date.hasMatch(), qPrintable(openBox()->text()));
        QVERIFY(date.captured() != textOf(coleta, "txtDataProducao"));
        press(Qt::Key_Return);
        QTRY_VERIFY(!openBox());
        QVERIFY(!child(coleta, "btnEstornar")->isEnabled());
    }
};

QTEST_MAIN(TestReadmeDemo)
#include "tst_readme_demo.moc"
