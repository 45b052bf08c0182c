// Printer list, label bytes and the active-printer rule, without real printers.

#include "FakeSystemPrinters.h"

#include "platform/data/TerminalSettings.h"
#include "printing/DataModuleGlobal.h"
#include "printing/LabelEncoding.h"
#include "printing/PrinterList.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using Kind = PrinterEntry::Kind;

class TestPrinting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void encodeLabel_data();
    void encodeLabel();
    void decodeFile_data();
    void decodeFile();

    void parseAddress_data();
    void parseAddress();
    void collectFromSettings();

    void getPrinters_data();
    void getPrinters();

    void activePrinterRule();
    void unknownNameWithoutDefault_data();
    void unknownNameWithoutDefault();
    void spoolerErrorReachesCaller();
    void unmappableCharactersAreLogged();
    void terminalCodePage_data();
    void terminalCodePage();
    void invalidNetworkAddressIsClearError();

private:
    // Builds a module over a new fake and keeps a raw pointer to the fake in m_fake, so a test can
    // set refusingPrinter after the module owns it. The pointer is valid only while that module
    // lives.
    std::unique_ptr<TDataModuleGlobal> module(QStringList printers, QString defaultPrinter);

    // Shared by every test of the run, so a settings file written by one test is seen by the next
    // unless it is removed.
    QTemporaryDir m_dir;
    QList<FakeSystemPrinters::Job> m_jobs;
    FakeSystemPrinters *m_fake = nullptr;
};

void TestPrinting::init()
{
    m_jobs.clear();
    // An empty settings file: no network printers unless a test writes some.
    TerminalSettings::setFilePath(m_dir.filePath(QStringLiteral("vazio.ini")));
}

void TestPrinting::cleanup() { TerminalSettings::setFilePath({}); }

std::unique_ptr<TDataModuleGlobal> TestPrinting::module(QStringList printers, QString defaultPrinter)
{
    auto fake = std::make_unique<FakeSystemPrinters>(std::move(printers), std::move(defaultPrinter), &m_jobs);
    m_fake = fake.get();
    return std::make_unique<TDataModuleGlobal>(std::move(fake));
}

void TestPrinting::encodeLabel_data()
{
    QTest::addColumn<QString>("zpl");
    QTest::addColumn<int>("initial"); // the terminal's code page, for what comes before any ^CI
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("unmappable");

    // Row values: initial is the code page used until the first ^CI. ^CI0, ^CI2 and ^CI13 switch
    // to code page 850, ^CI27 to Windows-1252 and ^CI28 to UTF-8, each from the point where it
    // stands.
    const int cp1252 = int(LabelCodePage::Windows1252), cp850 = int(LabelCodePage::Cp850),
              utf8 = int(LabelCodePage::Utf8);
    const QString accented = QStringLiteral("Pré Pesagem Ç");
    QTest::newRow("no ^CI: the terminal's Windows-1252") << QStringLiteral("^XA^FD%1^FS^XZ").arg(accented) << cp1252
                                                         << QByteArray("^XA^FDPr\xe9 Pesagem \xc7^FS^XZ") << 0;
    QTest::newRow("no ^CI: the terminal's code page 850")
        << QStringLiteral("^XA^FDProdução COXÃO FÍGADO^FS^XZ") << cp850
        << QByteArray("^XA^FDProdu\x87\xc6o COX\xc7O F\xd6GADO^FS^XZ") << 0;
    QTest::newRow("no ^CI: the terminal's UTF-8")
        << QStringLiteral("^FDção") << utf8 << QByteArray("^FD\xc3\xa7\xc3\xa3o") << 0;
    QTest::newRow("^CI13 reads code page 850") << QStringLiteral("^XA^CI13^FDOrdem de Produção^FS^XZ") << cp1252
                                               << QByteArray("^XA^CI13^FDOrdem de Produ\x87\xc6o^FS^XZ") << 0;
    QTest::newRow("^CI0 reads code page 850") << QStringLiteral("^CI0^FDé") << cp1252 << QByteArray("^CI0^FD\x82") << 0;
    QTest::newRow("^CI2 is code page 850 too")
        << QStringLiteral("^CI2^FDé") << cp1252 << QByteArray("^CI2^FD\x82") << 0;
    QTest::newRow("^CI27 reads Windows-1252") << QStringLiteral("^XA^CI27^FD%1^FS^XZ").arg(accented) << cp850
                                              << QByteArray("^XA^CI27^FDPr\xe9 Pesagem \xc7^FS^XZ") << 0;
    QTest::newRow("^CI28 reads UTF-8") << QStringLiteral("^XA^CI28^FD%1^FS^XZ").arg(accented) << cp1252
                                       << QByteArray("^XA^CI28^FDPr\xc3\xa9 Pesagem \xc3\x87^FS^XZ") << 0;
    // Parameters after ^CI28 do not change the choice of UTF-8.
    QTest::newRow("^CI28 with remapping parameters")
        << QStringLiteral("^XA^CI28,36,123^FDé^XZ") << cp1252 << QByteArray("^XA^CI28,36,123^FD\xc3\xa9^XZ") << 0;
    QTest::newRow("a late ^CI28 leaves the fields before it alone")
        << QStringLiteral("^XA^FDé^FS^CI28^FDé^FS^XZ") << cp1252 << QByteArray("^XA^FD\xe9^FS^CI28^FD\xc3\xa9^FS^XZ")
        << 0;
    // Trace, starting in UTF-8: ã is C3 A3, after ^CI13 one code page 850 byte, after ^CI28 C3 A3
    // again, after ^CI27 E3.
    QTest::newRow("each ^CI from where it stands")
        << QStringLiteral("^FDã^CI13^FDã^CI28^FDã^CI27^FDã") << utf8
        << QByteArray("^FD\xc3\xa3^CI13^FD\xc6^CI28^FD\xc3\xa3^CI27^FD\xe3") << 0;
    // The number is read whole: 280 is not 28, so the terminal's Windows-1252 stays in force.
    QTest::newRow("^CI280 selects nothing")
        << QStringLiteral("^CI280^FDé") << cp1252 << QByteArray("^CI280^FD\xe9") << 0;
    // The 27 characters Windows-1252 places in 0x80-0x9F; the five bytes it leaves undefined are
    // covered by the round-trip row below.
    QTest::newRow("Windows-1252 block 0x80-0x9F")
        << QStringLiteral("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ") << cp1252
        << QByteArray(
               "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8e\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c"
               "\x9e\x9f")
        << 0;
    // Each unmappable character becomes one ? and is counted once.
    QTest::newRow("unmappable becomes ?")
        << QStringLiteral("^FDPeso 中 kg Ω^FS") << cp1252 << QByteArray("^FDPeso ? kg ?^FS") << 2;
    QTest::newRow("unmappable in code page 850")
        << QStringLiteral("^CI13^FD€ ş^FS") << cp1252 << QByteArray("^CI13^FD? ?^FS") << 2;
    // A character outside the BMP is two UTF-16 units but gives one ? and one count.
    QTest::newRow("surrogate pair is one ?") << QStringLiteral("a\U0001F969b") << cp1252 << QByteArray("a?b") << 1;
    // U+0080 has no Windows-1252 byte, unlike U+0081, U+008D, U+008F, U+0090 and U+009D, which
    // pass through as the undefined bytes of the same value.
    QTest::newRow("C1 control without a Windows-1252 byte")
        << QStringLiteral("x\u0080y") << cp1252 << QByteArray("x?y") << 1;
    QTest::newRow("undefined Windows-1252 bytes round-trip")
        << QStringLiteral("\u0081\u008d\u008f\u0090\u009d") << cp1252 << QByteArray("\x81\x8d\x8f\x90\x9d") << 0;
    // An empty label gives no bytes and no error.
    QTest::newRow("empty label") << QString() << cp1252 << QByteArray() << 0;
}

void TestPrinting::encodeLabel()
{
    QFETCH(QString, zpl);
    QFETCH(int, initial);
    QFETCH(QByteArray, bytes);
    QFETCH(int, unmappable);

    // LabelCodePage(initial) turns the row's int back into the enum.
    const EncodedLabel label = LabelEncoding::encode(zpl, LabelCodePage(initial));
    QCOMPARE(label.bytes, bytes);
    QCOMPARE(label.unmappable.size(), unmappable);
}

void TestPrinting::terminalCodePage_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("printed");
    // ÇÃo printed through a module: Windows-1252 gives C7 C3, and a missing or unknown codificacao
    // falls back to it.
    QTest::newRow("not set: Windows-1252") << QByteArray() << QByteArray("^FD\xc7\xc3o^FS");
    QTest::newRow("850") << QByteArray("[impressao]\ncodificacao=850\n") << QByteArray("^FD\x80\xc7o^FS");
    QTest::newRow("utf-8") << QByteArray("[impressao]\ncodificacao=UTF-8\n") << QByteArray("^FD\xc3\x87\xc3\x83o^FS");
    QTest::newRow("unknown: Windows-1252")
        << QByteArray("[impressao]\ncodificacao=ebcdic\n") << QByteArray("^FD\xc7\xc3o^FS");
}

void TestPrinting::terminalCodePage()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, printed);
    QFile file(TerminalSettings::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(settings);
    file.close();
    // An unknown value is reported by a warning. ignoreMessage also makes the test fail if the
    // warning is not emitted, and it must be registered before the module reads the setting.
    if (settings.contains("ebcdic"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("codificacao=ebcdic desconhecida")));

    auto printing = module({"A"}, "A");
    printing->DoPrint(QStringLiteral("A"), QStringLiteral("^FDÇÃo^FS"));
    QCOMPARE(m_jobs.last().data, printed);
}

void TestPrinting::decodeFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTF-8 file") << QStringLiteral("utf8-label.zpl")
                                << QStringLiteral("^XA^CI28^FO30,30^FDPré Pesagem Ç^FS^XZ\n");
    QTest::newRow("Windows-1252 file") << QStringLiteral("cp1252-label.zpl")
                                       << QStringLiteral("^XA^FO30,30^FDPré Pesagem Ç^FS^XZ\n");
}

void TestPrinting::decodeFile()
{
    QFETCH(QString, file);
    QFETCH(QString, text);

    // TP_TEST_DATA_DIR is the test data folder, set at build time.
    QFile fixture(QStringLiteral(TP_TEST_DATA_DIR "/printing/") + file);
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray contents = fixture.readAll();
    // Both fixtures decode to the same text apart from ^CI28: the UTF-8 file is read as UTF-8 and
    // the other as Windows-1252.
    QCOMPARE(LabelEncoding::decodeFile(contents), text);
    // Sent as read: a technician's test file reaches the printer unchanged.
    QCOMPARE(LabelEncoding::encode(text).bytes, contents);
}

void TestPrinting::parseAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("valid");

    // A missing port means 9100 and surrounding blanks are trimmed. An IPv6 host with a port needs
    // brackets, while a bare IPv6 address is taken whole with the default port.
    QTest::newRow("host and port") << "10.0.0.5:9101"
                                   << "10.0.0.5" << 9101 << true;
    QTest::newRow("default port") << "zebra-l1.planta"
                                  << "zebra-l1.planta" << 9100 << true;
    QTest::newRow("blanks around") << "  10.0.0.5:6101 "
                                   << "10.0.0.5" << 6101 << true;
    QTest::newRow("IPv6 with port") << "[fe80::1]:9101"
                                    << "fe80::1" << 9101 << true;
    QTest::newRow("IPv6 in brackets") << "[::1]"
                                      << "::1" << 9100 << true;
    QTest::newRow("bare IPv6") << "::1"
                               << "::1" << 9100 << true;
    QTest::newRow("empty") << ""
                           << "" << 0 << false;
    QTest::newRow("empty port") << "10.0.0.5:"
                                << "" << 0 << false;
    QTest::newRow("port not a number") << "10.0.0.5:porta"
                                       << "" << 0 << false;
    // Port 0 and a port above 65535 are both refused.
    QTest::newRow("port zero") << "10.0.0.5:0"
                               << "" << 0 << false;
    QTest::newRow("port too big") << "10.0.0.5:70000"
                                  << "" << 0 << false;
    QTest::newRow("blank inside host") << "zebra l1:9100"
                                       << "" << 0 << false;
    QTest::newRow("unclosed bracket") << "[::1:9100"
                                      << "" << 0 << false;
    // More than one colon is only accepted as IPv6, and a:b is not an IPv6 address.
    QTest::newRow("two colons, not IPv6") << "a:b:9100"
                                          << "" << 0 << false;
}

void TestPrinting::parseAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, valid);

    PrinterEntry entry;
    PrinterList::parseAddress(address, entry);
    // Validity is read from addressError alone; host and port are checked only for valid rows.
    QCOMPARE(entry.addressError.isEmpty(), valid);
    if (valid) {
        QCOMPARE(entry.host, host);
        QCOMPARE(int(entry.port), port);
    }
}

void TestPrinting::collectFromSettings()
{
    QSettings settings(QStringLiteral(TP_TEST_DATA_DIR "/printing/impressoras.ini"), QSettings::IniFormat);
    // The system names are passed in their own order, B before A, to show that the list keeps it.
    const QList<PrinterEntry> printers =
        PrinterList::collect({QStringLiteral("SYS-B"), QStringLiteral("SYS-A")}, settings);

    // System printers first in the system's order; then the section's keys in key order. The
    // network "SYS-A" is dropped (a system printer has the name); other sections are ignored.
    QStringList names;
    for (const PrinterEntry &printer : printers)
        names << printer.name;
    QCOMPARE(names, (QStringList{"SYS-B", "SYS-A", "IPv6", "Linha2", "Quebrada", "Zebra Expedição"}));

    QCOMPARE(printers[0].kind, Kind::System);
    // PrinterEntry fields: name, kind, host, port and address error; an empty error marks a usable
    // address.
    QCOMPARE(printers[2], (PrinterEntry{"IPv6", Kind::Network, "::1", 9101, {}}));
    QCOMPARE(printers[3], (PrinterEntry{"Linha2", Kind::Network, "printer-l2.local", 9100, {}}));
    // An entry with a bad address stays in the list, with an error that quotes the address as
    // written.
    QVERIFY(printers[4].addressError.contains(QStringLiteral("10.0.0.9:porta")));
    QCOMPARE(printers[5], (PrinterEntry{"Zebra Expedição", Kind::Network, "10.0.0.5", 9100, {}}));
}

void TestPrinting::getPrinters_data()
{
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("network");
    QTest::addColumn<QString>("text");

    // Every name is followed by CRLF, so no printer gives an empty string; network names come in
    // key order, Balcao before Expedição.
    QTest::newRow("two printers") << QStringList{"A", "B"} << QString() << QStringLiteral("A\r\nB\r\n");
    QTest::newRow("no printer") << QStringList{} << QString() << QString();
    QTest::newRow("system then network") << QStringList{"Zebra_L1"}
                                         << QStringLiteral("Expedição=10.0.0.8\nBalcao=10.0.0.9:9101\n")
                                         << QStringLiteral("Zebra_L1\r\nBalcao\r\nExpedição\r\n");
    QTest::newRow("only network") << QStringList{} << QStringLiteral("Z=127.0.0.1\n") << QStringLiteral("Z\r\n");
}

void TestPrinting::getPrinters()
{
    QFETCH(QStringList, system);
    QFETCH(QString, network);
    QFETCH(QString, text);

    QFile file(TerminalSettings::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An empty network column leaves the settings file empty.
    file.write(network.isEmpty() ? QByteArray() : "[impressoras]\n" + network.toUtf8());
    file.close();

    // No system default is needed just to list printers.
    QCOMPARE(module(system, {})->GetPrinters(), text);
    // Removed so the next test does not see these network printers.
    QFile::remove(file.fileName());
}

void TestPrinting::activePrinterRule()
{
    auto printing = module({"A", "B", "C"}, "B");
    // Takes the last job off the list, so each check sees only the print just made; an empty
    // string means nothing was printed.
    const auto printedOn = [this] { return m_jobs.isEmpty() ? QString() : m_jobs.takeLast().printer; };

    // Before any named print, an unknown or empty name goes to the system's default printer.
    printing->DoPrint(QStringLiteral("Removida"), QStringLiteral("^XA^XZ"));
    QCOMPARE(printedOn(), QStringLiteral("B"));
    printing->DoPrint(QString(), QStringLiteral("^XA^XZ"));
    QCOMPARE(printedOn(), QStringLiteral("B"));

    // A listed name becomes the active printer and stays active for unknown names.
    printing->DoPrint(QStringLiteral("C"), QStringLiteral("^XA^XZ"));
    QCOMPARE(printedOn(), QStringLiteral("C"));
    printing->DoPrint(QStringLiteral("Removida"), QStringLiteral("^XA^XZ"));
    QCOMPARE(printedOn(), QStringLiteral("C"));
    printing->DoPrint(QString(), QStringLiteral("^XA^XZ"));
    QCOMPARE(printedOn(), QStringLiteral("C"));
    QCOMPARE(printing->ActivePrinterName(), QStringLiteral("C"));

    // Names compare exactly, case included.
    printing->DoPrint(QStringLiteral("a"), QStringLiteral("^XA^XZ"));
    QCOMPARE(printedOn(), QStringLiteral("C"));
    printing->DoPrint(QStringLiteral("A"), QStringLiteral("^XA^FDé^XZ"));
    // é arrives as E9, the terminal's default Windows-1252.
    QCOMPARE(m_jobs.last().data, QByteArray("^XA^FD\xe9^XZ"));
    // Naming a listed printer moves the active printer again, here to A.
    QCOMPARE(printedOn(), QStringLiteral("A"));
}

void TestPrinting::unknownNameWithoutDefault_data()
{
    QTest::addColumn<QStringList>("printers");
    QTest::addColumn<QString>("message");

    // With no printer the message says so; with printers but no default it names the unknown
    // printer and asks for a selection.
    QTest::newRow("no printer at all") << QStringList{}
                                       << QStringLiteral("Nenhuma impressora instalada neste terminal.");
    QTest::newRow("printers but no default")
        << QStringList{"A"}
        << QStringLiteral("A impressora \"X\" não existe neste terminal e não há impressora padrão no sistema. "
                          "Selecione uma impressora.");
}

void TestPrinting::unknownNameWithoutDefault()
{
    QFETCH(QStringList, printers);
    QFETCH(QString, message);

    auto printing = module(printers, {});
    try {
        printing->DoPrint(QStringLiteral("X"), QStringLiteral("^XA^XZ"));
        QFAIL("printed without any printer to print on");
    } catch (const Exception &error) {
        QCOMPARE(error.Message(), message);
    }
    // Neither case prints anything.
    QVERIFY(m_jobs.isEmpty());
}

void TestPrinting::spoolerErrorReachesCaller()
{
    auto printing = module({"A"}, "A");
    // Set after the module exists, through the raw pointer kept by module().
    m_fake->refusingPrinter = QStringLiteral("A");
    // The fake's exception passes through DoPrint to the caller.
    QVERIFY_THROWS_EXCEPTION(Exception, printing->DoPrint(QStringLiteral("A"), QStringLiteral("^XA^XZ")));
}

void TestPrinting::unmappableCharactersAreLogged()
{
    auto printing = module({"A"}, "A");
    // The warning names the printer, the count of unmappable characters and their code points; a
    // character outside the BMP counts once, as U+1F969.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("etiqueta para \"A\": 2 caractere\\(s\\) .* U\\+4E2D U\\+1F969")));
    printing->DoPrint(QStringLiteral("A"), QStringLiteral("^FD中\U0001F969^FS"));
    // Two characters give two ?, even though the second is a surrogate pair.
    QCOMPARE(m_jobs.last().data, QByteArray("^FD??^FS"));
}

void TestPrinting::invalidNetworkAddressIsClearError()
{
    QFile file(TerminalSettings::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A network entry whose port is not a number, and no system printer to fall back on.
    file.write("[impressoras]\nQuebrada=10.0.0.9:porta\n");
    file.close();

    auto printing = module({}, {});
    try {
        printing->DoPrint(QStringLiteral("Quebrada"), QStringLiteral("^XA^XZ"));
        QFAIL("printed on a printer without a usable address");
    } catch (const Exception &error) {
        // The message names the printer and the part of the address that is wrong.
        QVERIFY2(error.Message().startsWith(QStringLiteral("Endereço inválido para a impressora \"Quebrada\"")),
                 qPrintable(error.Message()));
        QVERIFY2(error.Message().contains(QStringLiteral("porta inválida \"porta\"")), qPrintable(error.Message()));
    }
    // Removed so the next test does not find this entry.
    QFile::remove(file.fileName());
}

QTEST_GUILESS_MAIN(TestPrinting)
#include "tst_printing.moc"
