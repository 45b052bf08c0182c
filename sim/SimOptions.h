#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Command-line flags of planta-sim. Any source file may declare the flags it reads with a
// static SimFlag object; main() parses the command line against every declared flag, so a
// device or method file adds its own options without touching the core.
//
//   static const SimFlag labelsDir("--labels-dir", "DIR", "", "pasta onde as etiquetas recebidas são gravadas");
//   ... SimOptions::instance().value("--labels-dir")
struct SimFlag
{
    // valueName nullptr: a switch without value. defaultValue is used when the flag is absent.
    SimFlag(const char *name, const char *valueName, const char *defaultValue, const char *help);

    const char *name;
    const char *valueName;
    const char *defaultValue;
    const char *help;

    static QList<const SimFlag *> all();
    static const SimFlag *find(const QString &name);
};

class SimOptions
{
public:
    // The options of this process (filled once by main before anything starts).
    static SimOptions &instance();

    // Parses `--flag VALUE`, `--flag=VALUE` and switches; returns an error text (empty when fine).
    QString parse(const QStringList &arguments);
    static QString usage();

    bool isSet(const QString &flag) const;
    // Last value given, or the flag's default.
    QString value(const QString &flag) const;
    // Every value given, in order (repeatable flags such as --fail).
    QStringList values(const QString &flag) const;
    // value() as an integer; returns false (and leaves *result alone) when it is not one.
    bool intValue(const QString &flag, int *result) const;

    // Sets a value directly (tests that run the server in-process).
    void set(const QString &flag, const QString &value);

private:
    QMap<QString, QStringList> m_values;
};
