/*
 * Converts the current row's value in one result column to a QVariant by its storage class:
 * integers to qlonglong, floats to double, text to QString, blobs to QByteArray, and NULL to an
 * invalid QVariant.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <sqlite3.h>

// The value of one result column of the current row, by its SQLite storage class.
inline QVariant SqliteColumnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
        // The text is fetched before its byte count, so the count gives the length of the UTF-8
        // text.
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                          sqlite3_column_bytes(statement, column)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                                   sqlite3_column_bytes(statement, column)));
    default:
        return QVariant();
    }
}
