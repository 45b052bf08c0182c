/*
 * Holds a sorted registry of SimFlag declarations filled by their constructors, and a process-wide
 * SimOptions that parses the command line against it into a map from flag name to every value
 * given. Readers call value, values, isSet or intValue after parse. value falls back to the
 * declared default, and usage lists every registered flag with its help text.
 */
#include "sim/SimOptions.h"

#include <map>

namespace {
std::map<QString, const SimFlag *> &flagRegistry()
{
    static std::map<QString, const SimFlag *> flags;
    return flags;
}
} // namespace

SimFlag::SimFlag(const char *name, const char *valueName, const char *defaultValue, const char *help)
    : name(name), valueName(valueName), defaultValue(defaultValue), help(help)
{
    // A later flag with the same name replaces the earlier one in the registry.
    flagRegistry()[QString::fromLatin1(name)] = this;
}

QList<const SimFlag *> SimFlag::all()
{
    QList<const SimFlag *> result;
    for (const auto &entry : flagRegistry())
        result << entry.second;
    return result;
}

const SimFlag *SimFlag::find(const QString &name)
{
    auto it = flagRegistry().find(name);
    return it == flagRegistry().end() ? nullptr : it->second;
}

SimOptions &SimOptions::instance()
{
    static SimOptions options;
    return options;
}

QString SimOptions::parse(const QStringList &arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString inlineValue;
        bool hasInlineValue = false;
        const int equals = name.indexOf(QLatin1Char('='));
        // Only a "--" argument is split at '=', so "--port=9000" gives name "--port" and value
        // "9000". An argument without "--" is looked up whole.
        if (name.startsWith(QLatin1String("--")) && equals > 0) {
            inlineValue = name.mid(equals + 1);
            name = name.left(equals);
            hasInlineValue = true;
        }
        const SimFlag *flag = SimFlag::find(name);
        if (!flag)
            return QStringLiteral("opção desconhecida: %1").arg(arguments[i]);
        // A switch records "1" on every occurrence, which makes isSet true and lets repeats add
        // entries.
        if (!flag->valueName) {
            if (hasInlineValue)
                return QStringLiteral("a opção %1 não aceita valor").arg(name);
            m_values[name] << QStringLiteral("1");
            continue;
        }
        if (hasInlineValue) {
            m_values[name] << inlineValue;
        } else {
            // A value-taking flag given as the last argument is an error. Otherwise the next
            // argument is taken as its value even if it starts with "--".
            if (i + 1 >= arguments.size())
                return QStringLiteral("a opção %1 exige um valor (%2)").arg(name, QLatin1String(flag->valueName));
            m_values[name] << arguments[++i];
        }
    }
    return QString();
}

QString SimOptions::usage()
{
    QString text = QStringLiteral("uso: planta-sim [opções]\n\nopções:\n");
    for (const SimFlag *flag : SimFlag::all()) {
        QString left = QLatin1String(flag->name);
        if (flag->valueName)
            left += QLatin1Char(' ') + QLatin1String(flag->valueName);
        // A field width of -28 left-aligns the name and value name, padding them to 28 columns. A
        // longer text is not cut.
        text += QStringLiteral("  %1  %2").arg(left, -28).arg(QString::fromUtf8(flag->help));
        // An empty default such as "" is left out of the usage line.
        if (flag->defaultValue && *flag->defaultValue)
            text += QStringLiteral(" (padrão: %1)").arg(QString::fromUtf8(flag->defaultValue));
        text += QLatin1Char('\n');
    }
    return text;
}

bool SimOptions::isSet(const QString &flag) const { return m_values.contains(flag); }

QString SimOptions::value(const QString &flag) const
{
    const auto it = m_values.constFind(flag);
    // When values were given, the last one wins, so "--port 1 --port 2" reads as "2".
    if (it != m_values.constEnd() && !it->isEmpty())
        return it->last();
    const SimFlag *declared = SimFlag::find(flag);
    // An undeclared flag that was never given reads as an empty string.
    return declared && declared->defaultValue ? QString::fromUtf8(declared->defaultValue) : QString();
}

QStringList SimOptions::values(const QString &flag) const { return m_values.value(flag); }

bool SimOptions::intValue(const QString &flag, int *result) const
{
    bool ok = false;
    // Text such as "12abc" or an empty value fails the conversion, and *result keeps what it held.
    const int number = value(flag).toInt(&ok);
    if (ok)
        *result = number;
    return ok;
}

// Replaces every value given earlier with this single one.
void SimOptions::set(const QString &flag, const QString &value) { m_values[flag] = QStringList{value}; }
