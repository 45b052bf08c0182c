#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <sqlite3.h>

#include <utility>

// One prepared SQLite statement, finalized with its owner, and the value conversions the
// local queries and the simulator share: QVariant parameters in, column values out.
class SqliteStatement
{
public:
    SqliteStatement() = default;
    ~SqliteStatement() { sqlite3_finalize(m_handle); }
    SqliteStatement(SqliteStatement &&other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) { }
    SqliteStatement &operator=(SqliteStatement &&other) noexcept
    {
        std::swap(m_handle, other.m_handle);
        return *this;
    }

    // Prepares the first statement of `sql` (the rest is left in `tail`); SQLite's result code.
    int prepare(sqlite3 *db, const QByteArray &sql, unsigned int flags = 0, const char **tail = nullptr)
    {
        finalize();
        return sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), flags, &m_handle, tail);
    }
    void finalize()
    {
        sqlite3_finalize(m_handle);
        m_handle = nullptr;
    }
    sqlite3_stmt *handle() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

    // Binds parameter `index` (from 1) by the value's type: null, integers, doubles, bytes as a
    // blob, anything else as its text. SQLite's result code.
    int bind(int index, const QVariant &value)
    {
        if (value.isNull())
            return sqlite3_bind_null(m_handle, index);
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: return sqlite3_bind_int64(m_handle, index, value.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float: return sqlite3_bind_double(m_handle, index, value.toDouble());
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return sqlite3_bind_blob64(m_handle, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                       SQLITE_TRANSIENT);
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            return sqlite3_bind_text64(m_handle, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        }
        }
    }

    // The value of result column `column` of the current row, by its storage class.
    QVariant column(int column) const
    {
        switch (sqlite3_column_type(m_handle, column)) {
        case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(m_handle, column)));
        case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_handle, column));
        case SQLITE_TEXT:
            return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_handle, column)),
                                              sqlite3_column_bytes(m_handle, column)));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(m_handle, column)),
                                       sqlite3_column_bytes(m_handle, column)));
        default: return QVariant();
        }
    }

private:
    sqlite3_stmt *m_handle = nullptr;
};
