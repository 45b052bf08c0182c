/*
 * Opens a path only when it proves to be a regular file, and reports every other outcome as a
 * Status with an optional reason text. On Unix the path is opened without blocking, and the open
 * descriptor itself is checked with fstat for type and size before it is handed to the QFile. On
 * other platforms QFileInfo judges the path before QFile opens it by name. probe reuses open for
 * reading with no size limit.
 */
#include "platform/files/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
QString notRegularText() { return QStringLiteral("não é um arquivo comum"); }
} // namespace

RegularFile::Status RegularFile::open(QFile &file, const QString &path, QIODevice::OpenMode mode, qint64 maxBytes,
                                      QString *error)
{
    const auto fail = [error](Status status, const QString &why) {
        if (error)
            *error = why;
        return status;
    };
    // Any mode that includes WriteOnly takes the append-and-create path; every other mode opens
    // read-only.
    const bool appending = mode.testFlag(QIODevice::WriteOnly);
#ifdef Q_OS_UNIX
    const int flags = (appending ? O_WRONLY | O_APPEND | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // The 0666 permission only matters when O_CREAT makes a new file, and the process umask
    // narrows it.
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (descriptor < 0) {
        const int code = errno;
        if (code == ENOENT)
            return fail(Status::Missing, QStringLiteral("arquivo inexistente"));
        // A FIFO opened for writing without a reader refuses at once instead of waiting for one.
        if (code == ENXIO || code == EISDIR)
            return fail(Status::NotRegular, notRegularText());
        return fail(Status::Failed, QString::fromLocal8Bit(std::strerror(code)));
    }
    struct stat status
    {
    };
    // The check runs on the descriptor that is already open, not on the path, so the type judged
    // is that of the file actually being read.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return fail(Status::NotRegular, notRegularText());
    }
    if (maxBytes >= 0 && status.st_size > maxBytes) {
        ::close(descriptor);
        return fail(Status::TooLarge, QStringLiteral("maior que %1 bytes").arg(maxBytes));
    }
    // Reads of a regular file never wait; blocking mode again is what QFile expects.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // With AutoCloseHandle the QFile owns the descriptor after success and closes it when the
    // QFile closes.
    if (!file.open(descriptor, mode, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return fail(Status::Failed, file.errorString());
    }
    return Status::Opened;
#else
    const QFileInfo info(path);
    if (!info.exists() && !appending)
        return fail(Status::Missing, QStringLiteral("arquivo inexistente"));
    if (info.exists() && !info.isFile())
        return fail(Status::NotRegular, notRegularText());
    if (maxBytes >= 0 && info.size() > maxBytes)
        return fail(Status::TooLarge, QStringLiteral("maior que %1 bytes").arg(maxBytes));
    file.setFileName(path);
    if (!file.open(mode))
        return fail(Status::Failed, file.errorString());
    return Status::Opened;
#endif
}

RegularFile::Status RegularFile::probe(const QString &path, QString *error)
{
    QFile file;
    // The local QFile closes whatever was opened when it goes out of scope, so an Opened result
    // here leaves nothing open.
    return open(file, path, QIODevice::ReadOnly, -1, error);
}
