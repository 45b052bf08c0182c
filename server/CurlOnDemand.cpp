// libcurl, loaded the first time a remote call is prepared instead of at program start: it
// brings the TLS stack and a dozen protocol libraries, which every start-up would otherwise pay
// for before the operator even logs in. The programs call the functions below as they would
// call libcurl's; each forwards to the library's own, resolved once. The Debian package
// depends on libcurl4 by name, since the linker no longer records it.

#include <curl/curl.h>

#include "platform/log/LogCategories.h"

#include <cstdarg>
#include <mutex>

#include <dlfcn.h>

// The typed-argument checks of curl.h are macros over the functions defined here.
#undef curl_easy_setopt
#undef curl_easy_getinfo

namespace {

struct Curl
{
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_easy_option_by_id) easy_option_by_id = nullptr;
    bool loaded = false;
};

template <typename Function> bool Resolve(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const Curl &Library()
{
    static Curl curl;
    static std::once_flag loading;
    std::call_once(loading, [] {
        void *library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        curl.loaded = library && Resolve(library, "curl_global_init", curl.global_init) &&
            Resolve(library, "curl_easy_init", curl.easy_init) &&
            Resolve(library, "curl_easy_setopt", curl.easy_setopt) &&
            Resolve(library, "curl_easy_perform", curl.easy_perform) &&
            Resolve(library, "curl_easy_getinfo", curl.easy_getinfo) &&
            Resolve(library, "curl_easy_reset", curl.easy_reset) &&
            Resolve(library, "curl_easy_cleanup", curl.easy_cleanup) &&
            Resolve(library, "curl_easy_strerror", curl.easy_strerror) &&
            Resolve(library, "curl_slist_append", curl.slist_append) &&
            Resolve(library, "curl_slist_free_all", curl.slist_free_all) &&
            Resolve(library, "curl_easy_option_by_id", curl.easy_option_by_id);
        if (!curl.loaded)
            qCCritical(lcServer) << "libcurl não pôde ser carregada:" << ::dlerror();
    });
    return curl;
}
} // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return Library().loaded ? Library().global_init(flags) : CURLE_FAILED_INIT; }

CURL *curl_easy_init() { return Library().loaded ? Library().easy_init() : nullptr; }

// The option's number tells the type of its one argument (curl.h's CURLOPTTYPE ranges).
CURLcode curl_easy_setopt(CURL *handle, CURLoption option, ...)
{
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = Library().easy_setopt(handle, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = Library().easy_setopt(handle, option, va_arg(arguments, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = Library().easy_setopt(handle, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = Library().easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    else
        result = Library().easy_setopt(handle, option, va_arg(arguments, void *));
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL *handle) { return Library().easy_perform(handle); }

// Every piece of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL *handle, CURLINFO info, ...)
{
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = Library().easy_getinfo(handle, info, va_arg(arguments, void *));
    va_end(arguments);
    return result;
}

void curl_easy_reset(CURL *handle) { Library().easy_reset(handle); }

void curl_easy_cleanup(CURL *handle) { Library().easy_cleanup(handle); }

const char *curl_easy_strerror(CURLcode code)
{
    return Library().loaded ? Library().easy_strerror(code) : "libcurl indisponível";
}

curl_slist *curl_slist_append(curl_slist *list, const char *text)
{
    return Library().loaded ? Library().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist *list)
{
    if (Library().loaded)
        Library().slist_free_all(list);
}

const curl_easyoption *curl_easy_option_by_id(CURLoption id)
{
    return Library().loaded ? Library().easy_option_by_id(id) : nullptr;
}
}
