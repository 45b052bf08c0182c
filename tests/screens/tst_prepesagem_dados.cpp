// The pre-weighing rules without a window, against planta-sim (seed/60-prepesagem.sql):
// line 2 / process 5 today holds orders 601 (products 1201 to 1204) and 602; 603 is tomorrow's.
// Lot of 601/1201: 50 kg, every 3rd package a sample, pre-labels 9001 (second copy printed),
// 9002 and 9003 (a sample).

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "screens/prepesagem/PrePesagemDados.h"
#include "server/ClientModule.h"
#include "tests/common/RulesPlant.h"
#include "tests/common/SimProcess.h"

#include <QCoreApplication>
#include <QTest>

namespace {
// Scans the records in order and returns the 1-based number of the first one whose field equals
// value exactly as a double, or 0 when none matches or the table is empty.
int rowOf(const TFDMemTable &table, QStringView field, double value)
{
    for (int recNo = 1; recNo <= table.RecordCount(); ++recNo)
        if (table.RecordValue(recNo, table.FieldByName(field).Index()).toDouble() == value)
            return recNo;
    return 0;
}
} // namespace

// The simulator starts once and is shared by every case, so labels written by one case are still
// on the server in later ones. That is why counts are compared before and after, and ids are
// checked with >=.
class TestPrePesagemDados : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // If the simulator fails to start, every case is skipped and its error text is reported.
    void initTestCase() { QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText())); }

    // Runs before each case, so a change to m_param in one case (line, process, date) never
    // reaches the next.
    void init()
    {
        m_cliente = RulesPlant::Cliente(m_sim);
        m_param = RulesPlant::Contexto(2, 5);
    }

    // Every row of the pieces rule, with the line's and the product's values.
    void piecesRule_data()
    {
        // exige is the product's value and informar is the line's; tipoProcesso and origem choose
        // which branch of the rule applies.
        QTest::addColumn<QString>("tipoProcesso");
        QTest::addColumn<QString>("origem");
        QTest::addColumn<double>("exige");
        QTest::addColumn<double>("informar");
        QTest::addColumn<bool>("visivel");
        QTest::addColumn<double>("valor"); // -1: field left as it is

        QTest::newRow("T T internal label") << "T"
                                            << "T" << 1.0 << 1.0 << true << 1.0;
        // With exige 0 and informar 1 the field shows and takes the package's pieces, the 4 passed
        // in the call; with exige 1 it takes 1.
        QTest::newRow("T T package pieces") << "T"
                                            << "T" << 0.0 << 1.0 << true << 4.0;
        QTest::newRow("T T line does not ask") << "T"
                                               << "T" << 1.0 << 0.0 << false << 1.0;
        // A process "T" with an origin other than "T" sets no value and keeps whatever visibility
        // the caller passed.
        QTest::newRow("T other origin unchanged") << "T"
                                                  << "N" << 1.0 << 1.0 << false << -1.0;
        QTest::newRow("D internal label") << "D"
                                          << "T" << 1.0 << 1.0 << false << 1.0;
        QTest::newRow("D package pieces") << "D"
                                          << "N" << 0.0 << 1.0 << true << 4.0;
        QTest::newRow("D line does not ask") << "D"
                                             << "N" << 0.0 << 0.0 << false << 1.0;
    }
    void piecesRule()
    {
        QFETCH(QString, tipoProcesso);
        QFETCH(QString, origem);
        QFETCH(double, exige);
        QFETCH(double, informar);
        QFETCH(bool, visivel);
        QFETCH(double, valor);
        // "unchanged" keeps the visibility it had
        const auto regra = TPrePesagemDados::HabilitaQuantidadePecas(tipoProcesso, origem, exige, informar, 4, false);
        QCOMPARE(regra.visivel, visivel);
        QCOMPARE(regra.valor.has_value(), valor >= 0);
        if (regra.valor)
            QCOMPARE(*regra.valor, valor);
        // Calls again with current visibility true: the rows that leave the field unchanged must
        // now report true, and every other row ignores the old visibility.
        QVERIFY(TPrePesagemDados::HabilitaQuantidadePecas(tipoProcesso, origem, exige, informar, 4, true).visivel ==
                (valor < 0 ? true : visivel));
    }

    // Characters 10 to 19 of the barcode: ten digits, nothing else.
    void barcodeId_data()
    {
        QTest::addColumn<QString>("codBar");
        QTest::addColumn<double>("id");
        // The input is 19 characters; characters 10 to 19 are "0000009001", which gives 9001.
        QTest::newRow("pre-label") << "2000120010000009001" << 9001.0;
        // Surrounding spaces are trimmed first, so characters 10 to 19 of the trimmed text are
        // "0000009002".
        QTest::newRow("spaces around") << "  0000120010000009002 " << 9002.0;
        // A decimal point, exponent or sign inside the ten characters, or too few characters, all
        // give 0, the same result as an all-zero id.
        QTest::newRow("decimal point") << "20001200100000012.5" << 0.0;
        QTest::newRow("exponent") << "2000120010000001E05" << 0.0;
        QTest::newRow("sign") << "200012001-000009001" << 0.0;
        QTest::newRow("short") << "200012001000" << 0.0;
        QTest::newRow("nine characters") << "200012001" << 0.0;
        QTest::newRow("zero") << "2000120010000000000" << 0.0;
    }
    void barcodeId()
    {
        QFETCH(QString, codBar);
        QFETCH(double, id);
        QCOMPARE(TPrePesagemDados::IdDoCodigoBarras(codBar), id);
    }

    void loadsOrdersOfLineProcessAndDay_data()
    {
        QTest::addColumn<double>("linha");
        QTest::addColumn<int>("dias");
        QTest::addColumn<int>("ordens");
        QTest::newRow("today") << 2.0 << 0 << 2;
        QTest::newRow("tomorrow") << 2.0 << 1 << 1;
        QTest::newRow("another line") << 1.0 << 0 << 0;
    }
    void loadsOrdersOfLineProcessAndDay()
    {
        QFETCH(double, linha);
        QFETCH(int, dias);
        QFETCH(int, ordens);
        m_param.IDLinhaProducao = linha;
        m_param.IDProcesso = linha == 2 ? 5 : 1;
        // Shifts the schedule date by dias from today: today holds 601 and 602, tomorrow holds
        // 603.
        m_param.DataProgramacao = QDate::currentDate().addDays(dias);
        TPrePesagemDados dados(&m_param, m_cliente.get());
        dados.Carregar();
        QCOMPARE(dados.tOrdemProducaoPrePesagem.RecordCount(), ordens);
        // SemOrdens and TemProduto are opposites in every row here.
        QCOMPARE(dados.SemOrdens(), ordens == 0);
        QCOMPARE(dados.TemProduto(), ordens > 0);
    }

    // Picking another order brings its own products, never the previous order's.
    void changingOrderReloadsProducts()
    {
        TPrePesagemDados dados(&m_param, m_cliente.get());
        dados.Carregar();
        // After Carregar, order 601 is current and its four products are loaded.
        QCOMPARE(dados.tItemOrdemProducaoPrePesagem.RecordCount(), 4);
        // SelecionarOrdem takes the record number found for order 602 and reloads the item table
        // for that order.
        dados.SelecionarOrdem(rowOf(dados.tOrdemProducaoPrePesagem, u"ID_TABELA_PCP", 602));
        QCOMPARE(dados.tItemOrdemProducaoPrePesagem.RecordCount(), 2);
        QCOMPARE(TDadosTela::TextoAtual(dados.tItemOrdemProducaoPrePesagem, u"CODIGO_PRODUTO"), QStringLiteral("1205"));
        // The request takes the current order and item. Its produto is the item's sequential
        // number 12005, not its code 1205.
        const auto pedido = dados.PedidoGravaPesagem(10, 6);
        QCOMPARE(pedido.ordem, 602.0);
        QCOMPARE(pedido.produto, 12005.0);
    }

    // The recording loads the tare of the pieces it records with, then records once; the
    // lot's weight limit opens a new lot, and every 3rd package of a lot is a sample.
    void recordsWithTheTareOfItsPieces()
    {
        TPrePesagemDados dados(&m_param, m_cliente.get());
        dados.Carregar();
        dados.SelecionarProduto(rowOf(dados.tItemOrdemProducaoPrePesagem, u"SEQUENCIAL_PRODUTO", 12002));
        // Taken before recording because earlier cases may already have left labels for this
        // product on the shared server.
        const int antes = labelsOnServer(dados, 601, 12002);

        // Grava is static and goes to the server; Aplica then loads its result into the screen's
        // tables. Recording is split into these two calls.
        auto gravacao = TPrePesagemDados::Grava(*m_cliente, dados.PedidoGravaPesagem(25.5, 4));
        dados.Aplica(gravacao);
        QCOMPARE(labelsOnServer(dados, 601, 12002), antes + 1);
        QCOMPARE(dados.IdPreEtiqueta(), gravacao.id);
        QCOMPARE(TDadosTela::ValorAtual(dados.tPreEtiqueta, u"TARA").toDouble(), 1.02); // 0.9 + 4 x 0.03
        QCOMPARE(TDadosTela::ValorAtual(dados.tPreEtiqueta, u"PECAS").toDouble(), 4.0);
        QCOMPARE(dados.FQtdePecas(), 4.0);
        // Kept so that the second recording can be checked for having opened a different lot.
        const QString lote = TDadosTela::TextoAtual(dados.tPreEtiqueta, u"ETIQUETA_LOTE");
        QCOMPARE(TPrePesagemDados::IdDoCodigoBarras(TDadosTela::TextoAtual(dados.tPreEtiqueta, u"ETIQUETA")),
                 gravacao.id);

        // 25.5 + 35.5 > 60 kg: a new lot
        auto segunda = TPrePesagemDados::Grava(*m_cliente, dados.PedidoGravaPesagem(35.5, 1));
        dados.Aplica(segunda);
        QVERIFY(TDadosTela::TextoAtual(dados.tPreEtiqueta, u"ETIQUETA_LOTE") != lote);
        // 0.9 + 1 × 0.03 for the single piece.
        QCOMPARE(TDadosTela::ValorAtual(dados.tPreEtiqueta, u"TARA").toDouble(), 0.93);
        // The first label of the new lot restarts the sequence at 1.
        QCOMPARE(TDadosTela::ValorAtual(dados.tPreEtiqueta, u"SEQUENCIA_ETIQUETA").toDouble(), 1.0);
    }

    void everyThirdPackageOfTheLotIsASample()
    {
        TPrePesagemDados dados(&m_param, m_cliente.get());
        dados.Carregar();
        dados.SelecionarProduto(rowOf(dados.tItemOrdemProducaoPrePesagem, u"SEQUENCIAL_PRODUTO", 12001));
        QStringList amostras;
        // Three 2 kg, one-piece recordings of product 12001, whose seeded lot already holds three
        // labels.
        for (int i = 0; i < 3; ++i) {
            auto g = TPrePesagemDados::Grava(*m_cliente, dados.PedidoGravaPesagem(2.0, 1));
            dados.Aplica(g);
            amostras << TDadosTela::TextoAtual(dados.tPreEtiqueta, u"AMOSTRA");
        }
        // the seeded lot holds 3 labels: the next are its 4th, 5th and 6th
        QCOMPARE(amostras, (QStringList{"N", "N", "S"}));
        // AmostraAtual follows the label applied last, here the sample.
        QVERIFY(dados.AmostraAtual());
    }

    void refusesWithoutPieces()
    {
        TPrePesagemDados dados(&m_param, m_cliente.get());
        dados.Carregar();
        QVERIFY_THROWS_EXCEPTION(Exception, dados.PedidoGravaPesagem(10, 0));
        // Repeated only to read the message; QVERIFY_THROWS_EXCEPTION has already asserted that it
        // throws.
        try {
            dados.PedidoGravaPesagem(10, 0);
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), QStringLiteral("Por favor informe a quantidade de peças!"));
        }
    }

    // The refresh asks for the product's last pre-label: any date while starting.
    void refreshFindsTheLastLabelOfTheProduct()
    {
        TPrePesagemDados dados(&m_param, m_cliente.get());
        dados.Carregar();
        // When starting, the request carries a fixed early date so that a label from any day
        // matches; otherwise it carries today's date in dd/MM/yyyy.
        QCOMPARE(dados.PedidoAtualizaDados(true).data, QStringLiteral("01/01/1889"));
        QCOMPARE(dados.PedidoAtualizaDados(false).data, QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
        auto resultado = TPrePesagemDados::Atualiza(*m_cliente, dados.PedidoAtualizaDados(true));
        dados.Aplica(resultado);
        // >= because cases run earlier may have recorded newer labels of the product.
        QVERIFY(dados.IdPreEtiqueta() >= 9003);
        // Every pre-label of the product comes back; the screen stands on the newest by its id.
        QVERIFY(dados.tPreEtiqueta.RecordCount() >= 3);
        // Moves to the first record so that VaiParaUltimaPreEtiqueta must find the newest label by
        // id, not by position.
        dados.tPreEtiqueta.First();
        dados.VaiParaUltimaPreEtiqueta();
        QVERIFY(dados.IdPreEtiqueta() >= 9003);
        QCOMPARE(dados.tTara.RecordCount(), 1);
    }

    void secondCopyRefusals_data()
    {
        QTest::addColumn<QString>("codBar");
        QTest::addColumn<QString>("mensagem");
        // A code made only of spaces counts as empty.
        QTest::newRow("empty") << "  "
                               << "Atenção! É obrigatório informar o Código de Barra da Pré Etiqueta.";
        QTest::newRow("not ten digits") << "20001200100000012.5"
                                        << "Atenção! Etiqueta Inválida!";
        QTest::newRow("short") << "2000120"
                               << "Atenção! Etiqueta Inválida!";
        // Characters 10 to 19 give 99999, which the seed does not hold.
        QTest::newRow("unknown id") << "2000120010000099999"
                                    << "Pré Etiqueta não localizada.";
        // Pre-label 9001 was seeded with its second copy already printed.
        QTest::newRow("second copy printed") << "2000120010000009001"
                                             << "Etiqueta já foi impressa uma segunda via.";
    }
    void secondCopyRefusals()
    {
        QFETCH(QString, codBar);
        QFETCH(QString, mensagem);
        TPrePesagemDados dados(&m_param, m_cliente.get());
        dados.Carregar();
        try {
            dados.LocalizarSegundaVia(codBar);
            QFAIL("accepted");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), mensagem);
        }
        // No refusal leaves a second-copy id behind.
        QCOMPARE(dados.IdSegundaVia(), 0.0);
    }

    // Once only: the server refuses a second registration, and the search then refuses the label.
    void secondCopyOnce()
    {
        TPrePesagemDados dados(&m_param, m_cliente.get());
        dados.Carregar();
        // Found only while 9002 has no second copy. secondCopyRefusals runs earlier and does not
        // register it.
        dados.LocalizarSegundaVia(QStringLiteral("2000120010000009002"));
        QCOMPARE(dados.IdSegundaVia(), 9002.0);
        // The first registration succeeds. The second is refused by the server, and its message is
        // checked by containment, not equality.
        dados.RegistrarSegundaVia(9002);
        try {
            dados.RegistrarSegundaVia(9002);
            QFAIL("registered twice");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().contains(QStringLiteral("Etiqueta já foi impressa uma segunda via.")),
                     qPrintable(e.Message()));
        }
        // Once registered, the search refuses the same label.
        QVERIFY_THROWS_EXCEPTION(Exception, dados.LocalizarSegundaVia(QStringLiteral("2000120010000009002")));
    }

    void reversalRemovesTheLabel()
    {
        TPrePesagemDados dados(&m_param, m_cliente.get());
        dados.Carregar();
        dados.SelecionarProduto(rowOf(dados.tItemOrdemProducaoPrePesagem, u"SEQUENCIAL_PRODUTO", 12003));
        // Records a label first, so there is one to reverse.
        auto g = TPrePesagemDados::Grava(*m_cliente, dados.PedidoGravaPesagem(7.25, 2));
        dados.Aplica(g);
        const int antes = labelsOnServer(dados, 601, 12003);
        // The reversal removes the label on the server and clears the current pre-label id to 0.
        dados.Estornar(g.id);
        QCOMPARE(labelsOnServer(dados, 601, 12003), antes - 1);
        QCOMPARE(dados.IdPreEtiqueta(), 0.0);
        // An id of 0 is refused with ERecusa, while an id that was already reversed throws
        // Exception.
        QVERIFY_THROWS_EXCEPTION(ERecusa, dados.Estornar(0));
        QVERIFY_THROWS_EXCEPTION(Exception, dados.Estornar(g.id)); // already reversed
    }

    void productCodeThatIsNotANumberIsRefusedOnTheMainThread()
    {
        TPrePesagemDados dados(&m_param, m_cliente.get());
        dados.Carregar();
        dados.tItemOrdemProducaoPrePesagem.Edit();
        // Puts a non-numeric code on the current item; PedidoTara must then refuse it with
        // ERecusa.
        dados.tItemOrdemProducaoPrePesagem.FieldByName(u"CODIGO_PRODUTO").SetAsString(QStringLiteral("12A"));
        dados.tItemOrdemProducaoPrePesagem.Post();
        QVERIFY_THROWS_EXCEPTION(ERecusa, dados.PedidoTara(1));
    }

private:
    // Loads the label details of one order and product from the server into dados.tPreEtiquetaOP,
    // replacing what that table held, and returns its row count.
    int labelsOnServer(TPrePesagemDados &dados, double ordem, double produto)
    {
        auto lista = TPrePesagemDados::CarregaDetalhes(*m_cliente, {ordem, produto});
        m_cliente->LoadTable(dados.tPreEtiquetaOP, &lista);
        return dados.tPreEtiquetaOP.RecordCount();
    }

    // Lives for the whole run; m_cliente and m_param are rebuilt for each case.
    SimProcess m_sim;
    std::unique_ptr<TClientModuleProducao> m_cliente;
    TParamGlobal m_param;
};

// Runs the cases on a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(TestPrePesagemDados)
#include "tst_prepesagem_dados.moc"
