#pragma once

#include <QLocale>
#include <QString>
#include <optional>

// Formatting of what an operator types (document numbers, phones, postal codes,
// dates, money, weights, decimal quantities). Every format works on the digits of
// the text alone: the text is reduced to its digits and laid out again from
// scratch on every keystroke. Numbers use the terminal's locale.

enum class TFormato {
    CNPJ,
    CPF,
    InscricaoEstadual,
    CNPJorCPF,
    TelefoneFixo,
    Celular,
    Personalizado,
    Valor,
    Money,
    CEP,
    Dt,
    Peso,
    Numerico,
};

// Locale whose decimal and thousands separators the number formats use;
// Brazilian Portuguese unless the terminal sets another one at start-up.
QLocale LocaleTerminal();
void DefinirLocaleTerminal(const QLocale &locale);

// The typed text laid out in `formato`; `extra` is the state code
// (InscricaoEstadual), the mask (Personalizado), the currency symbol (Money,
// "R$" when empty) or the number of decimals (Numerico).
QString TextoFormatado(const QString &texto, TFormato formato, const QString &extra = QString());

// Each "#" of the mask takes the next character of the text, any other character
// is copied; stops once the last character of the text is placed.
QString Mask(const QString &mascara, const QString &texto);
// The decimal digits 0-9 of the text, in order.
QString SomenteNumero(const QString &texto);

QString FormataValor(const QString &digitos); // two implied decimals, "#,##0.00"
QString FormataPeso(const QString &digitos); // three implied decimals, "#,##0.000"
QString FormataNumero(const QString &digitos, int casas); // `casas` implied decimals
QString FormataData(const QString &digitos); // "dd/mm/yyyy"; empty when not a date
QString FormataIE(const QString &digitos, const QString &uf); // empty for an unknown state

// The digits of the text read as a whole number with `casas` implied decimals.
double RetornaValor(const QString &texto, int casas);
// Display pattern for `casas` decimals: "#,##0" or "#,##0." followed by zeros.
QString RetornaMascaraNumerica(int casas);

QString NomeFormato(TFormato formato);
// The format named `nome` (case-insensitive), e.g. "CPF", "Numerico".
std::optional<TFormato> FormatoPorNome(const QString &nome);
