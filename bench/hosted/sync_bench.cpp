// Push of 1,000 small local revisions to the fake hosted service, then their
// pull into a second device of the same workspace: revisions per second.
// The fake service is a Python program, so the figures bound the engine from
// below rather than measure a real service.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "hosted/account/session_store.hpp"
#include "hosted/sync/pull.hpp"
#include "hosted/sync/push.hpp"
#include "platform/memory_secret_store.hpp"
#include "support/must.hpp"
#include "support/fake_hosted_service.hpp"
#include "support/scoped_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace op = quenlatch_protocol::op;
using quenlatch_daemon::SharedWorkspace;
using bench_support::must;
using quenlatch_store::sqlite::Workspace;

constexpr int kRevisions = 1000;

void BM_PushThenPull1000SmallRevisions(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("olto-hosted-bench-" + std::to_string(::getpid()));
    for (auto _ : state) {
        fs::remove_all(root);
        test_support::FakeHostedService service;
        test_support::ScopedEnv trust("OLTO_DRIVE_CA_FILE", service.ca_file().string());
        service.set_state({{"live_drives", true}});
        quenlatch_platform::MemorySecretStore keyring;
        quenlatch_daemon::account::AccountStore account(root / "home", [] { return true; }, keyring);
        (void)account.store_token(service.new_session());
        (void)account.write_profile({"bench@example.com", "Bench", "Bench", "owner", false, service.url(),
                                     "2999-01-01T00:00:00Z"});
        quenlatch_daemon::remote::HostedDriveConfig config;
        config.drive_id = "bench";
        config.edge_url = service.url();
        config.control_plane_url = service.url();
        const auto client = must(quenlatch_daemon::remote::HostedSyncClient::from_config(config, account));
        {
            // Two devices of one workspace, neither holding any revision yet.
            auto created = must(Workspace::create(root / "a", "file", std::nullopt));
        }
        fs::copy(root / "a", root / "b", fs::copy_options::recursive);
        auto a = std::make_shared<SharedWorkspace>(must(Workspace::open(root / "a", std::nullopt)));
        auto b = std::make_shared<SharedWorkspace>(must(Workspace::open(root / "b", std::nullopt)));
        for (int i = 0; i < kRevisions; ++i) {
            quenlatch_protocol::CommitRequest request;
            request.base_revision = static_cast<std::uint64_t>(i);
            request.operation_id = "bench-" + std::to_string(i);
            request.actor = {"local-owner", "bench", "bench", "small edit"};
            const std::string text = "edit " + std::to_string(i);
            request.operations.push_back(
                op::Write{"f" + std::to_string(i % 50) + ".txt", {text.begin(), text.end()}, 0644});
            must(a->workspace.commit(std::move(request), quenlatch_protocol::Grant::owner("local-owner")));
        }
        const auto start = std::chrono::steady_clock::now();
        const auto pushed = must(quenlatch_daemon::sync::push_workspace(client, a));
        const auto pushed_at = std::chrono::steady_clock::now();
        const auto pulled = must(quenlatch_daemon::sync::pull_remote_changes(client, b, std::nullopt));
        const auto pulled_at = std::chrono::steady_clock::now();
        const double push_seconds = std::chrono::duration<double>(pushed_at - start).count();
        const double pull_seconds = std::chrono::duration<double>(pulled_at - pushed_at).count();
        state.counters["push_revisions_per_s"] = static_cast<double>(pushed.pushed_revisions) / push_seconds;
        state.counters["pull_revisions_per_s"] = static_cast<double>(pulled.pulled_revisions) / pull_seconds;
        state.SetIterationTime(push_seconds + pull_seconds);
    }
    fs::remove_all(root);
}

BENCHMARK(BM_PushThenPull1000SmallRevisions)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
