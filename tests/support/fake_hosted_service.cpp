/*
 * Runs the Python service as a child process and steers it over HTTPS. The constructor gets a
 * certificate, starts the service with its output on a pipe and reads the port from there; the
 * destructor stops and collects the child. The other methods post to paths under /_fake/ through
 * control, which answers null JSON when there is no client, no port or no 200 reply. A failed
 * start leaves the port at 0, so a test should check running() first.
 */
#include "support/fake_hosted_service.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace test_support {

namespace {

// Returns the child's pid, or -1 when it could not be started. A negative output_fd leaves
// standard output as inherited.
pid_t spawn(const std::vector<std::string>& args, int output_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    }
    // The service's tracebacks show when OLTO_FAKE_HOSTED_DEBUG is set.
    if (std::getenv("OLTO_FAKE_HOSTED_DEBUG") == nullptr)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Repeats a wait that a signal broke off. The pid must be a child not yet collected, because the
// loop ends only when waitpid succeeds.
int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One certificate per test process, made at its first service: the
// process's HTTP client is built once and keeps trusting it.
struct Certificate {
    std::filesystem::path directory;
    bool made = false;
    Certificate() {
        // The process id keeps test processes that run side by side out of each other's directory.
        directory = std::filesystem::temp_directory_path() / ("olto-fake-hosted-" + std::to_string(getpid()));
        std::filesystem::create_directories(directory);
        const pid_t openssl =
            spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                   "-keyout", (directory / "key.pem").string(), "-out", (directory / "cert.pem").string()},
                  -1);
        made = openssl > 0 && wait_for(openssl) == 0;
    }
    ~Certificate() {
        // The error code form does not throw on a failed removal, which would end the program from
        // inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
};

}  // namespace

FakeHostedService::FakeHostedService() {
    // Built at the first service and shared by later ones until the process exits. A failed
    // attempt is kept as well and not tried again.
    static const Certificate made_once;
    if (!made_once.made) {
        output_ = "openssl could not make a certificate";
        return;
    }
    certificate_ = made_once.directory / "cert.pem";
    const std::string key = (made_once.directory / "key.pem").string();
    int ends[2];
    // Close-on-exec keeps the original ends out of the child. The copy that dup2 puts on standard
    // output lacks the flag and stays open.
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    pid_ = spawn({"python3", std::string(OLTO_TEST_SUPPORT_DIR) + "/fake_hosted_service.py", "--cert",
                  certificate_.string(), "--key", key},
                 ends[1]);
    // With this end still open here, the read below would never see end of file if the service
    // died early.
    close(ends[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{ends[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, so waiting stops soon
        // after 60 seconds.
        if (poll(&ready, 1, 500) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got <= 0) break;
        output_.append(buffer, static_cast<std::size_t>(got));
        // The line end is needed too, since a read can stop inside the number: "listening on 80"
        // may be the start of 8080. The 13 below is the length of "listening on ", and atoi stops
        // at the line end.
        if (const auto at = output_.find("listening on "); at != std::string::npos && output_.find('\n', at) != std::string::npos) {
            port_ = std::atoi(output_.c_str() + at + 13);
            break;
        }
    }
    close(ends[0]);
    auto client = quenlatch_http::HttpClient::create(
        {.user_agent = "fake-hosted-control", .extra_ca_file = certificate_.string()});
    if (client) client_ = *client;
}

FakeHostedService::~FakeHostedService() {
    // A pid of -1 must not reach kill, where it means every process that may be signalled.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    wait_for(pid_);
}

nlohmann::json FakeHostedService::control(const std::string& name, const std::string& body) {
    if (!client_ || port_ <= 0) return nullptr;
    auto reply = client_->perform({"POST", url() + "/_fake/" + name, {{"content-type", "application/json"}}, body});
    if (!reply || reply->status != 200) return nullptr;
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing.
    return nlohmann::json::parse(reply->body, nullptr, false);
}

void FakeHostedService::script(const nlohmann::json& rules) {
    // A single rule is wrapped in an array, so one rule and a list of one are sent alike.
    control("script", (rules.is_object() ? nlohmann::json::array({rules}) : rules).dump());
}
void FakeHostedService::set_state(const nlohmann::json& values) { control("state", values.dump()); }
nlohmann::json FakeHostedService::log() { return control("log"); }
nlohmann::json FakeHostedService::facts() { return control("facts"); }
void FakeHostedService::clear_log() { control("clear-log"); }
void FakeHostedService::revoke_drive_tokens() { control("revoke"); }
void FakeHostedService::approve_device_codes() { control("approve"); }
void FakeHostedService::close_feeds() { control("ws-close"); }
std::string FakeHostedService::new_session() {
    const auto reply = control("session");
    // Empty when the request failed or the reply has no token.
    return reply.is_object() ? reply.value("token", "") : "";
}

}  // namespace test_support
