/*
 * Performs one blocking HTTP exchange per call on a libcurl easy handle borrowed from a pool.
 * perform() checks the URL and headers first, then takes a handle, resets and configures it, runs
 * the transfer and gives the handle back before it looks at the outcome. During the transfer
 * libcurl calls on_header and on_body, which fill an Exchange on the caller's stack. The pool of
 * idle handles is the state that concurrent calls share, and a mutex guards it. HttpClient::create
 * must succeed first, because curl() dereferences the loaded library without checking.
 */
#include "http/http_client.hpp"

#include "http/curl_library.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>

namespace quenlatch_http {

namespace {

// 1,073,741,824 bytes. This caps the up-front reservation, not the body, which on_body can still
// grow past it.
constexpr std::size_t kLargestReservation = std::size_t{1} << 30;

// Loaded by HttpClient::create, which every transfer comes after.
const CurlLibrary& curl() { return **curl_library(); }

// What the two callbacks build up during one transfer. head_complete turns true at the blank line
// that ends the headers and lets perform() tell a failure in the body from an earlier one.
struct Exchange {
    HttpResponse response;
    bool head_complete = false;
};

// libcurl calls this once per header line. It must return the full byte count it was given, since
// any other number makes libcurl abort the transfer; hence size * count after the line has been
// trimmed.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {  // a new status line: interim answers are forgotten
        exchange.response.headers.clear();
        exchange.head_complete = false;
        return line.size();
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
        exchange.head_complete = true;
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * count;
    std::string name(line.substr(0, colon));
    // Lower case here is what lets HttpResponse::header compare names exactly.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // A body of announced length is received into one allocation (up to a
    // bound a server cannot push past), not grown step by step.
    if (name == "content-length") {
        // Just a hint for the allocation: the whole value must be a number that fits. "5000000000"
        // reserves the 1 GiB cap, while "12, 12" or an overflowing number reserves nothing and the
        // body grows as it arrives.
        std::size_t length = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (error == std::errc() && end == value.data() + value.size())
            exchange.response.body.reserve(std::min(length, kLargestReservation));
    }
    exchange.response.headers.emplace_back(std::move(name), std::string(value));
    return size * count;
}

// A body may arrive in many pieces, so each call appends. As with headers, returning fewer bytes
// than given would abort the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Exchange*>(user)->response.body.append(data, size * count);
    return size * count;
}

// Printable ASCII and tab. Refusing CR and LF keeps a value from starting a header line of its
// own; bytes above 0x7E, and so non-ASCII UTF-8, are refused too. An empty value passes.
bool valid_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// Owns the header list. libcurl does not copy it, so this object must outlive the transfer that
// uses it.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl().slist_free_all(list); }
    void add(const std::string& line) { list = curl().slist_append(list, line.c_str()); }
};

}  // namespace

bool valid_header_name(std::string_view name) {
    static constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::ranges::all_of(name, [](unsigned char c) {
        return std::isalnum(c) || kTokenSymbols.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

std::string path_segment(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    // Works byte by byte: "a b/c" becomes "a%20b%2Fc", where '/' is 0x2F and its halves 2 and 15
    // pick '2' and 'F'. '%' is escaped as well, so an already encoded value is encoded a second
    // time.
    for (unsigned char c : value) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    // "." and ".." are path steps, not names.
    if (out == "." || out == "..") {
        std::string dotted;
        for (std::size_t i = 0; i < out.size(); ++i) dotted += "%2E";
        return dotted;
    }
    return out;
}

// The comparison is exact, so a name with capitals finds nothing. The returned view points into
// this response and must not outlive it.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// Easy handles keep their own connection cache; pooling them is what reuses connections.
struct HttpClient::Pool {
    std::mutex mutex;
    std::vector<CURL*> idle;
    // Bounds the idle handles kept, not the transfers running at once. It has no default, so the
    // HttpClient constructor sets it before any use.
    std::size_t limit;

    // Gives the caller sole use of a handle, as libcurl forbids two threads on one handle at a
    // time. The result is null when no handle is idle and libcurl cannot create one.
    CURL* take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURL* handle = idle.back();
                idle.pop_back();
                return handle;
            }
        }
        return curl().easy_init();
    }
    void give_back(CURL* handle) {
        {
            std::lock_guard lock(mutex);
            if (idle.size() < limit) {
                idle.push_back(handle);
                return;
            }
        }
        // Reached when the pool is full, or at once when the limit is 0. Cleanup closes the
        // handle's connections, so it runs after the lock is released.
        curl().easy_cleanup(handle);
    }
    ~Pool() {
        for (CURL* handle : idle) curl().easy_cleanup(handle);
    }
};

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(HttpClientSettings settings) {
    if (auto loaded = curl_library(); !loaded) return std::unexpected(loaded.error());
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(settings)));
}

HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)), pool_(std::make_unique<Pool>()) {
    pool_->limit = settings_.max_idle_connections;
}

// Defined here, where Pool is complete; the header just declares Pool, and unique_ptr needs the
// full type to delete it.
HttpClient::~HttpClient() = default;

std::expected<HttpResponse, HttpFailure> HttpClient::perform(const HttpRequest& request) {
    if (auto secure = require_secure_url(request.url); !secure) {
        // Requests refused before anything is sent also report the Connect stage.
        return std::unexpected(HttpFailure{FailureStage::Connect, secure.error().message()});
    }
    HeaderList headers;
    bool has_content_type = false, has_accept = false;
    for (const auto& [name, value] : request.headers) {
        if (!valid_header_name(name)) return std::unexpected(HttpFailure{FailureStage::Connect, "invalid header name"});
        if (!valid_header_value(value)) {
            return std::unexpected(HttpFailure{FailureStage::Connect, "invalid header value for " + name});
        }
        has_content_type = has_content_type || curl().strequal(name.c_str(), "content-type");
        has_accept = has_accept || curl().strequal(name.c_str(), "accept");
        headers.add(name + ": " + value);
    }
    // libcurl's own additions that would change what the server sees.
    headers.add("Expect:");
    // In libcurl a name with nothing after the colon removes that header. Without this, a request
    // with a body would be labelled as a URL-encoded form.
    if (!has_content_type) headers.add("Content-Type:");
    // "*/*" says no more than no Accept at all, on every request.
    if (!has_accept) headers.add("Accept:");

    // Taken after the checks above, so their early returns have no handle to give back. A return
    // added between here and give_back would lose the handle.
    CURL* handle = pool_->take();
    if (handle == nullptr) return std::unexpected(HttpFailure{FailureStage::Connect, "cannot create a transfer"});
    curl().easy_reset(handle);  // keeps the handle's live connections
    Exchange exchange;
    // Starts empty, so that text in it after the transfer means libcurl wrote a specific cause.
    char error_text[CURL_ERROR_SIZE] = {};
    curl().easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(handle, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    // A redirect target would not have gone through require_secure_url, which checks just
    // request.url.
    curl().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which act on the whole process and do not
    // suit concurrent transfers.
    curl().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.connect_timeout.count()));
    // Covers the whole transfer, connecting included. The cast matters because easy_setopt is
    // variadic and reads a long.
    curl().easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(settings_.request_timeout.count()));
    curl().easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    if (!settings_.extra_ca_file.empty()) curl().easy_setopt(handle, CURLOPT_CAINFO, settings_.extra_ca_file.c_str());
    curl().easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl().easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);
    curl().easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl().easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl().easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl().easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    // With NOBODY libcurl does not wait for a body, even when the answer announces a length. A
    // body set on a HEAD request is not sent.
    if (request.method == "HEAD") {
        curl().easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.body || request.method == "PUT" || request.method == "POST") {
        // libcurl reads the body during perform, from the caller's request.
        std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
        // The explicit size lets the body contain zero bytes, and makes a PUT or POST without a
        // body send a length of 0.
        curl().easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl().easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        // POSTFIELDS turns the request into a POST; this replaces the method word, so PUT or
        // DELETE with a body goes out under its own name.
        curl().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        curl().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    CURLcode code = curl().easy_perform(handle);
    long status = 0;
    curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // The buffer is on this stack frame, so the pooled handle must not keep pointing at it. The
    // other pointers set above are dropped by easy_reset before the next transfer.
    curl().easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    pool_->give_back(handle);
    if (code != CURLE_OK) {
        std::string cause = error_text[0] != '\0' ? error_text : curl().easy_strerror(code);
        // A connection cut in the middle of a 200 answer's body gives ReadBody; a timeout while
        // headers are still arriving gives Connect.
        return std::unexpected(
            HttpFailure{exchange.head_complete && status != 0 ? FailureStage::ReadBody : FailureStage::Connect, cause});
    }
    // An HTTP error status is not a failure here: a 404 comes back as an ordinary response.
    exchange.response.status = static_cast<std::uint16_t>(status);
    return std::move(exchange.response);
}

}  // namespace quenlatch_http
