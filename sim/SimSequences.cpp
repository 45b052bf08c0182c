/*
 * Hands out values of the named sequences kept in table SEQUENCIA, where each row has NOME,
 * CLASSE, INICIO and PROXIMO. take reads PROXIMO and then increments it, so the values handed out
 * so far are those from INICIO up to but excluding PROXIMO, which is the range handedOut checks.
 * Box numbers draw on the numero_caixa row and get an EAN-13 check digit.
 */
#include "sim/SimSequences.h"

#include "sim/SimError.h"

namespace {
const QString kBoxCounter = QStringLiteral("numero_caixa");

qint64 take(SimDatabase &db, const QString &name)
{
    // The read and the increment are separate statements. They give distinct values because
    // handlers run one at a time under the database lock.
    const auto rows = db.query(QStringLiteral("SELECT PROXIMO FROM SEQUENCIA WHERE NOME = ?1"), {name});
    const qint64 value = rows.rows[0][0].toLongLong();
    db.execute(QStringLiteral("UPDATE SEQUENCIA SET PROXIMO = PROXIMO + 1 WHERE NOME = ?1"), {name});
    return value;
}

QChar ean13CheckDigit(const QString &twelveDigits)
{
    int sum = 0;
    for (int i = 0; i < twelveDigits.size(); ++i)
        sum += twelveDigits[i].digitValue() * (i % 2 ? 3 : 1);
    return QChar(u'0' + (10 - sum % 10) % 10);
}
} // namespace

qint64 SimSequences::next(SimDatabase &db, const QString &className, const QString &name)
{
    // The name is trimmed and lower-cased, so " Lote " matches "lote". The class name must match
    // exactly.
    const QString key = name.trimmed().toLower();
    const auto rows =
        db.query(QStringLiteral("SELECT 1 FROM SEQUENCIA WHERE NOME = ?1 AND CLASSE = ?2"), {key, className});
    if (rows.rows.isEmpty())
        throw SimError(QStringLiteral("Sequência %1 não encontrada.").arg(name));
    return take(db, key);
}

bool SimSequences::handedOut(SimDatabase &db, const QString &name, const QVariant &value)
{
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    // Null, non-numeric and fractional values such as 2.5 never count as handed out.
    if (value.isNull() || !isNumber || number != qint64(number))
        return false;
    return !db.query(QStringLiteral("SELECT 1 FROM SEQUENCIA WHERE NOME = ?1 AND ?2 >= INICIO AND ?2 < PROXIMO"),
                     {name.toLower(), qint64(number)})
                .rows.isEmpty();
}

QString SimSequences::nextBoxNumber(SimDatabase &db)
{
    // The counter is zero-padded to 9 digits, so 42 gives 789000000042. Its weighted sum is 50, so
    // the check digit is 0 and the number is 7890000000420.
    const QString digits =
        QStringLiteral("789") + QStringLiteral("%1").arg(take(db, kBoxCounter), 9, 10, QLatin1Char('0'));
    return digits + ean13CheckDigit(digits);
}
