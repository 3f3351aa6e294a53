#pragma once

// A scripted HTTP server on 127.0.0.1 for the answers a real S3 server does
// not give on demand (412, 405, 503, 301, a body cut short). Each request
// receives the next raw answer of the script, on a connection of its own.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace store_test {

class ScriptedHttpServer {
public:
    explicit ScriptedHttpServer(std::vector<std::string> raw_answers);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests_served() const { return served_.load(); }
    // The head of each request received, in order.
    std::vector<std::string> request_heads() const;

private:
    void serve();

    int listener_ = -1;
    int port_ = 0;
    std::vector<std::string> answers_;
    std::atomic<int> served_{0};
    mutable std::mutex heads_mutex_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

// "HTTP/1.1 {status} X" with the headers and body given; the body length is
// declared as given unless `declared_length` says otherwise.
std::string raw_answer(int status, const std::string& body, const std::string& extra_headers = "",
                       long declared_length = -1);

}  // namespace store_test
