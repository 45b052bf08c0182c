#include "server/HttpTransport.h"

#include "platform/data/Exceptions.h"
#include "platform/files/RegularFile.h"

#include <QUrl>

#include <curl/curl.h>

#include <memory>

namespace {
std::once_flag g_curlInit;

// Headers beyond this are no answer of an application server.
constexpr qint64 kMaxHeaderBytes = 256 * 1024;
constexpr qsizetype kUsualHeaderBytes = 512;

// The answer as it arrives, bounded: returning less than was given makes libcurl stop.
struct Collector
{
    HttpResponse *response;
    qint64 maxBodyBytes;
    qint64 headerBytes = 0;
    bool tooLarge = false; // the body passed maxBodyBytes
    bool headersTooLarge = false; // the header lines (of every status line) passed kMaxHeaderBytes
};

size_t collectBody(char *data, size_t size, size_t count, void *target)
{
    auto *collector = static_cast<Collector *>(target);
    const qint64 length = qint64(size * count);
    if (collector->response->body.size() + length > collector->maxBodyBytes) {
        collector->tooLarge = true;
        return 0;
    }
    collector->response->body.append(data, qsizetype(length));
    return size * count;
}

size_t collectHeader(char *data, size_t size, size_t count, void *target)
{
    auto *collector = static_cast<Collector *>(target);
    // Counted over every status line of the answer: a flood of "100 Continue" blocks is no
    // smaller than one huge block.
    collector->headerBytes += qint64(size * count);
    if (collector->headerBytes > kMaxHeaderBytes) {
        collector->headersTooLarge = true;
        return 0;
    }
    HttpResponse *response = collector->response;
    const QByteArrayView line(data, qsizetype(size * count));
    if (line.startsWith("HTTP/")) {
        // A new status line (after "100 Continue" or a redirect) starts a new header block.
        response->statusLine = line.trimmed().toByteArray();
        response->headerBlock.clear();
    } else {
        if (response->headerBlock.isEmpty())
            response->headerBlock.reserve(kUsualHeaderBytes); // one allocation for the usual few lines
        response->headerBlock.append(line);
    }
    return size * count;
}

QString serverName(const QByteArray &url)
{
    const QUrl parsed(QString::fromUtf8(url));
    return parsed.port() > 0 ? QStringLiteral("%1:%2").arg(parsed.host()).arg(parsed.port()) : parsed.host();
}

// The Portuguese message for a failed exchange; `detail` is libcurl's own description.
QString networkErrorMessage(CURLcode code, CURL *curl, const HttpRequest &request, const Collector &collector,
                            const QString &detail)
{
    const QString server = serverName(request.url);
    if (collector.headersTooLarge)
        return QStringLiteral("O servidor %1 enviou mais de %2 KB de cabeçalhos na resposta, que foi descartada. "
                              "Verifique o servidor ou o que está entre ele e o terminal (proxy).")
            .arg(server)
            .arg(kMaxHeaderBytes / 1024);
    if (collector.tooLarge)
        code = CURLE_FILESIZE_EXCEEDED;
    switch (code) {
    case CURLE_FILESIZE_EXCEEDED:
        return QStringLiteral("A resposta do servidor %1 passou do limite de %2 MB e foi descartada. "
                              "Verifique o servidor ou o limite servidor/max_response_mb do terminal.")
            .arg(server)
            .arg(QString::number(double(request.maxResponseBytes) / (1 << 20), 'g', 4));
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Servidor \"%1\" não encontrado. Verifique o endereço do servidor.").arg(server);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Não foi possível conectar ao servidor %1: conexão recusada ou servidor fora do ar.")
            .arg(server);
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connectTime = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
        if (connectTime == 0)
            return QStringLiteral("Tempo esgotado ao conectar ao servidor %1 (%2 s).")
                .arg(server)
                .arg(request.connectTimeoutMs / 1000.0);
        return QStringLiteral("O servidor %1 não respondeu em %2 s; a operação foi cancelada.")
            .arg(server)
            .arg(request.timeoutMs / 1000.0);
    }
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("O certificado do servidor %1 não é confiável (%2). Verifique o endereço do servidor "
                              "ou o arquivo de autoridades certificadoras configurado.")
            .arg(server, detail);
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("Arquivo de autoridades certificadoras inválido ou ilegível: %1.").arg(request.caFile);
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("Falha na conexão segura (TLS) com o servidor %1: %2.").arg(server, detail);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("A conexão com o servidor %1 foi interrompida: %2.").arg(server, detail);
    default: return QStringLiteral("Falha de comunicação com o servidor %1: %2.").arg(server, detail);
    }
}
// curl_easy_setopt with its result checked: an option libcurl refuses (a value out of its range,
// a feature it was built without) would otherwise leave the exchange without it, silently.
template <typename Value> void setOption(CURL *curl, CURLoption option, Value value)
{
    const CURLcode code = curl_easy_setopt(curl, option, value);
    if (code == CURLE_OK)
        return;
    const curl_easyoption *described = curl_easy_option_by_id(option);
    throw ENetworkError(
        QStringLiteral("Não foi possível configurar a comunicação HTTP (%1: %2).")
            .arg(QLatin1String(described ? described->name : "?"), QString::fromUtf8(curl_easy_strerror(code))));
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Everything one exchange asks of libcurl.
void configure(CURL *curl, const HttpRequest &request, Collector &collector, char *errorBuffer, curl_slist *headers,
               const QByteArray &caFile)
{
    setOption(curl, CURLOPT_URL, request.url.constData());
    setOption(curl, CURLOPT_HTTPHEADER, headers);
    setOption(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    setOption(curl, CURLOPT_NOSIGNAL, 1L);
    setOption(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));
    setOption(curl, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
    setOption(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    setOption(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!caFile.isEmpty())
        setOption(curl, CURLOPT_CAINFO, caFile.constData());
    setOption(curl, CURLOPT_WRITEFUNCTION, collectBody);
    setOption(curl, CURLOPT_WRITEDATA, &collector);
    setOption(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    setOption(curl, CURLOPT_HEADERDATA, &collector);
    // An announced length over the limit is refused before the body is read at all.
    setOption(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxResponseBytes));

    if (!request.repeatable)
        setOption(curl, CURLOPT_FRESH_CONNECT, 1L);
    if (request.verb == "GET") {
        setOption(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.verb != "POST")
            setOption(curl, CURLOPT_CUSTOMREQUEST, request.verb.constData());
        setOption(curl, CURLOPT_POSTFIELDS, request.body.constData());
        setOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
}

// libcurl reads the CA file (for HTTPS) with a blocking open of its own: a FIFO there would
// hang the call.
void checkCaFile(const HttpRequest &request)
{
    const QString &path = request.caFile;
    if (path.isEmpty() || !request.url.startsWith("https:"))
        return;
    QString why;
    if (RegularFile::probe(path, &why) != RegularFile::Status::Opened)
        throw ENetworkError(
            QStringLiteral("Arquivo de autoridades certificadoras inválido ou ilegível: %1 (%2).").arg(path, why));
}
} // namespace

QByteArray HttpResponse::header(const QByteArray &name) const
{
    QByteArrayView value;
    for (qsizetype start = 0; start < headerBlock.size();) {
        qsizetype end = headerBlock.indexOf('\n', start);
        if (end < 0)
            end = headerBlock.size();
        const QByteArrayView line = QByteArrayView(headerBlock).sliced(start, end - start);
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            value = line.sliced(colon + 1).trimmed();
        start = end + 1;
    }
    return value.toByteArray();
}

HttpTransport::HttpTransport()
{
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpTransport::~HttpTransport() { disconnect(); }

void *HttpTransport::acquire()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_idle.empty()) {
            void *handle = m_idle.back();
            m_idle.pop_back();
            return handle;
        }
    }
    CURL *handle = curl_easy_init();
    if (!handle)
        throw ENetworkError(QStringLiteral("Não foi possível iniciar a comunicação HTTP (memória insuficiente)."));
    return handle;
}

void HttpTransport::release(void *handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idle.push_back(handle);
}

void HttpTransport::disconnect()
{
    std::vector<void *> idle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        idle.swap(m_idle);
    }
    for (void *handle : idle)
        curl_easy_cleanup(static_cast<CURL *>(handle));
}

HttpResponse HttpTransport::perform(const HttpRequest &request)
{
    checkCaFile(request);
    CURL *curl = static_cast<CURL *>(acquire());
    // Settings of an earlier exchange must not leak into this one (body, verb, CA file).
    curl_easy_reset(curl);

    HttpResponse response;
    Collector collector{&response, request.maxResponseBytes};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HeaderList headers(nullptr, curl_slist_free_all);
    for (const QByteArray &header : request.headers)
        headers.reset(curl_slist_append(headers.release(), header.constData()));
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies and wait for it.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    const QByteArray caFile = request.caFile.toLocal8Bit();
    try {
        configure(curl, request, collector, errorBuffer, headers.get(), caFile);
    } catch (...) {
        curl_easy_cleanup(curl);
        throw;
    }

    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        const QString detail = QString::fromUtf8(*errorBuffer ? errorBuffer : curl_easy_strerror(code));
        const QString message = networkErrorMessage(code, curl, request, collector, detail);
        // Once the request went out, a time-out or a lost connection says nothing about
        // whether the server carried the call out.
        long requestBytes = 0;
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
        const bool refusedByUs = collector.tooLarge || collector.headersTooLarge;
        const bool mayHaveArrived = requestBytes > 0 && !refusedByUs &&
            (code == CURLE_OPERATION_TIMEDOUT || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR ||
             code == CURLE_GOT_NOTHING || code == CURLE_PARTIAL_FILE);
        // A handle that failed mid-exchange is not worth keeping.
        curl_easy_cleanup(curl);
        if (mayHaveArrived)
            throw EResultadoIncerto(message);
        throw ENetworkError(message);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = int(status);
    release(curl);
    return response;
}
