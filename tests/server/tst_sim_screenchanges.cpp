// planta-sim takes through TProducao."ApplyChanges" only what the screens send: the change
// kinds and columns each screen writes, never a key change. Changes are made the way a client
// makes them (a table loaded from the server, edited, sent) and the database is read with
// SQLite to show what was stored.

#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sqlite3.h>

namespace {
// Edits a loaded table the way some client might; returns the table's name for the message.
using Edit = std::function<void(TFDMemTable &)>;
using Load = std::function<const TFDJSONDataSets *(TClientModuleProducao &)>;

// The rows of a query against the simulator's database file, one line per row.
QString dump(const QString &path, const QString &sql)
{
    // Opens the file read-only on every call, so each dump sees what the simulator has committed
    // at that moment and cannot change it.
    sqlite3 *db = nullptr;
    QStringList rows;
    // If the file cannot be opened, the result is an empty string.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Waits up to two seconds for a lock held by the simulator instead of failing at once with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                QStringList values;
                // Each column is read as text. A NULL column comes back as a null pointer and
                // shows as an empty value between the bars, so a row of the pallet query reads
                // like E|DEMO|12.
                for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                    values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
                rows << values.join(QLatin1Char('|'));
            }
        } else {
            // If prepare fails, SQLite's error text becomes the result, so a comparison shows the
            // error rather than an empty string.
            rows << QString::fromUtf8(sqlite3_errmsg(db));
        }
        // Finalizing a statement that was never prepared does nothing, so this runs on both
        // branches.
        sqlite3_finalize(stmt);
    }
    // Runs even when open failed, since sqlite3_open_v2 can still hand back a handle that must be
    // released.
    sqlite3_close(db);
    return rows.join(QLatin1Char('\n'));
}

// Each Load asks the server, through the client module connected in init, for the data one screen
// works on; here it is the movements of production order 47.
Load movimentos = [](TClientModuleProducao &m) {
    return m.ProducaoClient()->GetMovimentoEntrada(QStringLiteral("47"));
};
// Loads pre-label 880005, the row the pre-label cases edit and delete.
Load preEtiqueta = [](TClientModuleProducao &m) { return m.ProducaoClient()->GetPreEtiqueta(880005, 0, 0, QString()); };
// Loads tracked inputs with the keys 701 and 50012; entradaDeInsumo's CODIGO_PRODUTO_LOTE matches
// the second.
Load insumos = [](TClientModuleProducao &m) {
    return m.ProducaoClient()->GetInsumoRastreadoRegistrado(QStringLiteral("701"), QStringLiteral("50012"));
};
Load pallet = [](TClientModuleProducao &m) { return m.ProducaoClient()->GetPallet(QStringLiteral("9001")); };

// Snapshot queries for the refusal cases. ORDER BY 1 sorts by the key, so two dumps of an
// unchanged table give identical text.
const QString kMovimentos =
    QStringLiteral("SELECT ID_PESAGEM_DESOSSA, PESO, ETIQUETA_RASTREABILIDADE FROM PESAGEM_DESOSSA ORDER BY 1");
const QString kPreEtiquetas =
    QStringLiteral("SELECT ID_PRE_ETIQUETA, PESO_LIQUIDO, DATA_COLETA_AMOSTRA, USUARIO_COLETA_AMOSTRA"
                   "  FROM PRE_ETIQUETA ORDER BY 1");
const QString kInsumos = QStringLiteral("SELECT ID_ENTRADA_INSUMOS_RASTREADOS, QUANTIDADE, NUMERO_ETIQUETA_LOTE"
                                        "  FROM ENTRADA_INSUMOS_RASTREADOS ORDER BY 1");
const QString kPallets =
    QStringLiteral("SELECT ID_PALLET, SITUACAO, QUANTIDADE_CAIXAS, PESO, USUARIO_ENCERRAMENTO FROM PALLET ORDER BY 1");

// Builds an Edit that finds the row whose key column equals id, opens it, applies change and posts
// it, leaving one modified row. If the server did not return that row, it throws before anything
// is sent.
Edit editRow(const char *key, double id, std::function<void(TFDMemTable &)> change)
{
    return [key, id, change](TFDMemTable &t) {
        if (!t.Locate(QString::fromLatin1(key), id))
            throw Exception(QStringLiteral("linha %1 não carregada").arg(id));
        t.Edit();
        change(t);
        t.Post();
    };
}

// Uses the same lookup and throw as editRow, then deletes the located row instead of editing it.
Edit deleteRow(const char *key, double id)
{
    return [key, id](TFDMemTable &t) {
        if (!t.Locate(QString::fromLatin1(key), id))
            throw Exception(QStringLiteral("linha %1 não carregada").arg(id));
        t.Delete();
    };
}

// Appends a new row filled by fill, with no lookup, so the key column stays however fill leaves
// it.
Edit appendRow(std::function<void(TFDMemTable &)> fill)
{
    return [fill](TFDMemTable &t) {
        t.Append();
        fill(t);
        t.Post();
    };
}

// A movement as production entry records a label.
void movimentoDaEntrada(TFDMemTable &t)
{
    // Order 47 is the one the movimentos load asks for. ID_PESAGEM_DESOSSA is left unset; setting
    // it is the "movement with its own id" case, which is refused.
    t.FieldByName(u"ID_ORDEM_PRODUCAO").SetAsFloat(47);
    t.FieldByName(u"NUMERO").SetAsInteger(9);
    t.FieldByName(u"PESO").SetAsFloat(12.5);
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("DEMO"));
    t.FieldByName(u"SEQUENCIAL_PRODUTO").SetAsFloat(11001);
    t.FieldByName(u"ID_PARAMETRO_LOTE").SetAsFloat(701);
    t.FieldByName(u"DATA_MOVIMENTO").SetAsDateTime(QDateTime::currentDateTime());
    t.FieldByName(u"FORMA_ENTRADA").SetAsString(QStringLiteral("L"));
    t.FieldByName(u"ID_LOTE_ENTRADA").SetAsFloat(31099);
    t.FieldByName(u"ETIQUETA_RASTREABILIDADE").SetAsString(QStringLiteral("10019999"));
    t.FieldByName(u"NOME_TERMINAL").SetAsString(QStringLiteral("Corvinatelmux-DEMO"));
}

// An entry as the tracked-input screen records one.
void entradaDeInsumo(TFDMemTable &t)
{
    // No ID_ENTRADA_INSUMOS_RASTREADOS is set. The label number is the one "tracked input
    // recorded" counts rows for.
    t.FieldByName(u"ID_ITEM_TABELA_PCP_INSUMOS").SetAsFloat(7011);
    t.FieldByName(u"QUANTIDADE").SetAsFloat(5);
    t.FieldByName(u"DATA_ENTRADA").SetAsDateTime(QDateTime::currentDateTime());
    t.FieldByName(u"USUARIO_ENTRADA").SetAsString(QStringLiteral("DEMO"));
    t.FieldByName(u"DATA_PRODUCAO").SetAsDateTime(QDateTime::currentDateTime());
    t.FieldByName(u"CODIGO_UNIDADE_MEDIDA").SetAsString(QStringLiteral("KG"));
    t.FieldByName(u"ID_RECEPCAO_PRODUTO").SetAsFloat(1010);
    t.FieldByName(u"CODIGO_PRODUTO_LOTE").SetAsString(QStringLiteral("50012"));
    t.FieldByName(u"NUMERO_ETIQUETA_LOTE").SetAsString(QStringLiteral("RP00000101000050012"));
}
} // namespace

// Registers the std::function aliases so they can be QTest data columns and be read with QFETCH.
Q_DECLARE_METATYPE(Load)
Q_DECLARE_METATYPE(Edit)

class TestSimScreenChanges : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function. m_dir lasts for the whole test object, so the old file is
    // removed before start; each test function then gets a fresh database rather than the previous
    // function's edits. The cases expect rows such as 70001, 880005, 90001 and 9001 to exist once
    // the simulator runs.
    void init()
    {
        m_sim = std::make_unique<SimProcess>(QStringList{"--data", m_dir.filePath(QStringLiteral("planta.db"))});
        QFile::remove(m_dir.filePath(QStringLiteral("planta.db")));
        // Stops the test function if the simulator did not start, with its error text as the
        // message.
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
        m_module = std::make_unique<TClientModuleProducao>();
        // Points the client module at the simulator's HTTP port on localhost, as user DEMO.
        m_module->SetConnectionSettings(QStringLiteral("127.0.0.1"), m_sim->httpPort(), QStringLiteral("DEMO"),
                                        QStringLiteral("demo"), false, false);
    }

    void cleanup()
    {
        // The client module is released first, then the simulator process it talks to.
        m_module.reset();
        m_sim.reset();
    }

    // Each change no screen sends is refused and stores nothing.
    void refusesWhatNoScreenSends_data()
    {
        // table names the TFDMemTable, load fetches its data, edit makes the change, stored is the
        // snapshot query, and message is the text the refusal must contain.
        QTest::addColumn<QString>("table");
        QTest::addColumn<Load>("load");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message");
        // A key change on an existing movement expects the key message, not the general refusal of
        // edits that the next case gets.
        QTest::newRow("movement key") << "tMovimentoEntrada" << movimentos
                                      << editRow("ID_PESAGEM_DESOSSA", 70001,
                                                 [](TFDMemTable &t) {
                                                     t.FieldByName(u"ID_PESAGEM_DESOSSA").SetAsFloat(79999);
                                                 })
                                      << kMovimentos
                                      << "A chave ID_PESAGEM_DESOSSA de PESAGEM_DESOSSA não pode ser alterada";
        // PESAGEM_DESOSSA takes no edits at all, even of PESO. Inserts and deletes of movements
        // are accepted in acceptsWhatTheScreensSend.
        QTest::newRow("movement weight") << "tMovimentoEntrada" << movimentos
                                         << editRow("ID_PESAGEM_DESOSSA", 70001,
                                                    [](TFDMemTable &t) { t.FieldByName(u"PESO").SetAsFloat(1); })
                                         << kMovimentos
                                         << "Alterações em PESAGEM_DESOSSA não são aceitas pelo servidor";
        // This is the same row the production entry screen appends, which is accepted below, but
        // here it carries its own key and is refused.
        QTest::newRow("movement with its own id") << "tMovimentoEntrada" << movimentos << appendRow([](TFDMemTable &t) {
            movimentoDaEntrada(t);
            t.FieldByName(u"ID_PESAGEM_DESOSSA").SetAsFloat(79999);
        }) << kMovimentos << "Coluna ID_PESAGEM_DESOSSA de PESAGEM_DESOSSA não pode ser incluída";
        QTest::newRow("pre-label key") << "tPreEtiqueta" << preEtiqueta
                                       << editRow("ID_PRE_ETIQUETA", 880005,
                                                  [](TFDMemTable &t) {
                                                      t.FieldByName(u"ID_PRE_ETIQUETA").SetAsFloat(9999);
                                                  })
                                       << kPreEtiquetas
                                       << "A chave ID_PRE_ETIQUETA de PRE_ETIQUETA não pode ser alterada";
        // Only the sample-collection columns may change on a pre-label, so PESO_LIQUIDO is refused
        // by column.
        QTest::newRow("pre-label weight")
            << "tPreEtiqueta" << preEtiqueta
            << editRow("ID_PRE_ETIQUETA", 880005, [](TFDMemTable &t) { t.FieldByName(u"PESO_LIQUIDO").SetAsFloat(1); })
            << kPreEtiquetas << "Coluna PESO_LIQUIDO de PRE_ETIQUETA não pode ser alterada pelo terminal";
        QTest::newRow("pre-label deleted")
            << "tPreEtiqueta" << preEtiqueta << deleteRow("ID_PRE_ETIQUETA", 880005) << kPreEtiquetas
            << "Exclusões em PRE_ETIQUETA não são aceitas pelo servidor";
        QTest::newRow("pre-label inserted") << "tPreEtiqueta" << preEtiqueta << appendRow([](TFDMemTable &t) {
            t.FieldByName(u"ID_PRE_ETIQUETA").SetAsFloat(9999);
            t.FieldByName(u"PESO_LIQUIDO").SetAsFloat(18.9);
        }) << kPreEtiquetas << "Inclusões em PRE_ETIQUETA não são aceitas pelo servidor";
        // Tracked-input entries may only be inserted; deletes and edits are both refused.
        QTest::newRow("tracked-input entry deleted")
            << "tInsumoRastreadoRegistrado" << insumos << deleteRow("ID_ENTRADA_INSUMOS_RASTREADOS", 90001) << kInsumos
            << "Exclusões em ENTRADA_INSUMOS_RASTREADOS não são aceitas pelo servidor";
        QTest::newRow("tracked-input quantity")
            << "tInsumoRastreadoRegistrado" << insumos
            << editRow("ID_ENTRADA_INSUMOS_RASTREADOS", 90002,
                       [](TFDMemTable &t) { t.FieldByName(u"QUANTIDADE").SetAsFloat(99999); })
            << kInsumos << "Alterações em ENTRADA_INSUMOS_RASTREADOS não são aceitas pelo servidor";
        // The box count is refused even though closing the same pallet is accepted; "pallet
        // closed" checks that QUANTIDADE_CAIXAS keeps 12.
        QTest::newRow("open pallet's box count")
            << "tPallet" << pallet
            << editRow("ID_PALLET", 9001, [](TFDMemTable &t) { t.FieldByName(u"QUANTIDADE_CAIXAS").SetAsFloat(0); })
            << kPallets << "Coluna QUANTIDADE_CAIXAS de PALLET não pode ser alterada pelo terminal";
        QTest::newRow("pallet key") << "tPallet" << pallet << editRow("ID_PALLET", 9001, [](TFDMemTable &t) {
            t.FieldByName(u"ID_PALLET").SetAsFloat(9999);
        }) << kPallets << "A chave ID_PALLET de PALLET não pode ser alterada";
    }

    void refusesWhatNoScreenSends()
    {
        QFETCH(QString, table);
        QFETCH(Load, load);
        QFETCH(Edit, edit);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        // The snapshot must be non-empty. Otherwise an unreadable database would compare equal to
        // itself and the case would prove nothing.
        const QString before = dump(database(), stored);
        QVERIFY(!before.isEmpty());
        TFDMemTable t(table);
        m_module->LoadTable(t, load(*m_module));
        // Turned on after LoadTable, so the edit that follows is what ApplyChanges has to send.
        t.SetCachedUpdates(true);
        edit(t);
        try {
            // QFAIL returns from the test function rather than throwing, so the catch below does
            // not swallow it.
            m_module->ApplyChanges(t);
            QFAIL("the change was accepted");
        } catch (const Exception &e) {
            // The expected text only has to appear inside the server's message; the full message
            // is printed on failure.
            QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
        }
        // A refusal must leave the table exactly as it was, not merely report an error.
        QCOMPARE(dump(database(), stored), before);
    }

    // What the screens send is stored.
    void acceptsWhatTheScreensSend_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<Load>("load");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("stored");
        // Appends a full movement. The server picks the key, so the row is found again by its
        // label number, with PESO 12.5.
        QTest::newRow("production entry records a label")
            << "tMovimentoEntrada" << movimentos << appendRow(movimentoDaEntrada)
            << "SELECT PESO, NOME_TERMINAL FROM PESAGEM_DESOSSA WHERE ETIQUETA_RASTREABILIDADE = '10019999'"
            << "12.5|Corvinatelmux-DEMO";
        // Deleting movement 70001 removes it, while editing its weight is refused above.
        QTest::newRow("production entry reverses a label")
            << "tMovimentoEntrada" << movimentos << deleteRow("ID_PESAGEM_DESOSSA", 70001)
            << "SELECT count(*) FROM PESAGEM_DESOSSA WHERE ID_PESAGEM_DESOSSA = 70001"
            << "0";
        // Records a sample and clears the cancellation columns; "sample collection cancelled" does
        // the mirror image. The datetime is read back as text in year-month-day order with
        // seconds.
        QTest::newRow("sample collected")
            << "tPreEtiqueta" << preEtiqueta
            << editRow("ID_PRE_ETIQUETA", 880005,
                       [](TFDMemTable &t) {
                           t.FieldByName(u"DATA_COLETA_AMOSTRA")
                               .SetAsDateTime(QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
                           t.FieldByName(u"USUARIO_COLETA_AMOSTRA").SetAsString(QStringLiteral("DEMO"));
                           t.FieldByName(u"USER_CANCELAMENTO_COLETA").Clear();
                           t.FieldByName(u"DATA_CANCELAMENTO_COLETA").Clear();
                       })
            << "SELECT DATA_COLETA_AMOSTRA, USUARIO_COLETA_AMOSTRA FROM PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = 880005"
            << "2026-12-14 09:30:00|DEMO";
        QTest::newRow("sample collection cancelled")
            << "tPreEtiqueta" << preEtiqueta
            << editRow("ID_PRE_ETIQUETA", 880005,
                       [](TFDMemTable &t) {
                           t.FieldByName(u"DATA_COLETA_AMOSTRA").Clear();
                           t.FieldByName(u"USUARIO_COLETA_AMOSTRA").Clear();
                           t.FieldByName(u"USER_CANCELAMENTO_COLETA").SetAsString(QStringLiteral("DEMO"));
                           t.FieldByName(u"DATA_CANCELAMENTO_COLETA")
                               .SetAsDateTime(QDateTime(QDate(2026, 12, 14), QTime(9, 45)));
                       })
            << "SELECT USER_CANCELAMENTO_COLETA, DATA_CANCELAMENTO_COLETA FROM PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = 880005"
            << "DEMO|2026-12-14 09:45:00";
        // The new row adds 5 for that label. The expected 2|15 means one stored entry of 10 for
        // the same label plus the new 5.
        QTest::newRow("tracked input recorded")
            << "tInsumoRastreadoRegistrado" << insumos << appendRow(entradaDeInsumo)
            << "SELECT count(*), sum(QUANTIDADE) FROM ENTRADA_INSUMOS_RASTREADOS WHERE NUMERO_ETIQUETA_LOTE = 'RP00000101000050012'"
            << "2|15";
        // Closing sets SITUACAO to E with the closing user and time. QUANTIDADE_CAIXAS stays at
        // 12, since a terminal may not change that column.
        QTest::newRow("pallet closed")
            << "tPallet" << pallet
            << editRow(
                   "ID_PALLET", 9001,
                   [](TFDMemTable &t) {
                       t.FieldByName(u"SITUACAO").SetAsString(QStringLiteral("E"));
                       t.FieldByName(u"USUARIO_ENCERRAMENTO").SetAsString(QStringLiteral("DEMO"));
                       t.FieldByName(u"DATA_ENCERRAMENTO").SetAsDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
                   })
            << "SELECT SITUACAO, USUARIO_ENCERRAMENTO, QUANTIDADE_CAIXAS FROM PALLET WHERE ID_PALLET = 9001"
            << "E|DEMO|12";
    }

    void acceptsWhatTheScreensSend()
    {
        QFETCH(QString, table);
        QFETCH(Load, load);
        QFETCH(Edit, edit);
        QFETCH(QString, query);
        QFETCH(QString, stored);
        TFDMemTable t(table);
        m_module->LoadTable(t, load(*m_module));
        t.SetCachedUpdates(true);
        edit(t);
        m_module->ApplyChanges(t);
        // There is no before snapshot here; the query looks only at the rows the change should
        // have touched.
        QCOMPARE(dump(database(), query), stored);
    }

private:
    // The same file passed to the simulator with --data in init.
    QString database() const { return m_dir.filePath(QStringLiteral("planta.db")); }

    // One temporary directory for the whole test object; it and planta.db are deleted when the
    // object is destroyed.
    QTemporaryDir m_dir;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<TClientModuleProducao> m_module;
};

// Runs without a GUI application, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestSimScreenChanges)
#include "tst_sim_screenchanges.moc"
