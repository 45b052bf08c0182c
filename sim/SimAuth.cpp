/*
 * Checks and sets simulator passwords stored as the hex SHA-256 of salt, colon and password.
 * accepts() recomputes that digest with the stored salt and compares it with the stored one;
 * setPassword() writes a new salt and digest.
 */
#include "sim/SimAuth.h"

#include "sim/SimDatabase.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

QString SimAuth::passwordHash(const QString &salt, const QString &password)
{
    // With salt "ab" and password "x", this hashes the UTF-8 bytes of "ab:x"; the 64 hex
    // characters are plain Latin-1, so later conversions lose nothing.
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + QLatin1Char(':') + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool SimAuth::accepts(SimDatabase &database, const QString &user, const QString &password)
{
    const auto result = database.query(
        QStringLiteral("SELECT SENHA_SALT, SENHA_SHA256 FROM USUARIO WHERE UPPER(LOGIN) = UPPER(?) AND ATIVO = 1"),
        {user});
    if (result.rows.isEmpty())
        return false;
    const QByteArray expected = result.rows[0][1].toString().toLatin1();
    const QByteArray actual = passwordHash(result.rows[0][0].toString(), password).toLatin1();
    // Compare every byte so the time taken does not tell how much matched.
    if (expected.size() != actual.size())
        return false;
    // An XOR is zero only for equal bytes, so the OR stays zero only when every byte matched.
    int difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= expected[i] ^ actual[i];
    return difference == 0;
}

void SimAuth::setPassword(SimDatabase &database, const QString &user, const QString &password)
{
    const QString salt = QString::number(QRandomGenerator::system()->generate64(), 16);
    const QString hash = passwordHash(salt, password);
    auto guard = database.lock();
    const int changed = database.execute(
        QStringLiteral("UPDATE USUARIO SET SENHA_SALT = ?, SENHA_SHA256 = ? WHERE UPPER(LOGIN) = UPPER(?)"),
        {salt, hash, user});
    // No row updated means no such login, so the user is inserted as active, with login and name
    // both upper-cased.
    if (changed == 0)
        database.execute(QStringLiteral("INSERT INTO USUARIO (LOGIN, NOME, SENHA_SALT, SENHA_SHA256, ATIVO) "
                                        "VALUES (UPPER(?), UPPER(?), ?, ?, 1)"),
                         {user, user, salt, hash});
}
