// The weight display follows the station and fits a handheld screen.

#include "scale/widgets/WeightDisplay.h"
#include "util/Format.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

namespace {
// Scale parameters shared by the tests. They set a generic routine that reads six characters from
// position 3 of the frame with three decimals, and checks position 2 against the character "E". In
// "\x02E012845\r\n" the "E" sits at position 2 and "012845" reads as 12.845.
TParametrizacaoPeriferico semLink()
{
    TParametrizacaoPeriferico p;
    p.TipoRotinaBalanca = QStringLiteral("G");
    p.PosicoesInicioPeso = 3;
    p.TamanhoString = 6;
    p.NumeroDecimais = 3;
    p.UtilizaEstabilizacaoBalanca = 1;
    p.PosicoesInicioEstab = 2;
    p.CaracterEstab = QStringLiteral("E");
    return p;
}
// Counts the style changes a widget goes through (each new style sheet re-polishes it).
class StyleChanges : public QObject
{
public:
    // Installing itself as the widget's event filter lets this object see every event before the
    // widget handles it.
    explicit StyleChanges(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    // Returning false passes every event, StyleChange included, on to the widget, so counting
    // never changes what is drawn.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};
} // namespace

// Each slot with a _data partner runs once per row that partner adds, taking the row's columns
// with QFETCH.
class TestWeightDisplay : public QObject
{
    Q_OBJECT

private slots:
    void mostraLeituraECores_data();
    void mostraLeituraECores();
    void estiloSoQuandoOEstadoMuda_data();
    void estiloSoQuandoOEstadoMuda();
    void botaoEAutomatica();
    void waitingForWeighing();
    void confirmadoFicaVermelhoEDizPorque();
    void textosEAtalhoForaDoTexto_data();
    void textosEAtalhoForaDoTexto();
    void cabeEmTelaPortatil_data();
    void cabeEmTelaPortatil();
};

void TestWeightDisplay::mostraLeituraECores_data()
{
    QTest::addColumn<QByteArray>("quadro");
    QTest::addColumn<QString>("liquido");
    QTest::addColumn<QString>("bruto");
    QTest::addColumn<bool>("pronto");
    QTest::addColumn<bool>("habilitado");
    QTest::newRow("estável") << QByteArray("\x02"
                                           "E012845\r\n")
                             << "12.345"
                             << "12.845" << true << true;
    QTest::newRow("instável") << QByteArray("\x02I012845\r\n") << "12.345"
                              << "12.845" << false << false;
    // Stable but under the tare: gross 0.100 less 0.5 gives a net of -0.400, which counts as not
    // ready with the button off.
    QTest::newRow("estável abaixo da tara") << QByteArray("\x02"
                                                          "E000100\r\n")
                                            << "-0.400"
                                            << "0.100" << false << false;
}

void TestWeightDisplay::mostraLeituraECores()
{
    QFETCH(QByteArray, quadro);
    QFETCH(QString, liquido);
    QFETCH(QString, bruto);
    QFETCH(bool, pronto);
    QFETCH(bool, habilitado);

    // Sets the process-wide default locale, so anything formatted through a default QLocale
    // ignores the host's locale.
    QLocale::setDefault(QLocale::c());
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(semLink());
    // A tare of 0.5 is the value txtTara must show and the one taken from the gross to give the
    // net.
    estacao.SetProduct(true, 0.5);
    // Inside a screen whose style sheet colours all text, as the screens' shared one does.
    QWidget tela;
    tela.setStyleSheet(QStringLiteral("QWidget { color: #212121; }"));
    // Created on the heap with tela as parent, so the screen's style sheet cascades to it and tela
    // deletes it.
    auto &visor = *new WeightDisplay(estacao, {}, &tela);
    estacao.LeituraGenerica(quadro);
    // Polishing resolves the inherited style sheet now, so the palette checked below is the one
    // the sheet leaves in effect.
    visor.txtPeso()->ensurePolished();

    const auto numero = [](const QLabel *l) { return LocaleTerminal().toDouble(l->text()); };
    QCOMPARE(numero(visor.txtPeso()), liquido.toDouble());
    QCOMPARE(numero(visor.txtPesoBruto()), bruto.toDouble());
    QCOMPARE(numero(visor.txtTara()), 0.5);
    // As QRgb values, 0xFF00FF00 is opaque green and 0xFFFFFF00 opaque yellow. The text must keep
    // these despite the screen sheet's #212121 for all text.
    QCOMPARE(visor.txtPeso()->palette().color(QPalette::WindowText),
             pronto ? QColor(0xFF00FF00u) : QColor(0xFFFFFF00u));
    // The button's colour lives in its own style sheet, so only the colour inside that sheet is
    // checked: #0fb603 when ready, #ff0000 otherwise.
    QVERIFY(visor.btnConfirmar()->styleSheet().contains(pronto ? QLatin1String("#0fb603") : QLatin1String("#ff0000")));
    QCOMPARE(visor.btnConfirmar()->isEnabled(), habilitado);
}

// A frame in the same state as the last costs no style: the colours change only when the
// state turns (the display starts not ready).
void TestWeightDisplay::estiloSoQuandoOEstadoMuda_data()
{
    QTest::addColumn<QList<QByteArray>>("quadros");
    QTest::addColumn<int>("mudancas");
    const QByteArray estavel("\x02"
                             "E012845\r\n");
    const QByteArray instavel("\x02I012845\r\n");
    // Counts start from a not-ready display. Three stable frames turn it once and three unstable
    // frames never turn it. The sequence stable, unstable, unstable, stable turns it three times,
    // the repeated unstable frame costing nothing.
    QTest::newRow("estável três vezes") << QList<QByteArray>{estavel, estavel, estavel} << 1;
    QTest::newRow("instável três vezes") << QList<QByteArray>{instavel, instavel, instavel} << 0;
    QTest::newRow("estável, instável, estável") << QList<QByteArray>{estavel, instavel, instavel, estavel} << 3;
}

void TestWeightDisplay::estiloSoQuandoOEstadoMuda()
{
    QFETCH(QList<QByteArray>, quadros);
    QFETCH(int, mudancas);
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(semLink());
    estacao.SetProduct(true, 0.5);
    WeightDisplay visor(estacao);
    visor.ensurePolished(); // as on screen: a new style sheet re-polishes a polished widget
    // The label and the button follow the same state, so both must change style exactly as often.
    StyleChanges peso(visor.txtPeso()), botao(visor.btnConfirmar());
    for (const QByteArray &quadro : quadros)
        estacao.LeituraGenerica(quadro);
    QCOMPARE(peso.count, mudancas);
    QCOMPARE(botao.count, mudancas);
}

void TestWeightDisplay::botaoEAutomatica()
{
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(semLink());
    // A tare of 0 means the stable frame 005000 below gives a ready net of 5.000.
    estacao.SetProduct(true, 0);
    WeightDisplay visor(estacao);
    QSignalSpy confirmar(&visor, &WeightDisplay::confirmRequested);
    // Before any reading the button is off, and with default options the shortcut badge reads F2.
    QVERIFY(!visor.btnConfirmar()->isEnabled());
    QCOMPARE(visor.lblAtalhoConfirmar()->text(), QStringLiteral("F2"));

    estacao.LeituraGenerica("\x02"
                            "E005000\r\n");
    QVERIFY(visor.btnConfirmar()->isEnabled());
    // A click on the enabled button emits confirmRequested once.
    QTest::mouseClick(visor.btnConfirmar(), Qt::LeftButton);
    QCOMPARE(confirmar.size(), 1);

    // The glyph toggles the station's automatic weighing and shows it back as its checked state.
    QTest::mouseClick(visor.GlyphPesagemAutomatica(), Qt::LeftButton);
    QVERIFY(estacao.FPesagemAutomatica());
    QVERIFY(visor.GlyphPesagemAutomatica()->isChecked());
    estacao.IniciarPesagem(); // a new product switches it off
    QVERIFY(!visor.GlyphPesagemAutomatica()->isChecked());
}

// A scale that reports every reading as stable: the display waits for the first one.
void TestWeightDisplay::waitingForWeighing()
{
    TParametrizacaoPeriferico parametro = semLink();
    parametro.protocoloBalancaPrix = 1;
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametro);
    estacao.SetProduct(true, 0);
    WeightDisplay visor(estacao);
    // Starting a weighing puts the waiting text in the weight label until the first reading
    // arrives.
    estacao.IniciarPesagem();
    QCOMPARE(visor.txtPeso()->text(), QStringLiteral("Aguardando Pesagem..."));
    QVERIFY(!visor.btnConfirmar()->isEnabled());
    estacao.LeituraGenerica("\x02I002500\r\n");
    QCOMPARE(visor.txtPeso()->text(), QStringLiteral("2,500")); // the terminal's decimal comma
    QVERIFY(visor.btnConfirmar()->isEnabled());
}

// A package already confirmed, still on the scale: stable, but the button is red and the
// display says to take it off.
void TestWeightDisplay::confirmadoFicaVermelhoEDizPorque()
{
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(semLink());
    estacao.SetProduct(true, 0);
    WeightDisplay visor(estacao);
    estacao.LeituraGenerica("\x02"
                            "E005000\r\n");
    QVERIFY(visor.btnConfirmar()->styleSheet().contains(QLatin1String("#0fb603")));
    QVERIFY(visor.txtAviso()->isHidden());
    // The confirmation is accepted and then recorded; after that, the same stable frame must turn
    // the button off and red and show the warning.
    QVERIFY(estacao.btnConfirmarClick());
    estacao.ConfirmationFinished(WeighingStation::ConfirmationResult::Recorded);
    estacao.LeituraGenerica("\x02"
                            "E005000\r\n");
    QVERIFY(!visor.btnConfirmar()->isEnabled());
    QVERIFY(visor.btnConfirmar()->styleSheet().contains(QLatin1String("#ff0000")));
    QVERIFY(!visor.txtAviso()->isHidden());
    QVERIFY(visor.txtAviso()->text().startsWith(QLatin1String("Retire o volume")));
}

// The captions as the weighing screens name them, and the shortcut badge never over the
// "C" of "Confirmar", down to a 360 px handheld.
void TestWeightDisplay::textosEAtalhoForaDoTexto_data()
{
    QTest::addColumn<int>("largura");
    // A width of 0 means the narrowest the widget allows, since the resize below never goes under
    // minimumSizeHint.
    QTest::newRow("narrowest") << 0;
    QTest::newRow("360") << 360;
    QTest::newRow("480") << 480;
    QTest::newRow("1024") << 1024;
}

void TestWeightDisplay::textosEAtalhoForaDoTexto()
{
    QFETCH(int, largura);
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    WeightDisplayOptions opcoes;
    // A shortcut other than the default, so the badge shows F5.
    opcoes.Shortcut = QKeySequence(Qt::Key_F5);
    WeightDisplay visor(estacao, opcoes);
    QStringList textos;
    for (const QLabel *l : visor.findChildren<QLabel *>())
        textos << l->text();
    QVERIFY(textos.contains(QStringLiteral("Peso Bruto")));
    QVERIFY(textos.contains(QStringLiteral("Peso Líquido")));
    // The glyph's caption may be broken over lines, so its newlines are compared as spaces.
    QCOMPARE(visor.GlyphPesagemAutomatica()->text().replace(QLatin1Char('\n'), QLatin1Char(' ')),
             QStringLiteral("Pesagem Automática"));

    visor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&visor));
    visor.resize(std::max(largura, visor.minimumSizeHint().width()), visor.sizeHint().height());
    // A resize of a shown window may be applied later by the window system, so the width is polled
    // until it matches.
    QTRY_COMPARE(visor.width(), std::max(largura, visor.minimumSizeHint().width()));
    QPushButton *botao = visor.btnConfirmar();
    QStyleOptionButton opcao;
    opcao.initFrom(botao);
    opcao.text = botao->text();
    // The text's left edge is estimated as the contents rectangle's centre less half the text's
    // advance, as for a caption centred in the button.
    const QRect conteudo = botao->style()->subElementRect(QStyle::SE_PushButtonContents, &opcao, botao);
    const int larguraTexto = botao->fontMetrics().horizontalAdvance(botao->text());
    const int inicioTexto = conteudo.center().x() - larguraTexto / 2;
    // The badge's right edge must fall left of that estimated edge; on failure the message gives
    // both numbers.
    QVERIFY2(inicioTexto > visor.lblAtalhoConfirmar()->geometry().right(),
             qPrintable(QStringLiteral("texto em %1, atalho até %2")
                            .arg(inicioTexto)
                            .arg(visor.lblAtalhoConfirmar()->geometry().right())));
}

void TestWeightDisplay::cabeEmTelaPortatil_data()
{
    QTest::addColumn<bool>("comOsso");
    QTest::newRow("pré-pesagem") << false;
    QTest::newRow("produção com osso") << true;
}

void TestWeightDisplay::cabeEmTelaPortatil()
{
    QFETCH(bool, comOsso);
    // The bone-in screen hides the connection status and starts with three decimals; pre-weighing
    // shows the status and starts with two.
    WeighingStation estacao(comOsso ? WeighingStation::Screen::BoneIn : WeighingStation::Screen::PreWeighing);
    WeightDisplayOptions opcoes;
    opcoes.ShowStatus = !comOsso;
    opcoes.InitialText = comOsso ? QStringLiteral("0.000") : QStringLiteral("0.00");
    WeightDisplay visor(estacao, opcoes);
    visor.resize(360, visor.sizeHint().height());
    visor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&visor));
    // The whole widget must fit 360 px while keeping both touch targets at least 48 px tall.
    QVERIFY2(visor.minimumSizeHint().width() <= 360, qPrintable(QString::number(visor.minimumSizeHint().width())));
    QVERIFY(visor.btnConfirmar()->height() >= 48);
    QVERIFY(visor.GlyphPesagemAutomatica()->height() >= 48);
    QCOMPARE(visor.txtStatusConexao()->isVisible(), !comOsso);
    QCOMPARE(visor.txtPeso()->text(), opcoes.InitialText);
}

QTEST_MAIN(TestWeightDisplay)
#include "tst_WeightDisplay.moc"
