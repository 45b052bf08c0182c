// Ids and numbers the server hands out: GetSequence of TProducao (lots, quartering rows) and
// of TExpedicao (pallets), and new box numbers. Sequences live in table SEQUENCIA
// (seed/90-producaocarnecomosso.sql).

#include "sim/SimDataSets.h"
#include "sim/SimMethod.h"
#include "sim/SimSequences.h"

namespace {
QJsonArray oneValue(const QString &name, const QString &column, const QString &declaredType, const QVariant &value)
{
    SimDatabase::Result result;
    result.columns = {column};
    result.declaredTypes = {declaredType};
    result.rows = {{value}};
    return SimDataSets::answer(name, result);
}

QJsonArray sequence(SimCall &call)
{
    return oneValue(QStringLiteral("Sequence"), QStringLiteral("ID"), QStringLiteral("INTEGER"),
                    SimSequences::next(call.db, call.className, call.arg(0)));
}

const SimMethod producaoSequence("TProducao.GetSequence", 1, sequence);
const SimMethod expedicaoSequence("TExpedicao.GetSequence", 1, sequence);

const SimMethod geraNovoNumeroCaixa("TProducao.GeraNovoNumeroCaixa", 1, [](SimCall &call) {
    const qint64 empresa = call.idArg(0, "código de empresa");
    if (call.db.query(QStringLiteral("SELECT 1 FROM EMPRESA WHERE CODIGO_EMPRESA = ?1"), {empresa}).rows.isEmpty())
        throw SimError(QStringLiteral("Empresa %1 não cadastrada.").arg(empresa));
    return oneValue(QStringLiteral("NumeroCaixa"), QStringLiteral("NUMERO_CAIXA"), QStringLiteral("VARCHAR(13)"),
                    SimSequences::nextBoxNumber(call.db));
});
} // namespace
