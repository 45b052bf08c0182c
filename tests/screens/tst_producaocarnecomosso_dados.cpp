// The bone-in production's rules without a window, against planta-sim
// (seed/90-producaocarnecomosso.sql): line 3 / process 4 today holds orders 801 and 802;
// origin product 2001 has one mix (one derived product), 2002 nine mixes ("B" with three
// derived, "V", "T" palletised, "T" summing 99, "B" with one derived, "T" on an almost full
// pallet, "T" on a pallet model of standard 0, "T" with ten derived), 2003 one mix of three
// derived, 2009 none;
// 20029999 was consumed by order 801 and can be reversed. Links no widgets.

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "production/WriteJournal.h"
#include "screens/producaocarnecomosso/ProducaoCarneComOssoDados.h"
#include "server/ClientModule.h"
#include "tests/common/RulesPlant.h"
#include "tests/common/SimProcess.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

using Dados = TProducaoCarneComOssoDados;
// Registers the weighing-form enum with Qt's metatype system, which QTest::addColumn and QFETCH
// need before they can use it as a data-table column type.
Q_DECLARE_METATYPE(Dados::TFormaPesagem)

namespace {
// Runs the action and returns the message of an ERecusa it throws, or an empty QString when it
// finishes normally. Tests compare the result with an expected message, so an expected empty
// string means the action was accepted. Exceptions of any other type are not caught here and fail
// the case.
QString recusaDe(const std::function<void()> &acao)
{
    try {
        acao();
    } catch (const ERecusa &recusa) {
        return recusa.Message();
    }
    return QString();
}

// Choosing a mix is only moving the mixes table's cursor to the row whose ID_MIX_CORTE equals
// idMix, and the result is whether Locate found it. The tests then check what that cursor move
// changes: the weighing form, the derived list and the label weights.
bool escolheMix(Dados &dados, double idMix) { return dados.tMixCortes.Locate(QStringLiteral("ID_MIX_CORTE"), idMix); }
} // namespace

// init and cleanup run around every slot, so each case builds its own simulator process, client
// and parameters, and a reversal in one case cannot leak into the next.
class TestProducaoCarneComOssoDados : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Every case on a fresh plant: reversals change it.
        m_sim = std::make_unique<SimProcess>();
        // Aborts the case with the simulator's own error text before any client is built on a
        // process that did not start.
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
        m_cliente = RulesPlant::Cliente(*m_sim);
        // Dados keeps the address of m_param, not a copy of its values, so later changes to
        // m_param reach objects already built (ordersAndAddresses relies on this).
        m_param = RulesPlant::Contexto(3, 4);
        // A nonzero production store. ordersAndAddresses shows that zero makes AbrirOrdem and
        // CarregarEnderecamento refuse with the same message.
        m_param.Codigo_AlmoxarifadoLP = 12;
        // A journal of writes of this case alone.
        WriteJournal::InstallTerminal(std::make_unique<WriteJournal>(QString(), QStringLiteral("TERMINAL-TESTE")));
    }
    void cleanup()
    {
        // The client is released before the simulator it talks to.
        m_cliente.reset();
        m_sim.reset();
    }

    void ordersAndAddresses()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        QVERIFY(dados.OrdensCarregadas());
        QCOMPARE(dados.tProducaoCCO.RecordCount(), 2);
        // After loading, the current order's number reads "81".
        QCOMPARE(dados.NumeroOrdem(), QStringLiteral("81"));

        dados.CarregarEnderecamento();
        QCOMPARE(dados.tEnderecamento.RecordCount(), 2);
        // Moving to the last address makes the reload check meaningful: the chosen row is not the
        // first row, which a plain reload would also land on.
        dados.tEnderecamento.Last();
        const QString escolhido = dados.DescricaoEndereco();
        dados.CarregarEnderecamento(); // the chosen address survives a reload
        QCOMPARE(dados.DescricaoEndereco(), escolhido);

        // No rebuild is needed. Dados reads m_param through its pointer, so the zeroed store is
        // seen by the next call.
        m_param.Codigo_AlmoxarifadoLP = 0;
        const QString semAlmoxarifado =
            QStringLiteral("É necessário informar o Almoxarifado de Produção no cadastro da Linha de Produção!");
        QCOMPARE(recusaDe([&] { dados.AbrirOrdem(2); }), semAlmoxarifado);
        QCOMPARE(recusaDe([&] { dados.CarregarEnderecamento(); }), semAlmoxarifado);
    }

    void readingNeedsAnAddress()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        // The address table was never loaded in this case, so the first reading is refused and no
        // reading is counted.
        QCOMPARE(recusaDe([&] { dados.LerEtiquetaOrigem(QStringLiteral("20010001")); }),
                 QStringLiteral("É necessário informar o \"Endereçamento\"!"));
        QCOMPARE(dados.QuantidadeLeituras(), 0);
    }

    // Mode "Única": the mixes that apply, chosen alone when only one does.
    void singleReading_data()
    {
        QTest::addColumn<QString>("etiqueta");
        QTest::addColumn<int>("mixes");
        QTest::addColumn<bool>("automatico");
        QTest::addColumn<Dados::TFormaPesagem>("forma");
        QTest::addColumn<int>("derivados");
        QTest::addColumn<bool>("pesar");
        // The single-mix, single-derived case is the only row where both the mix choice and the
        // weighing are automatic.
        QTest::newRow("one mix, one derived: weighed at once")
            << "20010001" << 1 << true << Dados::TFormaPesagem::Balanca << 1 << true;
        QTest::newRow("one mix, three derived")
            << "20030001" << 1 << true << Dados::TFormaPesagem::Balanca << 3 << false;
        // With nine mixes nothing is chosen automatically. The first mix stays current, and it is
        // a "B" mix with three derived, so the form is Balanca and there are 3 derived.
        QTest::newRow("nine mixes: the first current, no choice made")
            << "20020001" << 9 << false << Dados::TFormaPesagem::Balanca << 3 << false;
        // The code is stored and described trimmed; the checks compare against etiqueta.trimmed().
        QTest::newRow("blanks around the barcode")
            << "  20010002 " << 1 << true << Dados::TFormaPesagem::Balanca << 1 << true;
        // The mix and derived tables may stay inactive here, which is why the checks below read
        // RecordCount only when Active().
        QTest::newRow("product without mix: read, nothing to choose")
            << "20090001" << 0 << false << Dados::TFormaPesagem::Nenhuma << 0 << false;
    }
    void singleReading()
    {
        QFETCH(QString, etiqueta);
        QFETCH(int, mixes);
        QFETCH(bool, automatico);
        QFETCH(Dados::TFormaPesagem, forma);
        QFETCH(int, derivados);
        QFETCH(bool, pesar);
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        dados.CarregarEnderecamento();
        // The returned value reports whether the label was found, whether a mix was chosen alone
        // and whether the derived product is to be weighed at once.
        const auto lida = dados.LerEtiquetaOrigem(etiqueta);
        QVERIFY(lida.encontrada);
        QCOMPARE(dados.FEtiquetaOrigem, etiqueta.trimmed());
        QCOMPARE(dados.QuantidadeLeituras(), 1);
        // The origin description starts with the trimmed code followed by two spaces.
        QVERIFY(dados.OrigemDescricao().startsWith(etiqueta.trimmed() + QStringLiteral("  ")));
        QCOMPARE(dados.tMixCortes.Active() ? dados.tMixCortes.RecordCount() : 0, mixes);
        QCOMPARE(lida.mixAutomatico, automatico);
        QCOMPARE(dados.FormaPesagem(), forma);
        QCOMPARE(dados.tDerivacaoProduto.Active() ? dados.tDerivacaoProduto.RecordCount() : 0, derivados);
        QCOMPARE(lida.pesarDerivado, pesar);
        // Every accepted reading leaves exactly one row in the order's products, whatever the mix
        // outcome.
        QCOMPARE(dados.tProducaoCCOProdutos.RecordCount(), 1);
    }

    // Derived rows show kilograms for "B", percentages for the other forms.
    void derivedWeightTexts()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        dados.CarregarEnderecamento();
        dados.LerEtiquetaOrigem(QStringLiteral("20020001"));
        // The first mix is current, and its form "B" shows kilograms with three decimals and a
        // comma separator; nothing is weighed yet, so the value is zero.
        QCOMPARE(dados.PesoDerivado(1), QStringLiteral("0,000 Kg"));
        QVERIFY(escolheMix(dados, 22));
        QCOMPARE(dados.FormaPesagem(), Dados::TFormaPesagem::Virtual);
        QCOMPARE(dados.tDerivacaoProduto.RecordCount(), 4);
        QCOMPARE(dados.PesoDerivado(1), QStringLiteral("33,30 %"));
        QCOMPARE(dados.PesoDerivado(4), QStringLiteral("0,10 %"));
        // Mix 22's tare is 1.5. virtualWeighingNeedsAFreshStableReading later finds the same value
        // in PesagemEtiqueta.tara.
        QCOMPARE(dados.TaraMix(), 1.5);
        QVERIFY(escolheMix(dados, 23));
        QCOMPARE(dados.FormaPesagem(), Dados::TFormaPesagem::Etiqueta);
        // For the palletised "T" mix the derived row carries the pallet's allocated count, 12.
        // After the seeded label is reversed the same field reads 11.
        QCOMPARE(dados.tDerivacaoProduto.FieldByName(u"PALLET_QUANTIDADE_ALOCADA").AsFloat(), 12.0);
    }

    // Modes "Multiplas" and "Gancheira": what a further label must meet.
    void pluralRefusals_data()
    {
        QTest::addColumn<QString>("modo");
        QTest::addColumn<QString>("segunda");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("same label twice") << "M"
                                          << "20020001"
                                          << "Essa etiqueta já foi lida nessa O.P.!";
        QTest::newRow("product not origin of the mix")
            << "G"
            << "20010001"
            << "O Produto da etiqueta não está configurado como Produto de Origem no Mix da primeira etiqueta lida!";
        QTest::newRow("product without any mix")
            << "M"
            << "20090001"
            << "O Produto da etiqueta não está configurado como Produto de Origem no Mix da primeira etiqueta lida!";
        // An empty message means the second label is accepted, so the case then expects two
        // readings instead of one.
        QTest::newRow("accepted") << "M"
                                  << "20020002"
                                  << "";
    }
    void pluralRefusals()
    {
        QFETCH(QString, modo);
        QFETCH(QString, segunda);
        QFETCH(QString, mensagem);
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        dados.CarregarEnderecamento();
        // The mode is set before the first reading, so that reading fixes the mix that every
        // further label must match.
        dados.DefinirModo(modo);
        QVERIFY(dados.LerEtiquetaOrigem(QStringLiteral("20020001")).encontrada);
        QCOMPARE(recusaDe([&] { dados.LerEtiquetaOrigem(segunda); }), mensagem);
        QCOMPARE(dados.QuantidadeLeituras(), mensagem.isEmpty() ? 2 : 1);
        QCOMPARE(dados.Modo(), modo);
        // Whether the second label is refused or accepted, the mix description stays that of the
        // first label.
        QCOMPARE(dados.DescricaoMix(), QStringLiteral("TRASEIRO - TRÊS CORTES"));
    }

    // A further label refused, or one the server does not return (unknown or consumed), leaves
    // the readings and the cuts weighed so far.
    void pluralRefusalKeepsTheWeighedCuts_data()
    {
        QTest::addColumn<QString>("segunda");
        // True when the second label raises an exception. False when the server simply returns
        // nothing, which shows up as a result that is not found.
        QTest::addColumn<bool>("recusada");
        QTest::newRow("same label twice") << "20020001" << true;
        QTest::newRow("unknown code") << "99999999" << false;
        QTest::newRow("consumed label") << "20029999" << false;
        QTest::newRow("product without any mix") << "20090001" << true;
    }
    void pluralRefusalKeepsTheWeighedCuts()
    {
        QFETCH(QString, segunda);
        QFETCH(bool, recusada);
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        dados.CarregarEnderecamento();
        dados.DefinirModo(QStringLiteral("M"));
        QVERIFY(dados.LerEtiquetaOrigem(QStringLiteral("20020001")).encontrada);
        QVERIFY(dados.LerEtiquetaOrigem(QStringLiteral("20020002")).encontrada);
        // Mode "M" lets a derived product be weighed only after two readings, so both labels are
        // read before selecting row 1.
        QCOMPARE(dados.SelecionarDerivado(1), Dados::TAcaoDerivado::Pesar);
        dados.CarregaDadosProduto(true);
        // Capturing 12.5 on derived row 1 gives the later check a weighed cut whose value must
        // survive the failed reading.
        dados.CapturaPeso(12.5);
        if (recusada)
            QVERIFY_THROWS_EXCEPTION(Exception, dados.LerEtiquetaOrigem(segunda));
        else
            QVERIFY(!dados.LerEtiquetaOrigem(segunda).encontrada);
        // Along both paths the readings, the loaded mix, its three derived rows and the 12.5 kg on
        // the first row are unchanged.
        QCOMPARE(dados.QuantidadeLeituras(), 2);
        QVERIFY(dados.MixCarregado());
        QCOMPARE(dados.tDerivacaoProduto.RecordCount(), 3);
        dados.tDerivacaoProduto.First();
        QCOMPARE(dados.tDerivacaoProduto.FieldByName(u"PESO").AsFloat(), 12.5);
    }

    // A reversal whose answer was lost is looked up in the order's movements before anything
    // else: the screen opened again says it was stored, and nothing is sent twice.
    void lostReversalIsLookedUp()
    {
        // This simulator is told to lose the response of the reversal call. The later lookup finds
        // the reversal stored, so the write itself reaches the plant.
        SimProcess sim(
            QStringList{QStringLiteral("--lose-response"), QStringLiteral("TProducao.estornaProducaoCCO:1")});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // A separate client is needed because this case talks to its own simulator, not to the one
        // init started.
        TClientModuleProducao cliente;
        RulesPlant::Conecta(cliente, sim);
        Dados dados(&m_param, &cliente);
        dados.CarregarOrdens();
        dados.LocalizarEtiquetaEstorno(QStringLiteral("20029999"));
        // A lost answer is reported as an uncertain result rather than a refusal, and the write
        // stays pending in the journal.
        QVERIFY_THROWS_EXCEPTION(EResultadoIncerto, dados.Estornar());
        QCOMPARE(dados.EscritasPendentes().size(), size_t(1));

        // A second Dados on the same client stands in for the screen opened again. RetomaDiario
        // checks the pending write against the order's movements, returns a warning for it and
        // clears it without sending it again.
        Dados reaberta(&m_param, &cliente);
        const QStringList avisos = reaberta.RetomaDiario();
        QCOMPARE(avisos,
                 QStringList{QStringLiteral("A resposta do servidor se perdeu, mas o estorno da etiqueta 20029999 "
                                            "foi registrado.")});
        QVERIFY(reaberta.EscritasPendentes().empty());
        // The label no longer counts as consumed by the order, which proves the single reversal
        // was stored.
        QCOMPARE(recusaDe([&] { reaberta.LocalizarEtiquetaEstorno(QStringLiteral("20029999")); }),
                 QStringLiteral("Etiqueta não localizada nesta Ordem de Produção para realizar o estorno!"));
    }

    void pluralFirstLabelWithoutMixIsRefused()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        dados.CarregarEnderecamento();
        dados.DefinirModo(QStringLiteral("M"));
        // In mode "U" the same label is read with no mix to choose (singleReading's last row). In
        // a plural mode the first label must have a mix.
        QCOMPARE(recusaDe([&] { dados.LerEtiquetaOrigem(QStringLiteral("20090001")); }),
                 QStringLiteral("O Produto da etiqueta não possui Mix de Cortes nesta O.P.!"));
        QCOMPARE(dados.QuantidadeLeituras(), 0);
    }

    // A mix weighed otherwise than "B" only in mode "Única": refused, back to idle.
    void pluralModeRefusesAVirtualMix()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        dados.CarregarEnderecamento();
        dados.LerEtiquetaOrigem(QStringLiteral("20020001"));
        QVERIFY(escolheMix(dados, 22));
        // The screen goes back to idle but mix 22 stays current, so the next reading in mode "M"
        // meets a mix that is not "B".
        dados.ModoInicialProducao(true, false, true); // "Desfazer": the mix stays chosen
        dados.DefinirModo(QStringLiteral("M"));
        QCOMPARE(recusaDe([&] { dados.LerEtiquetaOrigem(QStringLiteral("20020002")); }),
                 QStringLiteral("O Mix de Corte está configurado como pesagem \"Virtual\" e só pode ser usado com "
                                "leitura de etiqueta do tipo \"Única\"!"));
        // After the refusal the screen falls back to mode "U", with no readings and no mix loaded.
        QCOMPARE(dados.Modo(), QStringLiteral("U"));
        QCOMPARE(dados.QuantidadeLeituras(), 0);
        QVERIFY(!dados.MixCarregado());
    }

    void selectingADerivedProduct()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        dados.CarregarEnderecamento();
        dados.LerEtiquetaOrigem(QStringLiteral("20030001"));
        // Pesar also moves the derived table's cursor to the selected row.
        QCOMPARE(dados.SelecionarDerivado(2), Dados::TAcaoDerivado::Pesar);
        QCOMPARE(dados.tDerivacaoProduto.RecNo(), 2);
        // Writing PESO directly stands in for a weighing of row 2.
        dados.tDerivacaoProduto.Edit();
        dados.tDerivacaoProduto.FieldByName(u"PESO").SetAsFloat(6.2);
        dados.tDerivacaoProduto.Post();
        QVERIFY(!dados.TodosProdutosForamPesados());
        // A row that already has a weight asks whether to weigh it again. After ZerarPesoDerivado
        // it is plain Pesar again.
        QCOMPARE(dados.SelecionarDerivado(2), Dados::TAcaoDerivado::PerguntarRepesar);
        dados.ZerarPesoDerivado();
        QCOMPARE(dados.SelecionarDerivado(2), Dados::TAcaoDerivado::Pesar);

        // Mode "Multiplas" with a single reading may not weigh yet.
        dados.ModoInicialProducao(true, true, false);
        dados.DefinirModo(QStringLiteral("M"));
        dados.LerEtiquetaOrigem(QStringLiteral("20030002"));
        // With only one reading in mode "M", selecting a derived product is refused. After a
        // second label it is allowed.
        QCOMPARE(recusaDe([&] { dados.SelecionarDerivado(1); }),
                 QStringLiteral(
                     "Quando o Modo \"Multiplas\" ou \"Gancheira\" está ativado deve existir mais de uma leitura!"));
        dados.LerEtiquetaOrigem(QStringLiteral("20030003"));
        QCOMPARE(dados.SelecionarDerivado(1), Dados::TAcaoDerivado::Pesar);

        // A row of a percentage form does nothing.
        dados.ModoInicialProducao(true, true, false);
        dados.LerEtiquetaOrigem(QStringLiteral("20020003"));
        QVERIFY(escolheMix(dados, 23));
        // Selecting a row in mix 23's percentage form returns Nenhuma. That form has no per-row
        // weighing, so every product already counts as weighed.
        QCOMPARE(dados.SelecionarDerivado(1), Dados::TAcaoDerivado::Nenhuma);
        QVERIFY(dados.TodosProdutosForamPesados());
    }

    // The form "T" takes the label's weights, whether its mix is picked after the reading or
    // the reading finds it chosen already.
    void labelWeightForm()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        dados.CarregarEnderecamento();
        dados.LerEtiquetaOrigem(QStringLiteral("20020004"));
        // The first mix is still current and is not form "T", so no label weight is taken yet.
        QCOMPARE(dados.PesagemEtiqueta.ProdutoOrigemPesoLiquido, 0.0);
        QVERIFY(escolheMix(dados, 23));
        // Choosing mix 23 takes label 20020004's weights: net 58 + 4 × 0.875 = 61.5.
        QCOMPARE(dados.PesagemEtiqueta.ProdutoOrigemPesoLiquido, 58.0 + 4 * 0.875);
        dados.ModoInicialProducao(true, false, true);
        // Going back to idle clears the label weights.
        QCOMPARE(dados.PesagemEtiqueta.ProdutoOrigemPesoLiquido, 0.0);
        dados.LerEtiquetaOrigem(QStringLiteral("20020005")); // the chosen mix (23) applies again
        QCOMPARE(dados.FormaPesagem(), Dados::TFormaPesagem::Etiqueta);
        QCOMPARE(dados.PesagemEtiqueta.ProdutoOrigemPesoLiquido, 58.0 + 5 * 0.875);
        // For 20020005: net 58 + 5 × 0.875 = 62.375, gross 62.375 + 0.65 = 63.025. Form "T" puts
        // zero in the tare.
        QCOMPARE(dados.PesagemEtiqueta.ProdutoOrigemPesoBruto, 58.0 + 5 * 0.875 + 0.65);
        QCOMPARE(dados.PesagemEtiqueta.tara, 0.0);
    }

    // Form "V": only a stable reading received after the label was read makes the
    // production confirmable; the record starts empty at idle and at every label.
    void virtualWeighingNeedsAFreshStableReading()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        dados.CarregarEnderecamento();
        dados.LerEtiquetaOrigem(QStringLiteral("20020006"));
        QVERIFY(escolheMix(dados, 22));
        QVERIFY(!dados.TodosProdutosForamPesados());
        // An unstable reading is not enough to confirm.
        dados.LeituraBalanca(62.0, 60.5, false);
        QVERIFY(!dados.PesagemVirtualPronta());
        dados.LeituraBalanca(62.0, 60.5, true);
        QVERIFY(dados.TodosProdutosForamPesados());
        // The stored weight is the second argument (60.5), not the first (62.0).
        QCOMPARE(dados.PesagemEtiqueta.peso, 60.5);

        dados.ModoInicialProducao(true, false, true);
        QCOMPARE(dados.PesagemEtiqueta.peso, 0.0);
        QVERIFY(!dados.PesagemVirtualPronta());
        dados.LerEtiquetaOrigem(QStringLiteral("20020007"));
        QCOMPARE(dados.FormaPesagem(), Dados::TFormaPesagem::Virtual);
        // Reading a label with mix 22 still chosen loads that mix's tare, 1.5.
        QCOMPARE(dados.PesagemEtiqueta.tara, 1.5);
        QVERIFY(!dados.TodosProdutosForamPesados()); // the previous piece's weight is gone
        dados.LeituraBalanca(60.0, 58.5, true);
        // A later unstable reading withdraws the readiness gained by the stable one.
        dados.LeituraBalanca(30.0, 28.5, false); // the piece is lifted: no longer confirmable
        QVERIFY(!dados.TodosProdutosForamPesados());
    }

    void reversalLookUp_data()
    {
        QTest::addColumn<QString>("etiqueta");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("unknown") << "99999999"
                                 << "Etiqueta não localizada na Ordem de Produção!";
        QTest::newRow("never consumed") << "20010003"
                                        << "Etiqueta não localizada nesta Ordem de Produção para realizar o estorno!";
        // The code is trimmed before the lookup, so the surrounding blanks do not stop it.
        QTest::newRow("consumed, blanks around") << " 20029999 "
                                                 << "";
    }
    void reversalLookUp()
    {
        QFETCH(QString, etiqueta);
        QFETCH(QString, mensagem);
        Dados dados(&m_param, m_cliente.get());
        // No orders are loaded in this case; the lookup works on its own.
        QCOMPARE(recusaDe([&] { dados.LocalizarEtiquetaEstorno(etiqueta); }), mensagem);
        QCOMPARE(dados.EtiquetaEstornoLocalizada(), mensagem.isEmpty());
        // The flag and the label table's activation both follow the lookup's success.
        QCOMPARE(dados.tEtiquetaEstornoCCO.Active(), mensagem.isEmpty());
    }

    // The server gets the origin lot; movement, boxes, quartering and pallet places go back.
    void reversalUndoesTheProduction()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        dados.CarregarResumo();
        // The summary has two rows before the reversal and none after it.
        QCOMPARE(dados.tProducaoCCOResumo.RecordCount(), 2);
        dados.LocalizarEtiquetaEstorno(QStringLiteral("20029999"));
        // The looked-up label's entry movement carries lot 22999, and that is the lot the reversal
        // sends.
        QCOMPARE(dados.tMovimentoEntrada.FieldByName(u"ID_LOTE_ENTRADA").AsFloat(), 22999.0);
        dados.Estornar(); // no mix loaded: nothing else to reload, no error
        QVERIFY(!dados.EtiquetaEstornoLocalizada());
        QCOMPARE(dados.tProducaoCCOResumo.RecordCount(), 0);

        // Once a reversal is done, nothing is located any more and a second one asks for a label.
        QCOMPARE(recusaDe([&] { dados.Estornar(); }), QStringLiteral("Leia a etiqueta a estornar."));
        QCOMPARE(recusaDe([&] { dados.LocalizarEtiquetaEstorno(QStringLiteral("20029999")); }),
                 QStringLiteral("Etiqueta não localizada nesta Ordem de Produção para realizar o estorno!"));

        // The pallet the box was on has its place back; the label can be produced again.
        dados.CarregarEnderecamento();
        dados.LerEtiquetaOrigem(QStringLiteral("20029999"));
        QVERIFY(escolheMix(dados, 23));
        // The pallet on mix 23's derived row now reads 11, one fewer than the 12 seen before the
        // reversal.
        QCOMPARE(dados.tDerivacaoProduto.FieldByName(u"PALLET_QUANTIDADE_ALOCADA").AsFloat(), 11.0);
    }

    // A reversal with a mix loaded shows the pallets' new state at once.
    void reversalReloadsTheDerivedListOfTheLoadedMix()
    {
        Dados dados(&m_param, m_cliente.get());
        dados.CarregarOrdens();
        dados.CarregarEnderecamento();
        dados.LerEtiquetaOrigem(QStringLiteral("20020008"));
        QVERIFY(escolheMix(dados, 23));
        QCOMPARE(dados.tDerivacaoProduto.FieldByName(u"PALLET_QUANTIDADE_ALOCADA").AsFloat(), 12.0);
        dados.LocalizarEtiquetaEstorno(QStringLiteral("20029999"));
        dados.Estornar();
        // Estornar refreshed the loaded mix's derived list on its own; the test makes no reload
        // call in between.
        QCOMPARE(dados.tDerivacaoProduto.FieldByName(u"PALLET_QUANTIDADE_ALOCADA").AsFloat(), 11.0);
    }

private:
    std::unique_ptr<SimProcess> m_sim;
    TParamGlobal m_param;
    // Created by RulesPlant::Cliente on m_sim, and reset before m_sim in cleanup.
    std::unique_ptr<TClientModuleProducao> m_cliente;
};

// A Qt main with a QCoreApplication and no GUI application object, so the cases run without a
// window.
QTEST_GUILESS_MAIN(TestProducaoCarneComOssoDados)
#include "tst_producaocarnecomosso_dados.moc"
