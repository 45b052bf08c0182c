// planta-sim as the bone-in screen's server: the tables the confirmation fills come from the
// server empty, ids come from its sequences, and the rows it stores keep what the screen
// relies on (a box belongs to a lot the server handed out, a pallet counts its boxes, a
// closed pallet takes no more).

#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QTest>

#include <functional>

namespace {
const QString kOrigem = QStringLiteral("20020001");
constexpr double kPalletQuaseCheio = 9002; // model "PALLET 3 CX", two boxes of three, product 3205
constexpr double kProdutoPicanha = 15205;

// What the bone-in confirmation does against the server, one call at a time.
class BoneInServer
{
public:
    // Points the one client module at the local simulator's HTTP port with the DEMO login, so
    // every helper below talks to the simulator started in init; the BoneInServer must be released
    // before the SimProcess, which cleanup does.
    explicit BoneInServer(const SimProcess &sim)
    {
        m_module.SetConnectionSettings(QStringLiteral("127.0.0.1"), sim.httpPort(), QStringLiteral("DEMO"),
                                       QStringLiteral("demo"), false, false);
    }

    TClientModuleProducao &module() { return m_module; }

    // Runs GetSequence on the production client and reads ID from the first row, so each call uses
    // up one value: two calls in a row return n and n+1, as sequencesHandOutNewIds checks.
    double producaoSequence(const QString &name)
    {
        return firstValue(m_module.ProducaoClient()->GetSequence(name), u"ID");
    }

    // The pallet sequence is asked through the shipping client; the production client refuses this
    // same name, as sequencesHandOutNewIds checks.
    double palletSequence()
    {
        return firstValue(m_module.ExpedicaoClient()->GetSequence(QStringLiteral("VORDA_PCP.SQ_PALLET")), u"ID");
    }

    // Asks the server for a fresh box number with argument "1", the only one the tests accept ("7"
    // throws), and reads NUMERO_CAIXA from the returned table; each call gives a different
    // 13-digit number.
    QString newBoxNumber()
    {
        TFDMemTable table(QStringLiteral("tNumeroCaixa"));
        m_module.LoadTable(table, m_module.ProducaoClient()->GeraNovoNumeroCaixa(QStringLiteral("1")));
        return table.FieldByName(u"NUMERO_CAIXA").AsString();
    }

    // A box as the confirmation posts it: into the empty lot table the server hands out.
    void insertLot(double id, const QString &box, double peso, double pallet = 0)
    {
        TFDMemTable lots(QStringLiteral("tLoteEntrada"));
        // Action "I" with no box number is the one call that returns the empty lot template;
        // cached updates keep the appended row pending so ApplyChanges has an insert to send.
        loadForWriting(lots, m_module.ProducaoClient()->InsereEstornaLoteEntrada(QStringLiteral("I"), QString()));
        lots.Append();
        lots.FieldByName(u"ID_LOTE_ENTRADA").SetAsFloat(id);
        lots.FieldByName(u"NUMERO_CAIXA").SetAsString(box);
        lots.FieldByName(u"SEQUENCIAL_PRODUTO").SetAsFloat(kProdutoPicanha);
        lots.FieldByName(u"PESO").SetAsFloat(peso);
        lots.FieldByName(u"ORIGEM").SetAsString(kOrigem);
        lots.FieldByName(u"ID_TABELA_PCP").SetAsFloat(801);
        // A pallet of 0 leaves ID_PALLET unset, so by default a box goes onto no pallet and no
        // pallet count changes.
        if (pallet > 0)
            lots.FieldByName(u"ID_PALLET").SetAsFloat(pallet);
        lots.Post();
        // The server checks the pending insert here and answers a refusal with an Exception, which
        // refusedWrites catches and matches by message.
        m_module.ApplyChanges(lots);
    }

    // Posts a quartering row through the empty quartering template; the lot must already be
    // stored, or the server refuses with "Lote de entrada <id> do quarteio não encontrado".
    void insertQuartering(double id, double lot, double pallet = 0)
    {
        TFDMemTable rows(QStringLiteral("tQuarteio"));
        loadForWriting(rows,
                       m_module.ProducaoClient()->InsereEstornaQuarteio(QStringLiteral("I"), QStringLiteral("0"),
                                                                        QStringLiteral("0")));
        rows.Append();
        rows.FieldByName(u"ID_QUARTEIO").SetAsFloat(id);
        rows.FieldByName(u"ID_LOTE_ENTRADA").SetAsFloat(lot);
        rows.FieldByName(u"ID_LOTE_ANTERIOR").SetAsFloat(22001);
        rows.FieldByName(u"HISTORICO_ESTOQUE").SetAsString(QStringLiteral("( OK )"));
        if (pallet > 0)
            rows.FieldByName(u"ID_PALLET").SetAsFloat(pallet);
        rows.Post();
        m_module.ApplyChanges(rows);
    }

    // Key "0" returns the empty pallet table; the id must come from palletSequence, since a
    // made-up id such as 9003 is refused, and the pallet opens with SITUACAO "I" and room for at
    // most three boxes.
    void openPallet(double id)
    {
        TFDMemTable pallets(QStringLiteral("tPallet"));
        loadForWriting(pallets, m_module.ProducaoClient()->GetPallet(QStringLiteral("0")));
        pallets.Append();
        pallets.FieldByName(u"ID_PALLET").SetAsFloat(id);
        pallets.FieldByName(u"SEQUENCIAL_PRODUTO").SetAsFloat(kProdutoPicanha);
        pallets.FieldByName(u"SITUACAO").SetAsString(QStringLiteral("I"));
        pallets.FieldByName(u"ORIGEM").SetAsString(QStringLiteral("P"));
        pallets.FieldByName(u"QUANTIDADE_PADRAO").SetAsFloat(3);
        pallets.FieldByName(u"QUANTIDADE_MAXIMA").SetAsFloat(3);
        pallets.FieldByName(u"DATA_ABERTURA").SetAsDateTime(QDateTime::currentDateTime());
        pallets.Post();
        m_module.ApplyChanges(pallets);
    }

    // Closing changes the loaded pallet's row: the server updates it by its id.
    void closePallet(double id)
    {
        TFDMemTable pallets(QStringLiteral("tPallet"));
        // Loads the one stored row by its id, so Edit changes that row and ApplyChanges sends an
        // update instead of an insert.
        loadForWriting(pallets, m_module.ProducaoClient()->GetPallet(QString::number(qint64(id))));
        // On a mismatch QCOMPARE logs the failure and returns from this helper only; the edit is
        // skipped and the calling test goes on.
        QCOMPARE(pallets.RecordCount(), 1);
        pallets.Edit();
        // "E" marks the pallet closed; from then on boxes and quarterings sent to it fail with
        // "Pallet <id> encerrado".
        pallets.FieldByName(u"SITUACAO").SetAsString(QStringLiteral("E"));
        pallets.FieldByName(u"USUARIO_ENCERRAMENTO").SetAsString(QStringLiteral("DEMO"));
        pallets.Post();
        m_module.ApplyChanges(pallets);
    }

    void loadPallet(TFDMemTable &pallet, double id)
    {
        // Fills the caller's table, so one table can be reloaded after each change to read the
        // pallet's new counts.
        m_module.LoadTable(pallet, m_module.ProducaoClient()->GetPallet(QString::number(qint64(id))));
    }

    // Whether the server holds a box of that number: its label can be composed.
    bool boxStored(const QString &box)
    {
        try {
            TFDMemTable zpl(QStringLiteral("tResultZPL"));
            // Uses box layout "6"; any Exception counts as "not stored", so this answer also
            // depends on layout 6 being one the server knows.
            m_module.LoadTable(zpl, m_module.ProducaoClient()->ZPLEtiquetaOP_CCO(box, QStringLiteral("6")));
            return true;
        } catch (const Exception &) {
            return false;
        }
    }

    // The current pallet the derived list shows for a derived row of a mix.
    double currentPallet(const QString &mix, double derivedRow)
    {
        TFDMemTable derived(QStringLiteral("tDerivacaoProduto"));
        // Loads every derived row of the mix and returns ID_PALLET of the row whose
        // ID_MIX_CORTE_DERIVADO matches; -1 means the row is missing, which differs from the 0.0
        // expected once no pallet is open.
        m_module.LoadTable(derived, m_module.ProducaoClient()->GetDerivacaoProduto(mix, 0));
        for (derived.First(); !derived.Eof(); derived.Next())
            if (derived.FieldByName(u"ID_MIX_CORTE_DERIVADO").AsFloat() == derivedRow)
                return derived.FieldByName(u"ID_PALLET").AsFloat();
        return -1;
    }

private:
    // Loads the sequence result into a new table and reads the column from its current row, which
    // is the first one right after loading.
    double firstValue(const TFDJSONDataSets *list, QStringView column)
    {
        TFDMemTable table(QStringLiteral("tSequence"));
        m_module.LoadTable(table, list);
        return table.FieldByName(column).AsFloat();
    }

    // Cached updates must be on before Append or Edit; the rows then stay pending in the table
    // until ApplyChanges sends them.
    void loadForWriting(TFDMemTable &table, const TFDJSONDataSets *list)
    {
        m_module.LoadTable(table, list);
        table.SetCachedUpdates(true);
    }

    // One module per BoneInServer; every helper and every test goes through it.
    TClientModuleProducao m_module;
};

using Write = std::function<void(BoneInServer &)>;
} // namespace

// Registers the std::function alias so refusedWrites_data can hold a lambda in a QTest data
// column.
Q_DECLARE_METATYPE(Write)

class TestSimProducaoCarneComOsso : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init before each test function and before each of its data rows, so each row
    // starts on a newly seeded simulator; a pallet closed in one refusedWrites row is open again
    // in the next.
    void init()
    {
        m_sim = std::make_unique<SimProcess>();
        // If the simulator does not start, the failure stops this test function with the process's
        // error text.
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
        m_server = std::make_unique<BoneInServer>(*m_sim);
    }

    void cleanup()
    {
        // The client is released first so it no longer points at the process while the simulator
        // stops.
        m_server.reset();
        m_sim.reset();
    }

    // The tables the confirmation fills arrive empty, with every column it writes, the key
    // marked and the server table named.
    void emptyTablesToFill_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("columns");
        // Each list holds only the columns the confirmation writes, not every column of the table;
        // the test checks that each one is present.
        QTest::newRow("lot") << "lot"
                             << "LOTE_ENTRADA"
                             << "ID_LOTE_ENTRADA"
                             << QStringList{
                                    "NUMERO_CAIXA", "DATA_PRODUCAO",          "TIPO_MOVIMENTO", "DATA_VALIDADE",
                                    "SEXO",         "ID_ITEM_TABELA_PCP",     "CODIGO_SIF",     "IMPRIME",
                                    "DATA_ABATE",   "ORIGEM_ENTRADA_ESTOQUE", "ID_PALLET",      "ID_TABELA_PCP"};
        QTest::newRow("quartering")
            << "quartering"
            << "QUARTEIO"
            << "ID_QUARTEIO"
            << QStringList{"ID_CARCACA_PESAGEM", "DATA_MOVIMENTACAO", "TARA",  "USUARIO_CRIACAO",   "ID_LOTE_ENTRADA",
                           "FORMA_PESAGEM",      "ID_REGISTRO_ABATE", "BANDA", "HISTORICO_ESTOQUE", "ID_LOTE_ANTERIOR",
                           "ID_PALLET"};
        QTest::newRow("pallet") << "pallet"
                                << "PALLET"
                                << "ID_PALLET"
                                << QStringList{"DATA_ENCERRAMENTO",    "USUARIO_ABERTURA",   "SITUACAO",
                                               "SEQUENCIAL_PRODUTO",   "TARA_CANTONEIRA",    "CODIGO_PRODUTO",
                                               "PRODUTO_DESCRICAO",    "QUANTIDADE_CAIXAS",  "DATA_ABERTURA",
                                               "DESMONTAR_AUTOMATICO", "SITUACAO_DESCRICAO", "ID_LAYOUT_EXP_PALLET",
                                               "ID_RECEPCAO_PRODUTO"};
    }

    void emptyTablesToFill()
    {
        QFETCH(QString, which);
        QFETCH(QString, origin);
        QFETCH(QString, key);
        QFETCH(QStringList, columns);
        TProducaoClient *client = m_server->module().ProducaoClient();
        TFDMemTable table(which);
        // Chooses the call by "which": the lot and quartering templates use action "I" with empty
        // or zero keys, and the pallet table uses key "0".
        m_server->module().LoadTable(
            table,
            which == QLatin1String("lot") ? client->InsereEstornaLoteEntrada(QStringLiteral("I"), QString())
                : which == QLatin1String("quartering")
                ? client->InsereEstornaQuarteio(QStringLiteral("I"), QStringLiteral("0"), QStringLiteral("0"))
                : client->GetPallet(QStringLiteral("0")));
        QCOMPARE(table.RecordCount(), 0);
        QVERIFY(table.FindField(key));
        // The key column must carry pfInKey, so an applied change finds its row by that id, as
        // closePallet depends on.
        QVERIFY(table.FindField(key)->ProviderFlags() & pfInKey);
        // Every column, including the ones not in the list, must name the server table as its
        // origin.
        for (const DataColumn &column : table.Data().columns)
            QCOMPARE(column.originTabName, origin);
        for (const QString &column : columns)
            QVERIFY2(table.FindField(column), qPrintable(column));
    }

    // The template methods answer only the empty table: any other action or key is refused,
    // so a terminal that used them as look-ups (or sent a reversal through them) is caught.
    void templateMethodsRefuseOtherArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The lot template accepts only action "I" with an empty box number; a real number or a
        // single space is refused as well.
        QTest::newRow("lot: action E") << QStringList{"InsereEstornaLoteEntrada", "E", ""};
        QTest::newRow("lot: a box number") << QStringList{"InsereEstornaLoteEntrada", "I", "7890000000017"};
        QTest::newRow("lot: a blank box number") << QStringList{"InsereEstornaLoteEntrada", "I", " "};
        // The quartering template accepts only "I" with both lots "0"; a real id on either side,
        // or empty strings, are refused.
        QTest::newRow("quartering: action X") << QStringList{"InsereEstornaQuarteio", "X", "0", "0"};
        QTest::newRow("quartering: an origin lot") << QStringList{"InsereEstornaQuarteio", "I", "22001", "0"};
        QTest::newRow("quartering: a new lot") << QStringList{"InsereEstornaQuarteio", "I", "0", "31001"};
        QTest::newRow("quartering: empty lots") << QStringList{"InsereEstornaQuarteio", "I", "", ""};
    }
    void templateMethodsRefuseOtherArguments()
    {
        QFETCH(QStringList, arguments);
        TProducaoClient *client = m_server->module().ProducaoClient();
        try {
            if (arguments[0] == QLatin1String("InsereEstornaLoteEntrada"))
                client->InsereEstornaLoteEntrada(arguments[1], arguments[2]);
            else
                client->InsereEstornaQuarteio(arguments[1], arguments[2], arguments[3]);
            // Reached only when the call returns without throwing.
            QFAIL("arguments accepted");
        } catch (const Exception &error) {
            // The refusal may be phrased either way, so the message must contain one of the two
            // fragments.
            QVERIFY2(error.Message().contains(QStringLiteral("inválida")) ||
                         error.Message().contains(QStringLiteral("não previsto")),
                     qPrintable(error.Message()));
        }
    }

    // Each class hands out its own sequences, by name in any case; ids only grow.
    void sequencesHandOutNewIds()
    {
        // The name is given in lower case; only a lower bound is checked, since the exact value
        // depends on the seeded data.
        const double first = m_server->producaoSequence(QStringLiteral("vorda_pcp.sq_lote_entrada"));
        QVERIFY(first > 31002);
        // The upper-case name reaches the same sequence and gives the next value, so names match
        // without regard to case and every call moves the sequence on.
        QCOMPARE(m_server->producaoSequence(QStringLiteral("VORDA_PCP.SQ_LOTE_ENTRADA")), first + 1);
        QVERIFY(m_server->producaoSequence(QStringLiteral("vorda_pcp.sq_quarteio")) > 41002);
        QVERIFY(m_server->palletSequence() > kPalletQuaseCheio);
        TProducaoClient *client = m_server->module().ProducaoClient();
        // An unknown sequence name throws and hands out no id.
        QVERIFY_THROWS_EXCEPTION(Exception, client->GetSequence(QStringLiteral("vorda_pcp.sq_inexistente")));
        // The pallet sequence belongs to the shipping client, so asking the production client for
        // it throws.
        QVERIFY_THROWS_EXCEPTION(Exception, client->GetSequence(QStringLiteral("VORDA_PCP.SQ_PALLET")));
    }

    void boxNumbersAreNewEan13()
    {
        const QString first = m_server->newBoxNumber();
        const QString second = m_server->newBoxNumber();
        QCOMPARE(first.size(), 13);
        QVERIFY(first != second);
        int sum = 0;
        // EAN-13 check: digits 0 to 11 are weighted 1,3,1,3,…; for 789000000001 the sum is
        // 7+24+9+3 = 43, so the check digit is (10 - 3) % 10 = 7, giving 7890000000017.
        for (int i = 0; i < 12; ++i)
            sum += first[i].digitValue() * (i % 2 ? 3 : 1);
        QCOMPARE(first[12].digitValue(), (10 - sum % 10) % 10);
        // Box numbers are handed out only for argument "1"; "7" throws.
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 m_server->module().ProducaoClient()->GeraNovoNumeroCaixa(QStringLiteral("7")));
    }

    // A stored box's label is composed from it.
    void storedBoxLabel()
    {
        const QString box = m_server->newBoxNumber();
        const double lot = m_server->producaoSequence(QStringLiteral("vorda_pcp.sq_lote_entrada"));
        // Before the insert the label cannot be composed, so the box counts as not stored.
        QVERIFY(!m_server->boxStored(box));
        m_server->insertLot(lot, box, 12.345);
        QVERIFY(m_server->boxStored(box));
        // The quartering points at the lot just stored; the label is read after both writes.
        m_server->insertQuartering(m_server->producaoSequence(QStringLiteral("vorda_pcp.sq_quarteio")), lot);

        TFDMemTable zpl(QStringLiteral("tResultZPL"));
        m_server->module().LoadTable(zpl,
                                     m_server->module().ProducaoClient()->ZPLEtiquetaOP_CCO(box, QStringLiteral("6")));
        const QString label = zpl.FieldByName(u"TEXTO_ZPL").AsString();
        QVERIFY2(label.contains(QLatin1String("CAIXA CORTES COM OSSO")), qPrintable(label));
        QVERIFY(label.contains(box));
        QVERIFY(label.contains(QLatin1String("3205 - PICANHA COM OSSO")));
        // The weight 12.345 shows in the label with a decimal comma and three places.
        QVERIFY(label.contains(QLatin1String("12,345")));
        QVERIFY(label.contains(kOrigem));
    }

    // Each box layout prints its own title, so a label shows which layout made it.
    void boxLayoutsAreTold_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("title");
        QTest::newRow("item layout") << "6"
                                     << "^FDCAIXA CORTES COM OSSO^FS";
        QTest::newRow("second item layout") << "7"
                                            << "^FDCAIXA EXPORTACAO^FS";
        QTest::newRow("line layout") << "8"
                                     << "^FDCAIXA LINHA CORTES COM OSSO^FS";
    }

    void boxLayoutsAreTold()
    {
        QFETCH(QString, layout);
        QFETCH(QString, title);
        TFDMemTable zpl(QStringLiteral("tResultZPL"));
        // Uses a box the seeded simulator holds, so only the layout changes between rows; its
        // product line and weight must be the same on every layout.
        m_server->module().LoadTable(
            zpl, m_server->module().ProducaoClient()->ZPLEtiquetaOP_CCO(QStringLiteral("7890000000011"), layout));
        const QString label = zpl.FieldByName(u"TEXTO_ZPL").AsString();
        QVERIFY2(label.contains(title), qPrintable(label));
        QVERIFY(label.contains(QLatin1String("3201 - ALCATRA COM OSSO")));
        QVERIFY(label.contains(QLatin1String("24,100")));
    }

    // A refused change set writes nothing: no lot, and the almost full pallet keeps its count.
    void refusedWrites_data()
    {
        // Each row carries the write to try, a fragment of the expected refusal, and the box count
        // pallet 9002 must still have afterwards.
        QTest::addColumn<Write>("write");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("palletBoxes");
        // 31999 was not handed out by the lot sequence, so the insert is refused even though every
        // field is filled.
        QTest::newRow("lot id made up by the terminal")
            << Write([](BoneInServer &s) { s.insertLot(31999, QStringLiteral("7890000099990"), 10); })
            << "não foi gerado pela sequência VORDA_PCP.SQ_LOTE_ENTRADA" << 2.0;
        // A sequence id with an empty box number, aimed at pallet 9002, must be refused and must
        // leave the pallet at 2 boxes.
        QTest::newRow("lot without a box number") << Write([](BoneInServer &s) {
            s.insertLot(s.producaoSequence(QStringLiteral("vorda_pcp.sq_lote_entrada")), QString(), 10,
                        kPalletQuaseCheio);
        }) << "sem número de caixa" << 2.0;
        QTest::newRow("quartering id made up by the terminal")
            << Write([](BoneInServer &s) { s.insertQuartering(41999, 31001); })
            << "não foi gerado pela sequência VORDA_PCP.SQ_QUARTEIO" << 2.0;
        QTest::newRow("quartering of an unknown lot") << Write([](BoneInServer &s) {
            s.insertQuartering(s.producaoSequence(QStringLiteral("vorda_pcp.sq_quarteio")), 31999);
        }) << "Lote de entrada 31999 do quarteio não encontrado"
                                                      << 2.0;
        // The pallet is closed first, in the same row, so the insert that follows is refused; init
        // reopens it for the next row.
        QTest::newRow("box onto a closed pallet") << Write([](BoneInServer &s) {
            s.closePallet(kPalletQuaseCheio);
            s.insertLot(s.producaoSequence(QStringLiteral("vorda_pcp.sq_lote_entrada")), s.newBoxNumber(), 10,
                        kPalletQuaseCheio);
        }) << "Pallet 9002 encerrado" << 2.0;
        QTest::newRow("quartering onto a closed pallet") << Write([](BoneInServer &s) {
            s.closePallet(kPalletQuaseCheio);
            s.insertQuartering(s.producaoSequence(QStringLiteral("vorda_pcp.sq_quarteio")), 31001, kPalletQuaseCheio);
        }) << "Pallet 9002 encerrado" << 2.0;
        QTest::newRow("box onto an unknown pallet") << Write([](BoneInServer &s) {
            s.insertLot(s.producaoSequence(QStringLiteral("vorda_pcp.sq_lote_entrada")), s.newBoxNumber(), 10, 9499);
        }) << "Pallet 9499 não encontrado" << 2.0;
        // Pallet 9002 holds 2 boxes out of 3: the first insert is accepted and makes 3, the second
        // is refused as "completo", so the count expected afterwards is 3, not 2.
        QTest::newRow("box beyond the pallet's maximum") << Write([](BoneInServer &s) {
            s.insertLot(s.producaoSequence(QStringLiteral("vorda_pcp.sq_lote_entrada")), s.newBoxNumber(), 10,
                        kPalletQuaseCheio);
            s.insertLot(s.producaoSequence(QStringLiteral("vorda_pcp.sq_lote_entrada")), s.newBoxNumber(), 10,
                        kPalletQuaseCheio);
        }) << "Pallet 9002 completo" << 3.0;
        // 9003 was not handed out by the pallet sequence, so opening it is refused.
        QTest::newRow("pallet id made up by the terminal")
            << Write([](BoneInServer &s) { s.openPallet(9003); }) << "não foi gerado pela sequência VORDA_PCP.SQ_PALLET"
            << 2.0;
    }

    void refusedWrites()
    {
        QFETCH(Write, write);
        QFETCH(QString, message);
        QFETCH(double, palletBoxes);
        try {
            // Runs the row's lambda against the shared server; every write in it goes out through
            // ApplyChanges.
            write(*m_server);
            QFAIL("change set accepted");
        } catch (const Exception &error) {
            QVERIFY2(error.Message().contains(message), qPrintable(error.Message()));
        }
        // The box 7890000099990 must not be stored after any row; only the first row uses that
        // number.
        QVERIFY(!m_server->boxStored(QStringLiteral("7890000099990")));
        TFDMemTable pallet(QStringLiteral("tPallet"));
        m_server->loadPallet(pallet, kPalletQuaseCheio);
        // The count shows whether the refused write changed the pallet: 2 for most rows, 3 where
        // one earlier insert was accepted.
        QCOMPARE(pallet.FieldByName(u"QUANTIDADE_CAIXAS").AsFloat(), palletBoxes);
    }

    // A pallet the terminal opens counts the boxes put on it and their weight, becomes its
    // product's current pallet, and stops being current once closed.
    void palletFollowsItsBoxes()
    {
        // Before a new pallet opens, derived row 2601 of mix 26 shows the seeded pallet 9002.
        QCOMPARE(m_server->currentPallet(QStringLiteral("26"), 2601), kPalletQuaseCheio);
        const double id = m_server->palletSequence();
        m_server->openPallet(id);
        // Opening a pallet for the same product makes it the current one straight away.
        QCOMPARE(m_server->currentPallet(QStringLiteral("26"), 2601), id);
        // Two boxes of 10.5 and 11.25 make QUANTIDADE_CAIXAS 2 and PESO 21.75.
        for (double peso : {10.5, 11.25})
            m_server->insertLot(m_server->producaoSequence(QStringLiteral("vorda_pcp.sq_lote_entrada")),
                                m_server->newBoxNumber(), peso, id);
        TFDMemTable pallet(QStringLiteral("tPallet"));
        m_server->loadPallet(pallet, id);
        QCOMPARE(pallet.FieldByName(u"QUANTIDADE_CAIXAS").AsFloat(), 2.0);
        QCOMPARE(pallet.FieldByName(u"PESO").AsFloat(), 21.75);
        // The server fills the product code; openPallet sends only SEQUENCIAL_PRODUTO.
        QCOMPARE(pallet.FieldByName(u"CODIGO_PRODUTO").AsString(), QStringLiteral("3205"));

        m_server->closePallet(id);
        m_server->loadPallet(pallet, id);
        QCOMPARE(pallet.FieldByName(u"SITUACAO").AsString(), QStringLiteral("E"));
        QCOMPARE(pallet.FieldByName(u"USUARIO_ENCERRAMENTO").AsString(), QStringLiteral("DEMO"));
        QCOMPARE(pallet.FieldByName(u"QUANTIDADE_CAIXAS").AsFloat(), 2.0);
        // Once the new pallet is closed, the current pallet falls back to 9002, which is still
        // open.
        QCOMPARE(m_server->currentPallet(QStringLiteral("26"), 2601), kPalletQuaseCheio);
        m_server->closePallet(kPalletQuaseCheio);
        // With both pallets closed, the derived row shows 0, not -1, so the row is still present.
        QCOMPARE(m_server->currentPallet(QStringLiteral("26"), 2601), 0.0);
    }

    void palletLabels_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pallet layout") << "9"
                                       << "PALLET 9002";
        // Layout "10" still returns one row, but with empty label text.
        QTest::newRow("layout without text") << "10"
                                             << "";
    }

    void palletLabels()
    {
        QFETCH(QString, layout);
        QFETCH(QString, expected);
        TFDMemTable zpl(QStringLiteral("tResultZPL"));
        m_server->module().LoadTable(zpl,
                                     m_server->module().ProducaoClient()->GetPalletEtiquetaZPL(
                                         QStringLiteral("9002"), layout, QStringLiteral("1")));
        // There is one row for both layouts; only its text differs.
        QCOMPARE(zpl.RecordCount(), 1);
        const QString text = zpl.FieldByName(u"TEXTO_ZPL").AsString();
        if (expected.isEmpty()) {
            QVERIFY(text.isEmpty());
        } else {
            QVERIFY2(text.contains(expected), qPrintable(text));
            // The count printed is the seeded count of pallet 9002, which is 2.
            QVERIFY(text.contains(QLatin1String("Caixas: 2")));
            QVERIFY(text.contains(QLatin1String("3205 - PICANHA COM OSSO")));
        }
    }

    void unknownLabelsAreRefused_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown box") << "box"
                                     << "7890000099990"
                                     << "6"
                                     << "Caixa 7890000099990 não encontrada";
        QTest::newRow("unknown box layout") << "box"
                                            << "7890000000011"
                                            << "99"
                                            << "Layout de etiqueta 99";
        QTest::newRow("unknown pallet") << "pallet"
                                        << "9499"
                                        << "9"
                                        << "Pallet 9499 não encontrado";
        QTest::newRow("unknown pallet layout") << "pallet"
                                               << "9002"
                                               << "99"
                                               << "Layout de etiqueta 99";
    }

    void unknownLabelsAreRefused()
    {
        QFETCH(QString, method);
        QFETCH(QString, key);
        QFETCH(QString, layout);
        QFETCH(QString, message);
        TProducaoClient *client = m_server->module().ProducaoClient();
        try {
            // Box labels go through ZPLEtiquetaOP_CCO and pallet labels through
            // GetPalletEtiquetaZPL; both must throw with the expected text.
            if (method == QLatin1String("box"))
                client->ZPLEtiquetaOP_CCO(key, layout);
            else
                client->GetPalletEtiquetaZPL(key, layout, QStringLiteral("1"));
            QFAIL("label composed");
        } catch (const Exception &error) {
            QVERIFY2(error.Message().contains(message), qPrintable(error.Message()));
        }
    }

    // The derived product as an item of the order: its box layout, or none (the line's).
    void orderItems_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QVariant>("layout");
        QTest::newRow("first box layout") << "3"
                                          << "3201" << 1 << QVariant(6.0);
        QTest::newRow("second box layout") << "3"
                                           << "3202" << 1 << QVariant(7.0);
        QTest::newRow("no layout of its own") << "3"
                                              << "3203" << 1 << QVariant();
        // The same product on line "1" returns no row, just like a product the order does not
        // make.
        QTest::newRow("order of another line") << "1"
                                               << "3201" << 0 << QVariant();
        QTest::newRow("not made by the order") << "3"
                                               << "2002" << 0 << QVariant();
    }

    void orderItems()
    {
        QFETCH(QString, line);
        QFETCH(QString, product);
        QFETCH(int, rows);
        QFETCH(QVariant, layout);
        TFDMemTable items(QStringLiteral("tProdutosOP"));
        m_server->module().LoadTable(
            items, m_server->module().ProducaoClient()->GetProdutosOP(line, QStringLiteral("801"), product));
        // A row that expects no items stops here, before any column is read.
        QCOMPARE(items.RecordCount(), rows);
        if (rows == 0)
            return;
        // Every matching item must fill these columns; a null in any of them fails with the
        // column's name.
        for (const char *column : {"DESCRICAO_PRODUTO", "SEQUENCIAL_PRODUTO", "TARA_CARRETILHA", "TARA_GANCHEIRA",
                                   "DIAS_VALIDADE", "SIF", "ID_ITEM_TABELA_PCP", "ID_IDIOMA", "SEXO"})
            QVERIFY2(!items.FieldByName(QString::fromLatin1(column)).IsNull(), column);
        TField &field = items.FieldByName(u"ID_LAYOUT_ETQ_ENTRADA_DESOSSA");
        // A null QVariant in the data means the item has no layout of its own, so the field must
        // be null too; otherwise its value must match.
        QCOMPARE(field.IsNull(), layout.isNull());
        if (!layout.isNull())
            QCOMPARE(field.AsFloat(), layout.toDouble());
    }

    // The re-check before a confirmation: a consumed label answers with the order item that
    // consumed it instead of an error; an unknown label answers no row.
    void labelConference_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("consumedBy");
        // 8102 is the order item that consumed this label; free labels expect 0 in its place.
        QTest::newRow("consumed") << "20029999" << 1 << 8102.0;
        QTest::newRow("free") << "20020001" << 1 << 0.0;
        QTest::newRow("added for longer runs") << "20020048" << 1 << 0.0;
        QTest::newRow("unknown") << "20029998" << 0 << 0.0;
    }

    void labelConference()
    {
        QFETCH(QString, label);
        QFETCH(int, rows);
        QFETCH(double, consumedBy);
        TFDMemTable table(QStringLiteral("tEtiquetaProdutoConferencia"));
        m_server->module().LoadTable(table, m_server->module().ProducaoClient()->GetEtiquetaProdutoConferencia(label));
        QCOMPARE(table.RecordCount(), rows);
        if (rows == 0)
            return;
        // A free label has a null ID_ORDEM_PRODUCAO; the next line expects AsFloat to give 0 for
        // that null.
        QCOMPARE(table.FieldByName(u"ID_ORDEM_PRODUCAO").IsNull(), consumedBy == 0);
        QCOMPARE(table.FieldByName(u"ID_ORDEM_PRODUCAO").AsFloat(), consumedBy);
        QCOMPARE(table.FieldByName(u"CANCELADO").AsFloat(), 0.0);
        // Whether free or consumed, a label that is found must carry its lot, slaughter, carcass
        // weighing, side and slaughter date.
        for (const char *column : {"ID_LOTE_ENTRADA", "ID_REGISTRO_ABATE", "ID_CARCACA_PESAGEM", "BANDA", "DATA_ABATE"})
            QVERIFY2(!table.FieldByName(QString::fromLatin1(column)).IsNull(), column);
    }

    void palletModels_data()
    {
        QTest::addColumn<double>("model");
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("standard");
        QTest::newRow("standard 3") << 2.0 << 1 << 3.0;
        // Model 3 is found but has a standard quantity of 0, unlike model 2.
        QTest::newRow("standard 0") << 3.0 << 1 << 0.0;
        QTest::newRow("unknown") << 99.0 << 0 << 0.0;
    }

    void palletModels()
    {
        QFETCH(double, model);
        QFETCH(int, rows);
        QFETCH(double, standard);
        TFDMemTable table(QStringLiteral("tModeloPallet"));
        m_server->module().LoadTable(table, m_server->module().ProducaoClient()->GetModeloPallet(model));
        QCOMPARE(table.RecordCount(), rows);
        if (rows == 0)
            return;
        // Each model found has TIPO "P".
        QCOMPARE(table.FieldByName(u"TIPO").AsString(), QStringLiteral("P"));
        QCOMPARE(table.FieldByName(u"QUANTIDADE_PADRAO").AsFloat(), standard);
        // Only the presence of these columns is checked, not their values.
        for (const char *column :
             {"QUANTIDADE_MINIMA", "QUANTIDADE_MAXIMA", "DESMONTAR_PALLET", "ID_LAYOUT_CAIXA", "ID_LAYOUT_PALLET"})
            QVERIFY2(table.FindField(QString::fromLatin1(column)), column);
    }

private:
    std::unique_ptr<SimProcess> m_sim;
    // Created in init after m_sim and released first in cleanup, since it holds a connection to
    // that process.
    std::unique_ptr<BoneInServer> m_server;
};

// Runs the tests with a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestSimProducaoCarneComOsso)
#include "tst_sim_producaocarnecomosso.moc"
