// The README's demo section, walked as its words say: the user and password it gives, the key it
// names for a screen, the row it names by product and plan, the labels it gives and what it says
// each one does. Everything is typed by keys, as a keyboard-wedge scanner types (code, Enter),
// against planta-sim, so the README and the program cannot drift apart.

#include "app/FormFactor.h"
#include "app/forms/FormProducao.h"
#include "app/forms/ProductionScreens.h"
#include "platform/widgets/ListItemDelegate.h"
#include "screens/entradaproducao/FormEntradaProducao.h"
#include "tests/common/GuiFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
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

// Keys as a keyboard types them, into whatever has the focus.
void type(const QString &text)
{
    for (QChar c : text) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus, "nothing has the keyboard");
        QTest::keyClick(focus, c.toLatin1());
    }
}
void press(Qt::Key key)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus, "nothing has the keyboard");
    QTest::keyClick(focus, key);
    GuiFixture::Settle();
}
} // namespace

class TestReadmeDemo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { GuiFixture::SetUp(); }

    void productionEntryAsTheReadmeSays()
    {
        const QString demo = demoSection();
        const QStringList login = said(demo, "user `(\\w+)`, password `(\\w+)`");
        const QStringList screen = said(demo, "open \"([^\"]+)\" \\((\\d)\\)");
        const QStringList row = said(demo, "pick the row of product (\\d+) under plan (\\d+) \\(Enter\\)");
        QList<std::pair<QString, bool>> labels;
        static const QRegularExpression label(QStringLiteral("read label `(\\d+)` \\((recorded)|`(\\d+)` \\((refused)"));
        for (auto it = label.globalMatch(demo); it.hasNext();) {
            const auto match = it.next();
            labels.append(match.captured(1).isEmpty() ? std::pair{match.captured(3), false} : std::pair{match.captured(1), true});
        }
        QCOMPARE(labels.size(), 2);

        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        TProductionScreens::Register<TFormEntradaProducao>(TModuloProducao::EntradaProducao);
        QTemporaryDir state;
        TFormProducao::SetStateDirectory(state.path());
        // The demo starts the terminal with the server page filled in, on its desktop layout.
        TFormProducao::SetFirstRunServer(QStringLiteral("127.0.0.1"), QString::number(plant.sim.httpPort()));
        FormFactor::SetDesktop(true);
        TFormProducao window;
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        GuiFixture::Settle();

        // Server page: Enter, Enter. Log-in page: user, Enter, password, Enter.
        QTRY_VERIFY(QApplication::focusWidget());
        press(Qt::Key_Return);
        press(Qt::Key_Return);
        QCOMPARE(window.ActiveTab()->objectName(), QStringLiteral("tbMain"));
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("edtUsername"));
        type(login[0]);
        press(Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("edtPassword"));
        type(login[1]);
        press(Qt::Key_Return);
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        QCOMPARE(window.ActiveTab()->objectName(), QStringLiteral("tbMenuDesktop"));

        // The screen's key, and the screen it opens is the one the README names.
        type(screen[1]);
        GuiFixture::Settle();
        auto *entrada = qobject_cast<TFormEntradaProducao *>(window.ActiveForm());
        QVERIFY2(entrada, qPrintable(QStringLiteral("key %1 opened no \"%2\"").arg(screen[1], screen[0])));
        QCOMPARE(TProductionScreens::Title(TModuloProducao::EntradaProducao), screen[0]);

        // Down to the row of the product under the plan (the plan heads its group), then Enter.
        auto *list = entrada->LayoutClient()->findChild<QAbstractItemView *>(QStringLiteral("lviProgramacaoEntrada"));
        QVERIFY(list);
        QTRY_VERIFY(list->hasFocus());
        int wanted = -1;
        QString plan;
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            const QModelIndex index = list->model()->index(r, 0);
            const QString header = index.data(TListItemDelegate::GroupHeader).toString();
            if (!header.isEmpty())
                plan = header;
            if (plan == row[1] && index.data().toString() == row[0]) {
                wanted = r;
                break;
            }
        }
        QVERIFY2(wanted >= 0, "the list shows no such row");
        if (!list->currentIndex().isValid())
            press(Qt::Key_Down);
        while (list->currentIndex().row() < wanted)
            press(Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), wanted);
        press(Qt::Key_Return);
        QCOMPARE(entrada->ActiveTab()->objectName(), QStringLiteral("tbEntradaProducao"));
        QCOMPARE(entrada->LayoutClient()->findChild<QLabel *>(QStringLiteral("labEntradaOP"))->text(), row[1]);

        // Each label scanned: code, Enter; recorded or refused as the README says.
        for (const auto &[code, recorded] : labels) {
            QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("edtCodBar"));
            type(code);
            press(Qt::Key_Return);
            const QStringList shown = GuiFixture::ShownTexts();
            const QString last = entrada->LayoutClient()->findChild<QLabel *>(QStringLiteral("txtUltimaEtiqueta"))->text();
            if (recorded) {
                QCOMPARE(shown, QStringList());
                QCOMPARE(last, code);
            } else {
                QCOMPARE(shown.size(), 1);
                QVERIFY(last != code);
            }
        }
        TProductionScreens::Unregister(TModuloProducao::EntradaProducao);
    }
};

QTEST_MAIN(TestReadmeDemo)
#include "tst_readme_demo.moc"
