#pragma once

#include "platform/data/JsonLongStrings.h"
#include "server/HttpTransport.h"
#include "server/MethodCatalogue.h"

#include <QJsonValue>
#include <QString>

#include <memory>
#include <vector>

class TDSRestConnection;

// One server method's call object: created on the method's first call and reused for every
// later one. It turns the In parameters into path segments and body, sends the request and
// spreads the answer's "result" array over the output parameters. Objects made from a
// result (dataset lists) are owned by the command until its next successful call.
class TDSRestCommand
{
public:
    TDSRestCommand(TDSRestConnection &connection, const DSMethodInfo &method);

    QString RequestType() const; // "GET" or "POST"
    QString Text() const; // command text, e.g. TProducao."ApplyChanges"
    const DSMethodInfo &Method() const { return m_method; }

    // Value of parameter `index` of the parameter table (JSON null = the null value).
    void SetParameter(int index, const QJsonValue &value);
    QJsonValue Parameter(int index) const;
    // The Return parameter's value after Execute (null when the method returns nothing).
    QJsonValue ReturnValue() const;
    // For dataset list methods: the Return value as parsed, its payloads set aside in
    // LongStrings() (see TFDJSONDataSets::fromJson), without turning them into JSON strings.
    QJsonValue ParsedReturnValue() const;
    const JsonLongStrings &LongStrings() const { return m_longStrings; }

    // Sends the call. A non-empty request filter is passed as the URL's query.
    void Execute(const QString &requestFilter = QString());

    // Hands an object made from this call's result to the command; the previous one is freed.
    template <class T> T *Own(std::unique_ptr<T> object)
    {
        T *raw = object.get();
        m_owned = std::shared_ptr<void>(std::move(object));
        return raw;
    }
    // Expires when the owned result is freed (lets tests check the ownership rule).
    std::weak_ptr<void> OwnedResult() const { return m_owned; }

    // Path segment of one value of the given type (before percent-encoding).
    static QString SegmentText(const QJsonValue &value, DSType type);
    // Shortest decimal form with at most 15 significant digits and a point: 12, 0.5, 1.5.
    static QString DoubleText(double value);
    // Whether a parameter of this type may travel as a path segment of a POST.
    static bool IsUrlCapable(DSType type);

private:
    // Sends the request and logs method, duration, status and outcome.
    HttpResponse SendLogged(const QByteArray &url, const QByteArray &body);
    QByteArray BuildUrl(QByteArray *body, const QString &requestFilter) const;

    TDSRestConnection &m_connection;
    const DSMethodInfo &m_method;
    std::vector<DSParameterInfo> m_table;
    std::vector<QJsonValue> m_values;
    // The method's names as every call sends and logs them, built once.
    const QString m_fullName;
    const QString m_text;
    const QByteArray m_verb;
    const QByteArray m_methodPath;
    JsonLongStrings m_longStrings;
    std::shared_ptr<void> m_owned;
};
