#pragma once

// planta-sim over a database file of its own, with its request log, for the label-scanning
// screens' tests: what the server holds is counted with SQLite on that file, and the calls a
// step made are read from the log.

#include "tests/common/SimProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sqlite3.h>

class PlantaArquivo
{
public:
    explicit PlantaArquivo(const QStringList &extra = {})
        : sim(QStringList{QStringLiteral("--data"), dir.filePath(QStringLiteral("planta.db")),
                          QStringLiteral("--request-log"), dir.filePath(QStringLiteral("pedidos.log"))} +
              extra)
    { }

    // One number the server's database answers; the parameters bind ?1, ?2...
    double conta(const QString &sql, const QVariantList &valores = {}) const
    {
        sqlite3 *db = abrir(SQLITE_OPEN_READONLY);
        sqlite3_stmt *stmt = nullptr;
        const QByteArray query = sql.toUtf8();
        if (sqlite3_prepare_v2(db, query.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            qFatal("bad query: %s", sqlite3_errmsg(db));
        std::vector<QByteArray> textos;
        for (int i = 0; i < valores.size(); ++i) {
            textos.push_back(valores[i].toString().toUtf8());
            sqlite3_bind_text(stmt, i + 1, textos.back().constData(), -1, SQLITE_TRANSIENT);
        }
        const double resultado = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_double(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return resultado;
    }

    // Changes the server's data behind its back (a bigger order, a row of another terminal).
    void executa(const QString &sql) const
    {
        sqlite3 *db = abrir(SQLITE_OPEN_READWRITE);
        char *erro = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &erro) != SQLITE_OK)
            qFatal("statement failed: %s", erro);
        sqlite3_close(db);
    }

    // The methods called so far, in order ("TProducao/GetMovimentoEntrada").
    QStringList chamadas() const
    {
        QStringList metodos;
        QFile log(dir.filePath(QStringLiteral("pedidos.log")));
        if (!log.open(QIODevice::ReadOnly))
            return metodos;
        while (!log.atEnd()) {
            const QString alvo =
                QJsonDocument::fromJson(log.readLine()).object().value(QStringLiteral("target")).toString();
            const QStringList partes = alvo.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            const int rest = partes.indexOf(QStringLiteral("rest"));
            if (rest >= 0 && rest + 2 < partes.size())
                metodos << partes[rest + 1] + QLatin1Char('/') +
                        QString(partes[rest + 2]).remove(QStringLiteral("%22"));
        }
        return metodos;
    }

    QTemporaryDir dir;
    SimProcess sim;

private:
    sqlite3 *abrir(int modo) const
    {
        sqlite3 *db = nullptr;
        const QByteArray path = dir.filePath(QStringLiteral("planta.db")).toUtf8();
        if (sqlite3_open_v2(path.constData(), &db, modo, nullptr) != SQLITE_OK)
            qFatal("database not readable");
        sqlite3_busy_timeout(db, 5000);
        return db;
    }
};
