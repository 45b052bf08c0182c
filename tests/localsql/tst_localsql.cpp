/*
 * Tests a local SQL layer that lets SQLite queries read in-memory datasets, along with the
 * Brazilian number formatting used in its results. A Fixture builds two tables and registers them
 * with a TLocalSQL engine on a TLocalConnection. Each test builds its own Fixture, then runs a
 * TLocalQuery through SetSQL, optional SetParam and Open, and reads the result through Table() and
 * FieldByName. Results are a snapshot taken at each Open. Several tests compare the results with
 * plain SQLite on the same connection handle, for ordering, query plans and equality rules.
 */
#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "util/FormatFloat.h"
#include "util/Format.h"
#include "platform/localsql/LocalConnection.h"
#include "platform/localsql/LocalQuery.h"
#include "platform/localsql/LocalSQL.h"

#include <QTest>
#include <sqlite3.h>

namespace {
// Programming rows (order, product, quantity) and movements (id, order, weight, date).
struct Fixture
{
    // Members are initialised in declaration order. The connection must come before the engine
    // that is built on it.
    TLocalConnection connection;
    TLocalSQL engine{connection};
    // Queries reach each table by this name in any letter case, as
    // tablesVisibleUnderTheirNamesAnyCase checks.
    TFDMemTable programacao{QStringLiteral("tProgramacaoEntrada")};
    TFDMemTable movimento{QStringLiteral("tMovimentoEntrada")};

    Fixture()
    {
        // Fields are declared before Open. Once a table is open, its columns are fixed.
        programacao.AddField(QStringLiteral("ID_TABELA_PCP"), ftFloat);
        programacao.AddField(QStringLiteral("ID_ORDEM_PRODUCAO"), ftFloat);
        programacao.AddField(QStringLiteral("CODIGO_PRODUTO"), ftWideString, 10);
        programacao.AddField(QStringLiteral("DESCRICAO_PRODUTO"), ftWideString, 60);
        programacao.AddField(QStringLiteral("QUANTIDADE"), ftFloat);
        programacao.Open();
        movimento.AddField(QStringLiteral("ID_PESAGEM_DESOSSA"), ftFloat);
        movimento.AddField(QStringLiteral("ID_ORDEM_PRODUCAO"), ftFloat);
        movimento.AddField(QStringLiteral("PESO"), ftFloat);
        movimento.AddField(QStringLiteral("DATA_MOVIMENTO"), ftDateTime);
        movimento.AddField(QStringLiteral("ETIQUETA_RASTREABILIDADE"), ftWideString, 40);
        // With cached updates, a Delete stays pending. readsTablesAsTheyAreAtEachOpen relies on
        // pending deletions being hidden from queries.
        movimento.SetCachedUpdates(true);
        movimento.Open();
        // The tables are registered after they are opened. Tests can still add rows afterwards,
        // because queries read the tables at each Open.
        engine.AddDataSet(programacao);
        engine.AddDataSet(movimento);
    }

    void addProgramacao(double tabela, double ordem, const QString &codigo, const QString &descricao, double qtde)
    {
        programacao.Append();
        programacao.FieldByName(u"ID_TABELA_PCP").SetAsFloat(tabela);
        programacao.FieldByName(u"ID_ORDEM_PRODUCAO").SetAsFloat(ordem);
        programacao.FieldByName(u"CODIGO_PRODUTO").SetAsString(codigo);
        programacao.FieldByName(u"DESCRICAO_PRODUTO").SetAsString(descricao);
        programacao.FieldByName(u"QUANTIDADE").SetAsFloat(qtde);
        programacao.Post();
    }

    // The id is a QVariant so a test can store a null id. The default timestamp carries
    // milliseconds, which tests read back exactly.
    void addMovimento(QVariant id, double ordem, double peso, const QString &etiqueta,
                      const QDateTime &data = QDateTime(QDate(2024, 5, 2), QTime(8, 30, 15, 250)))
    {
        movimento.Append();
        movimento.FieldByName(u"ID_PESAGEM_DESOSSA").SetValue(id);
        movimento.FieldByName(u"ID_ORDEM_PRODUCAO").SetAsFloat(ordem);
        movimento.FieldByName(u"PESO").SetAsFloat(peso);
        movimento.FieldByName(u"DATA_MOVIMENTO").SetAsDateTime(data);
        movimento.FieldByName(u"ETIQUETA_RASTREABILIDADE").SetAsString(etiqueta);
        movimento.Post();
    }
};

// Summarises one programmed order. The left outer join keeps an order that has no movements: count
// gives 0 and sum gives null, which nvl turns into "0,000 Kg". For order 10, the weights are
// 1000.25 + 31.25 + 31.25 = 1062.75, giving "1.062,750 Kg" with a count of 3. A movement for an
// order with no programme row, such as 12, never appears. The "::type" suffixes set the result
// column types.
const QString kResumo =
    QStringLiteral("select t.id_ordem_producao as id_ordem_producao::string, t.codigo_produto,"
                   " t.quantidade as quantidade::double, t.qtde_registrada as quantidade_registrada::double,"
                   " formatfloat('#,##0.000', nvl(t.ps_registrado, 0)) || ' Kg' as peso_registrado::string"
                   " from (select tp.id_ordem_producao, tp.codigo_produto, tp.quantidade,"
                   "       nvl(count(tm.id_pesagem_desossa), 0) as qtde_registrada, sum(tm.peso) as ps_registrado"
                   "       from tProgramacaoEntrada tp"
                   "       left outer join tmovimentoentrada tm on tm.id_ordem_producao = tp.id_ordem_producao"
                   "       where tp.id_ordem_producao = :id_ordem_producao"
                   "       group by tp.id_ordem_producao, tp.codigo_produto, tp.quantidade) t");
} // namespace

class TestLocalSQL : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row is pattern, value and expected text. "," marks grouping by thousands and "." marks
    // the decimal point; the output uses "." and ",". A "#" digit is optional, so it may be
    // dropped, while a "0" digit is always printed.
    void formatsNumbersBrazilian_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("weight in a list") << "#,##0.000" << 1234.5 << "1.234,500";
        QTest::newRow("millions") << "#,##0.00" << 1234567.891 << "1.234.567,89";
        // In binary, 2.675 lies just below 2.675, yet the expected result is 2,68. Rounding must
        // therefore work on the decimal digits as written, with a half going away from zero.
        QTest::newRow("half rounds away from zero") << "#,##0.00" << 2.675 << "2,68";
        QTest::newRow("negative") << "#,##0.00" << -1234.5 << "-1.234,50";
        // -0.001 rounds to 0,00, and the expected text carries no minus sign.
        QTest::newRow("negative that rounds to zero") << "#,##0.00" << -0.001 << "0,00";
        QTest::newRow("percentage zero") << "#,#0.0" << 0.0 << "0,0";
        // 99.96 rounded to one decimal carries into a new integer digit, giving 100,0.
        QTest::newRow("percentage carry") << "#,#0.0" << 99.96 << "100,0";
        QTest::newRow("percentage third") << "#,#0.0" << 100.0 / 3 << "33,3";
        QTest::newRow("optional decimals dropped") << "#,##0.###" << 10.0 << "10";
        QTest::newRow("optional decimals kept") << "#,##0.###" << 2.5 << "2,5";
        QTest::newRow("no grouping") << "0.0" << 12345.0 << "12345,0";
        // With no "0" before the decimal point, 0.5 prints no integer digit at all.
        QTest::newRow("no integer digit") << "#.##" << 0.5 << ",5";
        QTest::newRow("integer pattern") << "0" << 9.5 << "10";
        QTest::newRow("tiny") << "#,##0.000" << 0.0004 << "0,000";
        // 100000000000000.5 has 16 significant digits. The exact half still rounds up, to ...001.
        QTest::newRow("exact half at the 15th digit rounds up")
            << "#,##0" << 100000000000000.5 << "100.000.000.000.001";
        // 1234.5 with twelve decimals needs 16 digits. The extra places are padded with zeros.
        QTest::newRow("more decimals than 15 digits hold") << "0.000000000000" << 1234.5 << "1234,500000000000";
    }
    void formatsNumbersBrazilian()
    {
        QFETCH(QString, pattern);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(FormatFloat(pattern, value), expected);
    }

    // DefinirLocaleTerminal changes the separators that FormatFloat uses. The English result is
    // captured and pt-BR is restored before any comparison. A failed QCOMPARE returns early, so
    // comparing first could leave English in force for later tests.
    void formatsNumbersWithTheTerminalLocale()
    {
        const QString pattern = QStringLiteral("#,##0.00");
        QCOMPARE(FormatFloat(pattern, 1234.5), QStringLiteral("1.234,50"));
        DefinirLocaleTerminal(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString english = FormatFloat(pattern, 1234.5);
        DefinirLocaleTerminal(QLocale(QLocale::Portuguese, QLocale::Brazil));
        QCOMPARE(english, QStringLiteral("1,234.50"));
        QCOMPARE(FormatFloat(pattern, 1234.5), QStringLiteral("1.234,50"));
    }

    // Quoting turns "name::type" aliases into quoted identifiers that SQLite accepts. A bare typed
    // column gains an explicit "AS". String literals, already-quoted names, "--" comments and
    // single-colon parameters pass through unchanged.
    void quotesTypedAliasesOutsideLiterals_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("alias") << "select a as id::string from t"
                               << "select a as \"id::string\" from t";
        QTest::newRow("literal kept") << "select 'x::y' as b::double"
                                      << "select 'x::y' as \"b::double\"";
        QTest::newRow("quoted name kept") << "select \"c::integer\" from t"
                                          << "select \"c::integer\" from t";
        QTest::newRow("comment kept") << "select 1 -- n::string\n"
                                      << "select 1 -- n::string\n";
        QTest::newRow("bare column") << "select id::string, b from t"
                                     << "select id AS \"id::string\", b from t";
        QTest::newRow("parameter untouched") << "where a = :id_ordem"
                                             << "where a = :id_ordem";
    }
    void quotesTypedAliasesOutsideLiterals()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(LocalSQLText::QuoteTypedAliases(sql), expected);
    }

    // The same table must be found under its declared name, in lower case and in upper case.
    void tablesVisibleUnderTheirNamesAnyCase_data()
    {
        QTest::addColumn<QString>("tableName");
        QTest::newRow("declared") << "tProgramacaoEntrada";
        QTest::newRow("lower") << "tprogramacaoentrada";
        QTest::newRow("upper") << "TPROGRAMACAOENTRADA";
    }
    void tablesVisibleUnderTheirNamesAnyCase()
    {
        QFETCH(QString, tableName);
        Fixture f;
        f.addProgramacao(1, 10, QStringLiteral("100"), QStringLiteral("Dianteiro"), 5);
        TLocalQuery query(f.engine, QStringLiteral("lqTeste"));
        query.SetSQL(QStringLiteral("select * from %1").arg(tableName));
        query.Open();
        QCOMPARE(query.Table().RecordCount(), 1);
        // Field lookup ignores case too: the table declares CODIGO_PRODUTO, and the test asks for
        // codigo_produto.
        QCOMPARE(query.FieldByName(u"codigo_produto").AsString(), QStringLiteral("100"));
    }

    // Checks that a query reflects its source tables only as they were at the last Open. Rows
    // added later, pending deletions and closing the table all show up only after a reopen.
    void readsTablesAsTheyAreAtEachOpen()
    {
        Fixture f;
        TLocalQuery query(f.engine, QStringLiteral("lqEtiquetas"));
        query.SetSQL(QStringLiteral("select etiqueta_rastreabilidade from tmovimentoentrada order by 1"));
        query.Open();
        QVERIFY(query.Table().IsEmpty());

        f.addMovimento(1, 10, 20.5, QStringLiteral("A1"));
        f.addMovimento(2, 10, 21.5, QStringLiteral("B2"));
        QCOMPARE(query.Table().RecordCount(), 0); // a snapshot until reopened
        query.Open();
        QCOMPARE(query.Table().RecordCount(), 2);

        // Committing first makes both rows permanent. The Delete that follows is then a pending
        // change.
        f.movimento.CommitUpdates();
        QVERIFY(f.movimento.Locate(QStringLiteral("ETIQUETA_RASTREABILIDADE"), QStringLiteral("A1")));
        f.movimento.Delete(); // pending deletion: the table no longer shows it
        query.Open();
        QCOMPARE(query.Table().RecordCount(), 1);
        QCOMPARE(query.FieldByName(u"ETIQUETA_RASTREABILIDADE").AsString(), QStringLiteral("B2"));

        // A closed source table reads as empty rather than making Open fail.
        f.movimento.Close();
        query.Open();
        QVERIFY(query.Table().IsEmpty());
    }

    // A table without declared fields takes them from each load; the SQL view follows.
    void viewFollowsFieldsOfEachLoad()
    {
        // The tEtiquetaProduto table starts with no declared fields. count(*) over it already
        // works and gives 0.
        Fixture f;
        TFDMemTable etiqueta(QStringLiteral("tEtiquetaProduto"));
        f.engine.AddDataSet(etiqueta);
        TLocalQuery before(f.engine, QStringLiteral("lqAntes"));
        before.SetSQL(QStringLiteral("select count(*) as n from tetiquetaproduto"));
        before.Open();
        QCOMPARE(before.FieldByName(u"n").AsInteger(), 0);

        // Builds a one-row DataTable by hand. setVariant takes a column index, a slot and a value.
        // The row's original and current versions both point at the one slot.
        DataTable data;
        DataColumn id;
        id.name = QStringLiteral("ID_ORDEM_PRODUCAO");
        id.dataType = dtDouble;
        data.addColumn(id);
        DataColumn extra;
        extra.name = QStringLiteral("NOME_PRODUTO");
        extra.dataType = dtWideString;
        data.addColumn(extra);
        const int slot = data.newSlot();
        data.setVariant(0, slot, 7.0);
        data.setVariant(1, slot, QStringLiteral("Paleta"));
        DataRow row;
        row.original = row.current = slot;
        data.rows.push_back(row);
        // NOME_PRODUTO exists only in this load. The query below can select it only if the SQL
        // view is rebuilt from the loaded fields.
        etiqueta.LoadData(std::move(data));
        etiqueta.Open();

        TLocalQuery query(f.engine, QStringLiteral("lqExtra"));
        query.SetSQL(QStringLiteral("select nome_produto from tetiquetaproduto where id_ordem_producao = 7"));
        query.Open();
        QCOMPARE(query.FieldByName(u"NOME_PRODUTO").AsString(), QStringLiteral("Paleta"));
    }

    void summaryCountsAndWeighsPerOrder_data()
    {
        QTest::addColumn<double>("ordem");
        QTest::addColumn<double>("registrada");
        QTest::addColumn<QString>("peso");
        // Order 10 has three movements weighing 1062.75 in total. Order 11 has none. The expected
        // weight is a prefix, so the " Kg" suffix needs no match in the first row.
        QTest::newRow("order with movements") << 10.0 << 3.0 << "1.062,750";
        QTest::newRow("order without movements") << 11.0 << 0.0 << "0,000 Kg";
    }
    void summaryCountsAndWeighsPerOrder()
    {
        QFETCH(double, ordem);
        QFETCH(double, registrada);
        QFETCH(QString, peso);
        Fixture f;
        f.addProgramacao(1, 10, QStringLiteral("100"), QStringLiteral("Dianteiro"), 5);
        f.addProgramacao(1, 11, QStringLiteral("200"), QStringLiteral("Traseiro"), 8);
        f.addMovimento(1, 10, 1000.25, QStringLiteral("A1"));
        f.addMovimento(2, 10, 31.25, QStringLiteral("A2"));
        f.addMovimento(3, 10, 31.25, QStringLiteral("A3"));
        f.addMovimento(4, 12, 99, QStringLiteral("Z9"));

        TLocalQuery query(f.engine, QStringLiteral("lqEntradaProducao"));
        query.SetSQL(kResumo);
        // The parameter name's case differs from ":id_ordem_producao" in the SQL, so names are
        // matched case-insensitively.
        query.SetParam(QStringLiteral("ID_ORDEM_PRODUCAO"), ordem);
        query.Open();
        QCOMPARE(query.Table().RecordCount(), 1);
        QCOMPARE(query.FieldByName(u"id_ordem_producao").DataType(), ftWideString);
        // The ::string alias makes a text field. The float 10 must come back as "10", as
        // QString::number prints it, not as "10.0".
        QCOMPARE(query.FieldByName(u"id_ordem_producao").AsString(), QString::number(ordem));
        QCOMPARE(query.FieldByName(u"quantidade_registrada").DataType(), ftFloat);
        QCOMPARE(query.FieldByName(u"quantidade_registrada").AsFloat(), registrada);
        QVERIFY(query.FieldByName(u"peso_registrado").AsString().startsWith(peso));
    }

    // Table columns keep the types of their fields through SQL. A timestamp keeps its
    // milliseconds, a null id stays null, a window function works, and a computed float comes back
    // as float.
    void columnsKeepTheirTableTypes()
    {
        Fixture f;
        const QDateTime when(QDate(2024, 5, 2), QTime(23, 59, 58, 125));
        f.addMovimento(QVariant(), 10, 12.345, QStringLiteral("A1"), when);
        TLocalQuery query(f.engine, QStringLiteral("lqTipos"));
        query.SetSQL(QStringLiteral("select data_movimento, peso, etiqueta_rastreabilidade, id_pesagem_desossa,"
                                    " count(*) over () as linhas, peso * 2 as dobro from tmovimentoentrada"));
        query.Open();
        QCOMPARE(query.FieldByName(u"data_movimento").DataType(), ftDateTime);
        QCOMPARE(query.FieldByName(u"data_movimento").AsDateTime(), when);
        QCOMPARE(query.FieldByName(u"peso").AsFloat(), 12.345);
        QCOMPARE(query.FieldByName(u"etiqueta_rastreabilidade").DataType(), ftWideString);
        QVERIFY(query.FieldByName(u"id_pesagem_desossa").IsNull());
        QCOMPARE(query.FieldByName(u"linhas").AsInteger(), 1);
        // QCOMPARE compares doubles fuzzily, so 12.345 * 2 equals 24.69.
        QCOMPARE(query.FieldByName(u"dobro").AsFloat(), 24.69);
    }

    // Typed aliases convert values. Float 12 becomes the text "12". Float 5 becomes an ftInteger
    // field. The text "100" becomes 100.0. An nvl result with no column behind it gets its type
    // from the alias alone.
    void typedAliasesConvert()
    {
        Fixture f;
        f.addProgramacao(12, 47, QStringLiteral("100"), QStringLiteral("Dianteiro"), 5);
        TLocalQuery query(f.engine, QStringLiteral("lqAlias"));
        query.SetSQL(QStringLiteral("select id_tabela_pcp::string, quantidade as q::integer,"
                                    " codigo_produto as c::double, nvl(null, 'x') as n::string"
                                    " from tprogramacaoentrada"));
        query.Open();
        QCOMPARE(query.FieldByName(u"id_tabela_pcp").AsString(), QStringLiteral("12"));
        QCOMPARE(query.FieldByName(u"q").DataType(), ftInteger);
        QCOMPARE(query.FieldByName(u"q").AsInteger(), 5);
        QCOMPARE(query.FieldByName(u"c").AsFloat(), 100.0);
        QCOMPARE(query.FieldByName(u"n").AsString(), QStringLiteral("x"));
    }

    // Texts and dates pass through SQL unchanged: read back, compared with a parameter,
    // measured in characters, and joined in an expression.
    void textsAndDatesRoundTrip_data()
    {
        // The character counts are SQLite length() results. "caixa " is 6 characters, and the
        // emoji adds one more, for 7. A QString would count 8, because the emoji takes two UTF-16
        // units. "Acém Músculo Coração" is 4 + 1 + 7 + 1 + 7 = 20.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters");
        QTest::newRow("plain") << "A1" << 2;
        QTest::newRow("accented") << "Acém Músculo Coração" << 20;
        QTest::newRow("outside the basic plane") << "caixa \U0001F4E6" << 7;
        // The empty text must still match its own row through "= :texto", so the empty string is
        // stored as text and not as null.
        QTest::newRow("empty") << "" << 0;
    }
    void textsAndDatesRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(int, characters);
        Fixture f;
        TFDMemTable marcas{QStringLiteral("tMarcas")};
        marcas.AddField(QStringLiteral("TEXTO"), ftWideString, 40);
        marcas.AddField(QStringLiteral("QUANDO"), ftTimeStamp);
        marcas.Open();
        f.engine.AddDataSet(marcas);
        const QDateTime when(QDate(2024, 12, 31), QTime(23, 59, 58, 7));
        marcas.Append();
        marcas.FieldByName(u"TEXTO").SetAsString(text);
        marcas.FieldByName(u"QUANDO").SetAsDateTime(when);
        marcas.Post();

        TLocalQuery query(f.engine, QStringLiteral("lqMarcas"));
        query.SetSQL(QStringLiteral("select texto, length(texto) as caracteres, '[' || texto || ']' as entre,"
                                    " quando, substr(quando, 1, 10) as dia from tmarcas where texto = :texto"));
        query.SetParam(QStringLiteral("texto"), text);
        query.Open();
        QCOMPARE(query.Table().RecordCount(), 1);
        QCOMPARE(query.FieldByName(u"texto").AsString(), text);
        QCOMPARE(query.FieldByName(u"caracteres").AsInteger(), characters);
        QCOMPARE(query.FieldByName(u"entre").AsString(), QLatin1Char('[') + text + QLatin1Char(']'));
        QCOMPARE(query.FieldByName(u"quando").AsDateTime(), when);
        // The first ten characters of the timestamp are the date part, in year-month-day form.
        QCOMPARE(query.FieldByName(u"dia").AsString(), QStringLiteral("2024-12-31"));
    }

    // Parameters are bound as values. The text with quotes and an or-clause is compared as one
    // literal, so it matches no row instead of every row. "O'BRIEN" matches exactly its own row.
    // The names codbar and CODBAR both reach ":codBar".
    void parametersAreBoundNeverPasted()
    {
        Fixture f;
        f.addMovimento(1, 10, 20, QStringLiteral("A1"));
        f.addMovimento(2, 10, 20, QStringLiteral("O'BRIEN"));
        TLocalQuery query(f.engine, QStringLiteral("lqMovimentoEstorno"));
        query.SetSQL(QStringLiteral("select * from tmovimentoentrada where etiqueta_rastreabilidade = :codBar"));
        query.SetParam(QStringLiteral("codbar"), QStringLiteral("A1' or '1'='1"));
        query.Open();
        QVERIFY(query.Table().IsEmpty());
        query.SetParam(QStringLiteral("CODBAR"), QStringLiteral("O'BRIEN"));
        query.Open();
        QCOMPARE(query.Table().RecordCount(), 1);
    }

    // Equality on a table column picks rows as SQLite itself compares them.
    void equalityMatchesAsSQLiteCompares_data()
    {
        // Each row is a WHERE condition and the expected number of matches among A1 and A2 (order
        // 10) and B1 (order 11).
        QTest::addColumn<QString>("condition");
        QTest::addColumn<int>("rows");
        QTest::newRow("text, exact") << "etiqueta_rastreabilidade = 'A1'" << 1;
        // Text comparison is case-sensitive unless a collation says otherwise.
        QTest::newRow("text, other case") << "etiqueta_rastreabilidade = 'a1'" << 0;
        QTest::newRow("text, case-insensitive collation") << "etiqueta_rastreabilidade = 'a1' collate nocase" << 1;
        QTest::newRow("column with case-insensitive collation")
            << "etiqueta_rastreabilidade collate nocase = 'a2'" << 1;
        QTest::newRow("text, trailing blanks collation") << "etiqueta_rastreabilidade = 'A1  ' collate rtrim" << 1;
        // The text '10' and the real 10.0 both match the two rows of order 10.
        QTest::newRow("number against text") << "id_ordem_producao = '10'" << 2;
        QTest::newRow("number, real") << "id_ordem_producao = 10.0" << 2;
        // "= null" yields null, so no row matches.
        QTest::newRow("null matches nothing") << "etiqueta_rastreabilidade = null" << 0;
    }
    void equalityMatchesAsSQLiteCompares()
    {
        QFETCH(QString, condition);
        QFETCH(int, rows);
        Fixture f;
        f.addMovimento(1, 10, 20, QStringLiteral("A1"));
        f.addMovimento(2, 10, 20, QStringLiteral("A2"));
        f.addMovimento(3, 11, 20, QStringLiteral("B1"));
        TLocalQuery query(f.engine, QStringLiteral("lqFiltro"));
        query.SetSQL(QStringLiteral("select * from tmovimentoentrada where ") + condition);
        query.Open();
        QCOMPARE(query.Table().RecordCount(), rows);
    }

    // An ORDER BY the table scan keeps gives the order SQLite's own sort gives (the same
    // query over a copy in a plain SQLite table), nulls and dates included, and the plan of
    // "Etiquetas lidas" needs no sort of its own.
    void scanOrderIsSQLiteOrder_data()
    {
        // Each row is an ORDER BY clause. Its first word names the column that is compared.
        QTest::addColumn<QString>("order");
        QTest::newRow("number") << "id_pesagem_desossa";
        QTest::newRow("number, descending") << "id_pesagem_desossa desc";
        QTest::newRow("date and time") << "data_movimento";
        QTest::newRow("date and time, descending") << "data_movimento desc";
        QTest::newRow("weight, with ties") << "peso desc";
    }
    void scanOrderIsSQLiteOrder()
    {
        QFETCH(QString, order);
        Fixture f;
        const QDateTime start(QDate(2024, 5, 2), QTime(8, 0));
        // Builds 30 rows. The ids are (i*11)%30, which are distinct because 11 and 30 share no
        // factor, except where i%7==3 (i = 3, 10, 17, 24): those four ids are null. The weights
        // (i*5)%4 take only 0 to 3, so many rows tie. Dates step by whole days plus i seconds.
        for (int i = 0; i < 30; ++i)
            f.addMovimento(i % 7 == 3 ? QVariant() : QVariant((i * 11) % 30), 10, (i * 5) % 4,
                           QStringLiteral("E%1").arg(i), start.addSecs(((i * 13) % 30) * 3600 * 24 + i));
        // The ordered column's values as the query lists them (ties may come in any order).
        auto keys = [&f, &order](const QString &table) {
            // Only the key column is cast to text and listed. Rows that tie on the key may come in
            // any order without changing the list.
            const QString column = order.section(QLatin1Char(' '), 0, 0);
            TLocalQuery query(f.engine, QStringLiteral("lqOrdem"));
            query.SetSQL(QStringLiteral("select cast(%1 as text) from %2 where id_ordem_producao = 10 order by %3")
                             .arg(column, table, order));
            query.Open();
            QStringList out;
            // Record numbers start at 1.
            for (int recNo = 1; recNo <= query.Table().RecordCount(); ++recNo)
                out << query.Table().RecordText(recNo, 0);
            return out;
        };
        sqlite3 *db = f.connection.Handle();
        // A temp table copy in plain SQLite, created through the raw handle on the same
        // connection, gives SQLite's own sort to compare against.
        QCOMPARE(
            sqlite3_exec(db, "create temp table copia as select * from tmovimentoentrada", nullptr, nullptr, nullptr),
            SQLITE_OK);
        const QStringList scanned = keys(QStringLiteral("tmovimentoentrada"));
        QCOMPARE(scanned.size(), 30);
        QCOMPARE(scanned, keys(QStringLiteral("copia")));

        sqlite3_stmt *plan = nullptr;
        const QByteArray explain = "explain query plan select etiqueta_rastreabilidade from tmovimentoentrada "
                                   "where id_ordem_producao = 10 order by id_pesagem_desossa";
        QCOMPARE(sqlite3_prepare_v2(db, explain.constData(), -1, &plan, nullptr), SQLITE_OK);
        QStringList steps;
        while (sqlite3_step(plan) == SQLITE_ROW)
            steps << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(plan, 3)));
        sqlite3_finalize(plan);
        // Column 3 of EXPLAIN QUERY PLAN is the detail text. A "B-TREE" step there means SQLite
        // sorts on its own. Its absence shows the scan order already satisfies this ORDER BY.
        QVERIFY2(!steps.join(u';').contains(QLatin1String("B-TREE")), qPrintable(steps.join(u';')));
    }

    void refusesBadQueries_data()
    {
        // Covers writes, schema changes, a second statement, errors, an unknown alias type, an
        // unbound parameter, and statements that would change the connection itself.
        QTest::addColumn<QString>("sql");
        QTest::newRow("delete") << "delete from tmovimentoentrada";
        QTest::newRow("insert") << "insert into tmovimentoentrada (peso) values (1)";
        QTest::newRow("update") << "update tmovimentoentrada set peso = 0";
        QTest::newRow("create") << "create table x (a)";
        QTest::newRow("drop") << "drop table tmovimentoentrada";
        QTest::newRow("second statement") << "select 1; delete from tmovimentoentrada";
        QTest::newRow("syntax") << "select from where";
        QTest::newRow("unknown table") << "select * from tNada";
        QTest::newRow("unknown alias type") << "select 1 as a::money";
        QTest::newRow("missing parameter") << "select * from tmovimentoentrada where peso = :peso";
        QTest::newRow("attach a database file") << "attach database 'tp-localsql-attach.db' as arquivo";
        QTest::newRow("begin a transaction") << "begin";
        QTest::newRow("pragma that changes the connection") << "pragma query_only = 0";
    }
    void refusesBadQueries()
    {
        QFETCH(QString, sql);
        Fixture f;
        f.addMovimento(1, 10, 20, QStringLiteral("A1"));
        TLocalQuery query(f.engine, QStringLiteral("lqRuim"));
        query.SetSQL(sql);
        // Each refused statement must throw and leave the query inactive. The table must keep its
        // one row, and a fresh query must still read it, so a failure leaves the connection
        // usable.
        QVERIFY_THROWS_EXCEPTION(Exception, query.Open());
        QVERIFY(!query.Active());
        QCOMPARE(f.movimento.RecordCount(), 1);
        TLocalQuery still(f.engine, QStringLiteral("lqAinda"));
        still.SetSQL(QStringLiteral("select peso from tmovimentoentrada"));
        still.Open();
        QCOMPARE(still.FieldByName(u"peso").AsFloat(), 20.0);
    }

    void calculatedFieldsFilledOnOpen()
    {
        Fixture f;
        f.addMovimento(1, 10, 1234.5, QStringLiteral("A1"));
        TLocalQuery query(f.engine, QStringLiteral("lqEtiquetasLidas"));
        query.SetSQL(QStringLiteral("select peso from tmovimentoentrada"));
        // The calculated field is added to the query's result table before Open.
        query.Table().AddCalcField(QStringLiteral("peso_tela"), ftWideString, 25);
        // OnCalcFields fills the display text from peso. For example, 1234.5 becomes "1.234,50
        // Kg".
        query.Table().OnCalcFields = [](TFDMemTable &table) {
            table.FieldByName(u"peso_tela")
                .SetAsString(FormatFloat(QStringLiteral("#,##0.00"), table.FieldByName(u"peso").AsFloat()) +
                             QStringLiteral(" Kg"));
        };
        query.Open();
        QCOMPARE(query.FieldByName(u"peso_tela").AsString(), QStringLiteral("1.234,50 Kg"));
        // A second Open rebuilds the result. The calculated value must be filled again, not left
        // empty.
        query.Open();
        QCOMPARE(query.FieldByName(u"peso_tela").AsString(), QStringLiteral("1.234,50 Kg"));
    }
};

// QTEST_GUILESS_MAIN runs these tests without a GUI application.
QTEST_GUILESS_MAIN(TestLocalSQL)
#include "tst_localsql.moc"
