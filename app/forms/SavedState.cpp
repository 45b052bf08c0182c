#include "app/forms/SavedState.h"

#include "platform/data/Exceptions.h"
#include "platform/log/LogCategories.h"
#include "platform/files/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QtEndian>
#include <bit>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// A 32-bit length never needs more than five 7-bit groups.
constexpr int kMaxLengthBytes = 5;
} // namespace

void TStateWriter::WriteLength(quint32 length)
{
    while (length >= 0x80) {
        m_bytes.append(char((length & 0x7F) | 0x80));
        length >>= 7;
    }
    m_bytes.append(char(length));
}

void TStateWriter::WriteString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    WriteLength(quint32(utf8.size()));
    m_bytes.append(utf8);
}

void TStateWriter::WriteBoolean(bool value) { m_bytes.append(char(value ? 1 : 0)); }

void TStateWriter::WriteDouble(double value)
{
    const quint64 bits = qToLittleEndian(std::bit_cast<quint64>(value));
    m_bytes.append(reinterpret_cast<const char *>(&bits), sizeof bits);
}

const char *TStateReader::Take(qsizetype count, const char *what)
{
    if (count > m_bytes.size() - m_position)
        throw Exception(QStringLiteral("Estado salvo incompleto: %1 truncado na posição %2")
                            .arg(QLatin1String(what))
                            .arg(m_position));
    const char *data = m_bytes.constData() + m_position;
    m_position += count;
    return data;
}

quint32 TStateReader::ReadLength()
{
    quint32 length = 0;
    for (int i = 0; i < kMaxLengthBytes; ++i) {
        const auto byte = quint8(*Take(1, "tamanho de texto"));
        length |= quint32(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            return length;
    }
    throw Exception(QStringLiteral("Estado salvo inválido: tamanho de texto malformado"));
}

QString TStateReader::ReadString()
{
    const quint32 length = ReadLength();
    const char *data = Take(qsizetype(length), "texto");
    return QString::fromUtf8(data, qsizetype(length));
}

bool TStateReader::ReadBoolean() { return *Take(1, "valor lógico") != 0; }

double TStateReader::ReadDouble()
{
    quint64 bits;
    memcpy(&bits, Take(sizeof bits, "número"), sizeof bits);
    return std::bit_cast<double>(qFromLittleEndian(bits));
}

QByteArray TProducaoSavedState::Write() const
{
    TStateWriter writer;
    writer.WriteString(Servidor);
    writer.WriteString(Porta);
    writer.WriteBoolean(ConexaoSegura);
    writer.WriteBoolean(ModoDesenvolvedor);
    writer.WriteString(Usuario);
    writer.WriteString(Empresa);
    writer.WriteDouble(IDLinhaProducao);
    writer.WriteDouble(IDProcesso);
    writer.WriteString(ImpressoraPallet);
    return writer.Bytes();
}

TProducaoSavedState::ReadResult TProducaoSavedState::Read(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return ReadResult::Empty;
    TStateReader reader(bytes);
    try {
        Servidor = reader.ReadString();
        Porta = reader.ReadString();
        ConexaoSegura = reader.ReadBoolean();
        ModoDesenvolvedor = reader.ReadBoolean();
        Usuario = reader.ReadString();
        Empresa = reader.ReadString();
        IDLinhaProducao = reader.ReadDouble();
        IDProcesso = reader.ReadDouble();
        ImpressoraPallet = reader.ReadString();
    } catch (const Exception &) {
        return ReadResult::Damaged;
    }
    return ReadResult::Complete;
}

QString TSavedStateFile::DefaultDirectory()
{
#ifdef Q_OS_WIN
    const QString roaming = qEnvironmentVariable("APPDATA");
    if (!roaming.isEmpty())
        return roaming;
#endif
    return QDir::homePath();
}

QString TSavedStateFile::FileName(const QString &programName)
{
    return QStringLiteral("~%1_FM_TFormProducao_FormProducao.TMP").arg(programName);
}

QByteArray TSavedStateFile::Load() const
{
    // Only a regular file of a record's size is ours. Anything else (a FIFO that would block
    // start-up, a device, a folder, a huge file) counts as no saved state.
    constexpr qint64 kMaxSize = 64 * 1024;
    QFile file;
    if (RegularFile::open(file, m_path, QIODevice::ReadOnly, kMaxSize) != RegularFile::Status::Opened)
        return {};
    // A file that grew since it was judged is read no further than a record may be.
    const QByteArray bytes = file.read(kMaxSize + 1);
    return bytes.size() > kMaxSize ? QByteArray() : bytes;
}

#ifdef Q_OS_UNIX
namespace {
// Why the path must not be replaced, or empty when it may: nothing there yet, or a regular
// file of this user. lstat judges the entry itself, so a link is refused whatever it points to.
QString RefusalToReplace(const QByteArray &path)
{
    struct stat status
    {
    };
    if (::lstat(path.constData(), &status) != 0)
        return errno == ENOENT ? QString() : QString::fromLocal8Bit(strerror(errno));
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("é um link simbólico");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("não é um arquivo comum");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("pertence a outro usuário");
    return {};
}
} // namespace
#endif

bool TSavedStateFile::Save(const QByteArray &bytes) const
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(m_path);
    if (const QString refusal = RefusalToReplace(path); !refusal.isEmpty()) {
        qCWarning(lcApp).noquote() << QStringLiteral("Estado salvo não gravado: %1 %2").arg(m_path, refusal);
        return false;
    }
    // A new file beside it, renamed over the entry: rename() replaces the entry itself and never
    // follows a link that appeared there since the check, so nothing outside the folder is touched.
    QTemporaryFile file(m_path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("Estado salvo não gravado: %1: %2").arg(m_path, file.errorString());
        return false;
    }
    if (::rename(QFile::encodeName(file.fileName()).constData(), path.constData()) != 0) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("Estado salvo não gravado: %1: %2").arg(m_path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    file.setAutoRemove(false);
    return true;
#else
    const QFileInfo info(m_path);
    if (info.exists() && (info.isSymLink() || !info.isFile())) {
        qCWarning(lcApp).noquote() << QStringLiteral("Estado salvo não gravado: %1 não é um arquivo comum").arg(m_path);
        return false;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
#endif
}
