// The production entry's rules without a window: handed their own working context and
// client module (not the process-wide ones), run against planta-sim. Links no widgets.

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "screens/entradaproducao/EntradaProducaoDados.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QCoreApplication>
#include <QTest>

namespace {
int ordemRow(const TEntradaProducaoDados &dados, int ordem)
{
    const TFDMemTable &lista = dados.lqListaProgramacaoEntrada.Table();
    for (int recNo = 1; recNo <= lista.RecordCount(); ++recNo) {
        if (lista.RecordValue(recNo, lista.FieldByName(u"ID_ORDEM_PRODUCAO").Index()).toInt() == ordem)
            return recNo;
    }
    return 0;
}
} // namespace

class TestEntradaProducaoDados : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        QVERIFY(!ClientModuleProducao()); // nothing process-wide: the rules use what they are handed
    }

    void init()
    {
        m_cliente = std::make_unique<TClientModuleProducao>();
        m_cliente->SetConnectionSettings(QStringLiteral("127.0.0.1"), m_sim.httpPort(), QStringLiteral("DEMO"),
                                         QStringLiteral("demo"), false, false);
        m_param = TParamGlobal();
        m_param.Usuario = QStringLiteral("DEMO");
        m_param.Empresa = QStringLiteral("1");
        m_param.IDLinhaProducao = 1;
        m_param.IDProcesso = 1;
        m_param.DataProgramacao = QDate::currentDate();
    }

    void recordsAndReversesTheLastLabel()
    {
        TEntradaProducaoDados dados(&m_param, m_cliente.get());
        dados.CarregarProgramacao();
        QVERIFY(dados.ProgramacaoCarregada());
        dados.AbrirProgramacao(ordemRow(dados, 47));
        QVERIFY(!dados.UltimaGravadaNaOrdem());

        dados.AdicionarEtiqueta(QStringLiteral("10010004"));
        QVERIFY(dados.UltimaGravada());
        QCOMPARE(dados.UltimaGravada()->etiqueta, QStringLiteral("10010004"));
        QCOMPARE(dados.UltimaGravada()->peso, 103.125);
        QCOMPARE(dados.lqEntradaProducao.FieldByName(u"quantidade_registrada").AsFloat(), 3.0);

        dados.EstornarUltimo();
        QVERIFY(!dados.UltimaGravadaNaOrdem());
        QVERIFY(!dados.UltimaGravada());
        QCOMPARE(dados.lqEntradaProducao.FieldByName(u"quantidade_registrada").AsFloat(), 2.0);
        QVERIFY_THROWS_EXCEPTION(ERecusa, dados.EstornarUltimo());
    }

    // Refusals travel as ERecusa (a warning), failures as Exception (the error box).
    void refusalsAndFailuresKeepTheirKind()
    {
        TEntradaProducaoDados dados(&m_param, m_cliente.get());
        dados.CarregarProgramacao();
        dados.AbrirProgramacao(ordemRow(dados, 47));
        QVERIFY_THROWS_EXCEPTION(ERecusa, dados.LocalizarEtiquetaEstorno(QStringLiteral("99999999")));
        m_param.ImpressoraPallet.clear();
        try {
            dados.ImprimirEtiquetaOP();
            QFAIL("printing without a printer must be refused");
        } catch (const ERecusa &recusa) {
            QCOMPARE(recusa.Message(), QStringLiteral("Impressora padrão não foi selecionada"));
        }
        try {
            dados.AdicionarEtiqueta(QStringLiteral("10010001"));
            QFAIL("a consumed label must fail");
        } catch (const ERecusa &) {
            QFAIL("a server failure is not a refusal");
        } catch (const Exception &erro) {
            QVERIFY(erro.Message().contains(QStringLiteral("já consumida")));
        }
        QVERIFY(!dados.UltimaGravada());
    }

    void noClientModuleNoServer()
    {
        TEntradaProducaoDados dados(&m_param);
        try {
            dados.CarregarProgramacao();
            QFAIL("no client module");
        } catch (const Exception &erro) {
            QCOMPARE(erro.Message(), QStringLiteral("Sem conexão com o servidor: faça o login novamente."));
        }
        QVERIFY(!dados.ProgramacaoCarregada());
    }

private:
    SimProcess m_sim;
    TParamGlobal m_param;
    std::unique_ptr<TClientModuleProducao> m_cliente;
};

QTEST_GUILESS_MAIN(TestEntradaProducaoDados)
#include "tst_entradaproducao_dados.moc"
