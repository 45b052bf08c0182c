// The simulator process itself: start-up, ready line, flags, devices, clean stop.

#include "tests/common/SimProcess.h"

#include <QTcpSocket>
#include <QTest>

class TestPlantaSim : public QObject
{
    Q_OBJECT

private slots:
    void readyLineReportsEveryListener()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QVERIFY(sim.httpPort() > 0);
        QVERIFY(sim.scalePort() > 0);
        QVERIFY(sim.httpPort() != sim.scalePort());
        QVERIFY(sim.output().contains(QStringLiteral("DEMO, senha: demo")));
        QCOMPARE(sim.stop(), 0);
        QVERIFY(sim.output().contains(QStringLiteral("encerrado")));
    }

    void refusesBadCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown flag") << QStringList{"--no-such-flag"} << "opção desconhecida";
        QTest::newRow("missing value") << QStringList{"--latency"} << "exige um valor";
        QTest::newRow("bad number") << QStringList{"--latency", "abc"} << "valor inválido para --latency";
        QTest::newRow("fail without method") << QStringList{"--fail", "semponto:texto"} << "--fail espera";
        QTest::newRow("key without certificate") << QStringList{"--tls-key", "/nonexistent.pem"} << "--tls-cert e --tls-key";
        QTest::newRow("missing certificate file")
            << QStringList{"--tls-cert", "/nonexistent.pem", "--tls-key", "/nonexistent.pem"} << "arquivo não encontrado";
        QTest::newRow("bad scale weight") << QStringList{"--scale-weight", "x"} << "--scale-weight";
    }

    void refusesBadCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        SimProcess sim(arguments);
        QVERIFY(!sim.start());
        QVERIFY2(sim.errorText().contains(message), qPrintable(sim.errorText()));
    }

    void busyPortIsAClearError()
    {
        SimProcess first;
        QVERIFY2(first.start(), qPrintable(first.errorText()));
        SimProcess second({"--http-port", QString::number(first.httpPort())});
        QVERIFY(!second.start());
        QVERIFY2(second.errorText().contains(QStringLiteral("porta HTTP")), qPrintable(second.errorText()));
    }

    void scaleStreamsSettlingFrames()
    {
        SimProcess sim({"--scale-weight", "1.5", "--scale-interval", "10", "--scale-settle", "2"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(sim.scalePort()));
        QVERIFY(socket.waitForConnected(5000));
        QByteArray received;
        while (received.size() < 40 && socket.waitForReadyRead(5000))
            received += socket.readAll();
        QVERIFY(received.startsWith(QByteArray("\x02I001500\r\n\x02I001500\r\n\x02" "E001500\r\n\x02" "E001500\r\n")));
    }
};

QTEST_GUILESS_MAIN(TestPlantaSim)
#include "tst_planta_sim.moc"
