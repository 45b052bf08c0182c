/*
 * Turns a configured port name into the device to open: on Windows by name alone, on Linux by the
 * settings file's [portas_seriais] entries, then the COMn rule, then the system's port list.
 * ResolveLinuxSerialPort takes those entries and ports as arguments, so it can run on any given
 * lists; SerialPortPath gathers them each call.
 */
#include "scale/SerialPortNames.h"

#include "platform/data/TerminalSettings.h"

#include <QRegularExpression>
#include <QSerialPortInfo>

namespace {
// "\\.\COM10" as typed on Windows; QSettings reads the backslashes of an INI key as "/".
QString semPrefixoDispositivo(QString nome)
{
    // Only the first matching prefix is removed, once.
    for (const QLatin1String prefixo : {QLatin1String("\\\\.\\"), QLatin1String("//./")}) {
        if (nome.startsWith(prefixo))
            return nome.mid(prefixo.size());
    }
    return nome;
}
} // namespace

QString WindowsDeviceName(const QString &porta)
{
    bool numero = false;
    int n = porta.mid(3, 3).toInt(&numero);
    if (!numero)
        n = 1;
    return n < 1 || n > 9 ? QStringLiteral("\\\\.\\") + porta : porta;
}

QString ResolveLinuxSerialPort(const QString &porta, const QMap<QString, QString> &configuradas,
                               const QList<SystemSerialPort> &sistema)
{
    const QString nome = semPrefixoDispositivo(porta.trimmed());
    if (nome.isEmpty())
        return QString();
    // A settings entry wins over the COMn rule; keys are visited in QMap key order, so of keys
    // differing only in case the first sorted one is used.
    for (auto it = configuradas.begin(); it != configuradas.end(); ++it) {
        if (semPrefixoDispositivo(it.key()).compare(nome, Qt::CaseInsensitive) == 0)
            return it.value().trimmed();
    }
    // COM0 and leading zeros do not match; COM3 becomes /dev/ttyS2.
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(nome);
    if (m.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(m.captured(1).toInt() - 1);
    QString encontrada;
    for (const SystemSerialPort &p : sistema) {
        // Either the short name or the full path may match; two matches give empty.
        if (p.name.compare(nome, Qt::CaseInsensitive) == 0 || p.path.compare(nome, Qt::CaseInsensitive) == 0) {
            if (!encontrada.isEmpty())
                return QString(); // ambiguous: ttyusb0 and ttyUSB0
            encontrada = p.path;
        }
    }
    return encontrada;
}

QMap<QString, QString> ConfiguredSerialPorts()
{
    const auto settings = TerminalSettings::open();
    settings->beginGroup(QStringLiteral("portas_seriais"));
    QMap<QString, QString> portas;
    for (const QString &chave : settings->allKeys())
        portas.insert(chave, settings->value(chave).toString());
    return portas;
}

QList<SystemSerialPort> SystemSerialPorts()
{
    QList<SystemSerialPort> portas;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        portas.append({info.portName(), info.systemLocation()});
    return portas;
}

QString SerialPortPath(const QString &porta)
{
#ifdef Q_OS_WIN
    return WindowsDeviceName(porta);
#else
    return ResolveLinuxSerialPort(porta, ConfiguredSerialPorts(), SystemSerialPorts());
#endif
}
