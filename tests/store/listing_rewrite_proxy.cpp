/*
 * Forwards HTTP requests from a loopback port to an upstream port and changes the LastModified
 * times in object listings on the way back. The constructor opens the listener and starts one
 * thread, which takes connections one after another, each carrying a single request. A request is
 * read whole, sent on with "Connection: close", and the answer is collected until the upstream
 * closes. Answers to listing requests are unchunked, rewritten and given a new length; all others
 * go back as they came. The destructor stops the thread before it releases the listener.
 */
#include "listing_rewrite_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace store_test {

namespace {

// The parameter is unsigned char because std::tolower is undefined for negative values other than
// EOF.
std::string lowered(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A single write may take only part of the bytes, so it repeats from where the last one stopped,
// and gives up with false on an error.
bool write_all(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (written <= 0) return false;
        at += static_cast<std::size_t>(written);
    }
    return true;
}

// The value of header `name` (lower case) in `head`, when present.
std::optional<std::string> header(const std::string& head, const std::string& name) {
    // Lines are split at '\n', so the '\r' is removed by hand. The first header that matches wins.
    std::istringstream lines(head);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos || lowered(line.substr(0, colon)) != name) continue;
        const auto value = line.find_first_not_of(' ', colon + 1);
        // A header present without a value gives an empty string, which stays distinct from an
        // absent header.
        return value == std::string::npos ? "" : line.substr(value);
    }
    return std::nullopt;
}

// `head` without the headers named (lower case), ending in "Connection: close".
std::string head_without(const std::string& head, std::initializer_list<std::string> names) {
    // Expects a head that ends after its last header line, without the blank line; otherwise the
    // added header would land in the body. The caller supplies the blank line.
    std::istringstream lines(head);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon != std::string::npos && std::ranges::find(names, lowered(line.substr(0, colon))) != names.end())
            continue;
        kept += line + "\r\n";
    }
    return kept + "Connection: close\r\n";
}

// Each chunk is a hexadecimal size line, the data and a line break. For "4\r\nabcd\r\n0\r\n\r\n"
// the size line ends at 1, the data starts at 3, the next chunk at 1 + 2 + 4 + 2 = 9, and its size
// 0 ends the body.
std::string dechunked(const std::string& body) {
    std::string out;
    for (std::size_t at = 0;;) {
        const auto line_end = body.find("\r\n", at);
        if (line_end == std::string::npos) return out;
        const std::size_t size = std::strtoul(body.c_str() + at, nullptr, 16);
        if (size == 0) return out;
        out += body.substr(line_end + 2, size);
        at = line_end + 2 + size + 2;
    }
}

// Returns -1 when the connection fails; otherwise the caller must close the descriptor.
int connect_to(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ListingRewriteProxy::ListingRewriteProxy(int upstream_port, std::map<std::string, std::string> last_modified)
    : upstream_port_(upstream_port), last_modified_(std::move(last_modified)) {
    // The address keeps port 0, so the system picks a free port and getsockname reads back which
    // one.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::abort();
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the listener set up above.
    thread_ = std::thread([this] { serve(); });
}

ListingRewriteProxy::~ListingRewriteProxy() {
    // Shutting the socket down wakes the blocked accept, which then fails and ends the loop. The
    // descriptor is closed only after the join, so its number cannot be reused while the thread
    // still accepts on it.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
}

void ListingRewriteProxy::serve() {
    for (;;) {
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        forward(connection);
        close(connection);
    }
}

void ListingRewriteProxy::forward(int connection) const {
    std::string request;
    char buffer[16384];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = read(connection, buffer, sizeof buffer);
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // The cut falls after the last header's line break, so the remainder starts with the blank
    // line's two bytes. That is why the body count below subtracts 2 and why the request can be
    // joined again without adding a separator.
    const auto head_end = request.find("\r\n\r\n") + 2;
    const std::string head = request.substr(0, head_end);
    const std::size_t declared = std::strtoul(header(head, "content-length").value_or("0").c_str(), nullptr, 10);
    while (request.size() - head_end - 2 < declared) {
        const ssize_t got = read(connection, buffer, sizeof buffer);
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    const int upstream = connect_to(upstream_port_);
    if (upstream < 0) return;
    std::string answer;
    if (write_all(upstream, head_without(head, {"connection"}) + request.substr(head_end))) {
        // The end of the answer is the upstream closing its side, which the "Connection: close"
        // header asks for.
        for (ssize_t got; (got = read(upstream, buffer, sizeof buffer)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(upstream);
    // Only the request line is searched, so the same text in a header or body does not make a
    // request a listing.
    const bool listing = head.starts_with("GET ") && head.substr(0, head.find('\r')).find("list-type=2") != std::string::npos;
    const auto answer_head_end = answer.find("\r\n\r\n");
    if (listing && answer_head_end != std::string::npos) {
        const std::string answer_head = answer.substr(0, answer_head_end + 2);
        std::string body = answer.substr(answer_head_end + 4);
        if (lowered(header(answer_head, "transfer-encoding").value_or("")) == "chunked") body = dechunked(body);
        body = rewritten(body);
        // The old length and chunking no longer describe the changed body, so both headers go and
        // the length is counted anew.
        answer = head_without(answer_head, {"connection", "content-length", "transfer-encoding"}) +
                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    write_all(connection, answer);
}

std::string ListingRewriteProxy::rewritten(const std::string& listing) const {
    std::string out;
    std::size_t at = 0;
    for (std::size_t open; (open = listing.find("<Contents>", at)) != std::string::npos;) {
        const std::size_t close_at = listing.find("</Contents>", open);
        if (close_at == std::string::npos) break;
        // Leaves out the closing tag. Copying resumes at close_at, so the tag comes along with the
        // next piece.
        std::string element = listing.substr(open, close_at - open);
        const auto key_open = element.find("<Key>"), key_close = element.find("</Key>");
        const auto time_open = element.find("<LastModified>"), time_close = element.find("</LastModified>");
        if (key_open != std::string::npos && key_close != std::string::npos && time_open != std::string::npos &&
            time_close != std::string::npos) {
            // 5 is the length of "<Key>", and 14 below that of "<LastModified>". The slash in the
            // comparison makes a name match whole path parts: "abc" fits "p/blobs/abc" but not
            // "p/blobs/xabc".
            const std::string key = element.substr(key_open + 5, key_close - key_open - 5);
            for (const auto& [name, text] : last_modified_)
                if (key.ends_with("/" + name))
                    element.replace(time_open + 14, time_close - time_open - 14, text);
        }
        out += listing.substr(at, open - at) + element;
        at = close_at;
    }
    // Copies whatever follows the last complete element, so a listing without any comes back
    // unchanged.
    return out + listing.substr(at);
}

}  // namespace store_test
