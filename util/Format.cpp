/*
 * Formats and parses the terminal's typed numbers and documents: digits are pulled from text,
 * placed in masks where each '#' takes one digit, or scaled to a fixed count of decimals and
 * written with the terminal locale. The locale is a shared static guarded by a mutex, read as a
 * copy by LocaleTerminal and replaced by DefinirLocaleTerminal, so formatting follows the last
 * locale set. TextoFormatado dispatches by TFormato, and the names table converts between formats
 * and their names.
 */
#include "util/Format.h"

#include <QDate>
#include <QHash>
#include <QMutex>
#include <cmath>
#include <iterator>

namespace {

QMutex localeMutex;
QLocale &localeAtual()
{
    static QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

// Computed in single precision, as the terminal has always scaled typed numbers.
float potenciaDeDez(int casas) { return std::pow(10.0f, static_cast<float>(casas)); }

// The digits read as a whole number (empty counts as "0"); nullopt when they do
// not read as one (too many digits for 64 bits).
std::optional<qint64> leInteiro(const QString &digitos)
{
    bool ok = false;
    // Empty digits read as zero; more digits than fit in 64 bits fail, and the callers then use
    // 0.0, so an overlong "999…" shows as zero.
    const qint64 valor = (digitos.isEmpty() ? QStringLiteral("0") : digitos).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return valor;
}

// Thousands grouping, at least one integer digit, exactly `casas` decimals.
QString formataNumeroComCasas(double valor, int casas)
{
    QLocale locale = LocaleTerminal();
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    // A negative decimal count is clamped to zero; with the default locale 1234.5 and two decimals
    // is written "1.234,50".
    return locale.toString(valor, 'f', qMax(casas, 0));
}

QString formataDigitos(const QString &digitos, int casas)
{
    const std::optional<qint64> valor = leInteiro(digitos);
    // The digits are the value in its smallest unit: "123456" with 2 decimals is 123456 / 100 =
    // 1234.56, shown as "1.234,56".
    return formataNumeroComCasas(valor ? static_cast<double>(*valor) / potenciaDeDez(casas) : 0.0, casas);
}

const QHash<QString, QString> &mascarasIE()
{
    static const QHash<QString, QString> mascaras = [] {
        QHash<QString, QString> m;
        const auto adiciona = [&m](std::initializer_list<const char *> ufs, const char *mascara) {
            for (const char *uf : ufs)
                m.insert(QString::fromLatin1(uf), QString::fromLatin1(mascara));
        };
        adiciona({"AC"}, "##.###.###/###-##");
        adiciona({"AL", "AP", "ES", "MA", "MS", "PI"}, "#########");
        adiciona({"AM", "GO", "RN"}, "##.###.###-#");
        adiciona({"BA"}, "######-##");
        adiciona({"CE", "PB", "RR"}, "########-#");
        adiciona({"DF"}, "###########-##");
        adiciona({"MT"}, "##########-#");
        adiciona({"MG"}, "###.###.###/####");
        adiciona({"PA"}, "##-######-#");
        adiciona({"PR"}, "########-##");
        adiciona({"PE"}, "##.#.###.#######-#");
        adiciona({"RJ"}, "##.###.##-#");
        adiciona({"RS"}, "###/#######");
        adiciona({"RO"}, "###.#####-#");
        adiciona({"SC"}, "###.###.###");
        adiciona({"SP"}, "###.###.###.###");
        adiciona({"SE"}, "#########-#");
        adiciona({"TO"}, "###########");
        return m;
    }();
    return mascaras;
}

const char *const nomesFormato[] = {"CNPJ",          "CPF",          "InscricaoEstadual",
                                    "CNPJorCPF",     "TelefoneFixo", "Celular",
                                    "Personalizado", "Valor",        "Money",
                                    "CEP",           "Dt",           "Peso",
                                    "Numerico"};
// Each name sits at the index of its TFormato value, so NomeFormato indexes by the enum and
// FormatoPorNome casts an index back; this check stops the build if the table and the enum differ
// in size.
static_assert(std::size(nomesFormato) == static_cast<size_t>(TFormato::Numerico) + 1);

} // namespace

QLocale LocaleTerminal()
{
    QMutexLocker lock(&localeMutex);
    // A copy is returned under the lock, so a caller keeps formatting with it even if the shared
    // locale is replaced meanwhile.
    return localeAtual();
}

void DefinirLocaleTerminal(const QLocale &locale)
{
    QMutexLocker lock(&localeMutex);
    localeAtual() = locale;
}

QString Mask(const QString &mascara, const QString &texto)
{
    QString resultado;
    qsizetype proximo = 0;
    for (const QChar c : mascara) {
        // Filling stops as soon as the text runs out, so literals after the last digit are not
        // added: "###.###.###-##" with "12345" gives "123.45"; digits beyond the mask's '#' count
        // are dropped.
        if (proximo >= texto.size())
            break;
        if (c == QLatin1Char('#'))
            resultado += texto[proximo++];
        else
            resultado += c;
    }
    return resultado;
}

QString SomenteNumero(const QString &texto)
{
    QString digitos;
    for (const QChar c : texto) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digitos += c;
    }
    return digitos;
}

QString FormataValor(const QString &digitos) { return formataDigitos(digitos, 2); }

QString FormataPeso(const QString &digitos) { return formataDigitos(digitos, 3); }

QString FormataNumero(const QString &digitos, int casas) { return formataDigitos(digitos, casas); }

QString FormataData(const QString &digitos)
{
    const QString oito = digitos.left(8);
    const QString data = Mask(QStringLiteral("##/##/####"), oito);
    // A partial date is returned as masked without checking it, so typing can be shown as it goes:
    // "0102" gives "01/02"; a full eight-digit date that is not a real day, such as "31022024",
    // gives an empty string.
    if (oito.size() < 8)
        return data;
    return QDate::fromString(data, QStringLiteral("dd/MM/yyyy")).isValid() ? data : QString();
}

QString FormataIE(const QString &digitos, const QString &uf)
{
    // The state code is trimmed and upper-cased before lookup; an unknown code gives an empty
    // string rather than the unformatted digits.
    const auto mascara = mascarasIE().constFind(uf.trimmed().toUpper());
    return mascara == mascarasIE().constEnd() ? QString() : Mask(*mascara, digitos);
}

double RetornaValor(const QString &texto, int casas)
{
    const std::optional<qint64> valor = leInteiro(SomenteNumero(texto));
    // Only the digits count, so "R$ 12,34" with 2 decimals reads "1234" and returns 12.34;
    // separators and signs in the text are ignored.
    return valor ? static_cast<double>(*valor) / potenciaDeDez(casas) : 0.0;
}

QString RetornaMascaraNumerica(int casas)
{
    QString mascara = QStringLiteral("#,##0");
    // Two decimals give "#,##0.00"; zero or a negative count gives "#,##0" with no decimal part.
    if (casas > 0)
        mascara += QLatin1Char('.') + QString(casas, QLatin1Char('0'));
    return mascara;
}

QString TextoFormatado(const QString &texto, TFormato formato, const QString &extra)
{
    const QString d = SomenteNumero(texto);
    switch (formato) {
    case TFormato::CNPJ: return Mask(QStringLiteral("##.###.###/####-##"), d);
    case TFormato::CPF: return Mask(QStringLiteral("###.###.###-##"), d);
    case TFormato::InscricaoEstadual: return FormataIE(d, extra);
    // More than eleven digits are formatted as CNPJ, eleven or fewer as CPF.
    case TFormato::CNPJorCPF: return TextoFormatado(d, d.size() > 11 ? TFormato::CNPJ : TFormato::CPF);
    case TFormato::TelefoneFixo: return Mask(QStringLiteral("(##) ####-####"), d);
    case TFormato::Celular: return Mask(QStringLiteral("(##) #####-####"), d);
    case TFormato::Personalizado: return Mask(extra, d);
    case TFormato::Valor: return FormataValor(d);
    // An empty extra uses "R$" as the currency symbol, followed by one blank and the two-decimal
    // value.
    case TFormato::Money: return (extra.isEmpty() ? QStringLiteral("R$") : extra) + QLatin1Char(' ') + FormataValor(d);
    case TFormato::CEP: return Mask(QStringLiteral("##.###-###"), d);
    case TFormato::Dt: return FormataData(d);
    case TFormato::Peso: return FormataPeso(d);
    case TFormato::Numerico: {
        bool ok = false;
        // An extra that is not an integer means zero decimals.
        const int casas = extra.toInt(&ok);
        return FormataNumero(d, ok ? casas : 0);
    }
    }
    return texto;
}

QString NomeFormato(TFormato formato) { return QString::fromLatin1(nomesFormato[static_cast<int>(formato)]); }

std::optional<TFormato> FormatoPorNome(const QString &nome)
{
    for (size_t i = 0; i < std::size(nomesFormato); ++i) {
        // Names match ignoring case, so "cpf" finds TFormato::CPF; an unknown name gives nullopt.
        if (nome.compare(QLatin1String(nomesFormato[i]), Qt::CaseInsensitive) == 0)
            return static_cast<TFormato>(i);
    }
    return std::nullopt;
}
