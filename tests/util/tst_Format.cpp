/*
 * Checks the field formatting helpers. The text-only TextoFormatado and the widget-level Formatar
 * and FormatarAoDigitar must give the same results, and masks, digit filtering, state registration
 * numbers, numeric values and format names are checked too. init sets the terminal locale to
 * Brazilian Portuguese before each test function, so the expected strings use a comma for decimals
 * and a dot for thousands. outroLocale switches to US English and relies on the next init to
 * switch back. Most test functions are data-driven, with rows built in the matching _data function
 * and read by column name with QFETCH.
 */
#include "util/Formatar.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThread>

Q_DECLARE_METATYPE(TFormato)

class TestFormat : public QObject
{
    Q_OBJECT

private slots:
    void init() { DefinirLocaleTerminal(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void formatar_data();
    void formatar();
    void formatarIgnoraOutrosControles();
    void formatarDeOutraThread();
    void formatarAoDigitar();
    void mask_data();
    void mask();
    void somenteNumero_data();
    void somenteNumero();
    void formataIE_data();
    void formataIE();
    void retornaValor_data();
    void retornaValor();
    void retornaMascaraNumerica_data();
    void retornaMascaraNumerica();
    void outroLocale();
    void nomesDosFormatos();
};

void TestFormat::formatar_data()
{
    QTest::addColumn<TFormato>("formato");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("esperado");

    const QString nada;
    QTest::newRow("CPF dez digitos") << TFormato::CPF << "123.456.789-0" << nada << "123.456.789-0";
    QTest::newRow("CPF onze digitos") << TFormato::CPF << "123.456.789-01" << nada << "123.456.789-01";
    // Digits beyond the eleven the CPF mask holds are dropped, not rejected.
    QTest::newRow("CPF excesso descartado") << TFormato::CPF << "123456789012" << nada << "123.456.789-01";
    QTest::newRow("CPF sem digitos") << TFormato::CPF << "abc" << nada << "";
    QTest::newRow("CNPJ completo") << TFormato::CNPJ << "12345678000195" << nada << "12.345.678/0001-95";
    // Partial input fills the mask only as far as the digits go, with no trailing literal: 1234
    // gives 12.34.
    QTest::newRow("CNPJ parcial") << TFormato::CNPJ << "1234" << nada << "12.34";
    // CNPJorCPF chooses by digit count. Eleven digits take the CPF mask; twelve take the CNPJ
    // mask, filled up to the slash group.
    QTest::newRow("CNPJorCPF onze: CPF") << TFormato::CNPJorCPF << "12345678901" << nada << "123.456.789-01";
    QTest::newRow("CNPJorCPF doze: CNPJ") << TFormato::CNPJorCPF << "123.456.789-012" << nada << "12.345.678/9012";
    QTest::newRow("TelefoneFixo parcial") << TFormato::TelefoneFixo << "1198" << nada << "(11) 98";
    QTest::newRow("TelefoneFixo completo") << TFormato::TelefoneFixo << "1133334444" << nada << "(11) 3333-4444";
    QTest::newRow("Celular") << TFormato::Celular << "11987654321" << nada << "(11) 98765-4321";
    QTest::newRow("Personalizado") << TFormato::Personalizado << "1234"
                                   << "##-##"
                                   << "12-34";
    QTest::newRow("Personalizado sem mascara") << TFormato::Personalizado << "1234" << nada << "";
    // Valor reads the digits as cents: 150 gives 1,50, and no digits give 0,00.
    QTest::newRow("Valor") << TFormato::Valor << "150" << nada << "1,50";
    QTest::newRow("Valor vazio") << TFormato::Valor << "" << nada << "0,00";
    QTest::newRow("Valor com milhar") << TFormato::Valor << "123456789" << nada << "1.234.567,89";
    QTest::newRow("Money sem simbolo") << TFormato::Money << "150" << nada << "R$ 1,50";
    // The extra text replaces the R$ symbol. Punctuation in the input is ignored, so 1,50 is read
    // as 150 cents.
    QTest::newRow("Money com simbolo") << TFormato::Money << "1,50"
                                       << "US$"
                                       << "US$ 1,50";
    QTest::newRow("CEP") << TFormato::CEP << "01310100" << nada << "01.310-100";
    // A full eight-digit date must exist, or the result is empty. Shorter input is only masked, so
    // 3102 gives 31/02 unchecked.
    QTest::newRow("Dt 31 de fevereiro") << TFormato::Dt << "31022024" << nada << "";
    QTest::newRow("Dt parcial 3102") << TFormato::Dt << "3102" << nada << "31/02";
    QTest::newRow("Dt tres digitos") << TFormato::Dt << "123" << nada << "12/3";
    // A leap day is accepted only in a leap year: 2024 passes, while 2023 gives an empty result.
    QTest::newRow("Dt bissexto") << TFormato::Dt << "29/02/2024" << nada << "29/02/2024";
    QTest::newRow("Dt nao bissexto") << TFormato::Dt << "29022023" << nada << "";
    // Only the first eight digits count; the ninth is dropped before the date is checked.
    QTest::newRow("Dt so oito digitos") << TFormato::Dt << "310120245" << nada << "31/01/2024";
    QTest::newRow("Dt mes 13") << TFormato::Dt << "01132024" << nada << "";
    // Peso uses three decimal places: 1250 gives 1,250.
    QTest::newRow("Peso") << TFormato::Peso << "1250" << nada << "1,250";
    QTest::newRow("Peso com milhar") << TFormato::Peso << "1234567" << nada << "1.234,567";
    // For Numerico, the extra is the number of decimal places: 123 with 5 places gives 0,00123.
    QTest::newRow("Numerico 5 casas") << TFormato::Numerico << "123"
                                      << "5"
                                      << "0,00123";
    QTest::newRow("Numerico 2 casas") << TFormato::Numerico << "1234567"
                                      << "2"
                                      << "12.345,67";
    // A non-numeric place count acts as zero places, so 1234 is shown as a whole number with a
    // thousands dot.
    QTest::newRow("Numerico extra invalido") << TFormato::Numerico << "1234"
                                             << "x"
                                             << "1.234";
    // Twenty digits give 0,00, the same zero RetornaValor returns for too many digits.
    QTest::newRow("Numerico digitos demais") << TFormato::Numerico << "12345678901234567890"
                                             << "2"
                                             << "0,00";
    QTest::newRow("InscricaoEstadual SP") << TFormato::InscricaoEstadual << "123456789012"
                                          << "SP"
                                          << "123.456.789.012";
    // An unknown state code gives an empty result.
    QTest::newRow("InscricaoEstadual XX") << TFormato::InscricaoEstadual << "123456789012"
                                          << "XX"
                                          << "";
}

void TestFormat::formatar()
{
    QFETCH(TFormato, formato);
    QFETCH(QString, texto);
    QFETCH(QString, extra);
    QFETCH(QString, esperado);

    // Checks the pure function first, then the same input on a line edit.
    QCOMPARE(TextoFormatado(texto, formato, extra), esperado);

    QLineEdit edit;
    edit.setText(texto);
    // The cursor starts at 0, so the check below shows that Formatar moves it to the end of the
    // new text.
    edit.setCursorPosition(0);
    Formatar(&edit, formato, extra);
    QCOMPARE(edit.text(), esperado);
    QCOMPARE(edit.cursorPosition(), esperado.size());
}

void TestFormat::formatarIgnoraOutrosControles()
{
    QLabel label(QStringLiteral("12345678901"));
    // A widget that is not a line edit is left untouched, and a null pointer is accepted without
    // crashing.
    Formatar(&label, TFormato::CPF);
    QCOMPARE(label.text(), QStringLiteral("12345678901"));
    Formatar(nullptr, TFormato::CPF);
}

void TestFormat::formatarDeOutraThread()
{
    QLineEdit edit(QStringLiteral("12345678901"));
    // The worker calls Formatar on a widget owned by the main thread. edit outlives the worker
    // because wait returns before this function ends.
    QThread *thread = QThread::create([&edit] { Formatar(&edit, TFormato::CPF); });
    thread->start();
    QVERIFY(thread->wait(5000));
    delete thread;
    QCOMPARE(edit.text(), QStringLiteral("12345678901")); // queued, not done on the worker
    // QTRY_COMPARE spins the event loop, which delivers the queued change.
    QTRY_COMPARE(edit.text(), QStringLiteral("123.456.789-01"));
}

void TestFormat::formatarAoDigitar()
{
    QLineEdit edit;
    // Reformats after every keystroke, so the typed digits arrive already masked.
    FormatarAoDigitar(&edit, TFormato::CPF);
    QTest::keyClicks(&edit, QStringLiteral("12345678901"));
    QCOMPARE(edit.text(), QStringLiteral("123.456.789-01"));

    QLineEdit quantidade;
    FormatarAoDigitar(&quantidade, TFormato::Numerico, QStringLiteral("5"));
    QTest::keyClicks(&quantidade, QStringLiteral("123"));
    QCOMPARE(quantidade.text(), QStringLiteral("0,00123"));
    // Backspace removes the last character of 0,00123, leaving 0,0012. Its digits, 00012,
    // reformatted with 5 places give 0,00012.
    QTest::keyClick(&quantidade, Qt::Key_Backspace);
    QCOMPARE(quantidade.text(), QStringLiteral("0,00012"));
}

void TestFormat::mask_data()
{
    QTest::addColumn<QString>("mascara");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");

    // Each # takes the next text character. A literal is written only when a character follows it.
    QTest::newRow("telefone parcial") << "(##) ####-####"
                                      << "1198"
                                      << "(11) 98";
    QTest::newRow("CPF quatro digitos") << "###.###.###-##"
                                        << "1234"
                                        << "123.4";
    QTest::newRow("texto vazio") << "###.###"
                                 << ""
                                 << "";
    // The trailing dot has no character after it, so it is not written.
    QTest::newRow("literal final nao escrito") << "###."
                                               << "123"
                                               << "123";
    QTest::newRow("excesso descartado") << "##-##"
                                        << "123456"
                                        << "12-34";
    // A mask with no # is returned as it is, whatever the text.
    QTest::newRow("mascara sem espacos") << "abc"
                                         << "1"
                                         << "abc";
    QTest::newRow("mascara vazia") << ""
                                   << "123"
                                   << "";
    // # accepts any character, not just digits.
    QTest::newRow("texto qualquer") << "#-#"
                                    << "ab"
                                    << "a-b";
}

void TestFormat::mask()
{
    QFETCH(QString, mascara);
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(Mask(mascara, texto), esperado);
}

void TestFormat::somenteNumero_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("misto") << "a1b2c3"
                           << "123";
    QTest::newRow("vazio") << ""
                           << "";
    QTest::newRow("pontuacao") << "12.345-6/7"
                               << "1234567";
    // Digits from other scripts are dropped too; only ASCII 0 to 9 are kept.
    QTest::newRow("digitos de outra escrita") << QString::fromUtf8("\u0661\u0662\uff13") << "";
    // The sign and the decimal comma are dropped along with other punctuation.
    QTest::newRow("sinal") << "-3,2"
                           << "32";
}

void TestFormat::somenteNumero()
{
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(SomenteNumero(texto), esperado);
}

void TestFormat::formataIE_data()
{
    QTest::addColumn<QString>("uf");
    QTest::addColumn<QString>("esperado");

    // Each row is named after its state code, so the code doubles as the row tag.
    const auto linha = [](const char *uf, const char *esperado) {
        QTest::newRow(uf) << QString::fromLatin1(uf) << QString::fromLatin1(esperado);
    };
    linha("AC", "12.345.678/901-23");
    for (const char *uf : {"AL", "AP", "ES", "MA", "MS", "PI"})
        linha(uf, "123456789");
    for (const char *uf : {"AM", "GO", "RN"})
        linha(uf, "12.345.678-9");
    linha("BA", "123456-78");
    for (const char *uf : {"CE", "PB", "RR"})
        linha(uf, "12345678-9");
    linha("DF", "12345678901-23");
    linha("MT", "1234567890-1");
    linha("MG", "123.456.789/0123");
    linha("PA", "12-345678-9");
    linha("PR", "12345678-90");
    linha("PE", "12.3.456.7890123-4");
    linha("RJ", "12.345.67-8");
    linha("RS", "123/4567890");
    linha("RO", "123.45678-9");
    linha("SC", "123.456.789");
    linha("SP", "123.456.789.012");
    linha("SE", "123456789-0");
    linha("TO", "12345678901");
    // Unknown and empty state codes give an empty result, and lowercase sp formats like SP.
    linha("XX", "");
    linha("", "");
    linha("sp", "123.456.789.012");
}

void TestFormat::formataIE()
{
    QFETCH(QString, uf);
    QFETCH(QString, esperado);
    // Every state gets the same twenty digits, and each mask takes only as many as it has places;
    // for example, AL and the others in its group keep nine digits with no punctuation.
    QCOMPARE(FormataIE(QStringLiteral("12345678901234567890"), uf), esperado);
}

void TestFormat::retornaValor_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("casas");
    QTest::addColumn<double>("esperado");
    QTest::newRow("vazio 5 casas") << "" << 5 << 0.0;
    // Punctuation is ignored, and the last casas digits become decimals: the digits 123450 with 2
    // places give 1234.5.
    QTest::newRow("1.234,50 com 2 casas") << "1.234,50" << 2 << 1234.5;
    QTest::newRow("sem digitos") << "abc" << 2 << 0.0;
    QTest::newRow("sem casas") << "123" << 0 << 123.0;
    QTest::newRow("3 casas") << "12345" << 3 << 12.345;
    // More digits than the value can hold give 0.0 rather than a rounded or overflowed value.
    QTest::newRow("digitos demais") << "99999999999999999999" << 2 << 0.0;
}

void TestFormat::retornaValor()
{
    QFETCH(QString, texto);
    QFETCH(int, casas);
    QFETCH(double, esperado);
    QCOMPARE(RetornaValor(texto, casas), esperado);
}

void TestFormat::retornaMascaraNumerica_data()
{
    QTest::addColumn<int>("casas");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("0") << 0 << "#,##0";
    // A negative count is treated as zero places.
    QTest::newRow("negativo") << -2 << "#,##0";
    QTest::newRow("1") << 1 << "#,##0.0";
    QTest::newRow("3") << 3 << "#,##0.000";
}

void TestFormat::retornaMascaraNumerica()
{
    QFETCH(int, casas);
    QFETCH(QString, esperado);
    QCOMPARE(RetornaMascaraNumerica(casas), esperado);
}

void TestFormat::outroLocale()
{
    DefinirLocaleTerminal(QLocale(QLocale::English, QLocale::UnitedStates));
    // Separators follow the locale, but dates stay day/month/year.
    QCOMPARE(FormataValor(QStringLiteral("123456")), QStringLiteral("1,234.56"));
    QCOMPARE(TextoFormatado(QStringLiteral("123"), TFormato::Numerico, QStringLiteral("5")), QStringLiteral("0.00123"));
    QCOMPARE(FormataData(QStringLiteral("31012024")), QStringLiteral("31/01/2024"));
}

void TestFormat::nomesDosFormatos()
{
    // Covers every enum value from 0 through Numerico. Each name must map back to its value,
    // whether written as given or in lowercase.
    for (int i = 0; i <= static_cast<int>(TFormato::Numerico); ++i) {
        const auto formato = static_cast<TFormato>(i);
        QCOMPARE(FormatoPorNome(NomeFormato(formato)), std::optional<TFormato>(formato));
        QCOMPARE(FormatoPorNome(NomeFormato(formato).toLower()), std::optional<TFormato>(formato));
    }
    // An unknown name gives nullopt.
    QCOMPARE(FormatoPorNome(QStringLiteral("Telefone")), std::nullopt);
}

// QTEST_MAIN creates a full application, which the line edits and the label need.
QTEST_MAIN(TestFormat)
#include "tst_Format.moc"
