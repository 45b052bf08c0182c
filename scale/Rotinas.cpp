/*
 * Turns the terminal parameter table into a TParametrizacaoPeriferico and passes its scale part on
 * to the serial port and the frame decoder. DeclaraCamposParametroTerminal builds the table's
 * columns from two static lists. AtualizaParametroPeriferico then reads the current row through
 * LeitorParametro, which centralises NULL handling and integer range checks. ConfiguracaoSerial
 * and ConfiguraDecodificadorBalanca derive port and TBalanca settings from the filled record. The
 * order is declare the fields, fill the table, read the record, then configure.
 */
#include "scale/Rotinas.h"

#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "scale/RotinaBalanca.h"
#include "util/Format.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

// Reads the fields of one row with the conversions the peripheral settings use.
// A NULL reads as 0, an empty text or false.
class LeitorParametro
{
public:
    // Holds only a reference, so the reader must not outlive the table it was built on.
    explicit LeitorParametro(const TFDMemTable &tabela) : m_tabela(tabela) { }

    QString texto(const char *campo) const { return field(campo).AsString(); }
    // Upper-cased copy, used for the model, routine and port names.
    QString TEXTO(const char *campo) const { return texto(campo).toUpper(); }
    // Keeps only the first character, e.g. "ST" gives "S"; an empty text stays empty.
    QString primeiroCaractere(const char *campo) const { return texto(campo).left(1); }
    double real(const char *campo) const
    {
        // NULL is tested here, so an empty numeric column reads as 0.0 before any conversion.
        const TField &f = field(campo);
        return f.IsNull() ? 0.0 : f.AsFloat();
    }
    // The whole-number part of the value; fractions are dropped, not rounded.
    qint32 inteiro(const char *campo) const
    {
        // std::trunc drops the fraction toward zero: 3.9 gives 3 and -2.7 gives -2.
        const double valor = std::trunc(real(campo));
        // The test is written negated so that NaN, which fails both comparisons, is rejected along
        // with out-of-range values; 1e10 raises an Exception naming the field.
        if (!(valor >= std::numeric_limits<qint32>::min() && valor <= std::numeric_limits<qint32>::max()))
            throw Exception(QStringLiteral("Valor fora do intervalo no campo '%1'.").arg(QLatin1String(campo)));
        return static_cast<qint32>(valor);
    }
    // Only the 32-bit range is checked. A value that fits qint32 but not qint16 is narrowed by the
    // cast, e.g. 40000 becomes -25536.
    qint16 inteiro16(const char *campo) const { return static_cast<qint16>(inteiro(campo)); }
    // Only exactly 1 counts as true after truncation: 1.7 gives true, while 2 and -1 give false.
    bool flag1(const char *campo) const { return inteiro(campo) == 1; }
    // Unknown or empty parity text maps to space parity, not to none.
    TParidadePeriferico paridade(const char *campo) const { return ParidadePorTexto(texto(campo)); }
    TControleFluxo fluxo(const char *campo) const { return ControleFluxoPorTexto(texto(campo)); }

private:
    const TField &field(const char *campo) const { return m_tabela.FieldByName(QString::fromLatin1(campo)); }

    const TFDMemTable &m_tabela;
};

// One string column: its name and the size passed to AddField.
struct CampoTexto
{
    const char *nome;
    int tamanho;
};

// Columns are declared in this order, texts before numbers, with these sizes as the declared
// widths.
const CampoTexto camposTexto[] = {
    {"NOME_MODELO_BALANCA", 60},
    {"ROTINA", 1},
    {"PORTA", 30},
    {"CARACTER_ESTAB", 5},
    {"CARACTER_ZERADA", 5},
    {"MASCARA_STRING_PESO", 30},
    {"PARIDADE", 20},
    {"CONTROLE_FLUXO", 20},
    {"PORTA_LEITOR", 30},
    {"TIPO_LEITOR", 1},
    {"STRING_INICIO_LEITOR", 10},
    {"STRING_FIM_LEITOR", 10},
    {"PARIDADE_LEITOR", 20},
    {"CONTROLE_FLUXO_LEITOR", 20},
    {"PORTA_LEITOR_2", 30},
    {"TIPO_LEITOR_2", 1},
    {"STRING_INICIO_LEITOR_2", 10},
    {"STRING_FIM_LEITOR_2", 10},
    {"PARIDADE_LEITOR_2", 20},
    {"CONTROLE_FLUXO_LEITOR_2", 20},
    {"PORTA_LEITOR_PH", 30},
    {"TIPO_LEITOR_PH", 1},
    {"PARIDADE_LEITOR_PH", 20},
    {"CONTROLE_FLUXO_LEITOR_PH", 20},
    {"STRING_INICIO_LEITOR_PH", 10},
    {"STRING_FIM_LEITOR_PH", 10},
    {"EQUIP_CLAS_CARC_INI_STR", 5},
    {"EQUIP_CLAS_CARC_FIM_STR", 5},
    {"EQUIP_CLAS_PORTA", 30},
    {"EQUIP_CLAS_PARIDADE", 20},
    {"EQUIP_CLAS_CONTROLE_FLUXO", 20},
    {"PORTA_IMPRESSORA_1", 60},
    {"PORTA_IMPRESSORA_2", 60},
    {"COMUNICACAO", 1},
    {"IP", 60},
};

// Every name here becomes an ftFMTBcd column with precision 18 and scale 4. A name read by
// AtualizaParametroPeriferico must appear here, or the read fails once the table is filled.
const char *const camposNumero[] = {
    "ARMAZENA_BUFFER",
    "SLEEP",
    "UTILIZA_ESTABILIZACAO_BALANCA",
    "UTILIZA_ESTABILIZACAO_BALANCAO",
    "TAMANHO_BUFFER",
    "TAMANHO_STRING",
    "NUMERO_DECIMAIS",
    "INICIO_STRING",
    "FIM_STRING",
    "POSICOES_PESO",
    "POSICOES_ESTAB",
    "QUANTIDADE_VERIFICACAO_PESO",
    "VARIACAO_VERIFICACAO_PESO",
    "BITS_SEGUNDOS",
    "BITS_DADOS",
    "BITS_PARADA",
    "INTERVALO_PESO",
    "BITS_SEGUNDOS_LEITOR",
    "BITS_DADOS_LEITOR",
    "BITS_PARADA_LEITOR",
    "ENVIAR_FEEDBACK_LEITOR_SERIAL",
    "ATIVA_LEITOR_2",
    "BITS_SEGUNDOS_LEITOR_2",
    "BITS_DADOS_LEITOR_2",
    "BITS_PARADA_LEITOR_2",
    "ENV_FEEDBACK_LEITOR_SERIAL_2",
    "BITS_SEGUNDOS_LEITOR_PH",
    "BITS_DADOS_LEITOR_PH",
    "BITS_PARADA_LEITOR_PH",
    "UTILIZA_LEITOR_PH",
    "TAMANHO_MEDICAO_PH",
    "POSICAO_INICIO_MEDICAO_PH",
    "NUMERO_DECIMAIS_MEDICAO_PH",
    "USA_SPOOL_IMPRESSAO_ETIQUETA",
    "TERMINAL_SEM_PORTA_SERIAL",
    "UTILIZA_RFID",
    "EQUIP_CLAS_CONFIRMACAO_AUTO",
    "EQUIP_CLAS_BITS_SEGUNDOS",
    "EQUIP_CLAS_BITS_DADOS",
    "EQUIP_CLAS_BITS_PARADA",
    "EQUIP_CLAS_INICIO_TOUCINHO",
    "EQUIP_CLAS_TAMANHO_TOUCINHO",
    "EQUIP_CLAS_INICIO_LOMBO",
    "EQUIP_CLAS_TAMANHO_LOMBO",
    "EQUIP_CLAS_INICIO_PCM",
    "EQUIP_CLAS_TAMANHO_PCM",
    "COMANDO_LEITURA_BALANCA",
    "PROTOCOLO_CAPTURA_PESO",
    "TROCAR_PROD_BALANCA_ZERADA",
    "IP_PORTA",
    "TERMINAL_DIF",
    "DETECTAR_PORTA_SERIAL",
    "ID_PARAMETRO_BALANCA_ITEM",
    "ID_PARAMETRO_BALANCA",
    // declared by the screens' table, not read by the terminal
    "CASAS_DECIMAIS_ARREDONDA_PESO",
    "EQUIP_CLAS_UTILIZA",
    "TAMANHO_STRING_LEITOR_PH",
    "TAMANHO_STRING_LEITOR_2",
    "ID_PARAMETRO_BALANCA_ITEM_1",
};

} // namespace

void DeclaraCamposParametroTerminal(TFDMemTable &tabela)
{
    for (const CampoTexto &campo : camposTexto)
        tabela.AddField(QString::fromLatin1(campo.nome), ftString, campo.tamanho);
    for (const char *nome : camposNumero)
        tabela.AddField(QString::fromLatin1(nome), ftFMTBcd).SetPrecision(18, 4);
    // These lookups run after both loops, so the two names must be among the declared columns;
    // both come from camposNumero.
    tabela.FieldByName(u"EQUIP_CLAS_CONFIRMACAO_AUTO").SetRequired(true);
    tabela.FieldByName(u"ID_PARAMETRO_BALANCA").SetRequired(true);
}

TParidadePeriferico ParidadePorTexto(const QString &texto)
{
    // Comparison is on the upper-cased text, so "par" and "Par" both give even parity.
    const QString t = texto.toUpper();
    if (t == QLatin1String("NENHUM"))
        return ppNenhum;
    if (t == QLatin1String("PAR"))
        return ppPar;
    // QStringLiteral keeps the accented letter as one character. Text without the accent ("IMPAR")
    // falls through to space parity.
    if (t == QStringLiteral("ÍMPAR"))
        return ppImpar;
    if (t == QLatin1String("MARCA"))
        return ppMarca;
    // Also reached for an empty text, so a blank parity column gives ppEspaco.
    return ppEspaco;
}

TControleFluxo ControleFluxoPorTexto(const QString &texto)
{
    // "NENHUM", empty text and anything unrecognised all end in cfNenhum.
    const QString t = texto.toUpper();
    if (t == QLatin1String("HARDWARE"))
        return cfHardware;
    if (t == QLatin1String("SOFTWARE"))
        return cfSoftware;
    return cfNenhum;
}

TParametrizacaoPeriferico AtualizaParametroPeriferico(const TFDMemTable &tParametro)
{
    TParametrizacaoPeriferico p;
    // With no row, the struct defaults are returned unchanged, including
    // UtilizaEstabilizacaoBalanca = 1.
    if (tParametro.IsEmpty())
        return p;

    // Only the table's current row is read; each accessor below raises on a missing field or an
    // out-of-range number.
    const LeitorParametro r(tParametro);
    p.Parametrizado = true;
    p.ArmazenaBuffer = r.flag1("ARMAZENA_BUFFER");
    p.Balanca = r.TEXTO("NOME_MODELO_BALANCA");
    p.TipoRotinaBalanca = r.TEXTO("ROTINA");
    p.PortaComunicacao = r.TEXTO("PORTA");
    p.TempoEspera = r.inteiro("SLEEP");
    p.CaracterEstab = r.primeiroCaractere("CARACTER_ESTAB");
    p.CaracterOsc = r.primeiroCaractere("CARACTER_ZERADA");
    p.MascaraStringPeso = r.texto("MASCARA_STRING_PESO");
    p.UtilizaEstabilizacaoBalanca = r.inteiro("UTILIZA_ESTABILIZACAO_BALANCA");
    p.UtilizaEstabilizacaoBalancao = r.inteiro("UTILIZA_ESTABILIZACAO_BALANCAO");
    p.TamanhoBuffer = r.inteiro("TAMANHO_BUFFER");
    p.TamanhoString = r.inteiro("TAMANHO_STRING");
    p.NumeroDecimais = r.inteiro("NUMERO_DECIMAIS");
    p.CaracterInicio = r.inteiro("INICIO_STRING");
    p.CaracterFim = r.inteiro("FIM_STRING");
    p.PosicoesInicioPeso = r.inteiro("POSICOES_PESO");
    p.PosicoesInicioEstab = r.inteiro("POSICOES_ESTAB");
    p.QuantidadeVerificacaoPeso = r.inteiro("QUANTIDADE_VERIFICACAO_PESO");
    // Read as a whole number into a double field, so a fraction such as 0.5 arrives as 0.
    p.VariacaoVerificacaoPeso = r.inteiro("VARIACAO_VERIFICACAO_PESO");
    p.BitsSegundos = r.inteiro("BITS_SEGUNDOS");
    p.BitsDados = r.inteiro("BITS_DADOS");
    // Stop bits are read with real, not inteiro, so that 1.5 survives for ConfiguracaoSerial.
    p.BitsParada = r.real("BITS_PARADA");
    // Mixed-case names like this one rely on the field lookup ignoring case.
    p.Paridade = r.paridade("Paridade");
    p.ControleFluxo = r.fluxo("Controle_Fluxo");
    p.IntervaloPeso = r.inteiro("INTERVALO_PESO");
    p.PortaComunicacaoLeitor = r.TEXTO("PORTA_LEITOR");
    p.TipoLeitor = r.texto("TIPO_LEITOR");
    p.StringInicioLeitor = r.texto("STRING_INICIO_LEITOR");
    p.StringFimLeitor = r.texto("STRING_FIM_LEITOR");
    p.BitsSegundosLeitor = r.inteiro("BITS_SEGUNDOS_LEITOR");
    p.BitsDadosLeitor = r.inteiro("BITS_DADOS_LEITOR");
    p.BitsParadaLeitor = r.real("BITS_PARADA_LEITOR");
    p.ParidadeLeitor = r.paridade("Paridade_Leitor");
    p.ControleFluxoLeitor = r.fluxo("Controle_Fluxo_Leitor");
    p.EnviarFeedBackLeitorSerial = r.inteiro("ENVIAR_FEEDBACK_LEITOR_SERIAL");
    p.AtivaLeitor2 = r.inteiro("ATIVA_LEITOR_2");
    p.PortaComunicacaoLeitor2 = r.TEXTO("PORTA_LEITOR_2");
    p.TipoLeitor2 = r.texto("TIPO_LEITOR_2");
    p.StringInicioLeitor2 = r.texto("STRING_INICIO_LEITOR_2");
    p.StringFimLeitor2 = r.texto("STRING_FIM_LEITOR_2");
    p.BitsSegundosLeitor2 = r.inteiro("BITS_SEGUNDOS_LEITOR_2");
    p.BitsDadosLeitor2 = r.inteiro("BITS_DADOS_LEITOR_2");
    p.BitsParadaLeitor2 = r.real("BITS_PARADA_LEITOR_2");
    p.ParidadeLeitor2 = r.paridade("Paridade_Leitor_2");
    p.ControleFluxoLeitor2 = r.fluxo("Controle_Fluxo_Leitor_2");
    p.EnviarFeedBackLeitorSerial2 = r.inteiro("ENV_FEEDBACK_LEITOR_SERIAL_2");
    p.PortaComunicacaoLeitorPH = r.TEXTO("PORTA_LEITOR_PH");
    p.TipoLeitorPH = r.texto("TIPO_LEITOR_PH");
    p.BitsSegundosLeitorPH = r.inteiro("BITS_SEGUNDOS_LEITOR_PH");
    p.BitsDadosLeitorPH = r.inteiro("BITS_DADOS_LEITOR_PH");
    p.BitsParadaLeitorPH = r.real("BITS_PARADA_LEITOR_PH");
    p.ParidadeLeitorPH = r.paridade("Paridade_Leitor_PH");
    p.ControleFluxoLeitorPH = r.fluxo("Controle_Fluxo_Leitor_PH");
    p.TerminalPossuiLeitorPH = r.inteiro("UTILIZA_LEITOR_PH");
    p.StringInicioLeitorPH = r.texto("STRING_INICIO_LEITOR_PH");
    p.StringFimLeitorPH = r.texto("STRING_FIM_LEITOR_PH");
    p.TamanhoMedicaoPH = r.inteiro("TAMANHO_MEDICAO_PH");
    p.PosicaoInicioMedicaoPH = r.inteiro("POSICAO_INICIO_MEDICAO_PH");
    p.NumeroDecimaisMedicaoPH = r.inteiro("NUMERO_DECIMAIS_MEDICAO_PH");
    p.UsaSpoolImpressaoEtiqueta = r.flag1("USA_SPOOL_IMPRESSAO_ETIQUETA");
    p.TerminalSemPortaSerial = r.inteiro("TERMINAL_SEM_PORTA_SERIAL");
    p.utilizaRFID = r.inteiro("UTILIZA_RFID");
    p.EquipClasConfirmacaoAuto = r.flag1("EQUIP_CLAS_CONFIRMACAO_AUTO");
    p.EquipClasCarcIniStr = r.texto("EQUIP_CLAS_CARC_INI_STR");
    p.EquipClasCarcFimStr = r.texto("EQUIP_CLAS_CARC_FIM_STR");
    p.EquipClasPortaComunicacao = r.TEXTO("EQUIP_CLAS_PORTA");
    p.EquipClasBitsSegundos = r.inteiro("EQUIP_CLAS_BITS_SEGUNDOS");
    p.EquipClasBitsDados = r.inteiro("EQUIP_CLAS_BITS_DADOS");
    p.EquipClasBitsParada = r.inteiro("EQUIP_CLAS_BITS_PARADA");
    p.EquipClasParidade = r.paridade("EQUIP_CLAS_PARIDADE");
    p.EquipClasControleFluxo = r.fluxo("EQUIP_CLAS_CONTROLE_FLUXO");
    p.PosicaoInicialToucinho = r.inteiro16("EQUIP_CLAS_INICIO_TOUCINHO");
    p.TamanhoToucinho = r.inteiro16("EQUIP_CLAS_TAMANHO_TOUCINHO");
    p.PosicaoInicialLombo = r.inteiro16("EQUIP_CLAS_INICIO_LOMBO");
    p.TamanhoLombo = r.inteiro16("EQUIP_CLAS_TAMANHO_LOMBO");
    p.PosicaoCarneMagra = r.inteiro16("EQUIP_CLAS_INICIO_PCM");
    p.TamanhoCarneMagra = r.inteiro16("EQUIP_CLAS_TAMANHO_PCM");
    p.ComandoLeituraPrix = r.inteiro16("COMANDO_LEITURA_BALANCA");
    // The same column, PROTOCOLO_CAPTURA_PESO, fills both protocoloBalancaPrix and
    // protocoloCapturaPeso. ConfiguraDecodificadorBalanca turns a value of 1 into
    // UtilizaProtocoloPrt1, while the decoder reads 2 as the Tru-Test layout.
    p.protocoloBalancaPrix = r.inteiro16("PROTOCOLO_CAPTURA_PESO");
    p.trocarProdBalancaZerada = r.inteiro16("TROCAR_PROD_BALANCA_ZERADA");
    p.protocoloCapturaPeso = r.inteiro16("PROTOCOLO_CAPTURA_PESO");
    p.portaImpressora1 = r.texto("PORTA_IMPRESSORA_1");
    p.portaImpressora2 = r.texto("PORTA_IMPRESSORA_2");
    p.balancaComunicacao = r.texto("COMUNICACAO");
    p.balancaIP = r.texto("IP");
    // The range check covers only qint32; the unsigned cast then wraps: 65536 gives 0, 70000 gives
    // 4464 and -1 gives 65535.
    p.balancaIpPorta = static_cast<quint16>(r.inteiro("IP_PORTA"));
    p.terminalDIF = r.inteiro16("TERMINAL_DIF");
    p.detectar_porta_serial = r.inteiro16("detectar_porta_serial");
    // Identifiers are read with real, keeping the decimal column's value without truncation.
    p.id_parametro_balanca_item = r.real("id_parametro_balanca_item");
    p.id_parametro_balanca = r.real("id_parametro_balanca");
    return p;
}

TConfiguracaoSerial ConfiguracaoSerial(qint32 bitsSegundos, qint32 bitsDados, double bitsParada,
                                       TParidadePeriferico paridade)
{
    // A rate is accepted only when it matches one of these exactly: 9600 is kept, 9601 leaves
    // BitsSegundos empty.
    static constexpr qint32 taxas[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                       19200, 38400, 56000, 57600, 115200, 128000, 256000};
    TConfiguracaoSerial c;
    if (std::find(std::begin(taxas), std::end(taxas), bitsSegundos) != std::end(taxas))
        c.BitsSegundos = bitsSegundos;
    // 5 to 8 bits are accepted; 0 from a NULL column, or 9, leaves BitsDados empty.
    if (bitsDados >= 5 && bitsDados <= 8)
        c.BitsDados = bitsDados;
    // Exact comparison works because 1 and 1.5 are exactly representable. Any other value,
    // including 0 from a NULL column or 2, selects two stop bits.
    if (bitsParada == 1.0)
        c.BitsParada = TBitsParada::Um;
    else if (bitsParada == 1.5)
        c.BitsParada = TBitsParada::UmEMeio;
    else
        c.BitsParada = TBitsParada::Dois;
    c.Paridade = paridade;
    return c;
}

TConfiguracaoSerial ConfiguracaoSerialBalanca(const TParametrizacaoPeriferico &parametro)
{
    // Uses the scale's own line settings; the reader, pH and classification fields are not
    // consulted.
    return ConfiguracaoSerial(parametro.BitsSegundos, parametro.BitsDados, parametro.BitsParada, parametro.Paridade);
}

void ConfiguraDecodificadorBalanca(TBalanca &balanca, const TParametrizacaoPeriferico &parametro, bool comTruTest)
{
    // Each qint32 setting is narrowed by static_cast, so values outside the qint16 range wrap as
    // in inteiro16.
    balanca.setPosicaoCaracterEstabilizacao(static_cast<qint16>(parametro.PosicoesInicioEstab));
    balanca.setCaracterPesoEstavel(parametro.CaracterEstab);
    balanca.setPosicaoInicioPeso(static_cast<qint16>(parametro.PosicoesInicioPeso));
    // The decoder's weight length comes from TAMANHO_STRING, and its stability position from
    // POSICOES_ESTAB.
    balanca.setTamanhoPeso(static_cast<qint16>(parametro.TamanhoString));
    balanca.setCasasDecimaisPeso(static_cast<qint16>(parametro.NumeroDecimais));
    balanca.setUtilizaEstabilizacaoBalanca(static_cast<qint16>(parametro.UtilizaEstabilizacaoBalanca));
    balanca.setQuantidadeVerificacoesPeso(static_cast<qint16>(parametro.QuantidadeVerificacaoPeso));
    balanca.setUtilizaProtocoloPrt1(parametro.protocoloBalancaPrix == 1);
    balanca.setCaracterInicioString(parametro.CaracterInicio);
    balanca.setTamanhoBuffer(static_cast<qint16>(parametro.TamanhoBuffer));
    // Passing 0 when comTruTest is false makes the decoder treat every frame as the generic
    // layout.
    balanca.setProtocoloCapturaPeso(comTruTest ? parametro.protocoloCapturaPeso : qint16(0));
}

// Thin wrapper that forwards to SomenteNumero.
QString so_numeros(const QString &texto) { return SomenteNumero(texto); }
