/*
 * Exercises the TBalanca scale decoder in two parts: processarString, which reads weight and
 * stability out of one text frame, and geraStringLeitura, which cuts frames out of raw byte chunks
 * and keeps the leftover in StringSerial. Each case sets the decoder through the Ajustes struct,
 * whose aplicar calls the setters, then feeds frames and compares the Leitura (weight, stable,
 * processed) after each one. fluxoDividido chains both parts over every way of splitting one
 * stream, and the random test checks that frame sizes and the leftover buffer stay within limits.
 */
#include "scale/RotinaBalanca.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Decoder settings of one case; the defaults are the generic settings A.
struct Ajustes
{
    // One-based position where the weight field starts; in "P 001250 S", position 3 is the first
    // '0' of "001250".
    qint16 posicaoInicioPeso = 3;
    // With a start of 3 and a length of 6, the field is "001250".
    qint16 tamanhoPeso = 6;
    // Three decimals turn the digits 001250 into 1250 / 1000 = 1.25.
    qint16 casasDecimais = 3;
    // Stability rule: as the rows below show, 1 uses the character at posicaoEstabilizacao, 0
    // counts repeated readings and 2 is never stable unless Prt1 is on.
    qint16 utilizaEstabilizacao = 1;
    // Position 10 of "P 001250 S" holds the 'S'.
    qint16 posicaoEstabilizacao = 10;
    QString caracterEstavel = QStringLiteral("S");
    // Number of repeated readings that rule 0 needs; zero means rule 0 never reports stable.
    qint16 verificacoes = 0;
    // Required frame length including any CR LF; zero means the length is not checked.
    qint16 tamanhoBuffer = 0;
    qint16 protocolo = 0;
    qint16 formaEnvio = 0;
    qint16 posicaoIndicador = 0;
    // With Prt1 on, the rows expect the weight to be stable whatever the rule or the stability
    // character.
    bool prt1 = false;

    // Sets every field on the decoder, so each case starts from a complete set of settings.
    void aplicar(TBalanca &balanca) const
    {
        balanca.setPosicaoInicioPeso(posicaoInicioPeso);
        balanca.setTamanhoPeso(tamanhoPeso);
        balanca.setCasasDecimaisPeso(casasDecimais);
        balanca.setUtilizaEstabilizacaoBalanca(utilizaEstabilizacao);
        balanca.setPosicaoCaracterEstabilizacao(posicaoEstabilizacao);
        balanca.setCaracterPesoEstavel(caracterEstavel);
        balanca.setQuantidadeVerificacoesPeso(verificacoes);
        balanca.setTamanhoBuffer(tamanhoBuffer);
        balanca.setProtocoloCapturaPeso(protocolo);
        balanca.setFormaEnvioPeso(formaEnvio);
        balanca.setPosicaoInicioIndicadorPesagem(posicaoIndicador);
        balanca.setUtilizaProtocoloPrt1(prt1);
    }
};

// What the decoder shows right after one frame.
struct Leitura
{
    double peso;
    bool estavel;
    bool processada;
};

// Repetition settings: rule 0 with 3 checks, so the same weight becomes stable on its fourth
// reading in a row (one first reading plus three repeats).
Ajustes ajustesB()
{
    Ajustes a;
    a.utilizaEstabilizacao = 0;
    a.verificacoes = 3;
    return a;
}

// Tru-Test settings: protocol 2, which the rows show reading bracketed frames such as "[12.5]" and
// publishing a weight only after three consecutive frames carry the same number.
Ajustes ajustesC()
{
    Ajustes a;
    a.protocolo = 2;
    a.utilizaEstabilizacao = 1;
    a.verificacoes = 0;
    return a;
}

// Sequence-tagged frames: the indicator starts at position 1 and the weight position is worked out
// from the indicator's length.
Ajustes ajustesSequencia()
{
    Ajustes a;
    a.formaEnvio = 1;
    a.posicaoIndicador = 1;
    return a;
}

const QString crlf = QStringLiteral("\r\n");
// Appends CR LF, so g("P 001250 S") is a 12-character frame.
QString g(const char *frame) { return QString::fromLatin1(frame) + crlf; }

} // namespace

// Needed so Ajustes and QList<Leitura> can be used as QTest data columns.
Q_DECLARE_METATYPE(Ajustes)
Q_DECLARE_METATYPE(QList<Leitura>)

class TestRotinaBalanca : public QObject
{
    Q_OBJECT

private slots:
    void novoDecodificador();
    void processarString_data();
    void processarString();
    void sequenciaAtualizaPosicaoDoPeso();
    void ajustesMudamNaProximaString();
    void geraStringLeitura_data();
    void geraStringLeitura();
    void fluxoDividido_data();
    void fluxoDividido();
    void bufferLimitadoComPedacosAleatorios();
};

// A new decoder must read as zero, unstable and unprocessed, with no start character and an empty
// serial buffer; it is const, so only getters are called.
void TestRotinaBalanca::novoDecodificador()
{
    const TBalanca balanca;
    QCOMPARE(balanca.ProtocoloCapturaPeso(), 0);
    QCOMPARE(balanca.Peso(), 0.0);
    QCOMPARE(balanca.PesoEstavel(), false);
    QCOMPARE(balanca.StringProcessada(), false);
    QCOMPARE(balanca.TamanhoBuffer(), 0);
    QCOMPARE(balanca.CaracterPesoEstavel(), QString());
    QCOMPARE(balanca.CaracterInicioString(), 0);
    QVERIFY(balanca.StringSerial().isEmpty());
}

void TestRotinaBalanca::processarString_data()
{
    QTest::addColumn<Ajustes>("ajustes");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QList<Leitura>>("esperado");

    // Settings A: each frame after a first one of 2 kg that is not stable, so that
    // "previous weight" is visible.
    const QString base = g("P 002000 M");
    // The 2 kg first frame ends in 'M', so it is not stable; a later frame that is rejected keeps
    // 2.0, while a frame that is read shows its own value.
    const Leitura lidoBase{2.0, false, true};
    QTest::newRow("A: 001250 S") << Ajustes{} << QStringList{base, g("P 001250 S")}
                                 << QList<Leitura>{lidoBase, {1.25, true, true}};
    // The dot is dropped before parsing: "01.250" becomes 01250, which with three decimals gives
    // 1.25.
    QTest::newRow("A: ponto descartado") << Ajustes{} << QStringList{base, g("P 01.250 S")}
                                         << QList<Leitura>{lidoBase, {1.25, true, true}};
    QTest::newRow("A: virgula descartada")
        << Ajustes{} << QStringList{base, g("P 01,250 S")} << QList<Leitura>{lidoBase, {1.25, true, true}};
    QTest::newRow("A: caractere M") << Ajustes{} << QStringList{base, g("P 001250 M")}
                                    << QList<Leitura>{lidoBase, {1.25, false, true}};
    // A sign, a letter, a second dot or an inner blank leaves the previous 2.0, yet stability
    // still comes from the frame's own 'S'.
    QTest::newRow("A: negativo mantem peso")
        << Ajustes{} << QStringList{base, g("P -01250 S")} << QList<Leitura>{lidoBase, {2.0, true, true}};
    QTest::newRow("A: letra mantem peso")
        << Ajustes{} << QStringList{base, g("X 00A250 S")} << QList<Leitura>{lidoBase, {2.0, true, true}};
    QTest::newRow("A: segundo ponto") << Ajustes{} << QStringList{base, g("P 0.1.25 S")}
                                      << QList<Leitura>{lidoBase, {2.0, true, true}};
    QTest::newRow("A: branco interno") << Ajustes{} << QStringList{base, g("P 00 250 S")}
                                       << QList<Leitura>{lidoBase, {2.0, true, true}};
    // The field " 1250 " is trimmed at both ends, giving 1250 / 1000 = 1.25.
    QTest::newRow("A: brancos nas pontas")
        << Ajustes{} << QStringList{base, g("P  1250  S")} << QList<Leitura>{lidoBase, {1.25, true, true}};
    QTest::newRow("A: campo so de brancos")
        << Ajustes{} << QStringList{base, g("P        S")} << QList<Leitura>{lidoBase, {2.0, true, true}};
    // A frame that is too short keeps the weight and has no character at position 10, so it is not
    // stable, but it still counts as processed.
    QTest::newRow("A: campo vazio (string curta)")
        << Ajustes{} << QStringList{base, g("P")} << QList<Leitura>{lidoBase, {2.0, false, true}};
    QTest::newRow("A: sem quebra de linha")
        << Ajustes{} << QStringList{QStringLiteral("P 001250 S")} << QList<Leitura>{{1.25, true, true}};
    {
        Ajustes a;
        // Position 0 is read as 1, so "001250S" gives its weight field at 1..6 and its 'S' at 7.
        a.posicaoInicioPeso = 0; // counts as 1
        a.posicaoEstabilizacao = 7;
        QTest::newRow("posicao 0 conta como 1") << a << QStringList{g("001250S")} << QList<Leitura>{{1.25, true, true}};
        a.posicaoEstabilizacao = 40; // beyond the end: no character, not stable
        QTest::newRow("caractere alem do fim") << a << QStringList{g("001250S")} << QList<Leitura>{{1.25, false, true}};
    }
    {
        Ajustes a;
        a.casasDecimais = 0;
        QTest::newRow("sem casas decimais")
            << a << QStringList{g("P 001250 S")} << QList<Leitura>{{1250.0, true, true}};
        a.casasDecimais = 2;
        QTest::newRow("duas casas decimais") << a << QStringList{g("P 001250 S")} << QList<Leitura>{{12.5, true, true}};
    }

    // Settings B: repetition.
    {
        const QString f = g("P 001250 S");
        // With 3 checks, readings 1 to 3 are unstable and the fourth is stable; a new value of
        // 1.26 is shown at once, but the count starts again.
        QTest::newRow("B: repeticao") << ajustesB() << QStringList{f, f, f, f, f, g("P 001260 S")}
                                      << QList<Leitura>{{1.25, false, true}, {1.25, false, true}, {1.25, false, true},
                                                        {1.25, true, true},  {1.25, true, true},  {1.26, false, true}};
    }

    // Settings C: Tru-Test.
    {
        const QString f = QStringLiteral("[12.5]");
        // "[U12.5]" counts as the first of three frames carrying 12.5, so the weight is published
        // on the third frame while the stable flag already follows each frame's U; "[12.5.0]" and
        // "[1U2.5]" are rejected and keep 12.5.
        QTest::newRow("C: Tru-Test") << ajustesC()
                                     << QStringList{QStringLiteral("[U12.5]"), f, f, f, QStringLiteral("[12.5.0]"),
                                                    QStringLiteral("[1U2.5]")}
                                     << QList<Leitura>{{0, false, false},  {0, true, false},    {12.5, true, true},
                                                       {12.5, true, true}, {12.5, true, false}, {12.5, true, false}};
        const QString neg = QStringLiteral("[-3.2]");
        QTest::newRow("Tru-Test negativo") << ajustesC() << QStringList{neg, neg, neg}
                                           << QList<Leitura>{{0, true, false}, {0, true, false}, {-3.2, true, true}};
        const QString comQuebra = QStringLiteral("[7.25]\r\n");
        // A trailing CR LF does not stop a Tru-Test frame from being read.
        QTest::newRow("Tru-Test com CR LF") << ajustesC() << QStringList{comQuebra, comQuebra, comQuebra}
                                            << QList<Leitura>{{0, true, false}, {0, true, false}, {7.25, true, true}};
        const QString semColchete = QStringLiteral("U4.5");
        // Without brackets the frame is still read, but it never becomes stable.
        QTest::newRow("Tru-Test sem colchetes, instavel")
            << ajustesC() << QStringList{semColchete, semColchete, semColchete}
            << QList<Leitura>{{0, false, false}, {0, false, false}, {4.5, false, true}};
        // The differing "[12.0]" restarts the count, so 12.5 only appears after three more
        // identical frames.
        QTest::newRow("Tru-Test interrompido recomeca a contagem")
            << ajustesC() << QStringList{f, f, QStringLiteral("[12.0]"), f, f, f}
            << QList<Leitura>{{0, true, false}, {0, true, false}, {0, true, false},
                              {0, true, false}, {0, true, false}, {12.5, true, true}};
        const QList<Leitura> confirmado{{0, true, false}, {0, true, false}, {12.5, true, true}, {12.5, true, true}};
        QTest::newRow("Tru-Test colchete duplo rejeitado")
            << ajustesC() << QStringList{f, f, f, f, QStringLiteral("[[13.0]")}
            << (confirmado + QList<Leitura>{{12.5, true, false}});
        QTest::newRow("Tru-Test dois U rejeitado") << ajustesC() << QStringList{f, f, f, f, QStringLiteral("[UU13.0]")}
                                                   << (confirmado + QList<Leitura>{{12.5, true, false}});
        // Passes the frame checks but holds no number: reads as the previous weight,
        // which repeats the last raw value, so it stands; not stable (no digit in front).
        QTest::newRow("Tru-Test texto sem numero") << ajustesC() << QStringList{f, f, f, f, QStringLiteral("[ERR]")}
                                                   << (confirmado + QList<Leitura>{{12.5, false, true}});
        Ajustes repeticao = ajustesC();
        repeticao.utilizaEstabilizacao = 0;
        repeticao.verificacoes = 0;
        // Rule 0 with no checks stays unstable under the Tru-Test protocol as well.
        QTest::newRow("Tru-Test regra 0 sem verificacoes nunca estavel")
            << repeticao << QStringList{f, f, f}
            << QList<Leitura>{{0, false, false}, {0, false, false}, {12.5, false, true}};
    }

    // Frame length.
    {
        Ajustes a;
        a.tamanhoBuffer = 12;
        // "P 001250 S" plus CR LF is exactly 12 characters long.
        QTest::newRow("tamanho 12 aceito") << a << QStringList{g("P 001250 S")} << QList<Leitura>{{1.25, true, true}};
        // Frames of 11 and 13 characters are rejected and keep 1.25 without being processed; "P
        // 001280 S  " is 12 characters with its two trailing blanks, so it is accepted.
        QTest::newRow("tamanho 11 e 13 rejeitados")
            << a << QStringList{g("P 001250 S"), g("P 01260 S"), g("P 0001270 S"), QStringLiteral("P 001280 S  ")}
            << QList<Leitura>{{1.25, true, true}, {1.25, true, false}, {1.25, true, false}, {1.28, true, true}};
    }

    // Stability rules.
    {
        const QString f = g("P 001250 S");
        Ajustes regra0SemVerificacao;
        regra0SemVerificacao.utilizaEstabilizacao = 0;
        QTest::newRow("regra 0 sem verificacoes nunca estavel")
            << regra0SemVerificacao << QStringList{f, f, f, f}
            << QList<Leitura>{{1.25, false, true}, {1.25, false, true}, {1.25, false, true}, {1.25, false, true}};
        Ajustes prt1 = regra0SemVerificacao;
        prt1.prt1 = true;
        QTest::newRow("Prt1 com regra 0") << prt1 << QStringList{f} << QList<Leitura>{{1.25, true, true}};
        Ajustes prt1Caractere;
        prt1Caractere.prt1 = true;
        QTest::newRow("Prt1 com caractere instavel")
            << prt1Caractere << QStringList{g("P 001250 M")} << QList<Leitura>{{1.25, true, true}};
        Ajustes regra2;
        regra2.utilizaEstabilizacao = 2;
        regra2.verificacoes = 1;
        QTest::newRow("regra 2 nunca estavel")
            << regra2 << QStringList{f, f, f}
            << QList<Leitura>{{1.25, false, true}, {1.25, false, true}, {1.25, false, true}};
        regra2.prt1 = true;
        QTest::newRow("regra 2 com Prt1") << regra2 << QStringList{f} << QList<Leitura>{{1.25, true, true}};

        Ajustes comTamanho = ajustesB();
        comTamanho.verificacoes = 2;
        comTamanho.tamanhoBuffer = 12;
        // The 11-character frame is rejected without counting or resetting, so the fourth frame is
        // the second repeat and reaches the 2 checks.
        QTest::newRow("regra 0: rejeitada nao conta nem zera")
            << comTamanho << QStringList{f, f, g("P 01250 S"), f}
            << QList<Leitura>{{1.25, false, true}, {1.25, false, true}, {1.25, false, false}, {1.25, true, true}};
        Ajustes repeticao = ajustesB();
        repeticao.verificacoes = 2;
        // The unreadable field reads as the previous weight, which counts as a repeat, so with 2
        // checks the third frame is stable.
        QTest::newRow("regra 0: campo ilegivel conta como repeticao")
            << repeticao << QStringList{f, g("P 00A250 S"), f}
            << QList<Leitura>{{1.25, false, true}, {1.25, false, true}, {1.25, true, true}};
    }

    // Sequence-tagged frames.
    {
        // The first frame of each indicator ("1", then "2") is expected to show 0 and stable;
        // later frames with the same indicator show their weight, for example 1.25 and then 1.3.
        QTest::newRow("sequencia: nova sequencia zera e estabiliza")
            << ajustesSequencia()
            << QStringList{g("1 001250"), g("1 001250"), g("1 001300"), g("2 001300"), g("2 001310")}
            << QList<Leitura>{
                   {0, true, true}, {1.25, true, true}, {1.3, true, true}, {0, true, true}, {1.31, true, true}};
        Ajustes regra0 = ajustesSequencia();
        regra0.utilizaEstabilizacao = 0;
        // Even under rule 0 the new-sequence frame is stable, while the next one is not, because
        // there are no checks.
        QTest::newRow("sequencia com regra 0 sem verificacoes") << regra0 << QStringList{g("1 001250"), g("1 001250")}
                                                                << QList<Leitura>{{0, true, true}, {1.25, false, true}};
        // "X" is not taken as a new indicator, so the frame keeps sequence 1 and is read as 1.25.
        QTest::newRow("sequencia ilegivel mantem a anterior")
            << ajustesSequencia() << QStringList{g("1 001250"), g("X 001250"), g("1 001260")}
            << QList<Leitura>{{0, true, true}, {1.25, true, true}, {1.26, true, true}};
    }
}

void TestRotinaBalanca::processarString()
{
    QFETCH(Ajustes, ajustes);
    QFETCH(QStringList, frames);
    QFETCH(QList<Leitura>, esperado);
    // Each frame needs exactly one expected reading, otherwise the rows would be misaligned.
    QCOMPARE(frames.size(), esperado.size());

    // One decoder handles the whole list, so weight, counts and sequence carry from frame to
    // frame.
    TBalanca balanca;
    ajustes.aplicar(balanca);
    for (int i = 0; i < frames.size(); ++i) {
        balanca.processarString(frames[i]);
        // The frame is percent-encoded, except for blanks and brackets, so CR, LF and control
        // bytes show up readably in failure messages.
        const QByteArray onde = QByteArray::number(i + 1) + ": " + frames[i].toLatin1().toPercentEncoding(" []");
        // Exact double comparison; on failure both values are printed with 17 significant digits
        // so that even the smallest difference can be seen.
        if (balanca.Peso() != esperado[i].peso)
            QFAIL(qPrintable(QStringLiteral("%1 peso %2, esperado %3")
                                 .arg(QString::fromLatin1(onde))
                                 .arg(balanca.Peso(), 0, 'g', 17)
                                 .arg(esperado[i].peso, 0, 'g', 17)));
        QVERIFY2(balanca.PesoEstavel() == esperado[i].estavel, onde.constData());
        QVERIFY2(balanca.StringProcessada() == esperado[i].processada, onde.constData());
    }
}

void TestRotinaBalanca::sequenciaAtualizaPosicaoDoPeso()
{
    TBalanca balanca;
    ajustesSequencia().aplicar(balanca);
    // "123" plus its blank gives an indicator length of 4, so the weight starts at 1 + 4 = 5; as a
    // new sequence this first frame shows 0.
    balanca.processarString(g("123 001250"));
    QCOMPARE(balanca.TamanhoIndicadorPesagem(), 4);
    QCOMPARE(balanca.PosicaoInicioPeso(), 5);
    balanca.processarString(g("123 001250"));
    QCOMPARE(balanca.Peso(), 1.25);
    // A shorter indicator moves the weight to 1 + 2 = 3, and because the indicator changed the
    // weight goes back to 0.
    balanca.processarString(g("7 002500"));
    QCOMPARE(balanca.TamanhoIndicadorPesagem(), 2);
    QCOMPARE(balanca.PosicaoInicioPeso(), 3);
    QCOMPARE(balanca.Peso(), 0.0);
    balanca.processarString(g("7 002500"));
    QCOMPARE(balanca.Peso(), 2.5);
}

void TestRotinaBalanca::ajustesMudamNaProximaString()
{
    TBalanca balanca;
    Ajustes{}.aplicar(balanca);
    balanca.processarString(g("P 001250 S"));
    QCOMPARE(balanca.Peso(), 1.25);
    // Setters take effect on the next frame: with one decimal the 1250 reads as 125.0, and 'S' no
    // longer matches the stable character "E".
    balanca.setCasasDecimaisPeso(1);
    balanca.setCaracterPesoEstavel(QStringLiteral("E"));
    balanca.processarString(g("P 001250 S"));
    QCOMPARE(balanca.Peso(), 125.0);
    QCOMPARE(balanca.PesoEstavel(), false);
}

void TestRotinaBalanca::geraStringLeitura_data()
{
    // inicio is the start character's code, and tamanho the frame length passed to each call;
    // pedacos go in one per call, esperado holds each call's result and resto is StringSerial at
    // the end.
    QTest::addColumn<int>("inicio");
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<QByteArrayList>("pedacos");
    QTest::addColumn<QByteArrayList>("esperado");
    QTest::addColumn<QByteArray>("resto");

    // "xx" before the start is dropped, the first call only holds 5 of the 9 bytes, and the second
    // call completes the frame; the CR after it is consumed too, leaving nothing.
    QTest::newRow("D: CR apos o frame consumido") << 2 << 9
                                                  << QByteArrayList{QByteArray("xx\x02"
                                                                               "0012",
                                                                               7),
                                                                    QByteArray("50 S\r")}
                                                  << QByteArrayList{QByteArray(),
                                                                    QByteArray("\x02"
                                                                               "0012"
                                                                               "50 S")}
                                                  << QByteArray();
    // Each call returns at most one frame, so the second frame only comes out on the next call,
    // even when that call brings an empty chunk.
    QTest::newRow("dois frames: um por chamada") << 2 << 5
                                                 << QByteArrayList{"\x02"
                                                                   "abcd\r\x02"
                                                                   "efgh\r",
                                                                   "", ""}
                                                 << QByteArrayList{"\x02"
                                                                   "abcd",
                                                                   "\x02"
                                                                   "efgh",
                                                                   ""}
                                                 << QByteArray();
    QTest::newRow("inicio no fim: descarta o que vem antes") << 2 << 5
                                                             << QByteArrayList{"junk\x02"
                                                                               "ab"}
                                                             << QByteArrayList{""}
                                                             << QByteArray("\x02"
                                                                           "ab");
    // With no start character in it, the buffer is kept whole and nothing is returned.
    QTest::newRow("sem caractere de inicio: guarda o buffer")
        << 2 << 5 << QByteArrayList{"abcdefg"} << QByteArrayList{""} << QByteArray("abcdefg");
    // A frame that ends the buffer is returned without needing a CR after it.
    QTest::newRow("frame no fim do buffer") << 2 << 5
                                            << QByteArrayList{"\x02"
                                                              "abcd"}
                                            << QByteArrayList{"\x02"
                                                              "abcd"}
                                            << QByteArray();
    // Length 0 is treated as 25: 24 bytes wait until the 'X' makes 25.
    QTest::newRow("tamanho 0 vale 25") << 2 << 0
                                       << QByteArrayList{"\x02"
                                                         "12345678901234567890123",
                                                         "X"}
                                       << QByteArrayList{"",
                                                         "\x02"
                                                         "12345678901234567890123X"}
                                       << QByteArray();
    // Without a CR between frames the next frame's start character is the one consumed.
    QTest::newRow("sem CR entre frames") << 2 << 4
                                         << QByteArrayList{"\x02"
                                                           "abc\x02"
                                                           "def\x02"
                                                           "ghi",
                                                           ""}
                                         << QByteArrayList{"\x02"
                                                           "abc",
                                                           "\x02"
                                                           "ghi"}
                                         << QByteArray();
    // A negative length drops the whole buffer.
    QTest::newRow("tamanho negativo descarta") << 2 << -1
                                               << QByteArrayList{"\x02"
                                                                 "abc"}
                                               << QByteArrayList{""} << QByteArray();
    // The start code 0xAA is compared as a byte, so it is found even though it is above 127.
    QTest::newRow("caractere de inicio acima de 127") << 0xAA << 3
                                                      << QByteArrayList{"x\xAA"
                                                                        "12y"}
                                                      << QByteArrayList{"\xAA"
                                                                        "12"}
                                                      << QByteArray();

    const QByteArray texto300 = QByteArray("0123456789").repeated(30);
    // The text holds no zero byte, so no start is ever found and the buffer is cut back to its
    // last 200 bytes.
    QTest::newRow("inicio 0 em texto: ultimos 200")
        << 0 << 25 << QByteArrayList{texto300.left(20), texto300.mid(20, 100), texto300.mid(120)}
        << QByteArrayList{"", "", ""} << texto300.right(200);
    // With a frame length of 250, 240 bytes are kept uncut even though that is more than 200.
    QTest::newRow("abaixo do tamanho o buffer cresce sem corte")
        << 2 << 250 << QByteArrayList{texto300.left(240)} << QByteArrayList{""} << texto300.left(240);
    // Reaching 260 bytes, more than the 249 that a 250-byte frame could need, cuts the buffer to
    // its last 200.
    QTest::newRow("acima de 200 sem frame: corta")
        << 2 << 250 << QByteArrayList{texto300.left(240), texto300.left(20)} << QByteArrayList{"", ""}
        << (texto300.left(240) + texto300.left(20)).right(200);
}

void TestRotinaBalanca::geraStringLeitura()
{
    QFETCH(int, inicio);
    QFETCH(int, tamanho);
    QFETCH(QByteArrayList, pedacos);
    QFETCH(QByteArrayList, esperado);
    QFETCH(QByteArray, resto);

    TBalanca balanca;
    balanca.setCaracterInicioString(inicio);
    for (int i = 0; i < pedacos.size(); ++i)
        QCOMPARE(balanca.geraStringLeitura(pedacos[i], tamanho), esperado[i]);
    QCOMPARE(balanca.StringSerial(), resto);
}

void TestRotinaBalanca::fluxoDividido_data()
{
    QTest::addColumn<QByteArray>("fluxo");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<double>("pesoFinal");
    QTest::addColumn<bool>("estavelFinal");

    // STX + "P 001250 S" is one 11-byte frame; the CR behind it goes with it.
    static const char lixoEFrames[] = "\r\nP 0012\0S\r"
                                      "\x02"
                                      "P 001250 S\r"
                                      "\x02"
                                      "P 002000 S\r"
                                      "\x02"
                                      "P 002000 S\r";
    // The explicit size keeps the NUL inside the leading junk; that junk has no STX and is
    // dropped, and both copies of the 2 kg frame are returned.
    QTest::newRow("lixo antes, duplicado depois")
        << QByteArray(lixoEFrames, sizeof lixoEFrames - 1)
        << QStringList{QStringLiteral("\x02P 001250 S"), QStringLiteral("\x02P 002000 S"),
                       QStringLiteral("\x02P 002000 S")}
        << 2.0 << true;
    static const char instavel[] = "xx\x02"
                                   "P 003000 M\r"
                                   "\x02"
                                   "P 003000 M\r";
    QTest::newRow("instavel repetido") << QByteArray(instavel, sizeof instavel - 1)
                                       << QStringList{QStringLiteral("\x02P 003000 M"),
                                                      QStringLiteral("\x02P 003000 M")}
                                       << 3.0 << false;
}

// The same stream must give the same frames however the port chops it: split at
// every byte into two chunks, and fed one byte at a time.
void TestRotinaBalanca::fluxoDividido()
{
    QFETCH(QByteArray, fluxo);
    QFETCH(QStringList, frames);
    QFETCH(double, pesoFinal);
    QFETCH(bool, estavelFinal);

    const auto decodifica = [&](const QList<QByteArray> &pedacos, const QByteArray &onde) {
        TBalanca balanca;
        Ajustes a;
        // The STX takes position 1, so the weight starts at 4 and the 'S' is at 11, which is the
        // frame's last byte.
        a.posicaoInicioPeso = 4;
        a.posicaoEstabilizacao = 11;
        a.aplicar(balanca);
        balanca.setCaracterInicioString(2);
        QStringList lidos;
        const auto recebe = [&](const QByteArray &pedaco) {
            const QByteArray frame = balanca.geraStringLeitura(pedaco, 11);
            if (!frame.isEmpty()) {
                lidos << QString::fromLatin1(frame);
                balanca.processarString(QString::fromLatin1(frame));
            }
        };
        for (const QByteArray &pedaco : pedacos)
            recebe(pedaco);
        // One call returns at most one frame, so one empty call per expected frame drains whatever
        // is left in the buffer.
        for (int i = 0; i < frames.size(); ++i) // drains frames left in the buffer
            recebe(QByteArray());
        QVERIFY2(lidos == frames, onde.constData());
        QVERIFY2(balanca.Peso() == pesoFinal, onde.constData());
        QVERIFY2(balanca.PesoEstavel() == estavelFinal, onde.constData());
    };

    // The split runs from 0 to the full size, so one of the two chunks can be empty.
    for (int corte = 0; corte <= fluxo.size(); ++corte)
        decodifica({fluxo.left(corte), fluxo.mid(corte)}, "corte em " + QByteArray::number(corte));
    QList<QByteArray> bytes;
    for (char c : fluxo)
        bytes << QByteArray(1, c);
    decodifica(bytes, "byte a byte");
}

void TestRotinaBalanca::bufferLimitadoComPedacosAleatorios()
{
    // A fixed seed makes each run feed the same chunks.
    QRandomGenerator gerador(20240611);
    for (int tamanho : {0, 9, 25, 199, 200, 201, 400}) {
        TBalanca balanca;
        balanca.setCaracterInicioString(2);
        // 0 stands for the default length, as geraStringLeitura treats it.
        const int n = tamanho == 0 ? TBalanca::TamanhoPadraoString : tamanho;
        for (int i = 0; i < 2000; ++i) {
            QByteArray pedaco(gerador.bounded(0, 64), Qt::Uninitialized);
            for (char &c : pedaco)
                c = static_cast<char>(gerador.bounded(0, 6)); // many start characters
            const QByteArray frame = balanca.geraStringLeitura(pedaco, tamanho);
            // Every frame returned must be exactly n bytes and start with STX.
            QVERIFY(frame.isEmpty() || (frame.size() == n && frame[0] == '\x02'));
            // The leftover may grow to n - 1 bytes while a frame could still complete, but never
            // past the larger of that and TamanhoMaximoStringSerial.
            QVERIFY(balanca.StringSerial().size() <= qMax(n - 1, TBalanca::TamanhoMaximoStringSerial));
        }
    }
}

QTEST_APPLESS_MAIN(TestRotinaBalanca)
#include "tst_RotinaBalanca.moc"
