/*
 * Plays a fixed list of raw HTTP answers to whoever connects, one connection per answer. The
 * constructor binds a loopback port and starts a thread that accepts, reads a request, stores its
 * head and writes the next answer unchanged. Tests read the heads from their own thread, so a
 * mutex guards them. The thread ends when the script runs out or the destructor shuts the listener
 * down.
 */
#include "scripted_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace store_test {

// Each line in `extra_headers` must bring its own "\r\n", since the blank line follows at once. A
// body of 3 bytes with `declared_length` 10 gives an answer cut short by 7.
std::string raw_answer(int status, const std::string& body, const std::string& extra_headers, long declared_length) {
    long length = declared_length >= 0 ? declared_length : static_cast<long>(body.size());
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

ScriptedHttpServer::ScriptedHttpServer(std::vector<std::string> raw_answers) : answers_(std::move(raw_answers)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::abort();
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    // Wakes a blocked `accept4`, so `serve` returns and the join can finish; the descriptor is
    // closed only once the thread has stopped using it.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
}

std::vector<std::string> ScriptedHttpServer::request_heads() const {
    std::lock_guard lock(heads_mutex_);
    return heads_;
}

void ScriptedHttpServer::serve() {
    for (const auto& answer : answers_) {
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        std::string request;
        char buffer[4096];
        // The head, then as much body as it declares.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        auto head_end = request.find("\r\n\r\n");
        std::string head = request.substr(0, head_end);
        std::size_t declared = 0;
        if (auto at = head.find("\r\nContent-Length: "); at != std::string::npos) {
            declared = std::strtoul(head.c_str() + at + 18, nullptr, 10);
        }
        // With the head ending at 100 and 5 bytes declared, this reads until 109 have arrived:
        // closing with unread input can reset the connection and lose the answer.
        while (head_end != std::string::npos && request.size() - head_end - 4 < declared) {
            ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard lock(heads_mutex_);
            heads_.push_back(head);
        }
        (void)!write(connection, answer.data(), answer.size());
        ++served_;
        close(connection);
    }
}

}  // namespace store_test
