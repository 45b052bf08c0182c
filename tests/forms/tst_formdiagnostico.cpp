/*
 * Drives the diagnostic page through its user interface against a simulator process and checks
 * what each control shows. The page gets its server access through a TAcessoServidor built by
 * acesso(), and most scale checks first need a ping that reads the terminal's parameter row
 * (leParametrizacao). The shared simulator, the settings file path inside a temporary directory
 * and the global ParamGlobal are set up once in initTestCase. Tests that need another latency,
 * another scale script or a stopped simulator start their own SimProcess. The last test reaches
 * the page through the production window's F12 key instead of building it directly.
 */
#include "app/forms/FormDiagnostico.h"
#include "app/forms/FormProducao.h"
#include "platform/data/TerminalSettings.h"
#include "printing/DataModuleGlobal.h"
#include "production/Diagnostico.h"
#include "production/ParamGlobal.h"
#include "scale/WeighingStation.h"
#include "scale/widgets/WeightDisplay.h"
#include "tests/common/SimProcess.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

class TestFormDiagnostico : public QObject
{
    Q_OBJECT

    SimProcess m_sim;
    QTemporaryDir m_dir;

    // Looks a widget up by object name under the page and aborts the whole run with qFatal when it
    // is absent. A QVERIFY cannot be used here because this function returns a pointer.
    template <class T> static T *child(QWidget &page, const char *name)
    {
        T *found = page.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }

    // The port is kept as a string so a non-numeric port can reach the page and be rejected there.
    // An empty user and password mean no login is sent.
    TAcessoServidor acesso(const QString &port, const QString &user = QString(), const QString &password = QString())
    {
        TAcessoServidor result;
        result.Servidor = QStringLiteral("127.0.0.1");
        result.Porta = port;
        result.ModoDesenvolvedor = true;
        result.Usuario = user;
        result.Senha = password;
        return result;
    }

    // Reads the terminal's parameter row with a ping, as a technician does before connecting.
    static void leParametrizacao(TFormDiagnostico &page)
    {
        QTest::mouseClick(child<QPushButton>(page, "btnPing"), Qt::LeftButton);
        // The button comes back only when the call ends, so waiting for it waits for the whole
        // ping. On failure, the parameter text is printed to show why the scale could not be
        // connected.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(page, "btnPing")->isEnabled(), 15000);
        QVERIFY2(child<QPushButton>(page, "btnConectarBalanca")->isEnabled(),
                 qPrintable(child<QPlainTextEdit>(page, "memParametros")->toPlainText()));
    }

private slots:
    void initTestCase()
    {
        // One simulator serves every test that does not start its own. Its HTTP and scale ports
        // are read later by ping_data and others.
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        // Settings written by the tests, such as the printer list, land in the temporary
        // directory. They are never written to the terminal's own file.
        TerminalSettings::setFilePath(m_dir.filePath(QStringLiteral("terminal.ini")));
        ParamGlobal = new TParamGlobal;
        // testLabelReachesThePrinter expects this name printed on the label as "Terminal:
        // TERMINAL-DEMO".
        qputenv("COMPUTERNAME", "TERMINAL-DEMO");
    }

    void cleanupTestCase()
    {
        delete ParamGlobal;
        ParamGlobal = nullptr;
    }

    void ping_data()
    {
        // The answer is matched against the ping label and the parameters against the parameter
        // box, both as substrings. An empty string is contained in any text, so an empty
        // parameters cell checks nothing.
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("parameters");
        const QString simPort = QString::number(m_sim.httpPort());
        QTest::newRow("refused port") << "1"
                                      << ""
                                      << ""
                                      << "127.0.0.1:1: conexão recusada"
                                      << "";
        QTest::newRow("port not a number") << "81a4"
                                           << ""
                                           << ""
                                           << "'81a4' não é um valor inteiro válido"
                                           << "";
        QTest::newRow("server, no login") << simPort << ""
                                          << ""
                                          << "O servidor respondeu em"
                                          << "Informe usuário e senha";
        QTest::newRow("server, wrong password") << simPort << "DEMO"
                                                << "errada"
                                                << "recusou a chamada: HTTP/1.1 403"
                                                << "Não foi possível ler a parametrização";
        // With a valid login the parameter row must carry the simulator's scale port, for example
        // "IP_PORTA: " followed by that port number.
        QTest::newRow("server and login") << simPort << "DEMO"
                                          << "demo"
                                          << "O servidor respondeu em"
                                          << "IP_PORTA: " + QString::number(m_sim.scalePort());
    }
    void ping()
    {
        QFETCH(QString, port);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, answer);
        QFETCH(QString, parameters);
        TFormDiagnostico page(acesso(port, user, password));
        page.show();
        QTest::mouseClick(child<QPushButton>(page, "btnPing"), Qt::LeftButton);
        // The click returns before the call ends: the interim text and the disabled button are
        // checked synchronously, and only then is the result awaited.
        QCOMPARE(child<QLabel>(page, "lblPing")->text(), QStringLiteral("Testando…"));
        QVERIFY(!child<QPushButton>(page, "btnPing")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(page, "btnPing")->isEnabled(), 15000);
        const QString shown = child<QLabel>(page, "lblPing")->text();
        QVERIFY2(shown.contains(answer), qPrintable(shown));
        const QString rows = child<QPlainTextEdit>(page, "memParametros")->toPlainText();
        QVERIFY2(rows.contains(parameters), qPrintable(rows));
    }

    // Closing during a slow call hides the page at once; the page goes when the call ends.
    void closingDuringAPingDoesNotWait()
    {
        SimProcess slow({QStringLiteral("--latency"), QStringLiteral("1500")});
        QVERIFY2(slow.start(), qPrintable(slow.errorText()));
        // The QPointer turns null once the page deletes itself, which lets the test see the
        // deletion without touching freed memory.
        QPointer<TFormDiagnostico> page = new TFormDiagnostico(acesso(QString::number(slow.httpPort())));
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->show();
        QTest::mouseClick(child<QPushButton>(*page, "btnPing"), Qt::LeftButton);
        QElapsedTimer timer;
        timer.start();
        page->close();
        QTest::qWait(50); // events keep flowing: nothing waits for the call here
        // The close plus a short wait must stay well under the slow server's response. A close
        // that blocked on the call would break this bound.
        QVERIFY(timer.elapsed() < 500);
        QVERIFY(page);
        QVERIFY(!page->isVisible());
        // The page may be deleted only after the slow call finishes, so up to ten seconds are
        // allowed for it.
        QTRY_VERIFY_WITH_TIMEOUT(!page, 10000);
    }

    // The test label reaches a network printer as one ZPL job naming the terminal.
    void testLabelReachesThePrinter()
    {
        QTcpServer printer;
        // Listens on a free local port that stands in for a network printer. The port is written
        // into the printer list below.
        QVERIFY(printer.listen(QHostAddress::LocalHost));
        {
            // The settings handle is closed by the end of this block, before the page is built and
            // reads the printer list.
            auto settings = TerminalSettings::open();
            settings->setValue(QStringLiteral("impressoras/ZEBRA-TESTE"),
                               QStringLiteral("127.0.0.1:%1").arg(printer.serverPort()));
        }
        // The printing module is created before the page and outlives it, for the whole test.
        TDataModuleGlobal printing;
        // Port "1" has no server. Printing a test label does not depend on the server being
        // reachable.
        TFormDiagnostico page(acesso(QStringLiteral("1")));
        auto *list = child<QListWidget>(page, "lstImpressoras");
        const QList<QListWidgetItem *> found = list->findItems(QStringLiteral("ZEBRA-TESTE"), Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        list->setCurrentItem(found.first());
        QTest::mouseClick(child<QPushButton>(page, "btnEtiquetaTeste"), Qt::LeftButton);
        QVERIFY(printer.waitForNewConnection(10000));
        QTcpSocket *socket = printer.nextPendingConnection();
        QByteArray received;
        // Data may arrive in several reads, so bytes are gathered until the ZPL end marker ^XZ
        // appears. The job must then start with ^XA.
        QTRY_VERIFY_WITH_TIMEOUT((received += socket->readAll()).contains("^XZ"), 10000);
        QVERIFY(received.startsWith("^XA"));
        QVERIFY(received.contains("Terminal: TERMINAL-DEMO"));
        // No code page selected: the accented line goes in the terminal's (Windows-1252 by default).
        QVERIFY(!received.contains("^CI"));
        // The accented line must arrive as single bytes in the terminal's encoding, compared byte
        // for byte, and not as multi-byte text.
        QVERIFY(received.contains("^FD\xc7\xc3\xc9\xcd\xba \xe7\xe3o^FS"));
        QVERIFY(received.contains("windows-1252"));
        QTRY_COMPARE(child<QLabel>(page, "lblImpressao")->text(),
                     QStringLiteral("Etiqueta de teste enviada para \"ZEBRA-TESTE\"."));
    }

    void quadroLegivel_data()
    {
        QTest::addColumn<QByteArray>("quadro");
        QTest::addColumn<QString>("legivel");
        // The literal is split after \x02 because a following 'E' would otherwise be read as
        // another hex digit of the escape. Control bytes show as their names in angle brackets.
        QTest::newRow("TCP scale") << QByteArray("\x02"
                                                 "E007250\r\n")
                                   << "<STX>E007250<CR><LF>";
        QTest::newRow("serial scale") << QByteArray("P 001250 S\r\n") << "P 001250 S<CR><LF>";
        // An explicit length of 5 keeps the leading NUL. Without it the array would stop at the
        // first zero byte and be empty.
        QTest::newRow("NUL, ETX, DEL") << QByteArray("\0"
                                                     "12\x03\x7f",
                                                     5)
                                       << "<NUL>12<ETX><DEL>";
        // Bytes above ASCII show as \x with two uppercase hex digits, and printable ASCII passes
        // unchanged. The split keeps '1' from joining the \xb0 escape.
        QTest::newRow("bytes above ASCII") << QByteArray("\xb0"
                                                         "1\xff")
                                           << "\\xB01\\xFF";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void quadroLegivel()
    {
        QFETCH(QByteArray, quadro);
        QFETCH(QString, legivel);
        QCOMPARE(Diagnostico::QuadroLegivel(quadro), legivel);
    }

    // The terminal's own scale, as its parameter row describes it: every frame shown raw, the
    // newest last and at most MaxQuadros of them, and the weight decoded from the newest. The
    // row ends a frame at CR; the LF after it is noise before the next STX.
    void scaleFramesRawAndDecoded()
    {
        SimProcess sim({QStringLiteral("--scale-interval"), QStringLiteral("15"), QStringLiteral("--scale-script"),
                        QStringLiteral("1.5:250ms,2.25~:250ms")});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // Created on the heap because closing the page at the end must delete it. The guard and
        // scope guard remove it if a check returns early, and delete on a null QPointer does
        // nothing.
        auto *page = new TFormDiagnostico(
            acesso(QString::number(sim.httpPort()), QStringLiteral("DEMO"), QStringLiteral("demo")));
        QPointer<TFormDiagnostico> guard = page;
        const auto removePage = qScopeGuard([&guard] { delete guard; }); // when a check failed halfway
        page->show();
        QCOMPARE(child<QLabel>(*page, "lblBalancaSituacao")->text(), QStringLiteral("Balança Desativada"));
        // The connect button stays off until a parameter row has been read.
        QVERIFY(!child<QPushButton>(*page, "btnConectarBalanca")->isEnabled());
        leParametrizacao(*page);
        QCOMPARE(child<QLabel>(*page, "lblBalancaLigacao")->text(),
                 QStringLiteral("TCP 127.0.0.1:%1").arg(sim.scalePort()));

        QTest::mouseClick(child<QPushButton>(*page, "btnConectarBalanca"), Qt::LeftButton);
        QVERIFY(child<QPushButton>(*page, "btnDesconectarBalanca")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(*page, "lblBalancaSituacao")->text(), QStringLiteral("Balança Ativada"),
                                  10000);

        auto *quadros = child<QPlainTextEdit>(*page, "memQuadros");
        // Each shown frame must be STX, a status letter E or I, six digits and CR. No line may
        // carry the LF.
        const QRegularExpression umQuadro(QStringLiteral("^<STX>([EI])(\\d{6})<CR>$"));
        QSet<QString> vistos;
        QElapsedTimer timer;
        timer.start();
        // Samples the frame box every 20 ms for 1.5 s. This is long enough for both scripted
        // weights to arrive and for the box to fill to its limit.
        while (timer.elapsed() < 1500) {
            QTest::qWait(20);
            const QStringList linhas = quadros->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QVERIFY(linhas.size() <= TFormDiagnostico::MaxQuadros);
            if (linhas.isEmpty())
                continue;
            for (const QString &linha : linhas)
                QVERIFY2(umQuadro.match(linha).hasMatch(), qPrintable(linha));
            // The newest frame is the last line, and it is the one on display.
            const QRegularExpressionMatch ultimo = umQuadro.match(linhas.last());
            // Worked example: "<STX>E001500<CR>" captures "001500", giving 1500 / 1000 = 1.5 kg,
            // and captures "E", so the stability label must read "sim". An "I" frame must read
            // "não".
            const double kg = ultimo.captured(2).toInt() / 1000.0;
            QCOMPARE(child<QLabel>(*page, "lblBalancaBruto")->text(), WeightDisplay::FormatWeight(kg) + " kg");
            QCOMPARE(child<QLabel>(*page, "lblBalancaLiquido")->text(), WeightDisplay::FormatWeight(kg) + " kg");
            QCOMPARE(child<QLabel>(*page, "lblBalancaEstavel")->text(),
                     ultimo.captured(1) == "E" ? QStringLiteral("sim") : QStringLiteral("não"));
            vistos << linhas.last();
        }
        QVERIFY2(vistos.contains("<STX>E001500<CR>") && vistos.contains("<STX>I002250<CR>"),
                 qPrintable(QStringList(vistos.values()).join(' ')));
        // After 1.5 s more frames have arrived than the box holds, so it must sit exactly at the
        // limit with the oldest dropped.
        QCOMPARE(quadros->blockCount(), TFormDiagnostico::MaxQuadros);
        QCOMPARE(quadros->verticalScrollBar()->value(), quadros->verticalScrollBar()->maximum()); // the newest in view

        QTest::mouseClick(child<QPushButton>(*page, "btnDesconectarBalanca"), Qt::LeftButton);
        QCOMPARE(child<QLabel>(*page, "lblBalancaSituacao")->text(), QStringLiteral("Balança Desativada"));
        QCOMPARE(child<QLabel>(*page, "lblBalancaBruto")->text(), QStringLiteral("—"));
        QVERIFY(child<QPushButton>(*page, "btnConectarBalanca")->isEnabled());
        // Frames received before disconnecting stay visible. The length must not change
        // afterwards, which shows no frame is appended once the link is down.
        const int mostrados = quadros->toPlainText().size();
        QTest::qWait(100);
        QCOMPARE(quadros->toPlainText().size(), mostrados); // the frames stay to be read, no new ones

        // Closing the page closes the link at once, before the page itself goes.
        QTest::mouseClick(child<QPushButton>(*page, "btnConectarBalanca"), Qt::LeftButton);
        // The page's own weighing station is found as a child object. Its link state is read
        // directly rather than through labels.
        auto *estacao = page->findChild<WeighingStation *>();
        QTRY_VERIFY_WITH_TIMEOUT(estacao->LinkOpen(), 10000);
        page->close();
        QVERIFY(!estacao->LinkOpen());
        // The page is expected to delete itself after closing. The scope guard then finds a null
        // pointer.
        QTRY_VERIFY(!guard);
    }

    // A scale that does not answer shows the link's own reason, not the operator's message.
    void refusedScaleShowsTheReason()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        TFormDiagnostico page(acesso(QString::number(sim.httpPort()), QStringLiteral("DEMO"), QStringLiteral("demo")));
        page.show();
        // The parameter row is read while the simulator still runs. Only then is it stopped, so
        // the row names a scale port with no listener.
        leParametrizacao(page);
        const int porta = sim.scalePort();
        sim.stop(); // nothing listens on the scale's port any more

        QTest::mouseClick(child<QPushButton>(page, "btnConectarBalanca"), Qt::LeftButton);
        auto *situacao = child<QLabel>(page, "lblBalancaSituacao");
        const QString motivo =
            QStringLiteral("Não foi possível conectar em 127.0.0.1:%1: Connection refused").arg(porta);
        // The label must contain the connection error with the port taken from the row. The
        // generic hint about checking the parameters must not replace it.
        QTRY_VERIFY2_WITH_TIMEOUT(situacao->text().contains(motivo), qPrintable(situacao->text()), 10000);
        QVERIFY(!situacao->text().contains(QLatin1String("verifique a parametrização")));

        QTest::mouseClick(child<QPushButton>(page, "btnDesconectarBalanca"), Qt::LeftButton);
        QCOMPARE(situacao->text(), QStringLiteral("Balança Desativada"));
        QVERIFY(child<QPushButton>(page, "btnConectarBalanca")->isEnabled());
        QVERIFY(!child<QPushButton>(page, "btnDesconectarBalanca")->isEnabled());
    }

    void f12OnTheServerPageOpensIt()
    {
        // The production window keeps its state under the temporary directory. This must be set
        // before the window is constructed.
        TFormProducao::SetStateDirectory(m_dir.filePath(QStringLiteral("estado")));
        TFormProducao window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window opens on the server tab, where F12 is pressed.
        QCOMPARE(window.ActiveTab()->objectName(), QStringLiteral("tbServidor"));
        auto *server = window.findChild<QLineEdit *>(QStringLiteral("edtServer"));
        server->setText(QStringLiteral("srv-planta"));
        server->setFocus();
        QTest::keyClick(server, Qt::Key_F12);
        auto *page = window.findChild<TFormDiagnostico *>();
        QVERIFY(page);
        QVERIFY(page->isVisible());
        bool namesServer = false;
        // The page must name the server typed into the box at the moment F12 was pressed. The text
        // may sit in any of its labels.
        for (const QLabel *label : page->findChildren<QLabel *>())
            namesServer |= label->text().contains(QLatin1String("srv-planta"));
        QVERIFY(namesServer);
    }
};

// QTEST_MAIN builds the application object and runs every private slot as a test. The moc include
// is required because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestFormDiagnostico)
#include "tst_formdiagnostico.moc"
