#pragma once

// The fake hosted service (fake_hosted_service.py) run for one test: a
// certificate made with openssl at the process's first start, HTTPS on 127.0.0.1 on a port the
// system picks, stopped when the value is dropped.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "http/http_client.hpp"

namespace test_support {

class FakeHostedService {
public:
    FakeHostedService();
    ~FakeHostedService();
    FakeHostedService(const FakeHostedService&) = delete;
    FakeHostedService& operator=(const FakeHostedService&) = delete;

    bool running() const { return port_ > 0; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& ca_file() const { return certificate_; }
    const std::string& startup_output() const { return output_; }

    // Queues scripted answers: [{"method", "path" (prefix), "status", "body",
    // "headers", "delay", "times"}], or one such rule.
    void script(const nlohmann::json& rules);
    void set_state(const nlohmann::json& values);
    nlohmann::json log();
    nlohmann::json facts();
    void clear_log();
    void revoke_drive_tokens();
    void approve_device_codes();
    // Closes every open change feed with a Close frame.
    void close_feeds();
    // A new account session the service accepts, as a sign-in would give.
    std::string new_session();

private:
    nlohmann::json control(const std::string& name, const std::string& body = "");

    std::filesystem::path certificate_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string output_;
    std::shared_ptr<quenlatch_http::HttpClient> client_;
};

}  // namespace test_support
