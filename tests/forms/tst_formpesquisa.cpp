/*
 * Exercises the search list form as the main window uses it: opened into a host's drawer, fed an
 * in-memory table, a field name and a title through SetParams, then shown by activating the drawer
 * tab. Each test fills a fresh table with four production lines, opens the form with open(), and
 * checks what the list shows and where the table cursor ends. It also checks whether the drawer
 * closed, what ParamGlobal->ClosePesquisa holds and what the form's closed signal carried. init
 * resets ParamGlobal before every test, so the flag starts from its default each time. main uses
 * TApplication rather than QTEST_MAIN.
 */
#include "production/ParamGlobal.h"
#include "app/MDAppForm.h"
#include "app/forms/FormPesquisa.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ChangeTabAction.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MultiView.h"
#include "tests/common/GuiFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace {
// A caller with its own drawer, as the main window uses it.
class Host : public TMDAppForm
{
public:
    Host()
    {
        // With the drawer forced, TargetTab holds a TMultiView. drawer() would return null
        // otherwise, and every IsShowed check relies on it.
        ChooseAuxiliaryTarget(/*alwaysDrawer=*/true);
        resize(800, 600);
    }
    TMultiView *drawer() const { return qobject_cast<TMultiView *>(TargetTab.data()); }
};

// Leaves the cursor on the first row, id 1. Tests that expect no AfterScroll when the first row is
// picked rely on this.
void fillLines(TFDMemTable &table)
{
    table.AddField(QStringLiteral("ID_LINHA_PRODUCAO"), ftFloat);
    table.AddField(QStringLiteral("DESCRICAO"), ftWideString, 30);
    table.Open();
    const QList<std::pair<double, QString>> rows = {
        {1, QStringLiteral("DESOSSA BOVINOS")},
        {2, QStringLiteral("PRÉ PESAGEM MIÚDOS")},
        {3, QStringLiteral("CORTES COM OSSO")},
        {4, QStringLiteral("DESOSSA SERRA")},
    };
    for (const auto &[id, description] : rows) {
        table.Append();
        table.FieldByName(u"ID_LINHA_PRODUCAO").SetAsFloat(id);
        table.FieldByName(u"DESCRICAO").SetAsString(description);
        table.Post();
    }
    table.First();
}

QStringList visibleTexts(QListView *list)
{
    QStringList texts;
    // Reads the view's model rather than the table, so the texts reflect the search filter.
    for (int row = 0; row < list->model()->rowCount(); ++row)
        texts << list->model()->index(row, 0).data().toString();
    return texts;
}

void tapRow(QListView *list, int row)
{
    // Clicks the centre of the row's rectangle in the viewport. The row must already be laid out
    // for the rectangle to be valid.
    const QRect area = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, area.center());
}
} // namespace

class TestFormPesquisa : public QObject
{
    Q_OBJECT

    struct Opened
    {
        TFormPesquisa *form;
        QListView *list;
        QLineEdit *search;
        QLabel *title;
    };

    Opened open(Host &host)
    {
        // The widgets are found by object name inside the form's client layout, and a missing one
        // comes back null.
        auto *form = host.FormOpen<TFormPesquisa>(host.TargetContainer);
        return {form, form->LayoutClient()->findChild<QListView *>(QStringLiteral("lviPesquisa")),
                form->LayoutClient()->findChild<QLineEdit *>(QStringLiteral("SearchBox")),
                form->LayoutClient()->findChild<QLabel *>(QStringLiteral("labHeader"))};
    }

private Q_SLOTS:
    void initTestCase() { GuiFixture::SetUp(); }
    void cleanupTestCase()
    {
        delete ParamGlobal;
        ParamGlobal = nullptr;
    }
    // Assigns a default TParamGlobal into the existing global object, which must already exist
    // after initTestCase. Flags set by one test therefore do not leak into the next.
    void init() { *ParamGlobal = TParamGlobal(); }

    void fillsListTitleAndCurrentRow()
    {
        TFDMemTable table(QStringLiteral("tLinhaProducao"));
        fillLines(table);
        // RecNo counts from 1, so record 3 must show as current list row 2.
        table.SetRecNo(3);
        Host host;
        host.show();
        const Opened opened = open(host);
        opened.form->SetParams(table, QStringLiteral("DESCRICAO"), QStringLiteral("Linhas de Produção"));
        host.ActivateTab(host.TargetTab);

        QCOMPARE(visibleTexts(opened.list),
                 (QStringList{QStringLiteral("DESOSSA BOVINOS"), QStringLiteral("PRÉ PESAGEM MIÚDOS"),
                              QStringLiteral("CORTES COM OSSO"), QStringLiteral("DESOSSA SERRA")}));
        QCOMPARE(opened.title->text(), QStringLiteral("Linhas de Produção"));
        QCOMPARE(opened.list->currentIndex().row(), 2);
        // A successful SetParams leaves the flag set. tableThatCannotOpenLeavesListEmpty checks
        // that a failing one does not.
        QVERIFY(ParamGlobal->ClosePesquisa);
        QVERIFY(host.drawer()->IsShowed());
    }

    void searchNarrowsByTextIgnoringCase_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        // Matching is a case-insensitive substring search that also ignores accents on either
        // side, as the last three rows show.
        QTest::newRow("lower case") << QStringLiteral("desossa")
                                    << QStringList{QStringLiteral("DESOSSA BOVINOS"), QStringLiteral("DESOSSA SERRA")};
        QTest::newRow("inside the text") << QStringLiteral("com o") << QStringList{QStringLiteral("CORTES COM OSSO")};
        QTest::newRow("accented") << QStringLiteral("miúdos") << QStringList{QStringLiteral("PRÉ PESAGEM MIÚDOS")};
        QTest::newRow("typed without accents")
            << QStringLiteral("miu") << QStringList{QStringLiteral("PRÉ PESAGEM MIÚDOS")};
        QTest::newRow("accent typed, none in the text")
            << QStringLiteral("sérra") << QStringList{QStringLiteral("DESOSSA SERRA")};
        QTest::newRow("nothing matches") << QStringLiteral("suínos") << QStringList{};
    }
    void searchNarrowsByTextIgnoringCase()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        TFDMemTable table(QStringLiteral("tLinhaProducao"));
        fillLines(table);
        Host host;
        host.show();
        const Opened opened = open(host);
        opened.form->SetParams(table, QStringLiteral("DESCRICAO"), QStringLiteral("Linhas"));
        opened.search->setText(typed); // typed text with accents cannot be simulated key by key
        QCOMPARE(visibleTexts(opened.list), shown);
        // Filtering only narrows the view: all four records stay in the table.
        QCOMPARE(table.RecordCount(), 4); // the table itself is not filtered
    }

    void typingGoesToTheSearchBoxAtOnce()
    {
        TFDMemTable table(QStringLiteral("tLinhaProducao"));
        fillLines(table);
        Host host;
        host.show();
        // The window must be active before the search box can take keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        const Opened opened = open(host);
        opened.form->SetParams(table, QStringLiteral("DESCRICAO"), QStringLiteral("Linhas"));
        host.ActivateTab(host.TargetTab);
        QTRY_VERIFY(opened.search->hasFocus());
        // Keys go to whichever widget has focus, which proves the search box took it without a
        // click.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("serra"));
        QCOMPARE(visibleTexts(opened.list), QStringList{QStringLiteral("DESOSSA SERRA")});
    }

    void tapMovesTableAndCloses()
    {
        TFDMemTable table(QStringLiteral("tLinhaProducao"));
        fillLines(table);
        QList<double> scrolledTo;
        table.AfterScroll = [&](TFDMemTable &t) { scrolledTo << t.FieldByName(u"ID_LINHA_PRODUCAO").AsFloat(); };
        Host host;
        host.show();
        const Opened opened = open(host);
        opened.form->SetParams(table, QStringLiteral("DESCRICAO"), QStringLiteral("Linhas"));
        host.ActivateTab(host.TargetTab);
        QTest::keyClicks(opened.search, QStringLiteral("serra"));
        // Cleared here so the check after the tap proves the tap sets it again.
        ParamGlobal->ClosePesquisa = false;

        tapRow(opened.list, 0);

        // After "serra" only id 4 remains, at row 0. Tapping it scrolls the table once, to id 4,
        // which is record 4.
        QCOMPARE(scrolledTo, QList<double>{4});
        QCOMPARE(table.RecNo(), 4);
        QVERIFY(!host.drawer()->IsShowed());
        QVERIFY(ParamGlobal->ClosePesquisa);
        // Closing unlinks the list from the field and the data source and empties the search text
        // for the next opening.
        QVERIFY(!opened.form->LinkListControlToField());
        QVERIFY(!opened.form->BindSourceDB());
        QVERIFY(opened.search->text().isEmpty());
    }

    // A terminal without a touch screen: keys typed narrow the list, Up/Down mark a row,
    // Enter picks it (or the first row shown), Esc goes back without moving.
    void keyboardPicksWithoutTouch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("keys");
        // The expected id of the record picked. 0 means the table was not moved.
        QTest::addColumn<double>("picked"); // 0: nothing moved
        QTest::newRow("typed then Enter: the first shown")
            << QStringLiteral("desossa") << QList<int>{Qt::Key_Return} << 1.0;
        QTest::newRow("Down marks the next")
            << QStringLiteral("desossa") << QList<int>{Qt::Key_Down, Qt::Key_Return} << 4.0;
        // "osso" leaves only CORTES COM OSSO, since the DESOSSA rows contain "OSSA". Down past the
        // single row keeps it marked.
        QTest::newRow("Down past the end stays")
            << QStringLiteral("osso") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << 3.0;
        QTest::newRow("Up from the top stays") << QString() << QList<int>{Qt::Key_Up, Qt::Key_Return} << 1.0;
        QTest::newRow("Esc goes back") << QStringLiteral("serra") << QList<int>{Qt::Key_Escape} << 0.0;
        // With no row shown Return does nothing, so Escape is still needed to close the list.
        QTest::newRow("nothing shown: Enter picks nothing")
            << QStringLiteral("zzz") << QList<int>{Qt::Key_Return, Qt::Key_Escape} << 0.0;
    }
    void keyboardPicksWithoutTouch()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, keys);
        QFETCH(double, picked);
        TFDMemTable table(QStringLiteral("tLinhaProducao"));
        fillLines(table);
        QList<double> scrolledTo;
        table.AfterScroll = [&](TFDMemTable &t) { scrolledTo << t.FieldByName(u"ID_LINHA_PRODUCAO").AsFloat(); };
        Host host;
        host.show();
        const Opened opened = open(host);
        opened.form->SetParams(table, QStringLiteral("DESCRICAO"), QStringLiteral("Linhas"));
        host.ActivateTab(host.TargetTab);
        // Callers that listen to the back button or to the list hear the keys as taps.
        QSignalSpy closed(opened.form, &TFormPesquisa::closed);
        // The spies are attached after the drawer is shown, so they count only what the typed keys
        // cause.
        QSignalSpy back(opened.form->LayoutClient()->findChild<QPushButton *>(QStringLiteral("btnVoltar")),
                        &QPushButton::clicked);
        QSignalSpy rowTapped(opened.list, &QListView::clicked);
        QTest::keyClicks(opened.search, typed);
        for (int key : keys)
            QTest::keyClick(opened.search, Qt::Key(key));
        QVERIFY(!host.drawer()->IsShowed());
        // AfterScroll fires only for a pick other than id 1, because the table already sits on id
        // 1 after fillLines. For example, picking 4 yields {4}, while picking 1 or nothing yields
        // an empty list.
        QCOMPARE(scrolledTo, picked > 0 && picked != 1 ? QList<double>{picked} : QList<double>{});
        // When nothing is picked the cursor must still be on id 1.
        QCOMPARE(table.FieldByName(u"ID_LINHA_PRODUCAO").AsFloat(), picked > 0 ? picked : 1.0);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.first().first().toBool(), picked > 0);
        // A pick is heard as one click of the list and an escape as one click of the back button,
        // never both.
        QCOMPARE(rowTapped.size(), picked > 0 ? 1 : 0);
        QCOMPARE(back.size(), picked > 0 ? 0 : 1);
    }

    // Every way out of the list ends in one signal for the caller, whether it picked.
    void everyWayOutSaysSo_data()
    {
        QTest::addColumn<bool>("tap");
        QTest::addColumn<bool>("picked");
        QTest::newRow("tap on a row") << true << true;
        QTest::newRow("back button") << false << false;
    }
    void everyWayOutSaysSo()
    {
        QFETCH(bool, tap);
        QFETCH(bool, picked);
        TFDMemTable table(QStringLiteral("tLinhaProducao"));
        fillLines(table);
        Host host;
        host.show();
        const Opened opened = open(host);
        opened.form->SetParams(table, QStringLiteral("DESCRICAO"), QStringLiteral("Linhas"));
        host.ActivateTab(host.TargetTab);
        QSignalSpy closed(opened.form, &TFormPesquisa::closed);
        // Row 2 with no filter is id 3, which differs from the current record, so the tap is a
        // real pick.
        if (tap)
            tapRow(opened.list, 2);
        else
            QTest::mouseClick(opened.form->LayoutClient()->findChild<QPushButton *>(QStringLiteral("btnVoltar")),
                              Qt::LeftButton);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.first().first().toBool(), picked);
        QVERIFY(!host.drawer()->IsShowed());
    }

    void tapOnCurrentRecordDoesNotScroll()
    {
        TFDMemTable table(QStringLiteral("tLinhaProducao"));
        fillLines(table);
        int scrolls = 0;
        table.AfterScroll = [&](TFDMemTable &) { ++scrolls; };
        Host host;
        host.show();
        const Opened opened = open(host);
        opened.form->SetParams(table, QStringLiteral("DESCRICAO"), QStringLiteral("Linhas"));
        host.ActivateTab(host.TargetTab);
        // Row 0 is id 1, the record already current, so the tap must not scroll the table even
        // though it closes the drawer.
        tapRow(opened.list, 0);
        QCOMPARE(scrolls, 0);
        QVERIFY(!host.drawer()->IsShowed());
    }

    void backClosesWithoutMovingAndNextOpeningStartsEmpty()
    {
        TFDMemTable table(QStringLiteral("tLinhaProducao"));
        fillLines(table);
        table.SetRecNo(2);
        Host host;
        host.show();
        // Not const because it is reassigned by the second opening below.
        Opened opened = open(host);
        opened.form->SetParams(table, QStringLiteral("DESCRICAO"), QStringLiteral("Linhas"));
        host.ActivateTab(host.TargetTab);
        QTest::keyClicks(opened.search, QStringLiteral("ossa"));
        QTest::mouseClick(opened.form->LayoutClient()->findChild<QPushButton *>(QStringLiteral("btnVoltar")),
                          Qt::LeftButton);
        // The back button leaves the cursor on record 2, even though "ossa" had narrowed the list.
        QCOMPARE(table.RecNo(), 2);
        QVERIFY(!host.drawer()->IsShowed());

        opened = open(host);
        opened.form->SetParams(table, QStringLiteral("DESCRICAO"), QStringLiteral("Linhas"));
        // A second opening starts with an empty search and the whole table shown, whatever was
        // typed before.
        QVERIFY(opened.search->text().isEmpty());
        QCOMPARE(opened.list->model()->rowCount(), 4);
    }

    void emptyTableGivesEmptyList()
    {
        TFDMemTable table(QStringLiteral("tProcesso"));
        table.AddField(QStringLiteral("DESCRICAO_PROCESSO"), ftWideString, 30);
        Host host;
        host.show();
        const Opened opened = open(host);
        opened.form->SetParams(table, QStringLiteral("DESCRICAO_PROCESSO"), QStringLiteral("Processos"));
        // The table was never opened by the test, so SetParams must open it itself.
        QVERIFY(table.Active()); // opened by the list
        QCOMPARE(opened.list->model()->rowCount(), 0);
        host.ActivateTab(host.TargetTab);
        QTest::mouseClick(opened.form->LayoutClient()->findChild<QPushButton *>(QStringLiteral("btnVoltar")),
                          Qt::LeftButton);
        QVERIFY(!host.drawer()->IsShowed());
    }

    void tableThatCannotOpenLeavesListEmpty()
    {
        TFDMemTable table(QStringLiteral("tSemCampos"));
        Host host;
        const Opened opened = open(host);
        // A table with no fields cannot open, so SetParams throws. The form must keep its default
        // title and an empty list, and must leave the flag unset.
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 opened.form->SetParams(table, QStringLiteral("X"), QStringLiteral("Título")));
        QCOMPARE(opened.title->text(), QStringLiteral("Pesquisa"));
        QCOMPARE(opened.list->model()->rowCount(), 0);
        QVERIFY(!ParamGlobal->ClosePesquisa);
    }

    void listFollowsAReloadWhileOpen()
    {
        TFDMemTable table(QStringLiteral("tLinhaProducao"));
        fillLines(table);
        Host host;
        const Opened opened = open(host);
        opened.form->SetParams(table, QStringLiteral("DESCRICAO"), QStringLiteral("Linhas"));
        table.Last();
        table.Delete();
        // The list follows the table live: deleting the last record drops it to 3 rows, and
        // closing the table empties it.
        QCOMPARE(opened.list->model()->rowCount(), 3);
        table.Close();
        QCOMPARE(opened.list->model()->rowCount(), 0);
    }
};

int main(int argc, char **argv)
{
    // The platform's application object is built here instead of by QTEST_MAIN, then the test
    // object is run by QTest::qExec.
    TApplication app(argc, argv);
    TestFormPesquisa test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formpesquisa.moc"
