#pragma once

#include "sim/SimDatabase.h"
#include "sim/SimError.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

// Server methods of the simulator, registered by name and number of parameters from any file
// under sim/methods/:
//
//   static const SimMethod getProcesso("TProducao.GetProcesso", 1, [](SimCall &call) {
//       const auto rows = call.db.query("SELECT ... WHERE id_linha_producao = ?1", {call.idArg(0, "código de processo")});
//       return SimDataSets::answer("Processo", rows, shape);  // the "result" array of the answer
//   });
//
// The name and the parameter count are those of the client's method catalogue (a test checks
// both); a call with another number of parameters is refused before the handler runs.
//
// Names are "Class.Method" exactly as the method is spelt, without quotes, whatever the verb:
// `TProducao.ApplyChanges` serves the client's POST to TProducao/%22ApplyChanges%22/.
// As on the platform server, a method name that reaches the server without quotes gets the
// verb's prefix (POST "update", PUT "accept", DELETE "cancel"; GET and the DSAdmin class none),
// so a POST to TProducao/ApplyChanges/ looks for `TProducao.updateApplyChanges` and is refused.
//
// A handler runs while the database lock is held (one handler at a time), receives the
// decoded path segments after the method name as `args`, the raw request body and the
// authenticated user, and returns the "result" array: one element per output parameter,
// the return value last; an empty array for a method without result; QJsonValue::Null for a
// nil object. It refuses by throwing SimError (answered as status 500 {"error": text}).
struct SimCall
{
    QString className; // "TProducao"
    QString methodName; // "GetProcesso" (without quotes or verb prefix)
    QString httpMethod; // "GET", "POST", ...
    QStringList args; // decoded path segments after the method, "null" stays the text "null"
    QByteArray body; // request body (UTF-8)
    QString user; // authenticated user name (upper case as stored)
    SimDatabase &db;

    // Path segment i, or a SimError naming the missing parameter.
    QString arg(int index) const;
    // Path segment i read as a number (JSON number form, point as decimal separator).
    double doubleArg(int index) const;
    // Path segment i read as a record id: the terminal sends ids as text made from a whole
    // number ("12"); anything else is refused the way the server refuses a bad conversion,
    // naming `what` ("'1,5' não é um código de processo válido").
    qint64 idArg(int index, const char *what) const;
    // Path segment i read as a production date ("dd/mm/yyyy"); anything else is refused
    // ("Data de produção inválida: …").
    QDate dateArg(int index) const;
    // The body parameters: the whole body when one, the "_parameters" array items when several.
    QJsonArray bodyParameters() const;
};

using SimHandler = std::function<QJsonArray(SimCall &call)>;

class SimMethod
{
public:
    SimMethod(const char *name, int parameterCount, SimHandler handler);

    int parameterCount;
    SimHandler handler;

    // The registered method "Class.Method", or nullptr.
    static const SimMethod *find(const QString &name);
    static QStringList names();
};
