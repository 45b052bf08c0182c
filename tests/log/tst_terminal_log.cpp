#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "platform/log/LogCategories.h"
#include "platform/log/TerminalLog.h"
#include "production/ContextoProducao.h"
#include "production/ParamGlobal.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"
#include "tests/common/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kPassword = QStringLiteral("Quarta-Feira#7731");

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

class TestTerminalLog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // What a reader of the file sees once the lines held in memory are written out.
    static QString logText()
    {
        TerminalLog::flush();
        return readAll(TerminalLog::filePath());
    }

    TAcessoServidor acesso(int port, const QString &password, bool secure = false)
    {
        TAcessoServidor result;
        result.Servidor = QStringLiteral("127.0.0.1");
        result.Porta = QString::number(port);
        result.ConexaoSegura = secure;
        result.ModoDesenvolvedor = true;
        result.Usuario = QStringLiteral("DEMO");
        result.Senha = password;
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        TerminalSettings::setFilePath(m_dir.filePath(QStringLiteral("terminal.ini")));
        ParamGlobal = new TParamGlobal;
    }

    void init()
    {
        const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('/')
                                              + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(TerminalLog::start(folder));
    }

    void cleanup()
    {
        TerminalLog::stop();
        DestroyClientModuleProducao();
        QFile::remove(TerminalSettings::filePath());
    }

    void cleanupTestCase()
    {
        delete ParamGlobal;
        ParamGlobal = nullptr;
    }

    void redact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain text") << "GetDate 12 ms HTTP 200" << "GetDate 12 ms HTTP 200";
        QTest::newRow("basic authorization") << "Authorization: Basic REVNTzpkZW1v" << "Authorization: ***";
        QTest::newRow("authorization after '=' alone") << "Authorization=Basic REVNTzpkZW1v" << "Authorization=***";
        QTest::newRow("authorization in a header list") << "headers Authorization=Bearer abc.def, Accept: x"
                                                        << "headers Authorization=*** Accept: x";
        QTest::newRow("pragma session") << "Pragma: dssession=1A2B3C4D5E6F,dssessionexpires=1200000"
                                        << "Pragma: dssession=1A2B…,dssessionexpires=1200000";
        QTest::newRow("json session") << "{\"dssession\":\"998877665544\"}" << "{\"dssession\":\"9988…\"}";
        QTest::newRow("short session stays short") << "dssession=12" << "dssession=12…";
    }
    void redact()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TerminalLog::redact(text), expected);
    }

    void chooseDirectory_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default") << QStringList{"terminal"} << "" << TerminalLog::defaultDirectory();
        QTest::newRow("settings key") << QStringList{"terminal"} << "/srv/log-a" << "/srv/log-a";
        QTest::newRow("option wins") << QStringList{"terminal", "--log-dir", "/srv/log-b"} << "/srv/log-a" << "/srv/log-b";
        QTest::newRow("option with =") << QStringList{"terminal", "--log-dir=/srv/log-c"} << "" << "/srv/log-c";
    }
    void chooseDirectory()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        QSettings settings(TerminalSettings::filePath(), QSettings::IniFormat);
        if (!setting.isEmpty())
            settings.setValue(QStringLiteral("log/pasta"), setting);
        QCOMPARE(TerminalLog::chooseDirectory(arguments, settings), expected);
    }

    void linesCarryLevelAndCategory()
    {
        qCInfo(lcApp) << "terminal iniciado";
        qCDebug(lcScale) << "quadro cru"; // debug is off until a rule raises it
        QVERIFY2(logText().contains(QRegularExpression(QStringLiteral(
                     "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} INFO  tp\\.app: terminal iniciado\\n$"))),
                 qPrintable(logText()));
    }

    // Nothing here flushes by hand: a warning is on disk at once, information lines follow
    // within the flush delay, and stopping the log writes out whatever was still held.
    void linesReachTheDiskWithoutAFlush()
    {
        const QString path = TerminalLog::filePath();
        qCInfo(lcApp) << "informação 0";
        qCWarning(lcApp) << "aviso imediato";
        QVERIFY(readAll(path).contains(QStringLiteral("AVISO tp.app: aviso imediato")));
        QVERIFY(readAll(path).contains(QStringLiteral("informação 0"))); // what came before it too

        qCInfo(lcApp) << "informação 1";
        QTRY_VERIFY_WITH_TIMEOUT(readAll(path).contains(QStringLiteral("informação 1")), 2000);

        for (int i = 2; i < 200; ++i)
            qCInfo(lcApp) << "informação" << i;
        TerminalLog::stop();
        const QString text = readAll(path);
        QVERIFY2(text.endsWith(QStringLiteral("informação 199\n")), qPrintable(text.right(200)));
        QCOMPARE(text.count(QLatin1Char('\n')), 201);
    }

    void settingsRuleRaisesOneCategory()
    {
        QSettings settings(TerminalSettings::filePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("log/regras"), QStringLiteral("tp.scale.debug=true;tp.app.info=false"));
        TerminalLog::applyRules(settings);
        qCDebug(lcScale) << "quadro cru";
        qCInfo(lcApp) << "silenciado";
        QLoggingCategory::setFilterRules(QString());
        const QString text = logText();
        QVERIFY2(text.contains(QStringLiteral("DEBUG tp.scale: quadro cru")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("silenciado")), qPrintable(text));
    }

    void rotationKeepsAFewSmallFiles()
    {
        const QString folder = m_dir.filePath(QStringLiteral("rotation"));
        QVERIFY(TerminalLog::start(folder, nullptr, 1000));
        for (int i = 0; i < 200; ++i)
            qCInfo(lcApp) << "linha" << i;
        const QString path = TerminalLog::filePath();
        for (int i = 1; i <= TerminalLog::kKeptFiles; ++i) {
            const QFileInfo rotated(path + QLatin1Char('.') + QString::number(i));
            QVERIFY2(rotated.exists(), qPrintable(rotated.filePath()));
            QVERIFY(rotated.size() <= 1000);
        }
        QVERIFY(!QFile::exists(path + QLatin1Char('.') + QString::number(TerminalLog::kKeptFiles + 1)));
        QVERIFY(QFileInfo(path).size() <= 1000);
        // The newest line is in the current file, the one before it ends the first rotated file.
        QVERIFY(logText().endsWith(QStringLiteral("linha 199\n")));
        QVERIFY(readAll(path + QStringLiteral(".1")).contains(QStringLiteral("linha 1")));
    }

    void unwritableFolderIsReported()
    {
        QFile blocker(m_dir.filePath(QStringLiteral("arquivo")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QString error;
        QVERIFY(!TerminalLog::start(blocker.fileName() + QStringLiteral("/logs"), &error));
        QVERIFY2(error.contains(QStringLiteral("pasta de log")), qPrintable(error));
    }

    // A login with a known password: the calls are in the log with method, status and time;
    // the password, its Authorization form and the session id are not.
    void loginLogsCallsButNoSecret()
    {
        SimProcess sim({QStringLiteral("--demo-password"), kPassword});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        TContextoProducao contexto;
        contexto.Login(acesso(sim.httpPort(), kPassword));
        const QString session = CreateClientModuleProducao().DSRestConnection().SessionID();
        QVERIFY(session.size() > 4);

        const QString text = logText();
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("INFO  tp\\.server: DSAdmin\\.GetPlatformName \\d+ ms HTTP 200 ok"))),
                 qPrintable(text));
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("TTalvessa\\.GetDate \\d+ ms HTTP 200 ok"))), qPrintable(text));
        // The new session is named by its first characters, accents of the line intact.
        QVERIFY2(text.contains(QStringLiteral(" byte(s), sessão %1\n").arg(TerminalLog::sessionTag(session))),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("tp.login: login de DEMO em 127.0.0.1:%1 aceito").arg(sim.httpPort())),
                 qPrintable(text));
        QVERIFY(!text.contains(kPassword));
        QVERIFY(!text.contains(QString::fromLatin1((QStringLiteral("DEMO:") + kPassword).toUtf8().toBase64())));
        QVERIFY(!text.contains(QLatin1String("Authorization"), Qt::CaseInsensitive));
        QVERIFY(!text.contains(session));
    }

    void refusedLoginLogsTheReason_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong password") << "errada" << true << "HTTP 403 falhou";
        QTest::newRow("nobody listening") << kPassword << false << "conexão recusada";
    }
    void refusedLoginLogsTheReason()
    {
        QFETCH(QString, password);
        QFETCH(bool, listening);
        QFETCH(QString, reason);
        SimProcess sim({QStringLiteral("--demo-password"), kPassword});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        const int port = sim.httpPort();
        if (!listening)
            sim.stop();
        TContextoProducao contexto;
        try {
            contexto.Login(acesso(port, password));
            QFAIL("login accepted");
        } catch (const Exception &error) {
            QCOMPARE(error.Message(), QStringLiteral("Falha de acesso ao servidor"));
        }
        const QString text = logText();
        QVERIFY2(text.contains(QStringLiteral("AVISO tp.login: login de DEMO em 127.0.0.1:%1 recusado:").arg(port)),
                 qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY(!text.contains(password));
    }

    void tlsFailureLogsTheCertificateReason()
    {
        TestCertificates certificates;
        QString error;
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("tls"))));
        QVERIFY2(TestCertificates::create(m_dir.filePath(QStringLiteral("tls")), &certificates, &error), qPrintable(error));
        SimProcess sim({QStringLiteral("--tls-cert"), certificates.certFile, QStringLiteral("--tls-key"), certificates.keyFile});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        TContextoProducao contexto;
        QVERIFY_THROWS_EXCEPTION(Exception, contexto.Login(acesso(sim.httpPort(), kPassword, true)));
        const QString text = logText();
        QVERIFY2(text.contains(QStringLiteral("127.0.0.1:%1 (https) recusado").arg(sim.httpPort())), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("não é confiável")), qPrintable(text));
        // libcurl's own words about the certificate, not just our summary.
        QVERIFY2(text.contains(QLatin1String("certificate"), Qt::CaseInsensitive), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestTerminalLog)
#include "tst_terminal_log.moc"
