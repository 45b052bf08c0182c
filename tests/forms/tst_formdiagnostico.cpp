#include "app/forms/FormDiagnostico.h"
#include "app/forms/FormProducao.h"
#include "platform/data/TerminalSettings.h"
#include "printing/DataModuleGlobal.h"
#include "production/ParamGlobal.h"
#include "tests/common/SimProcess.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

class TestFormDiagnostico : public QObject
{
    Q_OBJECT

    SimProcess m_sim;
    QTemporaryDir m_dir;

    template <class T>
    static T *child(QWidget &page, const char *name)
    {
        T *found = page.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }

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

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        TerminalSettings::setFilePath(m_dir.filePath(QStringLiteral("terminal.ini")));
        ParamGlobal = new TParamGlobal;
        qputenv("COMPUTERNAME", "TERMINAL-DEMO");
    }

    void cleanupTestCase()
    {
        delete ParamGlobal;
        ParamGlobal = nullptr;
    }

    void ping_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("parameters");
        const QString simPort = QString::number(m_sim.httpPort());
        QTest::newRow("refused port") << "1" << "" << "" << "127.0.0.1:1: conexão recusada" << "";
        QTest::newRow("port not a number") << "81a4" << "" << "" << "'81a4' não é um valor inteiro válido" << "";
        QTest::newRow("server, no login") << simPort << "" << "" << "O servidor respondeu em"
                                          << "Informe usuário e senha";
        QTest::newRow("server, wrong password") << simPort << "DEMO" << "errada" << "recusou a chamada: HTTP/1.1 403"
                                                << "Não foi possível ler a parametrização";
        QTest::newRow("server and login") << simPort << "DEMO" << "demo" << "O servidor respondeu em"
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
        QPointer<TFormDiagnostico> page = new TFormDiagnostico(acesso(QString::number(slow.httpPort())));
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->show();
        QTest::mouseClick(child<QPushButton>(*page, "btnPing"), Qt::LeftButton);
        QElapsedTimer timer;
        timer.start();
        page->close();
        QTest::qWait(50); // events keep flowing: nothing waits for the call here
        QVERIFY(timer.elapsed() < 500);
        QVERIFY(page);
        QVERIFY(!page->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!page, 10000);
    }

    // The test label reaches a network printer as one ZPL job naming the terminal.
    void testLabelReachesThePrinter()
    {
        QTcpServer printer;
        QVERIFY(printer.listen(QHostAddress::LocalHost));
        {
            auto settings = TerminalSettings::open();
            settings->setValue(QStringLiteral("impressoras/ZEBRA-TESTE"), QStringLiteral("127.0.0.1:%1").arg(printer.serverPort()));
        }
        TDataModuleGlobal printing;
        TFormDiagnostico page(acesso(QStringLiteral("1")));
        auto *list = child<QListWidget>(page, "lstImpressoras");
        const QList<QListWidgetItem *> found = list->findItems(QStringLiteral("ZEBRA-TESTE"), Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        list->setCurrentItem(found.first());
        QTest::mouseClick(child<QPushButton>(page, "btnEtiquetaTeste"), Qt::LeftButton);
        QVERIFY(printer.waitForNewConnection(10000));
        QTcpSocket *socket = printer.nextPendingConnection();
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT((received += socket->readAll()).contains("^XZ"), 10000);
        QVERIFY(received.startsWith("^XA"));
        QVERIFY(received.contains("Terminal: TERMINAL-DEMO"));
        QTRY_COMPARE(child<QLabel>(page, "lblImpressao")->text(), QStringLiteral("Etiqueta de teste enviada para \"ZEBRA-TESTE\"."));
    }

    void f12OnTheServerPageOpensIt()
    {
        TFormProducao::SetStateDirectory(m_dir.filePath(QStringLiteral("estado")));
        TFormProducao window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.ActiveTab()->objectName(), QStringLiteral("tbServidor"));
        auto *server = window.findChild<QLineEdit *>(QStringLiteral("edtServer"));
        server->setText(QStringLiteral("srv-planta"));
        server->setFocus();
        QTest::keyClick(server, Qt::Key_F12);
        auto *page = window.findChild<TFormDiagnostico *>();
        QVERIFY(page);
        QVERIFY(page->isVisible());
        bool namesServer = false;
        for (const QLabel *label : page->findChildren<QLabel *>())
            namesServer |= label->text().contains(QLatin1String("srv-planta"));
        QVERIFY(namesServer);
    }
};

QTEST_MAIN(TestFormDiagnostico)
#include "tst_formdiagnostico.moc"
