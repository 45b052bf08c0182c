// The tracked-input entry's rules without a window: handed their own working context and
// client module, run against planta-sim (seed/70-insumorastreado.sql). Links no widgets.

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "screens/entradainsumoreastreado/EntradaInsumoReastreadoDados.h"
#include "server/ClientModule.h"
#include "tests/common/RulesPlant.h"
#include "tests/common/SimProcess.h"
#include "tests/screens/PlantaArquivo.h"

#include <QCoreApplication>
#include <QTest>

namespace {
using Dados = TEntradaInsumoReastreadoDados;

// The refusal text of a --fail-nth knob ("Class.Method:N:text").
QString bloqueadaDe(const QStringList &falha)
{
    // Only a --fail-nth knob carries refusal text: everything after its second colon, so
    // "TProducao.ApplyChanges:1:Tabela ENTRADA_INSUMOS_RASTREADOS bloqueada" yields the table
    // message. Other knobs get a one-character marker that the operator's message is not expected
    // to contain.
    return falha.first() == QLatin1String("--fail-nth") ? falha.last().section(QLatin1Char(':'), 2)
                                                        : QStringLiteral("\x01");
}

// Selects the first programming row whose PCP table and material both match, scanning records from
// 1 through RecordCount.
void seleciona(Dados &dados, int tabela, int material)
{
    const TFDMemTable &t = dados.tProgramacaoEntradaInsumoRastreado;
    for (int recNo = 1; recNo <= t.RecordCount(); ++recNo) {
        if (t.RecordValue(recNo, t.FieldByName(u"ID_TABELA_PCP").Index()).toInt() == tabela &&
            t.RecordValue(recNo, t.FieldByName(u"CODIGO_MATERIAL").Index()).toInt() == material) {
            dados.SelecionarProgramacao(recNo);
            return;
        }
    }
    // QFAIL reports the failure and returns from this helper only.
    QFAIL("input not programmed");
}
} // namespace

class TestEntradaInsumoReastreadoDados : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One simulator is started for the whole run and shared by every test that uses m_cliente.
    void initTestCase() { QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText())); }

    // Each test gets a fresh client and context, so a selection or loaded table from one test
    // never reaches the next.
    void init()
    {
        m_cliente = RulesPlant::Cliente(m_sim);
        m_param = RulesPlant::Contexto(1, 1);
        WriteJournal::InstallTerminal(std::make_unique<WriteJournal>(QString(), QStringLiteral("TERMINAL")));
    }

    // A recording and an undo, each with its answer lost, refused or late: the server holds
    // the entry once (or, undone, not at all), the operator is told what the server holds, the
    // entries on screen are the server's, and the next entry goes normally.
    void eachWriteOnce_data()
    {
        // When true, the faulted write is the undo of an entry recorded just before it, not the
        // recording itself.
        QTest::addColumn<bool>("estorno");
        QTest::addColumn<QStringList>("falha");
        QTest::addColumn<QString>("aviso");
        QTest::addColumn<int>("noServidor"); // DEMO's entries of the lot after the fault
        const QString perdida = QStringLiteral("--lose-response");
        const QString recusada = QStringLiteral("--fail-nth");
        const QString retida = QStringLiteral("--stall");
        const QString gravada = QStringLiteral(
            "A resposta do servidor se perdeu, mas a entrada de 1,00000 KG do lote RP00000101100050012 foi registrada.");
        const QString estornada =
            QStringLiteral("A resposta do servidor se perdeu, mas o estorno da entrada de 1,00000 KG "
                           "do lote RP00000101100050012 foi registrado.");
        const QString bloqueada = QStringLiteral("Tabela ENTRADA_INSUMOS_RASTREADOS bloqueada");
        // A lost answer means the server did the write, so DEMO holds one entry of the lot.
        QTest::newRow("record, answer lost")
            << false << QStringList{perdida, "TProducao.ApplyChanges:1"} << gravada << 1;
        // A refused write changes nothing: zero entries, and the operator sees the server's own
        // refusal text.
        QTest::newRow("record, refused") << false << QStringList{recusada, "TProducao.ApplyChanges:1:" + bloqueada}
                                         << bloqueada << 0;
        QTest::newRow("record, time-out") << false << QStringList{retida, "TProducao.ApplyChanges:1"} << gravada << 1;
        QTest::newRow("undo, answer lost")
            << true << QStringList{perdida, "TProducao.EstornaEntradaInsumoRastreado:1"} << estornada << 0;
        // A refused undo leaves the entry made during setup in place, so one entry remains.
        QTest::newRow("undo, refused") << true
                                       << QStringList{recusada,
                                                      "TProducao.EstornaEntradaInsumoRastreado:1:" + bloqueada}
                                       << bloqueada << 1;
        QTest::newRow("undo, time-out") << true << QStringList{retida, "TProducao.EstornaEntradaInsumoRastreado:1"}
                                        << estornada << 0;
    }
    void eachWriteOnce()
    {
        QFETCH(bool, estorno);
        QFETCH(QStringList, falha);
        QFETCH(QString, aviso);
        QFETCH(int, noServidor);
        // Each row runs its own simulator with the fault knob, so the shared m_sim is never
        // faulted.
        PlantaArquivo planta(falha);
        QVERIFY2(planta.sim.start(), qPrintable(planta.sim.errorText()));
        TClientModuleProducao cliente;
        RulesPlant::Conecta(cliente, planta.sim);
        // Without this limit a --stall row would wait on the held answer instead of failing over
        // to recovery.
        cliente.DSRestConnection().SetTimeoutMs(2000); // a held answer ends as a time-out
        const QString lote = QStringLiteral("RP00000101100050012");
        // Counts DEMO's rows for the lot directly in the simulator's database, bypassing the
        // client.
        auto doLote = [&planta, &lote] {
            return int(planta.conta(QStringLiteral("SELECT count(*) FROM ENTRADA_INSUMOS_RASTREADOS"
                                                   " WHERE NUMERO_ETIQUETA_LOTE = ?1 AND USUARIO_ENTRADA = 'DEMO'"),
                                    {lote}));
        };
        Dados dados(&m_param, &cliente);
        dados.CarregarProgramacao();
        seleciona(dados, 701, 50012);
        auto registra = [&] {
            dados.ConsultaEtiquetasLote(lote);
            dados.GravarEntradaInsumoRastreado(QStringLiteral("1,00000"));
        };
        // An undo needs an entry to undo: it is recorded first, then the registered list is loaded
        // so EntradaAEstornar has a row to pick.
        if (estorno) {
            registra();
            TFDJSONDataSets lista = dados.ConsultaRegistrados()(cliente);
            dados.CarregarRegistrados(lista);
        }

        QString mostrado;
        try {
            if (estorno)
                dados.EstornarEtiqueta(dados.EntradaAEstornar());
            else
                registra();
        } catch (const Exception &e) {
            // Every outcome, including recovered ones, reaches the operator as an Exception
            // message.
            mostrado = e.Message();
        }
        QVERIFY2(mostrado.contains(aviso), qPrintable(mostrado));
        QCOMPARE(doLote(), noServidor);
        // Whether the write landed or not, nothing may stay queued for a later retry.
        QVERIFY(dados.EscritasPendentes().empty());
        // Refused rows skip these checks; lost and held answers must leave the screen matching the
        // server.
        if (!mostrado.contains(bloqueadaDe(falha))) {
            // Settled: the entries and figures on screen are the server's.
            QCOMPARE(dados.Registrado(), noServidor ? QStringLiteral("21 KG") : QStringLiteral("20 KG"));
            QCOMPARE(dados.tInsumoRastreadoRegistrado.RecordCount(), 2 + noServidor);
            // The consulted lot is cleared once the outcome is settled.
            QVERIFY(dados.LoteConsultado().isEmpty());
        }

        // The next entry goes normally, and only it.
        registra();
        QCOMPARE(doLote(), noServidor + 1);
    }

    // The lot's product code travels without its leading zeros, into the entry and into its undo.
    void recordsAndUndoesTheLatestEntry()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarProgramacao();
        seleciona(dados, 701, 50012);
        dados.ConsultaEtiquetasLote(QStringLiteral("RP00000101100050012"));
        // This lot yields a proposal of 3.
        QCOMPARE(dados.QuantidadeProposta(), 3.0);
        dados.GravarEntradaInsumoRastreado(QStringLiteral("2,50000"));
        // 20 KG from the seed plus this 2,5 gives 22,5 KG.
        QCOMPARE(dados.Registrado(), QStringLiteral("22,5 KG"));

        // ConsultaRegistrados returns a request that is run with a client; CarregarRegistrados
        // then fills the table from its result.
        TFDJSONDataSets lista = dados.ConsultaRegistrados()(*m_cliente);
        dados.CarregarRegistrados(lista);
        QCOMPARE(dados.tInsumoRastreadoRegistrado.RecordCount(), 3);
        // Expected to be the entry just recorded, with its 2,5 KG quantity and user DEMO.
        const Dados::Estorno estorno = dados.EntradaAEstornar();
        QCOMPARE(estorno.etiqueta, QStringLiteral("RP00000101100050012"));
        QCOMPARE(estorno.recepcao, QStringLiteral("1011"));
        QCOMPARE(estorno.produtoLote, QStringLiteral("50012"));
        QCOMPARE(estorno.item, QStringLiteral("7011"));
        QCOMPARE(estorno.quantidade, 2.5);
        QCOMPARE(estorno.usuario, QStringLiteral("DEMO"));

        dados.EstornarEtiqueta(estorno);
        // The undo brings the figure back to the seed's 20 KG.
        QCOMPARE(dados.Registrado(), QStringLiteral("20 KG"));
        lista = dados.ConsultaRegistrados()(*m_cliente);
        dados.CarregarRegistrados(lista);
        QCOMPARE(dados.tInsumoRastreadoRegistrado.RecordCount(), 2);
    }

    // Per product, the proposal is at most what the chosen product still has planned.
    void proposalBoundByProduct()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarProgramacao();
        seleciona(dados, 702, 50030);
        // Products are loaded after selection; the programming's first choice here is product
        // 2101.
        dados.CarregarProdutos();
        QCOMPARE(dados.ProdutoEscolhido(), QStringLiteral("2101"));
        TFDMemTable &produtos = dados.tProdutoInsumoRastreado;
        produtos.Edit();
        // Edits the current product row, which is the chosen one, lowering its planned consumption
        // to 2.
        produtos.FieldByName(u"CONSUMO_PREVISTO").SetAsFloat(2);
        produtos.Post();
        dados.ConsultaEtiquetasLote(QStringLiteral("RP00000105000050030"));
        // Capped at the product's 2, regardless of what the lot alone would propose.
        QCOMPARE(dados.QuantidadeProposta(), 2.0);
    }

    void progress_data()
    {
        QTest::addColumn<double>("previsto");
        QTest::addColumn<double>("registrado");
        QTest::addColumn<QString>("progresso");
        // 20 of 120 is 16.67 %, shown as 17.
        QTest::newRow("rounded") << 120.0 << 20.0 << "17 %";
        // 1 of 8 is exactly 12.5 %, and half to even gives 12; 3 of 8 is 37.5 %, giving 38.
        QTest::newRow("half to even, down") << 8.0 << 1.0 << "12 %";
        QTest::newRow("half to even, up") << 8.0 << 3.0 << "38 %";
        // Nothing planned shows 0 % instead of dividing by zero.
        QTest::newRow("nothing planned") << 0.0 << 0.0 << "0 %";
        // Not capped at 100.
        QTest::newRow("over-consumed") << 10.0 << 12.0 << "120 %";
    }
    void progress()
    {
        QFETCH(double, previsto);
        QFETCH(double, registrado);
        QFETCH(QString, progresso);
        Dados dados(&m_param, m_cliente.get());
        TFDMemTable &p = dados.tProgramacaoEntradaInsumoRastreado;
        // A single hand-built programming row stands in for a server load; Progresso reads it as
        // the current record.
        p.Open();
        p.Append();
        p.FieldByName(u"ID_TABELA_PCP").SetAsFloat(1);
        p.FieldByName(u"CODIGO_MATERIAL").SetAsFloat(2);
        p.FieldByName(u"CONSUMO_PREVISTO").SetAsFloat(previsto);
        p.FieldByName(u"QTDE_REGISTRADA").SetAsFloat(registrado);
        p.FieldByName(u"CODIGO_UNIDADE_MEDIDA").SetAsString(QStringLiteral("KG"));
        p.Post();
        QCOMPARE(dados.Progresso(), progresso);
    }

    void quantityTexts_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("legivel");
        // Empty text counts as readable, while dot grouping with a decimal comma is accepted as
        // the mask writes it.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("masked") << "1.500,00000" << true;
        QTest::newRow("letters") << "12a" << false;
        QTest::newRow("two commas") << "1,2,3" << false;
    }
    void quantityTexts()
    {
        QFETCH(QString, texto);
        QFETCH(bool, legivel);
        QCOMPARE(Dados::QuantidadeLegivel(texto), legivel);
    }

    void numberTexts()
    {
        // Whole values carry no decimals and others use a decimal comma.
        QCOMPARE(Dados::NumeroTexto(120), QStringLiteral("120"));
        QCOMPARE(Dados::NumeroTexto(12.5), QStringLiteral("12,5"));
        // The mask always carries five decimals and dot thousands grouping, for example 1500
        // becomes 1.500,00000.
        QCOMPARE(Dados::QuantidadeMascara(1500), QStringLiteral("1.500,00000"));
        QCOMPARE(Dados::QuantidadeMascara(0.00123), QStringLiteral("0,00123"));
    }

private:
    // Started once in initTestCase and used by every test except eachWriteOnce.
    SimProcess m_sim;
    // Rebuilt in each init from m_sim.
    std::unique_ptr<TClientModuleProducao> m_cliente;
    TParamGlobal m_param;
};

// Runs on QCoreApplication, so no widgets are created.
QTEST_GUILESS_MAIN(TestEntradaInsumoReastreadoDados)
#include "tst_entradainsumoreastreado_dados.moc"
