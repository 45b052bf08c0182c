/*
 * Implements the raw-port printer declared in the header. start reads and checks the flags, finds
 * the next label number on disk, binds the port and, unless refusing, starts one serve thread.
 * serve accepts a connection and hands it to receiveJob, which collects bytes until the peer
 * closes, the idle timeout passes or stop is called, then passes the job to store for numbering
 * and writing. A pipe written by stop wakes both the accept wait and the per-job wait.
 * m_lastNumber is guarded by m_storeMutex, since store can also be called from outside the serve
 * thread.
 */
#include "sim/devices/ZplPrinter.h"

#include "sim/SimError.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const SimFlag labelsDirFlag("--labels-dir", "DIR", "",
                            "pasta onde a impressora ZPL grava cada etiqueta recebida (etiqueta-000001.zpl, ...)");
const SimFlag
    printerModeFlag("--printer-mode", "accept|refuse|cut", "accept",
                    "impressora ZPL: aceita, recusa conexões ou corta-as depois de --printer-cut-after bytes");
const SimFlag printerCutAfterFlag("--printer-cut-after", "BYTES", "16",
                                  "no modo cut, bytes lidos antes de cortar a conexão");
const SimFlag printerNameFlag("--printer-name", "NOME", "ZEBRA-SIM",
                              "nome da impressora ZPL para TProducao.DoPrintEtiquetaOP");
const SimFlag printerIdleFlag("--printer-idle-timeout", "MS", "10000",
                              "impressora ZPL: encerra o trabalho depois desse tempo sem dados");

// main.cpp creates and starts each registered device type through this factory.
const SimDeviceType printerType("printer", 20, [] { return std::make_unique<ZplPrinter>(); });

// A job larger than this is not a label: the connection is dropped.
constexpr qsizetype kMaxJobBytes = 64 * 1024 * 1024;

// Matches only names of the form store writes and captures the number; other files in the folder
// are ignored when looking for the next number.
const QRegularExpression kLabelFile(QStringLiteral("^etiqueta-(\\d+)\\.zpl$"));

// Rejects non-integers and negative values, quoting the raw text in the error.
int intFlag(const SimOptions &options, const char *flag)
{
    int value = 0;
    if (!options.intValue(QString::fromLatin1(flag), &value) || value < 0)
        throw SimError(
            QStringLiteral("valor inválido para %1: %2").arg(QLatin1String(flag), options.value(QLatin1String(flag))));
    return value;
}

void log(const QString &text) { QTextStream(stderr) << "impressora: " << text << "\n"; }

// Numeric host and port only, so no name lookup runs while a job waits; "?" when the address
// cannot be converted.
QString peerText(const sockaddr_storage &address)
{
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&address), sizeof address, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return QStringLiteral("?");
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(host), QString::fromLatin1(port));
}

// Closes with a reset instead of an orderly end, as a printer that loses power or drops the job.
void resetConnection(int connection)
{
    // Linger on with a zero timeout makes close send a reset and discard unsent data, instead of
    // closing in an orderly way.
    linger hard{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(connection);
}
} // namespace

ZplPrinter::~ZplPrinter() { stop(); }

// All flags are checked before any socket is opened, so a bad value leaves nothing bound.
int ZplPrinter::start(const SimOptions &options)
{
    m_name = options.value(QStringLiteral("--printer-name"));
    const QString mode = options.value(QStringLiteral("--printer-mode"));
    if (mode == QLatin1String("accept"))
        m_mode = Mode::Accept;
    else if (mode == QLatin1String("refuse"))
        m_mode = Mode::Refuse;
    else if (mode == QLatin1String("cut"))
        m_mode = Mode::Cut;
    else
        throw SimError(QStringLiteral("--printer-mode espera accept, refuse ou cut, recebeu \"%1\"").arg(mode));
    // With 0, the first check in receiveJob cuts the connection before anything is read.
    m_cutAfter = intFlag(options, "--printer-cut-after");
    // 0 means no idle limit: receiveJob then polls with -1.
    m_idleTimeoutMs = intFlag(options, "--printer-idle-timeout");
    const int port = intFlag(options, "--printer-port");
    // Port 0 lets the system pick one; the port actually bound is what start returns.
    if (port > 65535)
        throw SimError(QStringLiteral("porta inválida para --printer-port: %1").arg(port));

    m_labelsDir = options.value(QStringLiteral("--labels-dir"));
    if (!m_labelsDir.isEmpty()) {
        if (!QDir().mkpath(m_labelsDir))
            throw SimError(QStringLiteral("não foi possível criar a pasta de etiquetas %1").arg(m_labelsDir));
        // Continues after the labels already in the folder: with etiqueta-000007.zpl present,
        // m_lastNumber becomes 7 and the next label is 8. Without a folder it stays 0, so the
        // first label is 1.
        m_lastNumber = nextNumberOnDisk() - 1;
    }

    const QByteArray bindAddress = options.value(QStringLiteral("--bind")).toLatin1();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With an empty --bind the host is null, and AI_PASSIVE then gives the wildcard address;
    // AI_NUMERICHOST rejects host names rather than resolving them.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    addrinfo *found = nullptr;
    const QByteArray portText = QByteArray::number(port);
    if (getaddrinfo(bindAddress.isEmpty() ? nullptr : bindAddress.constData(), portText.constData(), &hints, &found) !=
            0 ||
        !found)
        throw SimError(QStringLiteral("endereço inválido para a impressora: %1").arg(QString::fromLatin1(bindAddress)));
    // Only the first result from getaddrinfo is tried.
    m_listener = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const bool bound = m_listener >= 0 && ::bind(m_listener, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!bound)
        throw SimError(QStringLiteral("impressora ZPL: não foi possível usar a porta %1: %2")
                           .arg(port)
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));

    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    getsockname(m_listener, reinterpret_cast<sockaddr *>(&local), &localLength);
    // The port sits in a different structure for each family, so the family picks which one to
    // read.
    const int actualPort = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port
                                                             : reinterpret_cast<sockaddr_in *>(&local)->sin_port);

    // Refuse: the port stays taken but nobody listens, so every connection attempt is refused.
    if (m_mode == Mode::Refuse)
        return actualPort;

    // The pipe exists only when the serve thread runs; in Refuse mode stop finds no thread to
    // wake.
    if (::listen(m_listener, 16) != 0 || ::pipe2(m_wakePipe, O_CLOEXEC) != 0)
        throw SimError(QStringLiteral("impressora ZPL: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_thread = std::thread([this] { serve(); });
    return actualPort;
}

void ZplPrinter::stop()
{
    // One byte in the pipe wakes whichever poll the thread is in. The join comes before the
    // descriptors are closed, so the thread never polls a closed descriptor.
    if (m_thread.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const auto ignored = ::write(m_wakePipe[1], &wake, 1);
        m_thread.join();
    }
    // Each descriptor is reset to -1, so a second stop (the destructor calls it again) closes
    // nothing twice.
    for (int *fd : {&m_listener, &m_wakePipe[0], &m_wakePipe[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// Jobs are read one at a time on this thread; other clients wait in the listen backlog of 16 until
// the current job ends.
void ZplPrinter::serve()
{
    for (;;) {
        pollfd waits[2] = {{m_listener, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            log(QStringLiteral("poll: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        // The pipe is never drained, so once stop writes to it every later poll also sees it, and
        // both this loop and receiveJob return.
        if (waits[1].revents)
            return;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const int connection = ::accept4(m_listener, reinterpret_cast<sockaddr *>(&peer), &peerLength, SOCK_CLOEXEC);
        // A failed accept, such as a peer that already left, is skipped and the loop waits again.
        if (connection < 0)
            continue;
        receiveJob(connection, peerText(peer));
    }
}

void ZplPrinter::receiveJob(int connection, const QString &peer)
{
    QByteArray job;
    char buffer[64 * 1024];
    for (;;) {
        // Checked before each read. Because reads in Cut mode are sized to the remaining room, the
        // job reaches exactly m_cutAfter bytes, is reset and is never stored.
        if (m_mode == Mode::Cut && job.size() >= m_cutAfter) {
            log(QStringLiteral("conexão de %1 cortada depois de %2 bytes").arg(peer).arg(job.size()));
            resetConnection(connection);
            return;
        }
        pollfd waits[2] = {{connection, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        const int ready = ::poll(waits, 2, m_idleTimeoutMs > 0 ? m_idleTimeoutMs : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means the idle timeout passed. The bytes received so far still go to store below.
        if (ready <= 0 || waits[1].revents) {
            // Idle too long or shutting down: a printer prints what it has, keep it too.
            log(QStringLiteral("trabalho de %1 encerrado sem fim de conexão").arg(peer));
            break;
        }
        // In Cut mode a read takes at most the bytes still missing: with --printer-cut-after 16
        // and 10 received, room is 6.
        const qsizetype room = m_mode == Mode::Cut ? std::min<qsizetype>(sizeof buffer, m_cutAfter - job.size())
                                                   : qsizetype(sizeof buffer);
        const ssize_t received = ::recv(connection, buffer, size_t(room), 0);
        if (received < 0 && errno == EINTR)
            continue;
        // Zero is the client's orderly close, the normal end of a job; a read error also ends the
        // job with what was received.
        if (received <= 0)
            break;
        job.append(buffer, received);
        // Past 64 MiB the job is reset and dropped, and no number is consumed.
        if (job.size() > kMaxJobBytes) {
            log(QStringLiteral("trabalho de %1 passou de %2 bytes: descartado").arg(peer).arg(kMaxJobBytes));
            resetConnection(connection);
            return;
        }
    }
    ::close(connection);
    // A connection that sends nothing yields no label and uses no number.
    if (job.isEmpty())
        return;
    store(job, peer);
}

// Returns the highest captured number plus one, so 1 for an empty folder.
int ZplPrinter::nextNumberOnDisk() const
{
    int highest = 0;
    for (const QString &file : QDir(m_labelsDir).entryList(QDir::Files)) {
        const auto match = kLabelFile.match(file);
        if (match.hasMatch())
            highest = std::max(highest, match.captured(1).toInt());
    }
    return highest + 1;
}

int ZplPrinter::store(const QByteArray &label, const QString &origin)
{
    // store is public, so an outside call and the serve thread can store at the same time; the
    // lock keeps numbers unique.
    std::lock_guard<std::mutex> lock(m_storeMutex);
    // The number is used up even when writing fails below, so no number is handed out twice in one
    // run.
    const int number = ++m_lastNumber;
    if (m_labelsDir.isEmpty()) {
        log(QStringLiteral("etiqueta %1 de %2 (%3 bytes)").arg(number).arg(origin).arg(label.size()));
        return number;
    }
    // Zero-padded to six digits, so 42 becomes etiqueta-000042.zpl. Numbers above 999999 get more
    // digits and are still matched by kLabelFile.
    const QString path =
        QDir(m_labelsDir).filePath(QStringLiteral("etiqueta-%1.zpl").arg(number, 6, 10, QLatin1Char('0')));
    // Written whole or not at all: a reader polling the folder never sees half a label.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(label) != label.size() || !file.commit()) {
        log(QStringLiteral("não foi possível gravar %1: %2").arg(path, file.errorString()));
        return number;
    }
    log(QStringLiteral("etiqueta %1 de %2 (%3 bytes) -> %4").arg(number).arg(origin).arg(label.size()).arg(path));
    return number;
}
