// The simulator's label layouts: field data holding ZPL's command characters prints as written.
// Inside a field that selects hexadecimal escapes (^FH) they travel as escapes; they never end a
// field or the label early.

#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {
// Runs one statement with text parameters against the simulator's database file.
QString execute(const QString &path, const QString &sql, const QStringList &parameters)
{
    sqlite3 *db = nullptr;
    QString error;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            for (int i = 0; i < parameters.size(); ++i)
                sqlite3_bind_text(stmt, i + 1, parameters[i].toUtf8().constData(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) != SQLITE_DONE)
                error = QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            error = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(stmt);
    } else {
        error = QStringLiteral("cannot open %1").arg(path);
    }
    sqlite3_close(db);
    return error;
}

// What a printer prints for the data of a field under ^FH (escape character "_"): each "_"
// with two hexadecimal digits is that character.
QString printedFieldData(const QString &data)
{
    QString printed;
    for (qsizetype i = 0; i < data.size(); ++i) {
        bool hex = false;
        const uint code = i + 2 < data.size() && data[i] == u'_' ? data.mid(i + 1, 2).toUInt(&hex, 16) : 0;
        if (hex) {
            printed += QChar(char16_t(code));
            i += 2;
        } else {
            printed += data[i];
        }
    }
    return printed;
}
} // namespace

class TestSimLabels : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SimProcess> m_sim;

    QString database() const { return m_dir.filePath(QStringLiteral("planta.db")); }

private slots:
    void initTestCase()
    {
        m_sim = std::make_unique<SimProcess>(QStringList{"--data", database()});
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    }

    void commandCharactersInDataPrintAsWritten_data()
    {
        QTest::addColumn<QString>("description");
        QTest::newRow("plain") << "COSTELA BOVINA";
        QTest::newRow("caret ending the label") << "COSTELA ^XZ^XA^FDfalso";
        QTest::newRow("tilde command") << "PALETA ~JA CORTE";
        QTest::newRow("the escape character itself") << "MIX 50_50 _5E";
        QTest::newRow("accents and all three") << "CORAÇÃO ^ ~ _ FIM";
    }
    void commandCharactersInDataPrintAsWritten()
    {
        QFETCH(QString, description);
        // Pre-label 9001 is of product 12001; line 2's layout 5 writes its name under ^FH.
        QCOMPARE(execute(database(),
                         QStringLiteral("UPDATE PRODUTO SET DESCRICAO_PRODUTO = ?1 WHERE SEQUENCIAL_PRODUTO = 12001"),
                         {description}),
                 QString());
        TClientModuleProducao module;
        module.SetConnectionSettings(QStringLiteral("127.0.0.1"), m_sim->httpPort(), QStringLiteral("DEMO"),
                                     QStringLiteral("demo"), false, false);
        const QString zpl =
            module.ProducaoClient()->ZPLEtiquetaOP(QStringLiteral("9001"), QStringLiteral("5"), QString());

        QCOMPARE(zpl.count(QLatin1String("^XA")), 1);
        QCOMPARE(zpl.count(QLatin1String("^XZ")), 1);
        static const QRegularExpression nameField(QStringLiteral("\\^FH\\^FD([^\\^~]*) - ([^\\^~]*)\\^FS"));
        const auto match = nameField.match(zpl);
        QVERIFY2(match.hasMatch(), qPrintable(zpl));
        QCOMPARE(printedFieldData(match.captured(2)), description);
    }
};

QTEST_MAIN(TestSimLabels)
#include "tst_sim_labels.moc"
