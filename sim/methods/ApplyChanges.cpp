// TProducao."ApplyChanges": the change sets of the client's tables, applied to the server tables.

#include "platform/data/Exceptions.h"
#include "sim/SimDataSets.h"
#include "sim/SimMethod.h"

namespace {
const SimMethod applyChanges("TProducao.ApplyChanges", 1, [](SimCall &call) {
    const QJsonArray parameters = call.bodyParameters();
    if (parameters.isEmpty())
        throw SimError(QStringLiteral("ApplyChanges sem lista de alterações"));
    TFDJSONDeltas deltas;
    try {
        deltas = TFDJSONDeltas::fromJson(parameters.first());
    } catch (const Exception &e) {
        throw SimError(e.Message());
    }
    SimDataSets::apply(call.db, deltas);
    return QJsonArray{};
});
} // namespace
