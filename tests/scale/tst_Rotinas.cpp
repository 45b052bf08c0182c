/*
 * Checks how AtualizaParametroPeriferico turns a one-row terminal parameter table into a
 * TParametrizacaoPeriferico, and checks the helpers that parse parity and flow-control text, build
 * a serial configuration, configure a TBalanca decoder and strip non-digits. Most cases build the
 * table through tabelaParametro. That helper declares the production field set, writes the chosen
 * values into one row and leaves every other field NULL. The campos test is data driven: each row
 * carries a column name, a stored value, a lambda that reads the matching struct member, and the
 * expected result. Registering Membro, the enums and std::optional<int> as metatypes lets those
 * values travel through QTest data columns.
 */
#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "scale/RotinaBalanca.h"
#include "scale/Rotinas.h"

#include <QTest>
#include <functional>
#include <memory>

namespace {
using P = TParametrizacaoPeriferico;
using Membro = std::function<QVariant(const P &)>;

// The terminal parameter table with one row holding `valores` (other fields NULL),
// or with no row at all.
std::unique_ptr<TFDMemTable> tabelaParametro(const QVariantMap &valores, bool comLinha = true)
{
    // The field set is declared before Open, so the row is built against the same columns that the
    // production reader looks up by name.
    auto tabela = std::make_unique<TFDMemTable>(QStringLiteral("tParametroTerminal"));
    DeclaraCamposParametroTerminal(*tabela);
    tabela->Open();
    // With comLinha false the table is open but holds no record, which is how tabelaVazia reaches
    // the no-row path.
    if (comLinha) {
        tabela->Append();
        // Each key must be a field declared by DeclaraCamposParametroTerminal, because FieldByName
        // resolves it against that set.
        for (auto it = valores.begin(); it != valores.end(); ++it)
            tabela->FieldByName(it.key()).SetValue(it.value());
        // Post commits the single row, and every field not named in valores stays NULL.
        tabela->Post();
    }
    return tabela;
}
} // namespace

// These declarations let addColumn and QFETCH carry the lambda type, the stop-bit and parity
// enums, and the optional serial values.
Q_DECLARE_METATYPE(Membro)
Q_DECLARE_METATYPE(TBitsParada)
Q_DECLARE_METATYPE(TParidadePeriferico)
Q_DECLARE_METATYPE(std::optional<int>)

class TestRotinas : public QObject
{
    Q_OBJECT

private slots:
    void tabelaVazia();
    void linhaComCamposNulos();
    void campos_data();
    void campos();
    void nomesSemDiferencaDeCaixa();
    void campoAusente();
    void valorNaoNumerico();
    void paridadeEFluxo_data();
    void paridadeEFluxo();
    void configuracaoSerial_data();
    void configuracaoSerial();
    void configuraDecodificador();
    void soNumeros_data();
    void soNumeros();
};

// With no row at all, the result must equal a default-constructed struct, and Parametrizado stays
// false.
void TestRotinas::tabelaVazia()
{
    const auto tabela = tabelaParametro({}, false);
    const P p = AtualizaParametroPeriferico(*tabela);
    // Comparing against P{} relies on an equality operator for the struct. The individual checks
    // below pin the defaults themselves, so a change inside P{} is still caught.
    QCOMPARE(p, P{});
    QCOMPARE(p.Parametrizado, false);
    // Both stabilization flags default to 1 when there is no row, whereas a row with NULL fields
    // yields 0 (see linhaComCamposNulos).
    QCOMPARE(p.UtilizaEstabilizacaoBalanca, 1);
    QCOMPARE(p.UtilizaEstabilizacaoBalancao, 1);
    QCOMPARE(p.TamanhoBuffer, 0);
    QCOMPARE(p.BitsParada, 0.0);
    QCOMPARE(p.PortaComunicacao, QString());
    QCOMPARE(p.Paridade, ppNenhum);
    QCOMPARE(p.ParidadeLeitorPH, ppNenhum);
    QCOMPARE(p.ControleFluxo, cfNenhum);
    QCOMPARE(p.EquipClasControleFluxo, cfNenhum);
    QCOMPARE(p.balancaIpPorta, 0);
}

// A row whose fields are all NULL: numbers 0, texts empty, flags false, and the
// empty parity text reads as space parity.
void TestRotinas::linhaComCamposNulos()
{
    const auto tabela = tabelaParametro({});
    const P p = AtualizaParametroPeriferico(*tabela);
    // A row that exists counts as parametrized even when every one of its fields is NULL.
    QCOMPARE(p.Parametrizado, true);
    // A NULL field overwrites the default of 1 with 0, so the no-row and NULL-row results differ
    // here.
    QCOMPARE(p.UtilizaEstabilizacaoBalanca, 0);
    QCOMPARE(p.UtilizaEstabilizacaoBalancao, 0);
    QCOMPARE(p.ArmazenaBuffer, false);
    QCOMPARE(p.CaracterEstab, QString());
    QCOMPARE(p.Paridade, ppEspaco);
    QCOMPARE(p.ParidadeLeitor2, ppEspaco);
    // A NULL flow-control text falls back to cfNenhum, while a NULL parity text falls back to
    // ppEspaco; the two parsers use different fallbacks.
    QCOMPARE(p.ControleFluxo, cfNenhum);
    // The id is compared as a double, so the member is read as a floating value.
    QCOMPARE(p.id_parametro_balanca, 0.0);
}

// Each row names one table column, the value stored in it, a lambda that reads the resulting
// struct member, and the expected value of that member.
void TestRotinas::campos_data()
{
    QTest::addColumn<QString>("campo");
    QTest::addColumn<QVariant>("valor");
    QTest::addColumn<Membro>("membro");
    QTest::addColumn<QVariant>("esperado");

    // Wraps QTest::newRow so that each case fits on one call and the Latin-1 column name becomes a
    // QString.
    const auto linha = [](const char *nome, const char *campo, const QVariant &valor, Membro membro,
                          const QVariant &esperado) {
        QTest::newRow(nome) << QString::fromLatin1(campo) << valor << membro << esperado;
    };
    // Builds string values from UTF-8 so that accented texts such as "ímpar" reach the parser
    // intact.
    const auto s = [](const char *texto) { return QVariant(QString::fromUtf8(texto)); };

    // Only the value 1 gives true; the next row shows that 2 gives false, so the flag is not a
    // plain nonzero test.
    linha(
        "ArmazenaBuffer 1", "ARMAZENA_BUFFER", 1, [](const P &p) { return QVariant(p.ArmazenaBuffer); }, true);
    linha(
        "ArmazenaBuffer 2", "ARMAZENA_BUFFER", 2, [](const P &p) { return QVariant(p.ArmazenaBuffer); }, false);
    // The model name, the routine and the port texts are upper-cased, e.g. "toledo prix" becomes
    // "TOLEDO PRIX". Reader types, frame strings, the mask and the communication mode keep their
    // case.
    linha(
        "Balanca", "NOME_MODELO_BALANCA", s("toledo prix"), [](const P &p) { return QVariant(p.Balanca); },
        s("TOLEDO PRIX"));
    linha(
        "TipoRotinaBalanca", "ROTINA", s("g"), [](const P &p) { return QVariant(p.TipoRotinaBalanca); }, s("G"));
    linha(
        "PortaComunicacao com3", "PORTA", s("com3"), [](const P &p) { return QVariant(p.PortaComunicacao); },
        s("COM3"));
    linha(
        "TempoEspera", "SLEEP", 150, [](const P &p) { return QVariant(p.TempoEspera); }, 150);
    // Only the first character is kept: "SX" becomes "S", and CARACTER_ZERADA "MZ" below becomes
    // "M".
    linha(
        "CaracterEstab SX", "CARACTER_ESTAB", s("SX"), [](const P &p) { return QVariant(p.CaracterEstab); }, s("S"));
    linha(
        "CaracterOsc", "CARACTER_ZERADA", s("MZ"), [](const P &p) { return QVariant(p.CaracterOsc); }, s("M"));
    // The mask text is stored unchanged, including its lower case and the space.
    linha(
        "MascaraStringPeso", "MASCARA_STRING_PESO", s("pp.ppp s"),
        [](const P &p) { return QVariant(p.MascaraStringPeso); }, s("pp.ppp s"));
    linha(
        "UtilizaEstabilizacaoBalanca", "UTILIZA_ESTABILIZACAO_BALANCA", 0,
        [](const P &p) { return QVariant(p.UtilizaEstabilizacaoBalanca); }, 0);
    linha(
        "UtilizaEstabilizacaoBalancao", "UTILIZA_ESTABILIZACAO_BALANCAO", 2,
        [](const P &p) { return QVariant(p.UtilizaEstabilizacaoBalancao); }, 2);
    linha(
        "TamanhoBuffer", "TAMANHO_BUFFER", 12, [](const P &p) { return QVariant(p.TamanhoBuffer); }, 12);
    linha(
        "TamanhoString", "TAMANHO_STRING", 6, [](const P &p) { return QVariant(p.TamanhoString); }, 6);
    linha(
        "NumeroDecimais", "NUMERO_DECIMAIS", 3, [](const P &p) { return QVariant(p.NumeroDecimais); }, 3);
    linha(
        "CaracterInicio", "INICIO_STRING", 2, [](const P &p) { return QVariant(p.CaracterInicio); }, 2);
    linha(
        "CaracterFim", "FIM_STRING", 13, [](const P &p) { return QVariant(p.CaracterFim); }, 13);
    linha(
        "PosicoesInicioPeso", "POSICOES_PESO", 3, [](const P &p) { return QVariant(p.PosicoesInicioPeso); }, 3);
    linha(
        "PosicoesInicioEstab", "POSICOES_ESTAB", 10, [](const P &p) { return QVariant(p.PosicoesInicioEstab); }, 10);
    linha(
        "QuantidadeVerificacaoPeso", "QUANTIDADE_VERIFICACAO_PESO", 3,
        [](const P &p) { return QVariant(p.QuantidadeVerificacaoPeso); }, 3);
    // 2.7 becomes 2.0, so the fraction is truncated rather than rounded; rounding would give 3.
    linha(
        "VariacaoVerificacaoPeso perde a fracao", "VARIACAO_VERIFICACAO_PESO", 2.7,
        [](const P &p) { return QVariant(p.VariacaoVerificacaoPeso); }, 2.0);
    linha(
        "BitsSegundos", "BITS_SEGUNDOS", 9600, [](const P &p) { return QVariant(p.BitsSegundos); }, 9600);
    linha(
        "BitsDados", "BITS_DADOS", 8, [](const P &p) { return QVariant(p.BitsDados); }, 8);
    // This stop-bit value keeps its fraction (1.5 stays 1.5), unlike EquipClasBitsParada further
    // down, which drops it.
    linha(
        "BitsParada 1.5", "BITS_PARADA", 1.5, [](const P &p) { return QVariant(p.BitsParada); }, 1.5);
    // Parity matching needs the accented word: "ímpar" gives ppImpar, while "IMPAR" without the
    // accent is unrecognized and falls back to ppEspaco.
    linha(
        "Paridade impar acentuado", "PARIDADE", s("ímpar"), [](const P &p) { return QVariant(p.Paridade); },
        int(ppImpar));
    linha(
        "Paridade IMPAR sem acento", "PARIDADE", s("IMPAR"), [](const P &p) { return QVariant(p.Paridade); },
        int(ppEspaco));
    linha(
        "ControleFluxo", "CONTROLE_FLUXO", s("hardware"), [](const P &p) { return QVariant(p.ControleFluxo); },
        int(cfHardware));
    // An unrecognized flow-control text such as "rts" gives cfNenhum.
    linha(
        "ControleFluxo desconhecido", "CONTROLE_FLUXO", s("rts"), [](const P &p) { return QVariant(p.ControleFluxo); },
        int(cfNenhum));
    linha(
        "IntervaloPeso", "INTERVALO_PESO", 500, [](const P &p) { return QVariant(p.IntervaloPeso); }, 500);
    linha(
        "PortaComunicacaoLeitor", "PORTA_LEITOR", s("com4"),
        [](const P &p) { return QVariant(p.PortaComunicacaoLeitor); }, s("COM4"));
    linha(
        "TipoLeitor", "TIPO_LEITOR", s("z"), [](const P &p) { return QVariant(p.TipoLeitor); }, s("z"));
    linha(
        "StringInicioLeitor", "STRING_INICIO_LEITOR", s("ab"),
        [](const P &p) { return QVariant(p.StringInicioLeitor); }, s("ab"));
    linha(
        "StringFimLeitor", "STRING_FIM_LEITOR", s("cd"), [](const P &p) { return QVariant(p.StringFimLeitor); },
        s("cd"));
    linha(
        "BitsSegundosLeitor", "BITS_SEGUNDOS_LEITOR", 19200, [](const P &p) { return QVariant(p.BitsSegundosLeitor); },
        19200);
    linha(
        "BitsDadosLeitor", "BITS_DADOS_LEITOR", 7, [](const P &p) { return QVariant(p.BitsDadosLeitor); }, 7);
    linha(
        "BitsParadaLeitor", "BITS_PARADA_LEITOR", 1.5, [](const P &p) { return QVariant(p.BitsParadaLeitor); }, 1.5);
    linha(
        "ParidadeLeitor", "PARIDADE_LEITOR", s("par"), [](const P &p) { return QVariant(p.ParidadeLeitor); },
        int(ppPar));
    linha(
        "ControleFluxoLeitor", "CONTROLE_FLUXO_LEITOR", s("software"),
        [](const P &p) { return QVariant(p.ControleFluxoLeitor); }, int(cfSoftware));
    linha(
        "EnviarFeedBackLeitorSerial", "ENVIAR_FEEDBACK_LEITOR_SERIAL", 1,
        [](const P &p) { return QVariant(p.EnviarFeedBackLeitorSerial); }, 1);
    linha(
        "AtivaLeitor2", "ATIVA_LEITOR_2", 1, [](const P &p) { return QVariant(p.AtivaLeitor2); }, 1);
    linha(
        "PortaComunicacaoLeitor2", "PORTA_LEITOR_2", s("com5"),
        [](const P &p) { return QVariant(p.PortaComunicacaoLeitor2); }, s("COM5"));
    linha(
        "TipoLeitor2", "TIPO_LEITOR_2", s("b"), [](const P &p) { return QVariant(p.TipoLeitor2); }, s("b"));
    linha(
        "StringInicioLeitor2", "STRING_INICIO_LEITOR_2", s("ef"),
        [](const P &p) { return QVariant(p.StringInicioLeitor2); }, s("ef"));
    linha(
        "StringFimLeitor2", "STRING_FIM_LEITOR_2", s("gh"), [](const P &p) { return QVariant(p.StringFimLeitor2); },
        s("gh"));
    linha(
        "BitsSegundosLeitor2", "BITS_SEGUNDOS_LEITOR_2", 4800,
        [](const P &p) { return QVariant(p.BitsSegundosLeitor2); }, 4800);
    linha(
        "BitsDadosLeitor2", "BITS_DADOS_LEITOR_2", 6, [](const P &p) { return QVariant(p.BitsDadosLeitor2); }, 6);
    // The integer 2 stored in the column comes back as 2.0, because the member is floating and
    // campos converts only Int expectations.
    linha(
        "BitsParadaLeitor2", "BITS_PARADA_LEITOR_2", 2, [](const P &p) { return QVariant(p.BitsParadaLeitor2); }, 2.0);
    linha(
        "ParidadeLeitor2", "PARIDADE_LEITOR_2", s("marca"), [](const P &p) { return QVariant(p.ParidadeLeitor2); },
        int(ppMarca));
    linha(
        "ControleFluxoLeitor2", "CONTROLE_FLUXO_LEITOR_2", s("Hardware"),
        [](const P &p) { return QVariant(p.ControleFluxoLeitor2); }, int(cfHardware));
    linha(
        "EnviarFeedBackLeitorSerial2", "ENV_FEEDBACK_LEITOR_SERIAL_2", 1,
        [](const P &p) { return QVariant(p.EnviarFeedBackLeitorSerial2); }, 1);
    linha(
        "PortaComunicacaoLeitorPH", "PORTA_LEITOR_PH", s("com6"),
        [](const P &p) { return QVariant(p.PortaComunicacaoLeitorPH); }, s("COM6"));
    linha(
        "TipoLeitorPH", "TIPO_LEITOR_PH", s("p"), [](const P &p) { return QVariant(p.TipoLeitorPH); }, s("p"));
    linha(
        "BitsSegundosLeitorPH", "BITS_SEGUNDOS_LEITOR_PH", 2400,
        [](const P &p) { return QVariant(p.BitsSegundosLeitorPH); }, 2400);
    linha(
        "BitsDadosLeitorPH", "BITS_DADOS_LEITOR_PH", 5, [](const P &p) { return QVariant(p.BitsDadosLeitorPH); }, 5);
    linha(
        "BitsParadaLeitorPH", "BITS_PARADA_LEITOR_PH", 1.5, [](const P &p) { return QVariant(p.BitsParadaLeitorPH); },
        1.5);
    // Matching ignores case even on accented letters: "ÍMPAR" still gives ppImpar.
    linha(
        "ParidadeLeitorPH", "PARIDADE_LEITOR_PH", s("ÍMPAR"), [](const P &p) { return QVariant(p.ParidadeLeitorPH); },
        int(ppImpar));
    linha(
        "ControleFluxoLeitorPH", "CONTROLE_FLUXO_LEITOR_PH", s("software"),
        [](const P &p) { return QVariant(p.ControleFluxoLeitorPH); }, int(cfSoftware));
    linha(
        "TerminalPossuiLeitorPH", "UTILIZA_LEITOR_PH", 1, [](const P &p) { return QVariant(p.TerminalPossuiLeitorPH); },
        1);
    linha(
        "StringInicioLeitorPH", "STRING_INICIO_LEITOR_PH", s("["),
        [](const P &p) { return QVariant(p.StringInicioLeitorPH); }, s("["));
    linha(
        "StringFimLeitorPH", "STRING_FIM_LEITOR_PH", s("]"), [](const P &p) { return QVariant(p.StringFimLeitorPH); },
        s("]"));
    linha(
        "TamanhoMedicaoPH", "TAMANHO_MEDICAO_PH", 4, [](const P &p) { return QVariant(p.TamanhoMedicaoPH); }, 4);
    linha(
        "PosicaoInicioMedicaoPH", "POSICAO_INICIO_MEDICAO_PH", 2,
        [](const P &p) { return QVariant(p.PosicaoInicioMedicaoPH); }, 2);
    linha(
        "NumeroDecimaisMedicaoPH", "NUMERO_DECIMAIS_MEDICAO_PH", 2,
        [](const P &p) { return QVariant(p.NumeroDecimaisMedicaoPH); }, 2);
    // A stored 1 becomes a bool true here, so the expectation is written as true and is not
    // converted to Int.
    linha(
        "UsaSpoolImpressaoEtiqueta", "USA_SPOOL_IMPRESSAO_ETIQUETA", 1,
        [](const P &p) { return QVariant(p.UsaSpoolImpressaoEtiqueta); }, true);
    linha(
        "TerminalSemPortaSerial", "TERMINAL_SEM_PORTA_SERIAL", 1,
        [](const P &p) { return QVariant(p.TerminalSemPortaSerial); }, 1);
    linha(
        "utilizaRFID", "UTILIZA_RFID", 1, [](const P &p) { return QVariant(p.utilizaRFID); }, 1);
    linha(
        "EquipClasConfirmacaoAuto", "EQUIP_CLAS_CONFIRMACAO_AUTO", 1,
        [](const P &p) { return QVariant(p.EquipClasConfirmacaoAuto); }, true);
    linha(
        "EquipClasCarcIniStr", "EQUIP_CLAS_CARC_INI_STR", s("ab"),
        [](const P &p) { return QVariant(p.EquipClasCarcIniStr); }, s("ab"));
    linha(
        "EquipClasCarcFimStr", "EQUIP_CLAS_CARC_FIM_STR", s("cd"),
        [](const P &p) { return QVariant(p.EquipClasCarcFimStr); }, s("cd"));
    linha(
        "EquipClasPortaComunicacao", "EQUIP_CLAS_PORTA", s("com7"),
        [](const P &p) { return QVariant(p.EquipClasPortaComunicacao); }, s("COM7"));
    linha(
        "EquipClasBitsSegundos", "EQUIP_CLAS_BITS_SEGUNDOS", 9600,
        [](const P &p) { return QVariant(p.EquipClasBitsSegundos); }, 9600);
    linha(
        "EquipClasBitsDados", "EQUIP_CLAS_BITS_DADOS", 8, [](const P &p) { return QVariant(p.EquipClasBitsDados); }, 8);
    // For the classification equipment, 1.5 stop bits becomes 1.0, so the fraction is lost, unlike
    // BITS_PARADA above.
    linha(
        "EquipClasBitsParada 1.5 perde a fracao", "EQUIP_CLAS_BITS_PARADA", 1.5,
        [](const P &p) { return QVariant(p.EquipClasBitsParada); }, 1.0);
    linha(
        "EquipClasParidade", "EQUIP_CLAS_PARIDADE", s("nenhum"),
        [](const P &p) { return QVariant(p.EquipClasParidade); }, int(ppNenhum));
    linha(
        "EquipClasControleFluxo", "EQUIP_CLAS_CONTROLE_FLUXO", s("software"),
        [](const P &p) { return QVariant(p.EquipClasControleFluxo); }, int(cfSoftware));
    linha(
        "PosicaoInicialToucinho", "EQUIP_CLAS_INICIO_TOUCINHO", 5,
        [](const P &p) { return QVariant(p.PosicaoInicialToucinho); }, 5);
    linha(
        "TamanhoToucinho", "EQUIP_CLAS_TAMANHO_TOUCINHO", 3, [](const P &p) { return QVariant(p.TamanhoToucinho); }, 3);
    linha(
        "PosicaoInicialLombo", "EQUIP_CLAS_INICIO_LOMBO", 8, [](const P &p) { return QVariant(p.PosicaoInicialLombo); },
        8);
    linha(
        "TamanhoLombo", "EQUIP_CLAS_TAMANHO_LOMBO", 2, [](const P &p) { return QVariant(p.TamanhoLombo); }, 2);
    linha(
        "PosicaoCarneMagra", "EQUIP_CLAS_INICIO_PCM", 11, [](const P &p) { return QVariant(p.PosicaoCarneMagra); }, 11);
    linha(
        "TamanhoCarneMagra", "EQUIP_CLAS_TAMANHO_PCM", 4, [](const P &p) { return QVariant(p.TamanhoCarneMagra); }, 4);
    linha(
        "ComandoLeituraPrix", "COMANDO_LEITURA_BALANCA", 5, [](const P &p) { return QVariant(p.ComandoLeituraPrix); },
        5);
    // Both protocoloBalancaPrix and protocoloCapturaPeso are filled from the same column,
    // PROTOCOLO_CAPTURA_PESO, so each reads 2.
    linha(
        "protocoloBalancaPrix", "PROTOCOLO_CAPTURA_PESO", 2,
        [](const P &p) { return QVariant(p.protocoloBalancaPrix); }, 2);
    linha(
        "protocoloCapturaPeso", "PROTOCOLO_CAPTURA_PESO", 2,
        [](const P &p) { return QVariant(p.protocoloCapturaPeso); }, 2);
    linha(
        "trocarProdBalancaZerada", "TROCAR_PROD_BALANCA_ZERADA", 1,
        [](const P &p) { return QVariant(p.trocarProdBalancaZerada); }, 1);
    // The printer path is kept verbatim; the backslashes survive, and unlike the COM ports it is
    // not upper-cased.
    linha(
        "portaImpressora1", "PORTA_IMPRESSORA_1", s("\\\\srv\\zebra"),
        [](const P &p) { return QVariant(p.portaImpressora1); }, s("\\\\srv\\zebra"));
    linha(
        "portaImpressora2", "PORTA_IMPRESSORA_2", s("lpt1"), [](const P &p) { return QVariant(p.portaImpressora2); },
        s("lpt1"));
    // The communication mode keeps the lower-case "s" as stored.
    linha(
        "balancaComunicacao s minusculo", "COMUNICACAO", s("s"),
        [](const P &p) { return QVariant(p.balancaComunicacao); }, s("s"));
    linha(
        "balancaIP", "IP", s("127.0.0.1"), [](const P &p) { return QVariant(p.balancaIP); }, s("127.0.0.1"));
    linha(
        "balancaIpPorta", "IP_PORTA", 9091, [](const P &p) { return QVariant(p.balancaIpPorta); }, 9091);
    // A port of 40001 must survive intact, so the value is not narrowed to a signed 16-bit integer
    // anywhere on the way.
    linha(
        "balancaIpPorta acima de 32767", "IP_PORTA", 40001, [](const P &p) { return QVariant(p.balancaIpPorta); },
        40001);
    linha(
        "terminalDIF", "TERMINAL_DIF", 1, [](const P &p) { return QVariant(p.terminalDIF); }, 1);
    linha(
        "detectar_porta_serial", "DETECTAR_PORTA_SERIAL", 1,
        [](const P &p) { return QVariant(p.detectar_porta_serial); }, 1);
    // The integer 7 comes back as 7.0, since both id members are read as doubles.
    linha(
        "id_parametro_balanca_item", "ID_PARAMETRO_BALANCA_ITEM", 7,
        [](const P &p) { return QVariant(p.id_parametro_balanca_item); }, 7.0);
    linha(
        "id_parametro_balanca", "ID_PARAMETRO_BALANCA", 3, [](const P &p) { return QVariant(p.id_parametro_balanca); },
        3.0);
}

// Each data row writes exactly one column and leaves the rest NULL, so a value that lands in the
// wrong member shows up in its own named row.
void TestRotinas::campos()
{
    QFETCH(QString, campo);
    QFETCH(QVariant, valor);
    QFETCH(Membro, membro);
    QFETCH(QVariant, esperado);

    const auto tabela = tabelaParametro({{campo, valor}});
    const P p = AtualizaParametroPeriferico(*tabela);
    QVERIFY(p.Parametrizado);
    QVariant lido = membro(p);
    // Expectations typed bool, double or string are compared as they are, so a floating member
    // must be expected as 2.0 and not 2.
    if (esperado.typeId() == QMetaType::Int)
        lido.convert(QMetaType(QMetaType::Int)); // enums and narrower integers
    QCOMPARE(lido, esperado);
}

// Field names are matched without regard to case ("Paridade" finds PARIDADE and
// a table declared in lower case is read the same).
void TestRotinas::nomesSemDiferencaDeCaixa()
{
    // The declared table serves only as a template for the names, types and sizes of the fields.
    TFDMemTable declarada;
    DeclaraCamposParametroTerminal(declarada);
    TFDMemTable minusculas;
    // Copies every declared field under its lower-cased name, keeping the data type and size, so
    // only the case of the names differs from production.
    for (int i = 0; i < declarada.FieldCount(); ++i)
        minusculas.AddField(declarada.Fields(i).FieldName().toLower(), declarada.Fields(i).DataType(),
                            declarada.Fields(i).Size());
    minusculas.Open();
    minusculas.Append();
    minusculas.FieldByName(u"paridade").SetValue(QStringLiteral("Par"));
    minusculas.FieldByName(u"controle_fluxo_leitor_ph").SetValue(QStringLiteral("hardware"));
    minusculas.FieldByName(u"porta").SetValue(QStringLiteral("com9"));
    minusculas.FieldByName(u"id_parametro_balanca").SetValue(12);
    minusculas.Post();

    // Besides the name matching, the port is still upper-cased ("com9" gives "COM9"), and "Par"
    // with a capital letter still parses as ppPar.
    const P p = AtualizaParametroPeriferico(minusculas);
    QCOMPARE(p.Paridade, ppPar);
    QCOMPARE(p.ControleFluxoLeitorPH, cfHardware);
    QCOMPARE(p.PortaComunicacao, QStringLiteral("COM9"));
    QCOMPARE(p.id_parametro_balanca, 12.0);
}

// The table holds only two fields, so reading the others cannot succeed.
void TestRotinas::campoAusente()
{
    TFDMemTable tabela;
    tabela.AddField(QStringLiteral("ARMAZENA_BUFFER"), ftFloat);
    tabela.AddField(QStringLiteral("NOME_MODELO_BALANCA"), ftString, 60);
    tabela.Open();
    tabela.Append();
    tabela.Post();
    // The reader must throw an Exception whose message contains "ROTINA", the name of a field
    // missing from this table, rather than returning a partially filled struct.
    try {
        AtualizaParametroPeriferico(tabela);
        // This line is reached only when no exception is thrown.
        QFAIL("sem o campo ROTINA deveria falhar");
    } catch (const Exception &erro) {
        // On failure the full message is printed, which shows which field the reader complained
        // about.
        QVERIFY2(erro.Message().contains(QLatin1String("ROTINA")), qPrintable(erro.Message()));
    }
}

// Rebuilds the declared field set but makes SLEEP a string column, with size 20 given for every
// field, so non-numeric text can be stored where the reader expects a number.
void TestRotinas::valorNaoNumerico()
{
    TFDMemTable declarada;
    DeclaraCamposParametroTerminal(declarada);
    TFDMemTable tabela;
    for (int i = 0; i < declarada.FieldCount(); ++i) {
        const TField &f = declarada.Fields(i);
        tabela.AddField(f.FieldName(), f.FieldName() == QLatin1String("SLEEP") ? ftString : f.DataType(), 20);
    }
    tabela.Open();
    tabela.Append();
    // "abc" cannot be read as the wait time.
    tabela.FieldByName(u"SLEEP").SetValue(QStringLiteral("abc"));
    tabela.Post();
    // Unreadable numeric text must raise Exception rather than silently becoming 0.
    QVERIFY_THROWS_EXCEPTION(Exception, AtualizaParametroPeriferico(tabela));
}

// The same text goes to both parsers, so each row also shows how the other parser treats a word
// that is not its own: "hardware" gives ppEspaco, and "Par" gives cfNenhum.
void TestRotinas::paridadeEFluxo_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("paridade");
    QTest::addColumn<int>("fluxo");
    QTest::newRow("ímpar") << QStringLiteral("ímpar") << int(ppImpar) << int(cfNenhum);
    QTest::newRow("ÍmPaR") << QStringLiteral("ÍmPaR") << int(ppImpar) << int(cfNenhum);
    // Without the accent the word is unknown, so the parity falls back to ppEspaco, the same as an
    // empty or unknown text.
    QTest::newRow("IMPAR sem acento") << QStringLiteral("IMPAR") << int(ppEspaco) << int(cfNenhum);
    QTest::newRow("vazio") << QString() << int(ppEspaco) << int(cfNenhum);
    QTest::newRow("desconhecido") << QStringLiteral("xyz") << int(ppEspaco) << int(cfNenhum);
    QTest::newRow("nenhum") << QStringLiteral("nenhum") << int(ppNenhum) << int(cfNenhum);
    QTest::newRow("par") << QStringLiteral("Par") << int(ppPar) << int(cfNenhum);
    QTest::newRow("marca") << QStringLiteral("MARCA") << int(ppMarca) << int(cfNenhum);
    // "espaço" maps to ppEspaco explicitly, a result that cannot be told apart from the fallback.
    QTest::newRow("espaço") << QStringLiteral("espaço") << int(ppEspaco) << int(cfNenhum);
    QTest::newRow("hardware") << QStringLiteral("hardware") << int(ppEspaco) << int(cfHardware);
    QTest::newRow("SOFTWARE") << QStringLiteral("SOFTWARE") << int(ppEspaco) << int(cfSoftware);
}

void TestRotinas::paridadeEFluxo()
{
    QFETCH(QString, texto);
    QFETCH(int, paridade);
    QFETCH(int, fluxo);
    QCOMPARE(int(ParidadePorTexto(texto)), paridade);
    QCOMPARE(int(ControleFluxoPorTexto(texto)), fluxo);
}

// An empty optional means ConfiguracaoSerial leaves that setting unset, so the port keeps its
// current value, as the row names say.
void TestRotinas::configuracaoSerial_data()
{
    QTest::addColumn<int>("bitsSegundos");
    QTest::addColumn<int>("bitsDados");
    QTest::addColumn<double>("bitsParada");
    QTest::addColumn<std::optional<int>>("taxa");
    QTest::addColumn<std::optional<int>>("dados");
    QTest::addColumn<TBitsParada>("parada");

    // These 15 rates are the ones accepted; each is passed through unchanged.
    for (int taxa : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000})
        QTest::addRow("%d baud", taxa) << taxa << 8 << 1.0 << std::optional<int>(taxa) << std::optional<int>(8)
                                       << TBitsParada::Um;
    // Zero, a negative rate, an off-list value such as 9601, and a rate above the list such as
    // 230400 all give an empty rate.
    for (int taxa : {0, 9601, 230400, -9600})
        QTest::addRow("%d baud: mantem a da porta", taxa)
            << taxa << 8 << 1.0 << std::optional<int>() << std::optional<int>(8) << TBitsParada::Um;
    // Together with the 8 used elsewhere, data widths 5 to 8 are accepted.
    for (int dados : {5, 6, 7})
        QTest::addRow("%d bits de dados", dados)
            << 9600 << dados << 1.0 << std::optional<int>(9600) << std::optional<int>(dados) << TBitsParada::Um;
    // Widths outside 5 to 8 give an empty value.
    for (int dados : {0, 4, 9})
        QTest::addRow("%d bits de dados: mantem os da porta", dados)
            << 9600 << dados << 1.0 << std::optional<int>(9600) << std::optional<int>() << TBitsParada::Um;
    // Exactly 1.5 maps to UmEMeio, and the 1.0 used in the other rows maps to Um.
    QTest::newRow("parada 1.5") << 9600 << 8 << 1.5 << std::optional<int>(9600) << std::optional<int>(8)
                                << TBitsParada::UmEMeio;
    // Any other stop-bit value, including 0, 1.25, 2 and 3, maps to Dois.
    for (double parada : {0.0, 2.0, 1.25, 3.0})
        QTest::addRow("parada %g: dois", parada)
            << 9600 << 8 << parada << std::optional<int>(9600) << std::optional<int>(8) << TBitsParada::Dois;
}

void TestRotinas::configuracaoSerial()
{
    QFETCH(int, bitsSegundos);
    QFETCH(int, bitsDados);
    QFETCH(double, bitsParada);
    QFETCH(std::optional<int>, taxa);
    QFETCH(std::optional<int>, dados);
    QFETCH(TBitsParada, parada);

    // The parity argument is passed straight through, and each row checks that it comes back as
    // given.
    const TConfiguracaoSerial c = ConfiguracaoSerial(bitsSegundos, bitsDados, bitsParada, ppMarca);
    QCOMPARE(c.BitsSegundos, taxa);
    QCOMPARE(c.BitsDados, dados);
    QCOMPARE(c.BitsParada, parada);
    QCOMPARE(c.Paridade, ppMarca);
}

void TestRotinas::configuraDecodificador()
{
    // Fills the decoder-related columns with distinct values, so each TBalanca getter below can be
    // matched to its source field.
    const auto tabela = tabelaParametro({{QStringLiteral("POSICOES_ESTAB"), 10},
                                         {QStringLiteral("CARACTER_ESTAB"), QStringLiteral("S")},
                                         {QStringLiteral("POSICOES_PESO"), 3},
                                         {QStringLiteral("TAMANHO_STRING"), 6},
                                         {QStringLiteral("NUMERO_DECIMAIS"), 3},
                                         {QStringLiteral("UTILIZA_ESTABILIZACAO_BALANCA"), 1},
                                         {QStringLiteral("QUANTIDADE_VERIFICACAO_PESO"), 4},
                                         {QStringLiteral("INICIO_STRING"), 2},
                                         {QStringLiteral("TAMANHO_BUFFER"), 12},
                                         {QStringLiteral("PROTOCOLO_CAPTURA_PESO"), 2}});
    const P p = AtualizaParametroPeriferico(*tabela);

    TBalanca generica;
    // With the third argument false, the capture protocol is left at 0 even though p holds 2.
    ConfiguraDecodificadorBalanca(generica, p, false);
    QCOMPARE(generica.PosicaoCaracterEstabilizacao(), 10);
    QCOMPARE(generica.CaracterPesoEstavel(), QStringLiteral("S"));
    QCOMPARE(generica.PosicaoInicioPeso(), 3);
    QCOMPARE(generica.TamanhoPeso(), 6);
    QCOMPARE(generica.CasasDecimaisPeso(), 3);
    QCOMPARE(generica.UtilizaEstabilizacaoBalanca(), 1);
    QCOMPARE(generica.QuantidadeVerificacoesPeso(), 4);
    QCOMPARE(generica.CaracterInicioString(), 2);
    QCOMPARE(generica.TamanhoBuffer(), 12);
    // The Prt1 flag follows protocoloBalancaPrix, which is 2 here (read from
    // PROTOCOLO_CAPTURA_PESO), so it stays false.
    QCOMPARE(generica.UtilizaProtocoloPrt1(), false);
    QCOMPARE(generica.ProtocoloCapturaPeso(), 0);

    TBalanca truTest;
    // With the third argument true, the capture protocol is copied from p, giving 2.
    ConfiguraDecodificadorBalanca(truTest, p, true);
    QCOMPARE(truTest.ProtocoloCapturaPeso(), 2);

    P prt1 = p;
    prt1.protocoloBalancaPrix = 1;
    // The same decoder is configured again, and the new call overwrites the Prt1 flag set by the
    // first one.
    ConfiguraDecodificadorBalanca(generica, prt1, false);
    QCOMPARE(generica.UtilizaProtocoloPrt1(), true);
}

// so_numeros keeps only the digits, in their original order.
void TestRotinas::soNumeros_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("vazio") << QString() << QString();
    // The control characters, the letters, the dot, the spaces and CR/LF are dropped, while the
    // leading zero is kept: "\x02P 01.250 S\r\n" becomes "01250".
    QTest::newRow("frame") << QStringLiteral("\x02P 01.250 S\r\n") << QStringLiteral("01250");
    // A text with no digits gives an empty string, the same as an empty input.
    QTest::newRow("sem digitos") << QStringLiteral("abc") << QString();
}

void TestRotinas::soNumeros()
{
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(so_numeros(texto), esperado);
}

// The main function creates no application object, so these tests run without an event loop.
QTEST_APPLESS_MAIN(TestRotinas)
#include "tst_Rotinas.moc"
