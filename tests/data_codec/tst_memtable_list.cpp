#include "platform/data/FDMemTable.h"
#include "platform/widgets/ListItemDelegate.h"
#include "platform/widgets/TableList.h"

#include <QListView>
#include <QtTest>

namespace {
// A list item per record: one line, two when the text asks for it, and a group
// heading over the rows whose group differs from the row before.
QVariant roles(const TFDMemTable &t, int recNo, int role)
{
    const QString text = t.RecordValue(recNo, 0).toString();
    const QString group = t.RecordValue(recNo, 1).toString();
    switch (role) {
    case TListItemDelegate::Lines:
        return text.startsWith(QLatin1String("duas"))
            ? QVariantList{QStringList{text}, QStringList{QStringLiteral("segunda linha")}}
            : QVariantList{QStringList{text}};
    case TListItemDelegate::GroupHeader:
        return recNo == 1 || t.RecordValue(recNo - 1, 1).toString() != group ? group : QString();
    default: return QVariant();
    }
}

void fill(TFDMemTable &t, const QStringList &texts, const QStringList &groups)
{
    t.Close();
    t.Open();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        t.Append();
        t.FieldByName(u"TEXTO").SetAsString(texts[i]);
        t.FieldByName(u"GRUPO").SetAsString(groups.value(i));
        t.Post();
    }
}
} // namespace

class TestMemTableList : public QObject
{
    Q_OBJECT

private slots:
    void uniformSizesWhileItemsShareOneHeight_data();
    void uniformSizesWhileItemsShareOneHeight();
};

void TestMemTableList::uniformSizesWhileItemsShareOneHeight_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<bool>("uniform");
    QTest::newRow("empty") << QStringList() << QStringList() << true;
    QTest::newRow("one line each") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringList() << true;
    QTest::newRow("one item of two lines")
        << QStringList{QStringLiteral("a"), QStringLiteral("duas b")} << QStringList() << false;
    QTest::newRow("all of two lines") << QStringList{QStringLiteral("duas a"), QStringLiteral("duas b")}
                                      << QStringList() << true;
    QTest::newRow("one group") << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                               << QStringList{QStringLiteral("G1"), QStringLiteral("G1")} << false;
}

// Loaded at once (a reset) or posted row by row, the list keeps uniform sizes exactly
// while every item has one height.
void TestMemTableList::uniformSizesWhileItemsShareOneHeight()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, groups);
    QFETCH(bool, uniform);
    TFDMemTable t(QStringLiteral("t"));
    t.AddField(QStringLiteral("TEXTO"), ftWideString, 20);
    t.AddField(QStringLiteral("GRUPO"), ftWideString, 20);
    QListView view;
    ShowTableInList(&view, t, roles);
    fill(t, texts, groups); // row by row
    QCOMPARE(view.uniformItemSizes(), uniform);
    t.SetIndexFieldNames(QStringLiteral("TEXTO")); // all at once
    QCOMPARE(view.uniformItemSizes(), uniform);

    // A row of another height turns them off; the next reset looks again.
    if (uniform && !texts.isEmpty()) {
        t.Append();
        t.FieldByName(u"TEXTO").SetAsString(texts.first().startsWith(QLatin1String("duas")) ? QStringLiteral("z")
                                                                                            : QStringLiteral("duas z"));
        t.Post();
        QVERIFY(!view.uniformItemSizes());
        t.Last();
        t.Delete();
        t.SetIndexFieldNames(QString());
        QVERIFY(view.uniformItemSizes());
    }
}

QTEST_MAIN(TestMemTableList)
#include "tst_memtable_list.moc"
