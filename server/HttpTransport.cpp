#include "server/HttpTransport.h"

#include "platform/data/Exceptions.h"

#include <QUrl>

#include <curl/curl.h>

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
    bool tooLarge = false;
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
    collector->headerBytes += qint64(size * count);
    if (collector->headerBytes > kMaxHeaderBytes) {
        collector->tooLarge = true;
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
QString networkErrorMessage(CURLcode code, CURL *curl, const HttpRequest &request, const QString &detail)
{
    const QString server = serverName(request.url);
    switch (code) {
    case CURLE_FILESIZE_EXCEEDED:
        return QStringLiteral("A resposta do servidor %1 passou do limite de %2 MB e foi descartada. "
                              "Verifique o servidor ou o limite servidor/max_response_mb do terminal.")
            .arg(server)
            .arg(QString::number(double(request.maxResponseBytes) / (1 << 20), 'g', 4));
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Servidor \"%1\" não encontrado. Verifique o endereço do servidor.").arg(server);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Não foi possível conectar ao servidor %1: conexão recusada ou servidor fora do ar.").arg(server);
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
    default:
        return QStringLiteral("Falha de comunicação com o servidor %1: %2.").arg(server, detail);
    }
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

HttpTransport::~HttpTransport()
{
    disconnect();
}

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
    CURL *curl = static_cast<CURL *>(acquire());
    // Settings of an earlier exchange must not leak into this one (body, verb, CA file).
    curl_easy_reset(curl);

    HttpResponse response;
    Collector collector{&response, request.maxResponseBytes};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist *headers = nullptr;
    for (const QByteArray &header : request.headers)
        headers = curl_slist_append(headers, header.constData());
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies and wait for it.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    const QByteArray caFile = request.caFile.toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collector);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collector);
    // An announced length over the limit is refused before the body is read at all.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxResponseBytes));

    if (!request.repeatable)
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    if (request.verb == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.verb != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.verb.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }

    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        const QString detail = QString::fromUtf8(*errorBuffer ? errorBuffer : curl_easy_strerror(code));
        const QString message = networkErrorMessage(collector.tooLarge ? CURLE_FILESIZE_EXCEEDED : code, curl, request, detail);
        // Once the request went out, a time-out or a lost connection says nothing about
        // whether the server carried the call out.
        long requestBytes = 0;
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
        const bool mayHaveArrived = requestBytes > 0 && !collector.tooLarge &&
                                    (code == CURLE_OPERATION_TIMEDOUT || code == CURLE_SEND_ERROR ||
                                     code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING ||
                                     code == CURLE_PARTIAL_FILE);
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
