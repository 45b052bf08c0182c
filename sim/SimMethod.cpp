/*
 * Keeps a name-keyed registry of SimMethod objects that register themselves when constructed, and
 * gives handlers the helpers that turn a call's path segments and body into typed arguments,
 * refusing bad input with SimError. find and names only read the registry once the static methods
 * are built.
 */
#include "sim/SimMethod.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <map>

namespace {
std::map<QString, const SimMethod *> &methodRegistry()
{
    // A function-local static is built on first use, so it already exists when a static SimMethod
    // in any other file registers itself.
    static std::map<QString, const SimMethod *> methods;
    return methods;
}
} // namespace

SimMethod::SimMethod(const char *name, int parameterCount, SimHandler handler)
    : parameterCount(parameterCount), handler(std::move(handler))
{
    // A second method with the same name replaces the first. Only the pointer is stored, so the
    // SimMethod must live as long as lookups happen, as static objects do.
    methodRegistry()[QString::fromLatin1(name)] = this;
}

const SimMethod *SimMethod::find(const QString &name)
{
    auto it = methodRegistry().find(name);
    return it == methodRegistry().end() ? nullptr : it->second;
}

QStringList SimMethod::names()
{
    QStringList result;
    // std::map keeps its keys sorted, so the names come out in alphabetical order.
    for (const auto &entry : methodRegistry())
        result << entry.first;
    return result;
}

QString SimCall::arg(int index) const
{
    // The message counts parameters from 1, so a missing index 0 reads "parâmetro 1".
    if (index < 0 || index >= args.size())
        throw SimError(QStringLiteral("%1.%2: parâmetro %3 não informado").arg(className, methodName).arg(index + 1));
    return args[index];
}

qint64 SimCall::idArg(int index, const char *what) const
{
    const QString text = arg(index).trimmed();
    bool ok = false;
    // Reading through double means "12", " 12 " (trimmed), "12.0" and "1.2e1" all give 12, while
    // "1.5" parses but fails the whole-number test. The negated comparison also rejects NaN.
    const double value = text.toDouble(&ok);
    // Whole numbers within the range a 64-bit id holds exactly.
    if (!ok || !(std::abs(value) < 9007199254740992.0) || value != std::trunc(value))
        throw SimError(QStringLiteral("'%1' não é um %2 válido").arg(text, QString::fromUtf8(what)));
    return qint64(value);
}

QDate SimCall::dateArg(int index) const
{
    const QDate data = QDate::fromString(arg(index), QStringLiteral("dd/MM/yyyy"));
    // A day that does not exist in its month also yields an invalid QDate and is refused.
    if (!data.isValid())
        throw SimError(QStringLiteral("Data de produção inválida: \"%1\"").arg(arg(index)));
    return data;
}

double SimCall::doubleArg(int index) const
{
    const QString text = arg(index);
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        throw SimError(QStringLiteral("%1.%2: parâmetro %3 não é um número: \"%4\"")
                           .arg(className, methodName)
                           .arg(index + 1)
                           .arg(text));
    return value;
}

QJsonArray SimCall::bodyParameters() const
{
    // A body that is empty or only whitespace means no body parameters.
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    // Wrapping lets a bare JSON scalar body parse too.
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        throw SimError(QStringLiteral("%1.%2: corpo da requisição não é JSON válido").arg(className, methodName));
    const QJsonValue value = document.array().first();
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Only an object whose sole member is the "_parameters" array is unwrapped. An object with
        // any other member counts as one parameter as a whole.
        if (object.size() == 1 && object.value(QLatin1String("_parameters")).isArray())
            return object.value(QLatin1String("_parameters")).toArray();
    }
    return QJsonArray{value};
}
