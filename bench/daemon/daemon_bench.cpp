// One request round trip against a running daemon: connect, handshake,
// `status`, reply. The daemon runs on a thread of this process over a file-key
// workspace or a passphrase workspace; p50 and p99 are reported as counters.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "daemon/auth/auth_store.hpp"
#include "daemon/client/request.hpp"
#include "daemon/ipc/socket_path.hpp"
#include "daemon/run.hpp"
#include "daemon/run_task.hpp"
#include "store/sqlite/workspace.hpp"
#include "support/must.hpp"
#include "support/remove_tree.hpp"

namespace {

namespace fs = std::filesystem;
using quenlatch_daemon::SecretText;

// Sends status requests one after another to a live daemon and turns the individual times into
// percentiles. RunningDaemon owns the setup: its constructor creates a workspace, stores the
// credential, starts the daemon thread and waits for a first answer, and its destructor undoes
// this in reverse. StatusRoundTrip builds one before its timed loop, so none of that is measured.
// Construction changes environment variables of the whole process, so instances should not
// overlap.
constexpr const char* kPassphrase = "a bench passphrase of some length";

using bench_support::must;

// A workspace with its daemon running, and the local-owner credential stored.
class RunningDaemon {
public:
    // The process id and provider keep concurrent runs and the two variants apart. workspace_ is
    // built from root_, so root_ must stay declared first.
    explicit RunningDaemon(const std::string& provider)
        : root_(fs::path("/tmp") / ("qlb-" + std::to_string(::getpid()) + "-" + provider)), workspace_(root_ / "ws") {
        // The library may call the benchmark function several times while it looks for an
        // iteration count, and each call uses this same path.
        bench_support::remove_tree(root_);
        // The variables below are set before the daemon thread exists, because setenv may race
        // with getenv on another thread.
        fs::create_directories(root_ / "home");
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("OLTO_DRIVE_AUTH_FILE", "1", 1);
        if (provider == "passphrase") passphrase_ = kPassphrase;
        must(quenlatch_store::sqlite::Workspace::create(workspace_, provider, passphrase_));
        const std::string credential = passphrase_ ? *passphrase_ : "a bench local-owner credential";
        must(quenlatch_daemon::auth::AuthStore(SecretText(credential)).login());

        quenlatch_daemon::DaemonOptions options;
        options.workspace = workspace_;
        if (passphrase_) options.passphrase.emplace(*passphrase_);
        // The lambda is mutable so that it can move its captured options into run_daemon.
        daemon_ = std::thread(
            [options = std::move(options)]() mutable { must(quenlatch_daemon::run_daemon(std::move(options))); });
        // The socket path appearing only allows a connection attempt; readiness is settled by the
        // round trip after it.
        const fs::path socket = quenlatch_daemon::ipc::socket_path(workspace_);
        while (!fs::exists(socket)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        must(round_trip());  // the first answer: the workspace is open
    }

    // The order matters: without the shutdown request join would wait forever, and the tree may go
    // only once the daemon has stopped using it.
    ~RunningDaemon() {
        must(quenlatch_daemon::run_task(
            quenlatch_daemon::request(workspace_, secret(), quenlatch_protocol::cmd::Shutdown{})));
        daemon_.join();
        bench_support::remove_tree(root_);
    }

    // On one runtime kept across requests, as a long-lived client (the MCP
    // server) has it.
    quenlatch_protocol::Result<quenlatch_protocol::Response> round_trip() {
        std::optional<quenlatch_protocol::Result<quenlatch_protocol::Response>> reply;
        // run() leaves the context stopped when it runs out of work. Without a restart the next
        // run() would return at once and reply would stay empty.
        context_.restart();
        boost::asio::co_spawn(context_,
                              quenlatch_daemon::request(workspace_, secret(), quenlatch_protocol::cmd::Status{}),
                              [&](std::exception_ptr, quenlatch_protocol::Result<quenlatch_protocol::Response> value) {
                                  reply.emplace(std::move(value));
                              });
        // Blocks until the coroutine has finished and its handler has filled reply, so capturing
        // the local by reference is sound.
        context_.run();
        return std::move(*reply);
    }

private:
    std::optional<SecretText> secret() const {
        if (!passphrase_) return std::nullopt;
        return SecretText(*passphrase_);
    }

    fs::path root_;
    fs::path workspace_;
    // Empty for the file-key provider; secret() then sends none.
    std::optional<std::string> passphrase_;
    std::thread daemon_;
    // The hint 1 tells Asio that a single thread runs this context.
    boost::asio::io_context context_{1};
};

void StatusRoundTrip(benchmark::State& state, const std::string& provider) {
    RunningDaemon daemon(provider);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto reply = daemon.round_trip();
        const auto end = std::chrono::steady_clock::now();
        if (!reply) {
            state.SkipWithError(reply.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(reply);
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    // With no samples, size() - 1 below would wrap around.
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double quantile) {
        // Takes the sample at the truncated rank: for 60 samples p50 is index 30, and p99 is 59.4,
        // so index 59, the slowest. The min keeps a quantile of 1.0 in range.
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(quantile * micros.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

BENCHMARK_CAPTURE(StatusRoundTrip, file_key, std::string("file"))->Unit(benchmark::kMicrosecond)->MinTime(2.0);
// A fixed count skips the library's search for one, so only one daemon is set up per run.
BENCHMARK_CAPTURE(StatusRoundTrip, passphrase, std::string("passphrase"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

}  // namespace
