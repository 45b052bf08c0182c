// The bone-in confirmation without a window, against planta-sim with its database in a file,
// so every case counts the rows the server really holds (seed/90-producaocarnecomosso.sql):
// order 801 of line 3 / process 4; origin 2002 (labels 2002xxxx) with mixes 22 "V"
// 33.3/33.3/33.3/0.1, 24 "T" summing 99, 25 "B" with one derived product, 26 "T" whose
// palletised product fills pallet 9002 (2 of 3 boxes), 27 "T" on a pallet model of
// standard 0, 28 "T" with ten derived products, 29 "T" with two boxes of one palletised
// product. Links no widgets.

#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "production/ParamGlobal.h"
#include "production/WriteJournal.h"
#include "screens/producaocarnecomosso/ConfirmacaoCarneComOsso.h"
#include "screens/producaocarnecomosso/ProducaoCarneComOssoDados.h"
#include "server/ClientModule.h"
#include "tests/common/RulesPlant.h"
#include "tests/common/SimProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

using Dados = TProducaoCarneComOssoDados;
using Confirmacao = TConfirmacaoCarneComOsso;

namespace {
// One printed label: the printer it went to and its text.
struct Impresso
{
    QString impressora, zpl;
};

// planta-sim over a database file, a client module logged in as DEMO and the bone-in context.
class Planta
{
public:
    explicit Planta(const QStringList &extra = {})
        : sim(QStringList{QStringLiteral("--data"), dir.filePath(QStringLiteral("planta.db")),
                          QStringLiteral("--request-log"), dir.filePath(QStringLiteral("pedidos.log"))} +
              extra)
    {
        TerminalSettings::setFilePath(dir.filePath(QStringLiteral("terminal.ini")));
        reabreDiario();
    }
    // The terminal's journal of writes in this plant's folder; opened again, it is what a
    // restarted terminal finds.
    void reabreDiario()
    {
        WriteJournal::InstallTerminal(std::make_unique<WriteJournal>(dir.filePath(QStringLiteral("diario.db")),
                                                                     QStringLiteral("TERMINAL-TESTE")));
    }
    bool start()
    {
        if (!sim.start())
            return false;
        RulesPlant::Conecta(cliente, sim);
        param = RulesPlant::ContextoCarneComOsso();
        return true;
    }

    // A number the server's database answers (one value).
    double conta(const QString &sql, const QString &valor = QString()) const
    {
        sqlite3 *db = nullptr;
        const QByteArray path = dir.filePath(QStringLiteral("planta.db")).toUtf8();
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            qFatal("database not readable");
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *stmt = nullptr;
        const QByteArray query = sql.toUtf8();
        if (sqlite3_prepare_v2(db, query.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            qFatal("bad query: %s", sqlite3_errmsg(db));
        const QByteArray texto = valor.toUtf8();
        if (!valor.isNull())
            sqlite3_bind_text(stmt, 1, texto.constData(), -1, SQLITE_TRANSIENT);
        const double resultado = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_double(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return resultado;
    }
    // Rows of each table the confirmation of one origin label writes.
    int movimentos(const QString &etiqueta) const
    {
        return int(conta(QStringLiteral("SELECT count(*) FROM PESAGEM_DESOSSA WHERE ETIQUETA_RASTREABILIDADE = ?1"),
                         etiqueta));
    }
    int lotes(const QString &etiqueta) const
    {
        return int(conta(QStringLiteral("SELECT count(*) FROM LOTE_ENTRADA WHERE ORIGEM = ?1"), etiqueta));
    }
    int quarteios(const QString &etiqueta) const
    {
        return int(conta(QStringLiteral("SELECT count(*) FROM QUARTEIO Q JOIN LOTE_ENTRADA L"
                                        " ON L.ID_LOTE_ENTRADA = Q.ID_LOTE_ENTRADA WHERE L.ORIGEM = ?1"),
                         etiqueta));
    }
    int pallets() const { return int(conta(QStringLiteral("SELECT count(*) FROM PALLET"))); }
    // The server methods called, in order (ApplyChanges with the table it carried).
    QStringList chamadas() const
    {
        QFile file(dir.filePath(QStringLiteral("pedidos.log")));
        QStringList metodos;
        if (!file.open(QIODevice::ReadOnly))
            return metodos;
        while (!file.atEnd()) {
            const QJsonObject entry = QJsonDocument::fromJson(file.readLine()).object();
            // ".../rest/TProducao/%22ApplyChanges%22?..." -> "TProducao.ApplyChanges"
            QString alvo = entry.value(QStringLiteral("target")).toString().section(QLatin1Char('?'), 0, 0);
            alvo = alvo.mid(alvo.indexOf(QLatin1String("/rest/")) + 6).remove(QLatin1String("%22"));
            QString metodo =
                alvo.section(QLatin1Char('/'), 0, 0) + QLatin1Char('.') + alvo.section(QLatin1Char('/'), 1, 1);
            if (metodo.endsWith(QLatin1String("ApplyChanges"))) {
                for (const char *tabela : {"tMovimentoEntrada", "tLoteEntrada", "tQuarteio", "tPallet"})
                    if (entry.value(QStringLiteral("body")).toString().contains(QLatin1String(tabela)))
                        metodo += QLatin1Char(':') + QLatin1String(tabela);
            }
            metodos << metodo;
        }
        return metodos;
    }

    // The production tab with one label read and the mix chosen.
    std::unique_ptr<Dados> producao(const QStringList &etiquetas, double idMix,
                                    const QString &modo = QStringLiteral("U"))
    {
        auto dados = std::make_unique<Dados>(&param, &cliente);
        dados->CarregarOrdens();
        dados->AbrirOrdem(1);
        dados->CarregarEnderecamento();
        dados->tEnderecamento.Locate(QStringLiteral("ID_ENDERECO_ALMOXARIFADO"), 121);
        dados->DefinirModo(modo);
        for (const QString &etiqueta : etiquetas)
            dados->LerEtiquetaOrigem(etiqueta);
        dados->CarregarMixCortes();
        if (!dados->tMixCortes.Locate(QStringLiteral("ID_MIX_CORTE"), idMix))
            qFatal("mix not offered");
        dados->MixMovido();
        return dados;
    }

    Confirmacao::TImpressao impressora()
    {
        return [this](const QString &nome, const QString &zpl) { impressos.append({nome, zpl}); };
    }

    // Runs the confirmation as the screen's worker does and hands the result to the rules;
    // `estornar`: the readings the operator agreed to reverse and send again.
    Confirmacao::TResultado confirma(Dados &dados, double pesoBalanca = 0, const QList<int> &estornar = {})
    {
        Confirmacao::TResultado r =
            dados.Confirmacao(pesoBalanca, QStringLiteral("TERMINAL-TESTE"), impressora(), estornar)(cliente);
        r.avisos = dados.AplicaConfirmacao(r).avisos;
        return r;
    }

    // What the operator does until the production is stored: "Concluir", and "Sim" when asked
    // to reverse and send again. Returns the number of runs, or -1 when it never ends.
    int concluiAteGravar(Dados &dados, Confirmacao::TResultado r)
    {
        for (int vez = 1; vez <= 4; ++vez) {
            if (r.erro.isEmpty())
                return vez;
            r = confirma(dados, 0, r.estornar);
        }
        return -1;
    }

    // The box numbers each printed box label carries (the label shows its box number).
    QStringList caixasImpressas() const
    {
        QStringList caixas;
        static const QRegularExpression numero(QStringLiteral("\\^BC[^\\n]*\\n?\\^FD(\\d+)\\^FS"));
        for (const Impresso &i : impressos) {
            const QRegularExpressionMatch m = numero.match(i.zpl);
            if (m.hasMatch() && i.zpl.contains(QLatin1String("CAIXA")))
                caixas << m.captured(1);
        }
        return caixas;
    }
    QStringList valores(const QString &sql, const QString &valor) const
    {
        QStringList lista;
        sqlite3 *db = nullptr;
        const QByteArray path = dir.filePath(QStringLiteral("planta.db")).toUtf8();
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            qFatal("database not readable");
        sqlite3_stmt *stmt = nullptr;
        const QByteArray query = sql.toUtf8();
        if (sqlite3_prepare_v2(db, query.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            qFatal("bad query: %s", sqlite3_errmsg(db));
        const QByteArray texto = valor.toUtf8();
        sqlite3_bind_text(stmt, 1, texto.constData(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            lista << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return lista;
    }

    QTemporaryDir dir;
    SimProcess sim;
    TClientModuleProducao cliente;
    TParamGlobal param;
    QList<Impresso> impressos;
};
} // namespace

class TestConfirmacaoCarneComOsso : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Shares of the origin weight: three decimals, the last taking the remainder; the
    // percentages compared after rounding to two decimals.
    void reparte_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QList<double>>("percentuais");
        QTest::addColumn<bool>("aceito");
        QTest::addColumn<QList<double>>("partes");
        QTest::newRow("thirds and a tenth")
            << 60.625 << QList<double>{33.3, 33.3, 33.3, 0.1} << true << QList<double>{20.188, 20.188, 20.188, 0.061};
        QTest::newRow("two decimals") << 10.0 << QList<double>{12.34, 45.67, 41.99} << true
                                      << QList<double>{1.234, 4.567, 4.199};
        QTest::newRow("whole") << 45.5 << QList<double>{100.0} << true << QList<double>{45.5};
        QTest::newRow("99.99") << 10.0 << QList<double>{50.0, 49.99} << false << QList<double>{};
        QTest::newRow("100.01") << 10.0 << QList<double>{50.0, 50.01} << false << QList<double>{};
        QTest::newRow("99") << 10.0 << QList<double>{50.0, 49.0} << false << QList<double>{};
    }
    void reparte()
    {
        QFETCH(double, total);
        QFETCH(QList<double>, percentuais);
        QFETCH(bool, aceito);
        QFETCH(QList<double>, partes);
        QList<double> calculadas;
        QCOMPARE(Confirmacao::Reparte(total, percentuais, calculadas), aceito);
        if (!aceito)
            return;
        QCOMPARE(calculadas, partes);
        double soma = 0;
        for (double p : calculadas)
            soma += p;
        QCOMPARE(std::round(soma * 1000), std::round(total * 1000));
    }

    // Every correct split with two decimals is accepted, whatever the binary sum says.
    void reparteAcceptsEveryTwoDecimalSplit()
    {
        int recusadas = 0;
        for (int a = 1; a < 9999; a += 7) {
            for (int b = 1; a + b < 10000; b += 613) {
                const QList<double> percentuais{a / 100.0, b / 100.0, (10000 - a - b) / 100.0};
                QList<double> partes;
                if (!Confirmacao::Reparte(37.77, percentuais, partes))
                    ++recusadas;
            }
        }
        QCOMPARE(recusadas, 0);
    }

    void divide_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<double>>("partes");
        QTest::newRow("30 kg in three") << 30.0 << 3 << QList<double>{10.0, 10.0, 10.0};
        QTest::newRow("10 kg in three") << 10.0 << 3 << QList<double>{3.333, 3.333, 3.334};
        QTest::newRow("one reading") << 12.3456 << 1 << QList<double>{12.346};
    }
    void divide()
    {
        QFETCH(double, total);
        QFETCH(int, n);
        QFETCH(QList<double>, partes);
        QCOMPARE(Confirmacao::Divide(total, n), partes);
    }

    // Form "T": one movement with the origin label's weight, a box and a quartering row per
    // derived product, the box labels of this confirmation only, each with its own layout.
    void labelWeightConfirmation()
    {
        Planta planta;
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        auto dados = planta.producao({QStringLiteral("20020003")}, 28);
        const Confirmacao::TResultado r = planta.confirma(*dados);
        QVERIFY2(r.erro.isEmpty(), qPrintable(r.erro));
        QVERIFY(r.diario.Gravado());
        QCOMPARE(planta.movimentos(QStringLiteral("20020003")), 1);
        QCOMPARE(planta.conta(QStringLiteral("SELECT PESO FROM PESAGEM_DESOSSA WHERE ETIQUETA_RASTREABILIDADE = ?1"),
                              QStringLiteral("20020003")),
                 r.diario.pedido.leituras.first().peso);
        QCOMPARE(planta.lotes(QStringLiteral("20020003")), 10);
        QCOMPARE(planta.quarteios(QStringLiteral("20020003")), 10);
        // The boxes add up to the label's weight.
        QCOMPARE(std::round(planta.conta(QStringLiteral("SELECT sum(PESO) FROM LOTE_ENTRADA WHERE ORIGEM = ?1"),
                                         QStringLiteral("20020003")) *
                            1000),
                 std::round(r.diario.pedido.leituras.first().peso * 1000));
        // REUTILIZA_ETIQUETA 0,2,0,1,0,2,0,0,2,0: six new boxes printed, the reused origin
        // label and the unprinted numbers not.
        QCOMPARE(planta.impressos.size(), 6);
        QCOMPARE(
            planta.conta(QStringLiteral("SELECT count(*) FROM LOTE_ENTRADA WHERE ORIGEM = ?1 AND NUMERO_CAIXA = ?1"),
                         QStringLiteral("20020003")),
            1.0);
        QSet<QString> layouts;
        for (const Impresso &i : planta.impressos) {
            QCOMPARE(i.impressora, QStringLiteral("ZEBRA-SIM"));
            layouts << (i.zpl.contains(QLatin1String("CAIXA EXPORTACAO")) ? QStringLiteral("exportação")
                                                                          : QStringLiteral("cortes"));
        }
        QCOMPARE(layouts.size(), 2);
        QVERIFY(dados->EtiquetasPendentes().isEmpty());
        QVERIFY(!dados->ConfirmacaoPendente());
        QCOMPARE(dados->QuantidadeLeituras(), 0);

        // The movement's number is the order's origin-product rows plus one, for every label
        // (not a count of the movements so far).
        const double numero = dados->tProducaoCCOProdutos.RecordCount() + 1.0;
        auto outra = planta.producao({QStringLiteral("20020004")}, 28);
        QVERIFY(planta.confirma(*outra).erro.isEmpty());
        for (const char *etiqueta : {"20020003", "20020004"})
            QCOMPARE(
                planta.conta(QStringLiteral("SELECT NUMERO FROM PESAGEM_DESOSSA WHERE ETIQUETA_RASTREABILIDADE = ?1"),
                             QLatin1String(etiqueta)),
                numero);
    }

    // Everything that can refuse does so before the first write: nothing reaches the server.
    void refusalsWriteNothing_data()
    {
        QTest::addColumn<double>("mix");
        QTest::addColumn<QString>("impressora");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("no printer") << 28.0 << QString() << QStringLiteral("Impressora padrão não foi selecionada");
        QTest::newRow("99 %") << 24.0 << QStringLiteral("ZEBRA-SIM")
                              << QStringLiteral("Atenção! Mix 24-TRASEIRO - PERCENTUAIS 99% não parametrizado "
                                                "adequadamente, a soma dos percentuais precisa ser 100% para que o "
                                                "peso da peça lida seja completamente distribuído.");
        QTest::newRow("pallet model of standard 0") << 27.0 << QStringLiteral("ZEBRA-SIM") << QString();
    }
    void refusalsWriteNothing()
    {
        QFETCH(double, mix);
        QFETCH(QString, impressora);
        QFETCH(QString, mensagem);
        Planta planta;
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        auto dados = planta.producao({QStringLiteral("20020004")}, mix);
        planta.param.ImpressoraPallet = impressora;
        const int palletsAntes = planta.pallets();
        const Confirmacao::TResultado r = planta.confirma(*dados);
        QVERIFY(r.recusa);
        if (!mensagem.isEmpty())
            QCOMPARE(r.erro, mensagem);
        QVERIFY(!r.diario.Iniciado());
        QVERIFY(!planta.chamadas().join(QLatin1Char(' ')).contains(QLatin1String("ApplyChanges")));
        QCOMPARE(planta.pallets(), palletsAntes);
        QVERIFY(!dados->ConfirmacaoPendente());
        QCOMPARE(dados->QuantidadeLeituras(), 1); // the operator's readings stay
    }

    // An origin label consumed meanwhile (by another terminal) is refused before anything is sent.
    void labelConsumedMeanwhileIsRefused()
    {
        Planta planta;
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        auto primeiro = planta.producao({QStringLiteral("20020005")}, 28);
        auto outro = planta.producao({QStringLiteral("20020005")}, 28);
        QVERIFY(planta.confirma(*outro).erro.isEmpty());
        const int lotes = planta.lotes(QStringLiteral("20020005"));
        const Confirmacao::TResultado r = planta.confirma(*primeiro);
        QVERIFY(r.recusa);
        QVERIFY2(r.erro.contains(QStringLiteral("já consumida")), qPrintable(r.erro));
        QVERIFY(!r.diario.Iniciado());
        QCOMPARE(planta.movimentos(QStringLiteral("20020005")), 1);
        QCOMPARE(planta.lotes(QStringLiteral("20020005")), lotes);
    }

    // The first write refused by the server: nothing is on it, so nothing is half-sent and
    // the next "Confirmar" is a plain new confirmation.
    void firstWriteRefusedLeavesNothingPending()
    {
        Planta planta(QStringList{QStringLiteral("--fail-nth"), QStringLiteral("TProducao.ApplyChanges:1:ORA-00060")});
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        auto dados = planta.producao({QStringLiteral("20020021")}, 28);
        const Confirmacao::TResultado r = planta.confirma(*dados);
        QVERIFY(!r.erro.isEmpty());
        QVERIFY(!r.diario.Iniciado());
        QVERIFY(!dados->ConfirmacaoPendente());
        QCOMPARE(dados->QuantidadeLeituras(), 1);
        QVERIFY(planta.confirma(*dados).erro.isEmpty());
        QCOMPARE(planta.movimentos(QStringLiteral("20020021")), 1);
        QCOMPARE(planta.lotes(QStringLiteral("20020021")), 10);
    }

    // Every write of a confirmation (mix 26: the movement, a box and its quartering row that
    // fill pallet 9002, the next pallet opened, 9002 closed, the second product's box and
    // quartering row) × its answer lost, refused, or timed out after the server stored it.
    // The operator completes ("Concluir", and "Sim" when asked to reverse and send again):
    // the server holds each row once, every pallet counts exactly the boxes on it, each box
    // label prints once and only for a stored box, and the next label goes normally. No
    // recovery uses a template method as a look-up: the simulator refuses that.
    void everyWriteFailingIsStoredOnce_data()
    {
        QTest::addColumn<QString>("knob");
        QTest::addColumn<int>("n");
        const char *writes[] = {"movement",           "first box",  "first quartering", "next pallet",
                                "full pallet closed", "second box", "second quartering"};
        for (int n = 1; n <= 7; ++n) {
            for (const char *knob : {"--lose-response", "--fail-nth", "--stall"}) {
                QTest::addRow("%s %s", writes[n - 1], knob + 2) << QString::fromLatin1(knob) << n;
            }
        }
    }
    void everyWriteFailingIsStoredOnce()
    {
        QFETCH(QString, knob);
        QFETCH(int, n);
        QString valor = QStringLiteral("TProducao.ApplyChanges:%1").arg(n);
        if (knob == QLatin1String("--fail-nth"))
            valor += QStringLiteral(":ORA-00060 deadlock");
        Planta planta(QStringList{knob, valor});
        // A held answer ends at the client's time-out, after the server stored the write.
        if (knob == QLatin1String("--stall"))
            TerminalSettings::open()->setValue(QStringLiteral("servidor/timeout_s"), 1);
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        const QString etiqueta = QStringLiteral("20020008");
        auto dados = planta.producao({etiqueta}, 26);
        // The seed's boxes on 9002 have no lot rows: the difference stays what it is.
        const double caixasSemeadas = planta.conta(
            QStringLiteral("SELECT coalesce(sum(P.QUANTIDADE_CAIXAS - (SELECT count(*) FROM LOTE_ENTRADA L"
                           " WHERE L.ID_PALLET = P.ID_PALLET)), 0) FROM PALLET P WHERE P.ID_PALLET >= 9002"));
        Confirmacao::TResultado r = planta.confirma(*dados);
        QVERIFY(!r.erro.isEmpty());
        QVERIFY(planta.impressos.isEmpty() || planta.impressos.size() == 1); // at most 9002's label
        QCOMPARE(planta.concluiAteGravar(*dados, r) > 0, true);
        QVERIFY(!dados->ConfirmacaoPendente());
        QVERIFY(dados->EscritasPendentes().empty());

        QCOMPARE(planta.movimentos(etiqueta), 1);
        QCOMPARE(planta.lotes(etiqueta), 2);
        QCOMPARE(planta.quarteios(etiqueta), 2);
        // Every pallet holds exactly the boxes stored on it; 9002 closed at most once, one new
        // pallet at most open for the product.
        const QString caixasAMais =
            QStringLiteral("SELECT coalesce(sum(P.QUANTIDADE_CAIXAS - (SELECT count(*) FROM LOTE_ENTRADA L"
                           " WHERE L.ID_PALLET = P.ID_PALLET)), 0) FROM PALLET P WHERE P.ID_PALLET >= 9002");
        QCOMPARE(planta.conta(caixasAMais), caixasSemeadas);
        QVERIFY(planta.conta(QStringLiteral("SELECT count(*) FROM PALLET WHERE ID_PALLET > 9002")) <= 1.0);
        // Box labels: once each, and only for boxes the server holds.
        const QStringList impressas = planta.caixasImpressas();
        const QStringList guardadas = planta.valores(
            QStringLiteral("SELECT NUMERO_CAIXA FROM LOTE_ENTRADA WHERE ORIGEM = ?1 AND IMPRIME = 1 ORDER BY 1"),
            etiqueta);
        QStringList ordenadas = impressas;
        ordenadas.sort();
        QCOMPARE(ordenadas, guardadas);
        int etiquetasPallet = 0;
        for (const Impresso &i : planta.impressos)
            etiquetasPallet += i.zpl.contains(QLatin1String("PALLET 9002")) ? 1 : 0;
        QVERIFY(etiquetasPallet <= 1);

        // The next label goes normally.
        auto proxima = planta.producao({QStringLiteral("20020009")}, 26);
        const Confirmacao::TResultado seguinte = planta.confirma(*proxima);
        QVERIFY2(seguinte.erro.isEmpty(), qPrintable(seguinte.erro));
        QCOMPARE(planta.lotes(QStringLiteral("20020009")), 2);
    }

    // A box whose answer was lost cannot be looked up: the run stops naming the label, and
    // only the operator's yes reverses it (with the contract's reversal) before sending again.
    void lostBoxAsksBeforeReversing()
    {
        Planta planta(QStringList{QStringLiteral("--lose-response"), QStringLiteral("TProducao.ApplyChanges:2")});
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        auto dados = planta.producao({QStringLiteral("20020006")}, 28);
        const Confirmacao::TResultado primeira = planta.confirma(*dados);
        QVERIFY(!primeira.erro.isEmpty());
        QVERIFY(dados->ConfirmacaoPendente());
        QVERIFY_THROWS_EXCEPTION(ERecusa, dados->LerEtiquetaOrigem(QStringLiteral("20020007")));

        const Confirmacao::TResultado segunda = planta.confirma(*dados);
        QCOMPARE(segunda.estornar, QList<int>{0});
        QVERIFY2(segunda.erro.contains(QLatin1String("20020006")), qPrintable(segunda.erro));
        QVERIFY(dados->PerguntaEstorno(segunda.estornar).contains(QLatin1String("20020006")));
        QVERIFY(!planta.chamadas().contains(QStringLiteral("TProducao.estornaProducaoCCO")));
        QCOMPARE(planta.movimentos(QStringLiteral("20020006")), 1);

        const Confirmacao::TResultado terceira = planta.confirma(*dados, 0, segunda.estornar);
        QVERIFY2(terceira.erro.isEmpty(), qPrintable(terceira.erro));
        QCOMPARE(planta.chamadas().count(QStringLiteral("TProducao.estornaProducaoCCO")), 1);
        QCOMPARE(planta.movimentos(QStringLiteral("20020006")), 1);
        QCOMPARE(planta.lotes(QStringLiteral("20020006")), 10);
        QCOMPARE(planta.quarteios(QStringLiteral("20020006")), 10);
        QCOMPARE(planta.impressos.size(), 6);
    }

    // The journal outlives the screen and the program: a half-sent production and labels
    // owed are found by the screen opened again, from the journal file alone.
    void journalOutlivesTheScreen()
    {
        Planta planta(QStringList{QStringLiteral("--lose-response"), QStringLiteral("TProducao.ApplyChanges:1"),
                                  QStringLiteral("--fail-nth"),
                                  QStringLiteral("TProducao.ZPLEtiquetaOP_CCO:3:sem papel")});
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        {
            auto dados = planta.producao({QStringLiteral("20020015")}, 28);
            QVERIFY(!planta.confirma(*dados).erro.isEmpty());
            QVERIFY(dados->ConfirmacaoPendente());
        }
        planta.reabreDiario(); // the terminal started again
        auto reaberta = std::make_unique<Dados>(&planta.param, &planta.cliente);
        const QStringList avisos = reaberta->RetomaDiario();
        QVERIFY(reaberta->ConfirmacaoPendente());
        QVERIFY2(avisos.join(QLatin1Char(' ')).contains(QLatin1String("20020015")), qPrintable(avisos.join(' ')));
        QVERIFY(reaberta->TextoPendente().contains(QLatin1String("F5")));
        // Completed with nothing of the screen but the journal: the movement was stored.
        const Confirmacao::TResultado r = planta.confirma(*reaberta);
        QVERIFY2(r.erro.isEmpty(), qPrintable(r.erro));
        QCOMPARE(planta.movimentos(QStringLiteral("20020015")), 1);
        QCOMPARE(planta.lotes(QStringLiteral("20020015")), 10);
        QVERIFY(!r.falhaEtiquetas.isEmpty());
        QCOMPARE(planta.impressos.size(), 2);

        planta.reabreDiario();
        auto outraVez = std::make_unique<Dados>(&planta.param, &planta.cliente);
        const QStringList etiquetas = outraVez->RetomaDiario();
        QVERIFY(!outraVez->ConfirmacaoPendente());
        QCOMPARE(outraVez->EtiquetasPendentes().size(), 4);
        QVERIFY(etiquetas.join(QLatin1Char(' ')).contains(QLatin1String("F6")));
        const QString falha =
            Dados::ReimprimeEtiquetas(planta.cliente, planta.param.Usuario, planta.param.ImpressoraPallet,
                                      planta.param.Empresa, planta.impressora());
        QVERIFY2(falha.isEmpty(), qPrintable(falha));
        QCOMPARE(planta.impressos.size(), 6);
        QVERIFY(outraVez->EtiquetasPendentes().isEmpty());
        QVERIFY(outraVez->EscritasPendentes().empty());
        QStringList impressas = planta.caixasImpressas();
        impressas.removeDuplicates();
        QCOMPARE(impressas.size(), 6);
    }

    // Undoing a half-sent production reverses what it stored, after the question naming the
    // label, and the label can be produced again.
    void halfSentProductionIsUndone()
    {
        Planta planta(QStringList{QStringLiteral("--fail-nth"), QStringLiteral("TProducao.ApplyChanges:4:ORA-00060")});
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        auto dados = planta.producao({QStringLiteral("20020016")}, 28);
        QVERIFY(!planta.confirma(*dados).erro.isEmpty());
        QVERIFY(dados->ConfirmacaoPendente());
        QCOMPARE(planta.lotes(QStringLiteral("20020016")), 1);
        TDiarioConfirmacao diario = dados->DiarioPendente();
        QVERIFY(dados->PerguntaEstorno(diario.LeiturasNoServidor()).contains(QLatin1String("20020016")));
        QCOMPARE(Confirmacao::Desfaz(planta.cliente, diario), QString());
        dados->ConfirmacaoDesfeita();
        QVERIFY(!dados->ConfirmacaoPendente());
        QVERIFY(dados->EscritasPendentes().empty());
        QCOMPARE(planta.movimentos(QStringLiteral("20020016")), 0);
        QCOMPARE(planta.lotes(QStringLiteral("20020016")), 0);
        QCOMPARE(planta.quarteios(QStringLiteral("20020016")), 0);
        auto denovo = planta.producao({QStringLiteral("20020016")}, 28);
        QVERIFY(planta.confirma(*denovo).erro.isEmpty());
        QCOMPARE(planta.lotes(QStringLiteral("20020016")), 10);
    }

    // The last pallet place: the box goes onto pallet 9002, a new pallet is opened for the
    // next boxes, 9002's label printed and 9002 closed, in that order, after the box's rows.
    void boxFillingItsPalletClosesIt()
    {
        Planta planta;
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        auto dados = planta.producao({QStringLiteral("20020008")}, 26);
        const Confirmacao::TResultado r = planta.confirma(*dados);
        QVERIFY2(r.erro.isEmpty(), qPrintable(r.erro));
        QCOMPARE(planta.conta(QStringLiteral("SELECT QUANTIDADE_CAIXAS FROM PALLET WHERE ID_PALLET = 9002")), 3.0);
        QCOMPARE(planta.conta(QStringLiteral("SELECT count(*) FROM PALLET WHERE ID_PALLET = 9002 AND SITUACAO = 'E'")),
                 1.0);
        QCOMPARE(planta.conta(
                     QStringLiteral("SELECT count(*) FROM PALLET WHERE SITUACAO = 'I' AND SEQUENCIAL_PRODUTO = 15205"
                                    " AND QUANTIDADE_CAIXAS = 0")),
                 1.0);
        QCOMPARE(planta.conta(QStringLiteral("SELECT count(*) FROM QUARTEIO WHERE ID_PALLET = 9002")), 1.0);
        // Opened by the server's clock, like the rest of the production.
        QCOMPARE(planta.conta(QStringLiteral("SELECT count(*) FROM PALLET P JOIN PESAGEM_DESOSSA M"
                                             " ON M.DATA_MOVIMENTO = P.DATA_ABERTURA WHERE P.ID_PALLET > 9002"
                                             " AND M.ETIQUETA_RASTREABILIDADE = ?1"),
                              QStringLiteral("20020008")),
                 1.0);

        QStringList ordem;
        for (const QString &c : planta.chamadas())
            if (c.contains(QLatin1Char(':')) || c.endsWith(QLatin1String(".GetPalletEtiquetaZPL")) ||
                c.endsWith(QLatin1String(".GetTimeStamp")))
                ordem << c.section(QLatin1Char('.'), 1);
        // The full pallet is closed at the server's time of its closing, read just before.
        QCOMPARE(ordem,
                 (QStringList{"GetTimeStamp", "ApplyChanges:tMovimentoEntrada", "ApplyChanges:tLoteEntrada",
                              "ApplyChanges:tQuarteio", "ApplyChanges:tPallet", "GetPalletEtiquetaZPL", "GetTimeStamp",
                              "ApplyChanges:tPallet", "ApplyChanges:tLoteEntrada", "ApplyChanges:tQuarteio"}));
        bool etiquetaPallet = false;
        for (const Impresso &i : planta.impressos)
            etiquetaPallet = etiquetaPallet || i.zpl.contains(QLatin1String("9002"));
        QVERIFY(etiquetaPallet);

        // The derived list shows the new pallet as the product's current one.
        dados->tDerivacaoProduto.First();
        QVERIFY(dados->tDerivacaoProduto.FieldByName(u"ID_PALLET").AsFloat() > 9002);
    }

    // Two boxes of one product in one confirmation: the first fills pallet 9002 (its count
    // re-read from the server), the second goes onto the pallet opened for it.
    void boxesOfOneProductFillOnePalletInTurn()
    {
        Planta planta;
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        auto dados = planta.producao({QStringLiteral("20020014")}, 29);
        const int palletsAntes = planta.pallets();
        const Confirmacao::TResultado r = planta.confirma(*dados);
        QVERIFY2(r.erro.isEmpty(), qPrintable(r.erro));
        QCOMPARE(planta.conta(QStringLiteral("SELECT QUANTIDADE_CAIXAS FROM PALLET WHERE ID_PALLET = 9002")), 3.0);
        QCOMPARE(planta.conta(QStringLiteral("SELECT SITUACAO = 'E' FROM PALLET WHERE ID_PALLET = 9002")), 1.0);
        QCOMPARE(planta.pallets(), palletsAntes + 1);
        QCOMPARE(planta.conta(QStringLiteral("SELECT QUANTIDADE_CAIXAS FROM PALLET WHERE ID_PALLET > 9002")), 1.0);
        QCOMPARE(planta.lotes(QStringLiteral("20020014")), 2);
    }

    // Mode "M": three origin pieces share the weighed cut equally; a retry after a failure
    // does not divide the weights again.
    void multipleReadingsShareTheWeight()
    {
        Planta planta(QStringList{QStringLiteral("--fail-nth"), QStringLiteral("TProducao.ApplyChanges:3:ORA-00060")});
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        auto dados =
            planta.producao({QStringLiteral("20020010"), QStringLiteral("20020011"), QStringLiteral("20020012")}, 25,
                            QStringLiteral("M"));
        dados->tDerivacaoProduto.First();
        dados->FTara = 1.5;
        dados->CapturaPeso(30);
        QVERIFY(!planta.confirma(*dados).erro.isEmpty());
        QVERIFY(planta.confirma(*dados).erro.isEmpty());
        for (const char *etiqueta : {"20020010", "20020011", "20020012"}) {
            QCOMPARE(planta.movimentos(QLatin1String(etiqueta)), 1);
            QCOMPARE(planta.conta(QStringLiteral("SELECT PESO FROM LOTE_ENTRADA WHERE ORIGEM = ?1"),
                                  QLatin1String(etiqueta)),
                     10.0);
            QCOMPARE(planta.conta(QStringLiteral("SELECT Q.PESO FROM QUARTEIO Q JOIN LOTE_ENTRADA L"
                                                 " ON L.ID_LOTE_ENTRADA = Q.ID_LOTE_ENTRADA WHERE L.ORIGEM = ?1"),
                                  QLatin1String(etiqueta)),
                     10.0);
        }
    }

    // Mode "Gancheira": the quartering tare (trolley plus hook rail) is sent as its
    // three-decimal column keeps it, not as the binary sum.
    void hookRailTareIsRounded()
    {
        Planta planta;
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        auto dados = planta.producao({QStringLiteral("20020023"), QStringLiteral("20020024")}, 25, QStringLiteral("G"));
        dados->tDerivacaoProduto.First();
        dados->CarregaDadosProduto(true);
        QVERIFY(dados->FTara != std::round(dados->FTara * 1000) / 1000); // the sum is not exact
        dados->CapturaPeso(20);
        QVERIFY(planta.confirma(*dados).erro.isEmpty());
        QCOMPARE(planta.conta(QStringLiteral("SELECT count(*) FROM QUARTEIO Q JOIN LOTE_ENTRADA L"
                                             " ON L.ID_LOTE_ENTRADA = Q.ID_LOTE_ENTRADA"
                                             " WHERE L.ORIGEM IN ('20020023', '20020024') AND Q.TARA = ?1"),
                              QString::number(std::round(dados->FTara * 1000) / 1000)),
                 2.0);
    }

    // The production is stored but the derived list cannot be read back: the operator is
    // told, and the confirmed piece's weights do not stay for the next piece.
    void derivedListNotReloadedLeavesNoWeights()
    {
        Planta planta(
            QStringList{QStringLiteral("--fail-nth"), QStringLiteral("TProducao.GetDerivacaoProduto:3:ORA-03113")});
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        auto dados = planta.producao({QStringLiteral("20020022")}, 25);
        dados->tDerivacaoProduto.First();
        dados->FTara = 1.5;
        dados->CapturaPeso(30);
        const Confirmacao::TResultado r = planta.confirma(*dados);
        QVERIFY2(r.erro.isEmpty(), qPrintable(r.erro));
        QCOMPARE(r.avisos.size(), 1);
        QVERIFY2(r.avisos.first().startsWith(QStringLiteral("Produção gravada")), qPrintable(r.avisos.first()));
        QVERIFY(!dados->ConfirmacaoPendente());
        QVERIFY(!dados->TodosProdutosForamPesados());
        QCOMPARE(planta.lotes(QStringLiteral("20020022")), 1);
    }

    // Labels that fail to print stay for a reprint by box number; the production is done.
    void failedLabelsWaitForAReprint()
    {
        Planta planta(
            QStringList{QStringLiteral("--fail-nth"), QStringLiteral("TProducao.ZPLEtiquetaOP_CCO:2:sem layout")});
        QVERIFY2(planta.start(), qPrintable(planta.sim.errorText()));
        auto dados = planta.producao({QStringLiteral("20020013")}, 28);
        const Confirmacao::TResultado r = planta.confirma(*dados);
        QVERIFY(r.erro.isEmpty());
        QVERIFY(!r.falhaEtiquetas.isEmpty());
        QCOMPARE(planta.impressos.size(), 1);
        QCOMPARE(dados->EtiquetasPendentes().size(), 5);
        QVERIFY(!dados->ConfirmacaoPendente());
        // The operator is told, once, with the way to print them.
        QCOMPARE(r.avisos.size(), 1);
        QVERIFY2(
            r.avisos.first().startsWith(QStringLiteral("Produção gravada, mas as etiquetas não foram impressas: ")),
            qPrintable(r.avisos.first()));
        QVERIFY2(r.avisos.first().endsWith(QStringLiteral("(F6).")), qPrintable(r.avisos.first()));

        // Without a printer the reprint is refused before anything is asked of the server.
        const QString impressora = planta.param.ImpressoraPallet;
        planta.param.ImpressoraPallet.clear();
        QVERIFY_THROWS_EXCEPTION(ERecusa, dados->Reimpressao(planta.impressora()));
        planta.param.ImpressoraPallet = impressora;
        const QString falha = dados->Reimpressao(planta.impressora())(planta.cliente);
        QVERIFY(falha.isEmpty());
        QVERIFY(dados->EtiquetasPendentes().isEmpty());
        QCOMPARE(planta.impressos.size(), 6);
        QCOMPARE(planta.lotes(QStringLiteral("20020013")), 10); // nothing confirmed twice
    }
};

QTEST_GUILESS_MAIN(TestConfirmacaoCarneComOsso)
#include "tst_confirmacaocarnecomosso.moc"
