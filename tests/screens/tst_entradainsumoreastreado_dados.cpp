// The tracked-input entry's rules without a window: handed their own working context and
// client module, run against planta-sim (seed/70-insumorastreado.sql). Links no widgets.

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "screens/entradainsumoreastreado/EntradaInsumoReastreadoDados.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QCoreApplication>
#include <QTest>

namespace {
using Dados = TEntradaInsumoReastreadoDados;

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
    QFAIL("input not programmed");
}
} // namespace

class TestEntradaInsumoReastreadoDados : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText())); }

    void init()
    {
        m_cliente = std::make_unique<TClientModuleProducao>();
        m_cliente->SetConnectionSettings(QStringLiteral("127.0.0.1"), m_sim.httpPort(), QStringLiteral("DEMO"),
                                         QStringLiteral("demo"), false, false);
        m_param = TParamGlobal();
        m_param.Usuario = QStringLiteral("DEMO");
        m_param.IDLinhaProducao = 1;
        m_param.IDProcesso = 1;
        m_param.DataProgramacao = QDate::currentDate();
    }

    // The lot's product code travels without its leading zeros, into the entry and into its undo.
    void recordsAndUndoesTheLatestEntry()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarProgramacao();
        seleciona(dados, 701, 50012);
        dados.ConsultaEtiquetasLote(QStringLiteral("RP00000101100050012"));
        QCOMPARE(dados.QuantidadeProposta(), 3.0);
        dados.GravarEntradaInsumoRastreado(QStringLiteral("2,50000"));
        QCOMPARE(dados.Registrado(), QStringLiteral("22,5 KG"));

        TFDJSONDataSets lista = dados.ConsultaRegistrados()(*m_cliente);
        dados.CarregarRegistrados(lista);
        QCOMPARE(dados.tInsumoRastreadoRegistrado.RecordCount(), 3);
        const Dados::Estorno estorno = dados.EntradaAEstornar();
        QCOMPARE(estorno.etiqueta, QStringLiteral("RP00000101100050012"));
        QCOMPARE(estorno.recepcao, QStringLiteral("1011"));
        QCOMPARE(estorno.produtoLote, QStringLiteral("50012"));
        QCOMPARE(estorno.item, QStringLiteral("7011"));
        QCOMPARE(estorno.quantidade, 2.5);
        QCOMPARE(estorno.usuario, QStringLiteral("DEMO"));

        dados.EstornarEtiqueta(estorno);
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
        dados.CarregarProdutos();
        QCOMPARE(dados.ProdutoEscolhido(), QStringLiteral("2101"));
        TFDMemTable &produtos = dados.tProdutoInsumoRastreado;
        produtos.Edit();
        produtos.FieldByName(u"CONSUMO_PREVISTO").SetAsFloat(2);
        produtos.Post();
        dados.ConsultaEtiquetasLote(QStringLiteral("RP00000105000050030"));
        QCOMPARE(dados.QuantidadeProposta(), 2.0);
    }

    void progress_data()
    {
        QTest::addColumn<double>("previsto");
        QTest::addColumn<double>("registrado");
        QTest::addColumn<QString>("progresso");
        QTest::newRow("rounded") << 120.0 << 20.0 << "17 %";
        QTest::newRow("half to even, down") << 8.0 << 1.0 << "12 %";
        QTest::newRow("half to even, up") << 8.0 << 3.0 << "38 %";
        QTest::newRow("nothing planned") << 0.0 << 0.0 << "0 %";
        QTest::newRow("over-consumed") << 10.0 << 12.0 << "120 %";
    }
    void progress()
    {
        QFETCH(double, previsto);
        QFETCH(double, registrado);
        QFETCH(QString, progresso);
        Dados dados(&m_param, m_cliente.get());
        TFDMemTable &p = dados.tProgramacaoEntradaInsumoRastreado;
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
        QCOMPARE(Dados::NumeroTexto(120), QStringLiteral("120"));
        QCOMPARE(Dados::NumeroTexto(12.5), QStringLiteral("12,5"));
        QCOMPARE(Dados::QuantidadeMascara(1500), QStringLiteral("1.500,00000"));
        QCOMPARE(Dados::QuantidadeMascara(0.00123), QStringLiteral("0,00123"));
    }

private:
    SimProcess m_sim;
    std::unique_ptr<TClientModuleProducao> m_cliente;
    TParamGlobal m_param;
};

QTEST_GUILESS_MAIN(TestEntradaInsumoReastreadoDados)
#include "tst_entradainsumoreastreado_dados.moc"
