// The sample collection's rules without a window: handed their own working context and
// client module, run against planta-sim (seed/80-coletaamostra.sql). Links no widgets.

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "screens/apontamentocoletaamostra/ApontamentoColetaAmostraDados.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QCoreApplication>
#include <QTest>

class TestApontamentoColetaAmostraDados : public QObject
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
        m_param.Empresa = QStringLiteral("1");
        m_param.IDLinhaProducao = 1;
        m_param.DataProgramacao = QDate::currentDate();
    }

    // A collection stamps date and user and empties the cancellation; its undo does the reverse.
    void collectThenUndo()
    {
        TApontamentoColetaAmostraDados dados(&m_param, m_cliente.get());
        dados.CarregaDadosIniciais();
        QCOMPARE(dados.DescricaoLinha(), QStringLiteral("DESOSSA BOVINOS"));
        const QString etiqueta = QStringLiteral("2000110010000880001");
        dados.LocalizaEtiquetaApontamento(etiqueta);
        QVERIFY(!dados.JaColetada());
        dados.ConfirmaApontamento();
        QVERIFY(!dados.Localizada());

        dados.LocalizaEtiquetaEstorno(etiqueta);
        const TFDMemTable &p = dados.tPreEtiqueta;
        QCOMPARE(p.FieldByName(u"USUARIO_COLETA_AMOSTRA").AsString(), QStringLiteral("DEMO"));
        QVERIFY(p.FieldByName(u"USER_CANCELAMENTO_COLETA").IsNull());
        QCOMPARE(dados.NumeroCaixa(), QString());
        dados.ConfirmaEstorno();

        // Undone: the reversal refuses it, the collection finds it as never collected.
        try {
            dados.LocalizaEtiquetaEstorno(etiqueta);
            QFAIL("an undone collection was found for undoing");
        } catch (const ERecusa &recusa) {
            QCOMPARE(recusa.Message(), QStringLiteral("Etiqueta Inválida! A mesma não foi Apontada na Coleta de Amostra."));
        }
        dados.LocalizaEtiquetaApontamento(etiqueta);
        QVERIFY(!dados.JaColetada());
        QCOMPARE(dados.tPreEtiqueta.FieldByName(u"USER_CANCELAMENTO_COLETA").AsString(), QStringLiteral("DEMO"));
        QVERIFY(!dados.tPreEtiqueta.FieldByName(u"DATA_CANCELAMENTO_COLETA").IsNull());
    }

    // Only the stored columns travel in the update: the shown ones never reach the server.
    void onlyStoredColumnsInTheUpdate()
    {
        TApontamentoColetaAmostraDados dados(&m_param, m_cliente.get());
        for (const char *name : {"ETIQUETA_LOTE", "CODIGO_PRODUTO", "DESCRICAO_PRODUTO", "ETIQUETA", "DATA_LOTE",
                                 "TOTAL_PESO_LIQUIDO"})
            QCOMPARE(int(dados.tPreEtiqueta.FieldByName(QString::fromLatin1(name)).ProviderFlags()), 0);
        const TField &id = dados.tPreEtiqueta.FieldByName(u"ID_PRE_ETIQUETA");
        QVERIFY(id.ProviderFlags() & pfInKey);
        QVERIFY(dados.tPreEtiqueta.FieldByName(u"USUARIO_COLETA_AMOSTRA").ProviderFlags() & pfInUpdate);
    }

private:
    SimProcess m_sim;
    std::unique_ptr<TClientModuleProducao> m_cliente;
    TParamGlobal m_param;
};

QTEST_GUILESS_MAIN(TestApontamentoColetaAmostraDados)
#include "tst_apontamentocoletaamostra_dados.moc"
