#include "scale/RotinaBalanca.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

// n characters of `text` from position p (counted from 1): fewer when the text
// ends earlier, none when p lies beyond the end, and p below 1 counts as 1.
QString copia(const QString &text, int p, int n)
{
    if (p < 1)
        p = 1;
    if (n <= 0 || p > text.size())
        return QString();
    return text.mid(p - 1, n);
}

QString semQuebrasDeLinha(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

void removePrimeiro(QString &text, QChar c)
{
    const qsizetype i = text.indexOf(c);
    if (i >= 0)
        text.remove(i, 1);
}

bool ehDigito(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Reads a fixed-position numeric field: the first "," and then the first "." are
// dropped (the configured decimal places alone place the point), and what remains
// must be one or more digits with optional blanks around them. A sign, a letter,
// an inner blank, an empty field or a value beyond 64 bits is not accepted.
std::optional<qint64> leCampoNumerico(QString field)
{
    removePrimeiro(field, QLatin1Char(','));
    removePrimeiro(field, QLatin1Char('.'));
    qsizetype begin = 0, end = field.size();
    while (begin < end && field[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && field[end - 1] == QLatin1Char(' '))
        --end;
    if (begin == end)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        if (!ehDigito(field[i]))
            return std::nullopt;
        const int digit = field[i].unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A signed decimal number with "." as the decimal point and optional blanks
// around it ("-3.2", "12.5", "12", ".5"); no exponent, no other characters.
std::optional<double> leDecimalComSinal(const QString &text)
{
    const QString s = text.trimmed();
    qsizetype i = 0;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (ehDigito(s[i]))
            ++digits;
        else if (s[i] == QLatin1Char('.') && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    const double value = s.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Counters of consecutive equal readings stop at their maximum instead of overflowing.
void incrementa(qint32 &counter)
{
    if (counter < std::numeric_limits<qint32>::max())
        ++counter;
}

} // namespace

void TBalanca::rejeitarString()
{
    FPeso = FPesoAnterior;
    FPesoEstavel = FPesoEstavelAnterior;
}

void TBalanca::processarString(const QString &stringBalanca)
{
    FStringProcessada = false;

    // The configured length counts every character received, CR and LF included.
    if (FTamanhoBuffer > 0 && stringBalanca.size() != FTamanhoBuffer) {
        rejeitarString();
        return;
    }

    if (FFormaEnvioPeso == 1) {
        const double sequencial = getSequencialPesagem(stringBalanca);
        if (sequencial != vSeqPesagemAnterior) {
            // A new weighing sequence starts with the scale empty.
            FPesoAnterior = FPeso;
            FPesoEstavel = true;
            FPeso = 0;
            QuantidadeVezesPesoVerificado = 0;
            FStringProcessada = true;
            vSeqPesagemAnterior = sequencial;
            return;
        }
    }

    if (FProtocoloCapturaPeso == 2) {
        if (!TruTestValido(stringBalanca)) {
            rejeitarString();
            return;
        }
        FStringProcessada = true;
        FPeso = ObterPesoTruTest(stringBalanca);
        ConfirmaPesoTruTest();
        return;
    }

    FPeso = ObterPeso(stringBalanca);
    AtualizaEstabilidadeGenerica(stringBalanca);
}

// A Tru-Test frame holds at most one pair of brackets, one decimal point and one
// "U" (not stable yet), the "U" only in front.
bool TBalanca::TruTestValido(const QString &frame) const
{
    QString s = frame;
    removePrimeiro(s, QLatin1Char('['));
    removePrimeiro(s, QLatin1Char(']'));
    if (s.contains(QLatin1Char('[')) || s.contains(QLatin1Char(']')))
        return false;
    removePrimeiro(s, QLatin1Char('.'));
    if (s.contains(QLatin1Char('.')))
        return false;
    const qsizetype u = s.indexOf(QLatin1Char('U'));
    if (u > 0)
        return false;
    removePrimeiro(s, QLatin1Char('U'));
    return !s.contains(QLatin1Char('U'));
}

void TBalanca::AtualizaEstabilidadeGenerica(const QString &frame)
{
    if (FPeso == FPesoAnterior)
        incrementa(QuantidadeVezesPesoVerificado);
    else
        QuantidadeVezesPesoVerificado = 0;

    if (FFormaEnvioPeso == 1)
        FPesoEstavel = true;
    else if (FUtilizaEstabilizacaoBalanca == 1 && CaracterEstabilizacaoString(frame) == FCaracterPesoEstavel)
        FPesoEstavel = true;
    else if (FUtilizaEstabilizacaoBalanca != 0)
        FPesoEstavel = false;
    else
        FPesoEstavel = QuantidadeVezesPesoVerificado >= FQuantidadeVerificacoesPeso;

    // Repetition with no repetitions configured never settles, whatever the layout.
    if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0)
        FPesoEstavel = false;
    if (FUtilizaProtocoloPrt1)
        FPesoEstavel = true;

    FPesoAnterior = FPeso;
    FPesoEstavelAnterior = FPesoEstavel;
    FStringProcessada = true;
}

// A Tru-Test value is taken only when the same raw value arrives for the third
// time in a row; until then the weight shown before the frame stays.
void TBalanca::ConfirmaPesoTruTest()
{
    if (FPeso == FPesoAnteriorChecagem)
        incrementa(QuantidadeChecagemPeso);
    else
        QuantidadeChecagemPeso = 0;
    FPesoAnteriorChecagem = FPeso;

    if (QuantidadeChecagemPeso >= 2) {
        FStringProcessada = true;
        return;
    }
    FPeso = FPesoAnterior;
    FPesoEstavelAnterior = FPesoEstavel;
    FStringProcessada = false;
}

double TBalanca::ObterPeso(const QString &frame) const
{
    const QString campo = copia(semQuebrasDeLinha(frame), FPosicaoInicioPeso, FTamanhoPeso);
    const std::optional<qint64> valor = leCampoNumerico(campo);
    if (!valor)
        return FPesoAnterior;
    return static_cast<double>(*valor) / FatorCasasDecimaisPeso();
}

double TBalanca::ObterPesoTruTest(const QString &frame)
{
    QString s = semQuebrasDeLinha(frame);
    removePrimeiro(s, QLatin1Char('['));
    removePrimeiro(s, QLatin1Char(']'));

    FPesoEstavel = !s.isEmpty() && (s[0] == QLatin1Char('-') || ehDigito(s[0]));
    if (s.startsWith(QLatin1Char('U')))
        s.remove(0, 1);

    const std::optional<double> valor = leDecimalComSinal(s);
    if (!valor)
        return FPesoAnterior;

    if (*valor == FPesoAnterior)
        incrementa(QuantidadeVezesPesoVerificado);
    else
        QuantidadeVezesPesoVerificado = 0;
    if (FUtilizaEstabilizacaoBalanca == 0 && QuantidadeVezesPesoVerificado < FQuantidadeVerificacoesPeso)
        FPesoEstavel = false;
    if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0)
        FPesoEstavel = false;

    FPesoAnterior = FPeso;
    return *valor;
}

QString TBalanca::CaracterEstabilizacaoString(const QString &frame) const
{
    return copia(semQuebrasDeLinha(frame), FPosicaoCaracterEstabilizacao, 1);
}

// Computed in single precision, as the scale settings have always been read.
float TBalanca::FatorCasasDecimaisPeso() const { return std::pow(10.0f, static_cast<float>(FCasasDecimaisPeso)); }

// Sequence-tagged frames carry "<sequence> <weight>": the sequence number runs up
// to the first blank from PosicaoInicioIndicadorPesagem, and the weight field
// starts right after that blank, frame by frame.
double TBalanca::getSequencialPesagem(const QString &frame)
{
    const QString s = semQuebrasDeLinha(frame);
    const int inicio = FPosicaoInicioIndicadorPesagem < 1 ? 1 : FPosicaoInicioIndicadorPesagem;
    const qsizetype branco = inicio > s.size() ? -1 : s.indexOf(QLatin1Char(' '), inicio - 1);
    FTamanhoIndicadorPesagem = static_cast<qint16>(branco < 0 ? 0 : branco - (inicio - 1) + 1);
    FPosicaoInicioPeso = static_cast<qint16>(FPosicaoInicioIndicadorPesagem + FTamanhoIndicadorPesagem);

    const std::optional<qint64> valor =
        leCampoNumerico(copia(s, FPosicaoInicioIndicadorPesagem, FTamanhoIndicadorPesagem));
    if (!valor)
        return vSeqPesagemAnterior;
    return static_cast<double>(*valor);
}

QByteArray TBalanca::geraStringLeitura(const QByteArray &str, int TamanhoBuffer)
{
    const int n = TamanhoBuffer == 0 ? TamanhoPadraoString : TamanhoBuffer;
    if (n < 0) {
        // A negative frame length cannot frame anything: drop what was buffered.
        FStringSerial.clear();
        return QByteArray();
    }

    FStringSerial.append(str);
    if (FStringSerial.size() < n)
        return QByteArray();

    QByteArray frame;
    qsizetype p = -1; // 0-based position of the start character
    for (qsizetype i = 0; i < FStringSerial.size(); ++i) {
        if (static_cast<unsigned char>(FStringSerial[i]) == FCaracterInicioString) {
            p = i;
            break;
        }
    }
    if (p >= 0) {
        if (FStringSerial.size() - p >= n) {
            frame = FStringSerial.mid(p, n);
            // The one character after the frame (the scale's CR) goes with it.
            FStringSerial.remove(0, qMin<qsizetype>(p + n + 1, FStringSerial.size()));
        } else {
            FStringSerial.remove(0, p);
        }
    }
    if (FStringSerial.size() > TamanhoMaximoStringSerial)
        FStringSerial = FStringSerial.right(TamanhoMaximoStringSerial);
    return frame;
}
