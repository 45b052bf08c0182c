#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Serial port names. The server keeps a terminal's port upper-cased ("COM3"), so on Linux
// the configured name is resolved to a device path, in this order:
//   1. the terminal settings file, section [portas_seriais]: COM3=/dev/serial/by-id/usb-...
//      (key compared without regard to case; a leading \\.\ is ignored);
//   2. COMn -> /dev/ttyS{n-1};
//   3. the one system serial port whose name matches without regard to case (TTYUSB0 -> /dev/ttyUSB0).

// Windows device name: COM1 to COM9 by plain name, anything else as \\.\ + name (the
// number is read from the three characters after "COM"; not a number counts as 1).
QString WindowsDeviceName(const QString &porta);

// One serial port of the system: its name (ttyUSB0) and device path (/dev/ttyUSB0).
struct SystemSerialPort
{
    QString name;
    QString path;
};

// The device path for a configured port name, or empty when none matches.
// `configuradas`: the [portas_seriais] entries, key -> path.
QString ResolveLinuxSerialPort(const QString &porta, const QMap<QString, QString> &configuradas,
                               const QList<SystemSerialPort> &sistema);

// The [portas_seriais] entries of the terminal settings file.
QMap<QString, QString> ConfiguredSerialPorts();
// The serial ports the system reports now.
QList<SystemSerialPort> SystemSerialPorts();
// The device to open for a configured port name: WindowsDeviceName on Windows, else
// ResolveLinuxSerialPort with the settings file and the system's ports.
QString SerialPortPath(const QString &porta);
