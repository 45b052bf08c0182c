#include "server/DSRestCommand.h"

#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"
#include "platform/log/LogCategories.h"
#include "platform/log/PrintableText.h"
#include "platform/log/TerminalLog.h"
#include "server/DSRestConnection.h"
#include "util/WaitNotice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringBuilder>
#include <QUrl>

#include <cmath>

namespace {
// The call's line names the failure by its first words: the whole text goes to whoever handles
// the error (the operator's error line in the log, tp-cli's message), not twice into the log.
constexpr qsizetype kQuotedFailure = 500;

bool isOutput(DSDirection direction) { return direction != DSDirection::In; }

bool isInput(DSDirection direction) { return direction == DSDirection::In || direction == DSDirection::InOut; }

// JSON text of one value, scalars included; marshalled objects keep the marshaller's order.
QByteArray jsonText(const QJsonValue &value) { return MarshalledJson::text(value); }
} // namespace

TDSRestCommand::TDSRestCommand(TDSRestConnection &connection, const DSMethodInfo &method)
    : m_connection(connection), m_method(method), m_table(method.parameterTable()), m_values(m_table.size()),
      m_fullName(method.fullName()), m_text(method.commandText()), m_verb(RequestType().toLatin1()),
      m_methodPath(TDSRestConnection::MethodPath(m_text))
{ }

QString TDSRestCommand::RequestType() const
{
    return m_method.verb == DSVerb::Post ? QStringLiteral("POST") : QStringLiteral("GET");
}

QString TDSRestCommand::Text() const { return m_text; }

void TDSRestCommand::SetParameter(int index, const QJsonValue &value)
{
    if (index < 0 || size_t(index) >= m_values.size())
        throw Exception(QStringLiteral("%1: parâmetro %2 inexistente").arg(m_fullName).arg(index + 1));
    m_values[size_t(index)] = value;
}

QJsonValue TDSRestCommand::Parameter(int index) const
{
    if (index < 0 || size_t(index) >= m_values.size())
        throw Exception(QStringLiteral("%1: parâmetro %2 inexistente").arg(m_fullName).arg(index + 1));
    return m_longStrings.restore(m_values[size_t(index)]);
}

QJsonValue TDSRestCommand::ReturnValue() const { return m_longStrings.restore(ParsedReturnValue()); }

QJsonValue TDSRestCommand::ParsedReturnValue() const
{
    for (size_t i = 0; i < m_table.size(); ++i)
        if (m_table[i].direction == DSDirection::Return)
            return m_values[i];
    return QJsonValue();
}

QString TDSRestCommand::DoubleText(double value)
{
    if (!std::isfinite(value))
        throw Exception(QStringLiteral("Valor numérico inválido para envio ao servidor."));
    // QString::number is locale-independent: the point never becomes a comma.
    return QString::number(value, 'g', 15);
}

QString TDSRestCommand::SegmentText(const QJsonValue &value, DSType type)
{
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("null");
    switch (type) {
    case DSType::Double: return DoubleText(value.toDouble());
    case DSType::Integer: return QString::number(value.toInteger());
    case DSType::Text:
        if (value.isString())
            return value.toString();
        if (value.isDouble())
            return DoubleText(value.toDouble());
        return QString::fromUtf8(jsonText(value));
    default: return QString::fromUtf8(jsonText(value));
    }
}

bool TDSRestCommand::IsUrlCapable(DSType type)
{
    const QString name = MethodCatalogue::typeName(type);
    if (name.isEmpty())
        return true;
    // JSON-typed parameters travel in the path only for the platform's own JSON value classes
    // other than the generic value, object and array.
    return name.startsWith(QLatin1String("TJSON")) && name != QLatin1String("TJSONValue") &&
        name != QLatin1String("TJSONObject") && name != QLatin1String("TJSONArray");
}

QByteArray TDSRestCommand::BuildUrl(QByteArray *body, const QString &requestFilter) const
{
    QByteArray url = m_connection.UrlBase() + m_methodPath;
    QJsonArray bodyValues;
    const bool post = m_method.verb == DSVerb::Post;
    bool inBody = false;
    for (size_t i = 0; i < m_table.size(); ++i) {
        if (!isInput(m_table[i].direction))
            continue;
        // In a POST, the first parameter that cannot travel in the path takes itself and every
        // later one into the body.
        if (post && (inBody || !IsUrlCapable(m_table[i].type))) {
            inBody = true;
            bodyValues.append(m_values[i]);
            continue;
        }
        url += QUrl::toPercentEncoding(SegmentText(m_values[i], m_table[i].type)) + '/';
    }
    if (bodyValues.size() == 1)
        *body = jsonText(bodyValues.first());
    else if (bodyValues.size() > 1)
        *body = jsonText(QJsonObject{{QStringLiteral("_parameters"), bodyValues}});
    if (!requestFilter.isEmpty())
        url += '?' + requestFilter.toUtf8();
    return url;
}

HttpResponse TDSRestCommand::SendLogged(const QByteArray &url, const QByteArray &body)
{
    // The log names the method only: path segments and body may carry what the operator typed.
    const QString session = m_connection.SessionID();
    QElapsedTimer timer;
    timer.start();
    try {
        // Only the server's readers (Get…) may be sent again by the transport.
        const bool reader = QLatin1String(m_method.name).startsWith(QLatin1String("Get"), Qt::CaseInsensitive);
        HttpResponse response = m_connection.Send(m_verb, url, body, QByteArrayLiteral("application/JSON"), reader);
        const QString newSession = m_connection.SessionID();
        // Built in one go and handed over as it is (a QDebug stream per line would cost more
        // than building it): this line is written for every call.
        const QString line = m_fullName % QLatin1Char(' ') % QString::number(timer.elapsed()) %
            QLatin1String(" ms HTTP ") % QString::number(response.status) % QLatin1String(" ok, ") %
            QString::number(response.body.size()) % QLatin1String(" byte(s)") %
            (newSession != session && !newSession.isEmpty()
                 ? QStringLiteral(", sessão ") + TerminalLog::sessionTag(newSession)
                 : QString());
        qCInfo(lcServer, "%ls", qUtf16Printable(line));
        return response;
    } catch (const EDSRestProtocolError &error) {
        qCWarning(lcServer).noquote() << QStringLiteral("%1 %2 ms HTTP %3 falhou: %4")
                                             .arg(m_fullName)
                                             .arg(timer.elapsed())
                                             .arg(error.Status())
                                             .arg(PrintableText::escaped(error.Message(), kQuotedFailure));
        throw;
    } catch (const Exception &error) {
        qCWarning(lcServer).noquote() << QStringLiteral("%1 %2 ms sem resposta: %3")
                                             .arg(m_fullName)
                                             .arg(timer.elapsed())
                                             .arg(PrintableText::escaped(error.Message(), kQuotedFailure));
        throw;
    }
}

void TDSRestCommand::Execute(const QString &requestFilter)
{
    QByteArray body;
    const QByteArray url = BuildUrl(&body, requestFilter);
    const WaitNotice::Scope waiting; // the screen shows it is busy while the call holds it
    const HttpResponse response = SendLogged(url, body);

    // A dataset list's payloads skip the JSON parser (they are megabytes of Base64).
    m_longStrings = m_method.result == DSType::DataSetList ? JsonLongStrings::split(response.body) : JsonLongStrings();
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(m_longStrings.empty() ? response.body : m_longStrings.text(), &parseError);
    const QJsonValue result = document.isObject() ? document.object().value(QLatin1String("result")) : QJsonValue();
    if (!result.isArray()) {
        // An answer without a result array (a web page, a proxy's notice) is no success.
        const QString excerpt = QString::fromUtf8(response.body.left(200)).simplified();
        const QString message =
            QStringLiteral("Resposta inválida do servidor para %1 (sem \"result\"): %2")
                .arg(m_method.fullName(), excerpt.isEmpty() ? QStringLiteral("corpo vazio") : excerpt);
        qCWarning(lcServer).noquote() << message;
        throw Exception(message);
    }
    const QJsonArray values = result.toArray();
    int next = 0;
    for (size_t i = 0; i < m_table.size(); ++i) {
        if (!isOutput(m_table[i].direction))
            continue;
        // A single element answers every output parameter.
        if (values.size() == 1)
            m_values[i] = values.first();
        else
            m_values[i] = next < values.size() ? values[next] : QJsonValue();
        ++next;
    }
}
