#pragma once

#include <QString>

class SimDatabase;

// Basic credentials checked against the simulator's users table USUARIO (LOGIN, SENHA_SALT,
// SENHA_SHA256 = hex SHA-256 of salt + ":" + password, ATIVO). Passwords are never stored in
// the clear.
namespace SimAuth {
// True when the user exists, is active and the password matches. Login ignores case.
bool accepts(SimDatabase &database, const QString &user, const QString &password);
QString passwordHash(const QString &salt, const QString &password);
// Sets a user's password with a fresh salt, creating the user (active) when missing.
void setPassword(SimDatabase &database, const QString &user, const QString &password);
} // namespace SimAuth
