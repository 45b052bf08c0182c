#pragma once

#include <QString>
#include <optional>

class TBalanca;
class TFDMemTable;

enum TParidadePeriferico { ppNenhum, ppPar, ppImpar, ppMarca, ppEspaco };
enum TControleFluxo { cfNenhum, cfHardware, cfSoftware };

// The terminal's peripheral settings (scale, barcode readers, pH reader, carcass
// classification equipment, label printer ports) as configured on the server for
// its company and terminal name. Defaults are those of a terminal with no row.
struct TParametrizacaoPeriferico
{
    bool Parametrizado = false;
    bool ArmazenaBuffer = false;
    QString Balanca;
    QString TipoRotinaBalanca;
    QString PortaComunicacao;
    qint32 TempoEspera = 0;
    QString CaracterEstab;
    QString CaracterOsc;
    QString MascaraStringPeso;
    qint32 UtilizaEstabilizacaoBalanca = 1;
    qint32 UtilizaEstabilizacaoBalancao = 1;
    qint32 TamanhoBuffer = 0;
    qint32 TamanhoString = 0;
    qint32 NumeroDecimais = 0;
    qint32 CaracterInicio = 0;
    qint32 CaracterFim = 0;
    qint32 PosicoesInicioPeso = 0;
    qint32 PosicoesInicioEstab = 0;
    qint32 QuantidadeVerificacaoPeso = 0;
    double VariacaoVerificacaoPeso = 0;
    qint32 BitsSegundos = 0;
    qint32 BitsDados = 0;
    double BitsParada = 0;
    TParidadePeriferico Paridade = ppNenhum;
    TControleFluxo ControleFluxo = cfNenhum;
    qint32 IntervaloPeso = 0;
    QString PortaComunicacaoLeitor;
    QString TipoLeitor;
    QString StringInicioLeitor;
    QString StringFimLeitor;
    qint32 BitsSegundosLeitor = 0;
    qint32 BitsDadosLeitor = 0;
    double BitsParadaLeitor = 0;
    TParidadePeriferico ParidadeLeitor = ppNenhum;
    TControleFluxo ControleFluxoLeitor = cfNenhum;
    qint32 EnviarFeedBackLeitorSerial = 0;
    qint32 FormaEnvioPeso = 0;
    qint32 PosicaoInicioIndicadorPesagem = 0;
    qint32 TamanhoIndicadorPesagem = 0;
    qint32 AtivaLeitor2 = 0;
    QString PortaComunicacaoLeitor2;
    QString TipoLeitor2;
    QString StringInicioLeitor2;
    QString StringFimLeitor2;
    qint32 BitsSegundosLeitor2 = 0;
    qint32 BitsDadosLeitor2 = 0;
    double BitsParadaLeitor2 = 0;
    TParidadePeriferico ParidadeLeitor2 = ppNenhum;
    TControleFluxo ControleFluxoLeitor2 = cfNenhum;
    qint32 EnviarFeedBackLeitorSerial2 = 0;
    QString PortaComunicacaoLeitorPH;
    QString TipoLeitorPH;
    qint32 BitsSegundosLeitorPH = 0;
    qint32 BitsDadosLeitorPH = 0;
    double BitsParadaLeitorPH = 0;
    TParidadePeriferico ParidadeLeitorPH = ppNenhum;
    TControleFluxo ControleFluxoLeitorPH = cfNenhum;
    qint32 TerminalPossuiLeitorPH = 0;
    QString StringInicioLeitorPH;
    QString StringFimLeitorPH;
    qint32 TamanhoMedicaoPH = 0;
    qint32 PosicaoInicioMedicaoPH = 0;
    qint32 NumeroDecimaisMedicaoPH = 0;
    bool UsaSpoolImpressaoEtiqueta = false;
    qint32 TerminalSemPortaSerial = 0;
    qint32 utilizaRFID = 0;
    bool EquipClasConfirmacaoAuto = false;
    QString EquipClasCarcIniStr;
    QString EquipClasCarcFimStr;
    QString EquipClasPortaComunicacao;
    qint32 EquipClasBitsSegundos = 0;
    qint32 EquipClasBitsDados = 0;
    double EquipClasBitsParada = 0;
    TParidadePeriferico EquipClasParidade = ppNenhum;
    TControleFluxo EquipClasControleFluxo = cfNenhum;
    qint16 PosicaoInicialToucinho = 0;
    qint16 TamanhoToucinho = 0;
    qint16 PosicaoInicialLombo = 0;
    qint16 TamanhoLombo = 0;
    qint16 PosicaoCarneMagra = 0;
    qint16 TamanhoCarneMagra = 0;
    qint16 ComandoLeituraPrix = 0;
    qint16 protocoloBalancaPrix = 0;
    qint16 trocarProdBalancaZerada = 0;
    qint16 protocoloCapturaPeso = 0;
    QString portaImpressora1;
    QString portaImpressora2;
    QString balancaComunicacao;
    QString balancaIP;
    quint16 balancaIpPorta = 0; // a TCP port: 0 to 65535
    qint16 terminalDIF = 0;
    qint16 detectar_porta_serial = 0;
    double id_parametro_balanca_item = 0;
    double id_parametro_balanca = 0;

    bool operator==(const TParametrizacaoPeriferico &) const = default;
};

// Declares the fields of the terminal parameter table (tParametroTerminal) as the
// server sends them: texts with their sizes, every other field a decimal number.
void DeclaraCamposParametroTerminal(TFDMemTable &tabela);

// Fills the record from the current row of the terminal parameter table; an
// empty table gives the defaults with Parametrizado false. Field names are
// matched without regard to case. A missing field, or a value that is not a
// number where one is expected, raises the data layer's error naming it.
TParametrizacaoPeriferico AtualizaParametroPeriferico(const TFDMemTable &tParametro);

// Parity text as configured: "NENHUM", "PAR", "ÍMPAR" (with the accent), "MARCA";
// compared in upper case; anything else is space parity.
TParidadePeriferico ParidadePorTexto(const QString &texto);
// Flow-control text: "NENHUM", "HARDWARE", "SOFTWARE"; anything else is none.
TControleFluxo ControleFluxoPorTexto(const QString &texto);

enum class TBitsParada { Um, UmEMeio, Dois };

// How a peripheral's configured numbers reach its serial port. A rate or a data
// width the port does not know leaves the port's current setting (nullopt).
// Flow control is carried in the parameters but never applied to the port.
struct TConfiguracaoSerial
{
    std::optional<qint32> BitsSegundos;
    std::optional<int> BitsDados;
    TBitsParada BitsParada = TBitsParada::Dois;
    TParidadePeriferico Paridade = ppNenhum;
};

TConfiguracaoSerial ConfiguracaoSerial(qint32 bitsSegundos, qint32 bitsDados, double bitsParada,
                                       TParidadePeriferico paridade);
TConfiguracaoSerial ConfiguracaoSerialBalanca(const TParametrizacaoPeriferico &parametro);

// Copies the scale settings into the frame decoder (integers narrowed to 16
// bits). The Tru-Test layout is taken from protocoloCapturaPeso only where the
// station reads it (`comTruTest`); otherwise every frame is read as generic.
void ConfiguraDecodificadorBalanca(TBalanca &balanca, const TParametrizacaoPeriferico &parametro, bool comTruTest);

// The decimal digits 0-9 of the text, in order.
QString so_numeros(const QString &texto);

class QSerialPort;
class TcpScaleReader;

// Opens the scale link the parameters describe; the link is closed first. A serial port is
// resolved by SerialPortPath and set up as ConfiguracaoSerialBalanca says (flow control
// left as it is); true when it was opened. A missing or busy port gives false and no message.
bool AbrirComunicacaoPeriferico(QSerialPort &Periferico, const TParametrizacaoPeriferico &ParametroPeriferico);
// Starts connecting to balancaIP:balancaIpPorta and returns false at once; the reader
// reports the outcome.
bool AbrirComunicacaoPeriferico(TcpScaleReader &Periferico, const TParametrizacaoPeriferico &ParametroPeriferico);
// Closes the link; never raises.
void FecharComunicacaoPeriferico(QSerialPort &Periferico);
void FecharComunicacaoPeriferico(TcpScaleReader &Periferico);
// The serial port exists and can be opened for reading and writing now (a port in use
// by another program is locked and fails).
bool PortaComDisponivel(const QString &Port);
