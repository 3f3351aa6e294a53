#pragma once

// libcurl, loaded on first use rather than linked: a command that sends
// nothing over HTTP (nearly all of them, and the daemon's start) then never
// maps it and the thirty libraries it brings, which dominated process start.

#include <curl/curl.h>

#include <expected>
#include <string>

namespace quenlatch_http {

struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_strequal) strequal;
    decltype(&::curl_strnequal) strnequal;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_free) free;
};

// The library, loaded and initialised once per process, or why it could not be.
std::expected<const CurlLibrary*, std::string> curl_library();

}  // namespace quenlatch_http
