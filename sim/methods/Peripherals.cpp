// TProducao.GetParametrosTerminal: the peripheral parameter row of a terminal, by company and
// terminal name (table PARAMETRO_TERMINAL). An unknown terminal gets the dataset with no row.

#include "sim/SimDataSets.h"
#include "sim/SimDevice.h"
#include "sim/SimMethod.h"
#include "sim/SimOptions.h"

namespace {

// Columns that select the row or steer the simulator, not part of the answer.
const QStringList internalColumns = {QStringLiteral("CODIGO_EMPRESA"), QStringLiteral("NOME_TERMINAL"),
                                     QStringLiteral("SIMULADOR")};

void removeColumn(SimDatabase::Result &result, int column)
{
    result.columns.removeAt(column);
    result.declaredTypes.removeAt(column);
    for (QVariantList &row : result.rows)
        row.removeAt(column);
}

// Rows marked SIMULADOR point at the simulator's own TCP scale, wherever it listens.
void pointAtSimulatorScale(SimDatabase::Result &result)
{
    const int flag = result.columns.indexOf(QStringLiteral("SIMULADOR"));
    const int ip = result.columns.indexOf(QStringLiteral("IP"));
    const int port = result.columns.indexOf(QStringLiteral("IP_PORTA"));
    const SimOptions &options = SimOptions::instance();
    for (QVariantList &row : result.rows) {
        if (row[flag].toInt() != 1)
            continue;
        row[ip] = options.value(QStringLiteral("--bind"));
        row[port] = runningSimDevicePort(QStringLiteral("scale"));
    }
}

const SimMethod getParametrosTerminal("TProducao.GetParametrosTerminal", 3, [](SimCall &call) {
    const qint64 empresa = qint64(call.doubleArg(0));
    const QString terminal = call.arg(1);
    const qint64 itemBalanca = qint64(call.doubleArg(2));
    // 0 (what the screens send) takes the terminal's row whatever its scale item.
    SimDatabase::Result result = call.db.query(
        QStringLiteral("SELECT * FROM PARAMETRO_TERMINAL WHERE CODIGO_EMPRESA = ?1 AND UPPER(NOME_TERMINAL) = UPPER(?2)"
                       " AND (?3 = 0 OR ID_PARAMETRO_BALANCA_ITEM = ?3)"),
        {empresa, terminal, itemBalanca});
    pointAtSimulatorScale(result);
    for (const QString &column : internalColumns)
        removeColumn(result, result.columns.indexOf(column));

    SimDataSets::Shape shape;
    shape.originTable = QStringLiteral("PARAMETRO_TERMINAL");
    return SimDataSets::answer(QStringLiteral("ParametroTerminal"), result, shape);
});
} // namespace
