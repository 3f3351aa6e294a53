/*
 * Loads libcurl at run time and hands out a table of its function pointers. The first call to
 * curl_library() opens the shared object, binds the functions and then runs libcurl's global
 * initialisation; later calls return the stored outcome. A failure is stored just like a success,
 * so it is not retried.
 */
#include "http/curl_library.hpp"

#include <dlfcn.h>

namespace quenlatch_http {

namespace {

template <class Function>
bool bind(void* handle, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(::dlsym(handle, name));
    return slot != nullptr;
}

std::expected<CurlLibrary, std::string> load() {
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::unexpected(std::string("cannot load libcurl: ") + ::dlerror());
    CurlLibrary curl{};
    // The && chain stops at the first name that is not found, so the dlerror() text used below
    // describes that one. A field added to CurlLibrary needs its own bind here, or it stays null.
    const bool bound =
        bind(handle, "curl_global_init", curl.global_init) && bind(handle, "curl_easy_init", curl.easy_init) &&
        bind(handle, "curl_easy_cleanup", curl.easy_cleanup) && bind(handle, "curl_easy_reset", curl.easy_reset) &&
        bind(handle, "curl_easy_setopt", curl.easy_setopt) && bind(handle, "curl_easy_perform", curl.easy_perform) &&
        bind(handle, "curl_easy_getinfo", curl.easy_getinfo) &&
        bind(handle, "curl_easy_strerror", curl.easy_strerror) &&
        bind(handle, "curl_slist_append", curl.slist_append) &&
        bind(handle, "curl_slist_free_all", curl.slist_free_all) && bind(handle, "curl_strequal", curl.strequal) &&
        bind(handle, "curl_strnequal", curl.strnequal) && bind(handle, "curl_url", curl.url) &&
        bind(handle, "curl_url_cleanup", curl.url_cleanup) && bind(handle, "curl_url_set", curl.url_set) &&
        bind(handle, "curl_url_get", curl.url_get) && bind(handle, "curl_free", curl.free);
    if (!bound) return std::unexpected(std::string("libcurl lacks a function: ") + ::dlerror());
    if (const CURLcode code = curl.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return std::unexpected(std::string(curl.easy_strerror(code)));
    return curl;  // the library stays loaded for the life of the process
}

}  // namespace

std::expected<const CurlLibrary*, std::string> curl_library() {
    // The language runs this initialiser once even when several threads arrive together; the
    // others wait, so global_init is not entered twice.
    static const std::expected<CurlLibrary, std::string> loaded = load();
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

}  // namespace quenlatch_http
