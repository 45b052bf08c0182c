#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The server methods the terminal calls, with their verbs, parameters in travel order and
// result types. The clients prepare their commands from it and tp-cli converts its text
// arguments with it.
enum class DSVerb { Get, Post };

enum class DSType {
    None, // no result
    Text, // wide string
    Double, // double-precision number
    Integer, // 32-bit signed integer
    DataSetList, // TFDJSONDataSets (JSON value of the marshalled list)
    DeltaList, // TFDJSONDeltas
    JsonObject, // TJSONObject
};

enum class DSDirection { In, Out, InOut, Return };

struct DSParameterInfo
{
    const char *name;
    DSType type;
    DSDirection direction = DSDirection::In;
};

struct DSMethodInfo
{
    const char *className;
    const char *name;
    DSVerb verb;
    std::vector<DSParameterInfo> parameters; // In parameters, in order
    DSType result;

    QString fullName() const; // "TProducao.GetProcesso"
    // Command text: POST methods put the method name in double quotes.
    QString commandText() const;
    // Every parameter with the Return parameter last (when the method returns a value).
    std::vector<DSParameterInfo> parameterTable() const;
};

namespace MethodCatalogue {
// nullptr when the method is unknown; the name is "Class.Method" (case-sensitive, as on the server).
const DSMethodInfo *find(const QString &fullName);
const std::vector<DSMethodInfo> &all();
// Platform type name of a JSON-typed parameter ("TFDJSONDataSets", ...), empty for simple types.
QString typeName(DSType type);
QString typeLabel(DSType type); // "text", "double", ... as tp-cli shows them
} // namespace MethodCatalogue
