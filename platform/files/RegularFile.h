#pragma once

#include <QIODevice>
#include <QString>

class QFile;

// The files the program opens by itself (settings, log, saved state, certificate authorities)
// are regular files or nothing. A FIFO, a device or a folder put in their place would block the
// opening thread (a FIFO waits for its other end), feed it endless bytes (/dev/zero) or fail
// later in a confusing way; such a path counts as unusable instead. The file is opened without
// blocking and judged by what was opened, so a swap after a check cannot fool the reader.
namespace RegularFile {
enum class Status {
    Opened, // a regular file, now open
    Missing, // nothing at the path (reading only: appending creates the file)
    NotRegular, // a FIFO, a device, a folder, a socket
    TooLarge, // larger than the caller allows
    Failed, // any other failure (permissions...)
};

// Opens the file for reading (QIODevice::ReadOnly) or appending (WriteOnly | Append, created
// when missing; Text allowed). `maxBytes` < 0: any size. On failure `file` stays closed and
// `error` (when given) says why.
Status open(QFile &file, const QString &path, QIODevice::OpenMode mode, qint64 maxBytes = -1, QString *error = nullptr);

// What a reader would find at the path, judged the same way (for readers that open the file
// themselves, such as QSettings and libcurl): Opened for a regular file, closed again at once.
Status probe(const QString &path, QString *error = nullptr);
} // namespace RegularFile
