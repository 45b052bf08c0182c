#pragma once

#include <QByteArray>
#include <QString>

// Primitive writer of the main window's saved-state record: strings as a
// 7-bit variable-length UTF-8 byte count followed by the UTF-8 bytes, booleans
// as one byte 0/1, doubles as eight little-endian IEEE 754 bytes.
class TStateWriter
{
public:
    void WriteString(const QString &text);
    void WriteBoolean(bool value);
    void WriteDouble(double value);
    const QByteArray &Bytes() const { return m_bytes; }

private:
    void WriteLength(quint32 length);
    QByteArray m_bytes;
};

// Reads the same primitives back. Every read checks what is left of the record
// and throws Exception on a truncated or malformed value, so a damaged file can be
// read as far as it goes.
class TStateReader
{
public:
    explicit TStateReader(const QByteArray &bytes) : m_bytes(bytes) { }

    QString ReadString();
    bool ReadBoolean();
    double ReadDouble();
    bool AtEnd() const { return m_position >= m_bytes.size(); }

private:
    quint32 ReadLength();
    const char *Take(qsizetype count, const char *what);

    QByteArray m_bytes;
    qsizetype m_position = 0;
};

// What the main window keeps between runs (never the password nor the date).
struct TProducaoSavedState
{
    QString Servidor;
    QString Porta;
    bool ConexaoSegura = false;
    bool ModoDesenvolvedor = false;
    QString Usuario;
    QString Empresa;
    double IDLinhaProducao = 0;
    double IDProcesso = 0;
    QString ImpressoraPallet;

    enum class ReadResult { Empty, Complete, Damaged };

    QByteArray Write() const;
    // Overwrites the fields in record order for as long as the record holds valid
    // values; the fields after a damaged or missing one keep their previous values.
    ReadResult Read(const QByteArray &bytes);

    bool operator==(const TProducaoSavedState &) const = default;
};

// Where the record lives: "~<program name>_FM_TFormProducao_FormProducao.TMP" in the
// user's home folder (the roaming application-data folder on Windows), or in the
// folder chosen on the command line.
class TSavedStateFile
{
public:
    static QString DefaultDirectory();
    static QString FileName(const QString &programName);

    explicit TSavedStateFile(const QString &path) : m_path(path) { }
    const QString &Path() const { return m_path; }

    // Empty when the file does not exist or cannot be read, or is no regular file of a
    // record's size (at most 64 KB).
    QByteArray Load() const;
    // Replaces the file as a whole, so an interrupted write never leaves half a record.
    bool Save(const QByteArray &bytes) const;

private:
    QString m_path;
};
