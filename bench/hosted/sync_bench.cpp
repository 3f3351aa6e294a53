// Push to the fake hosted service, then pull into a second device of the
// same workspace: 1,000 small local revisions (revisions per second) and one
// 256 MiB file (MB/s); and the change feed's latency from a commit on one
// device to the same revision on the other. The fake service is a Python
// program, so the figures bound the engine from below rather than measure a
// real service.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <mutex>
#include <random>
#include <vector>

#include "hosted/account/session_store.hpp"
#include "hosted/feed_runtime.hpp"
#include "hosted/sync/pull.hpp"
#include "hosted/sync/push.hpp"
#include "platform/memory_secret_store.hpp"
#include "support/must.hpp"
#include "support/remove_tree.hpp"
#include "support/fake_hosted_service.hpp"
#include "support/scoped_env.hpp"

namespace {

namespace fs = std::filesystem;
namespace op = quenlatch_protocol::op;
using quenlatch_daemon::SharedWorkspace;
using bench_support::must;
using quenlatch_store::sqlite::Workspace;

constexpr int kRevisions = 1000;
constexpr std::size_t kMiB = 1'048'576;

// A live drive and two devices of one workspace, neither holding any
// revision yet; removed with the value.
class TwoDevices {
public:
    // The initializers rely on the order of the private members: `service_` is built before
    // `trust_`, which puts its CA file into the environment, and both exist before the client is
    // made in the body.
    TwoDevices()
        : root_(fs::temp_directory_path() / ("olto-hosted-bench-" + std::to_string(::getpid()))),
          trust_("OLTO_DRIVE_CA_FILE", service_.ca_file().string()) {
        // Clears what an earlier value in this process may have left, since the path depends only
        // on the process id.
        bench_support::remove_tree(root_);
        service_.set_state({{"live_drives", true}});
        quenlatch_daemon::account::AccountStore account(root_ / "home", [] { return true; }, keyring_);
        (void)account.store_token(service_.new_session());
        (void)account.write_profile({"bench@example.com", "Bench", "Bench", "owner", false, service_.url(),
                                     "2999-01-01T00:00:00Z"});
        quenlatch_daemon::remote::HostedDriveConfig config;
        config.drive_id = "bench";
        config.edge_url = service_.url();
        config.control_plane_url = service_.url();
        client_.emplace(must(quenlatch_daemon::remote::HostedSyncClient::from_config(config, account)));
        {
            // The inner scope closes the new workspace before its directory is copied, so the copy
            // is taken from files that no open workspace is using.
            auto created = must(Workspace::create(root_ / "a", "file", std::nullopt));
        }
        // Copying, rather than creating a second workspace, is what makes the two devices belong
        // to the same one.
        fs::copy(root_ / "a", root_ / "b", fs::copy_options::recursive);
        a = std::make_shared<SharedWorkspace>(must(Workspace::open(root_ / "a", std::nullopt)));
        b = std::make_shared<SharedWorkspace>(must(Workspace::open(root_ / "b", std::nullopt)));
    }
    ~TwoDevices() {
        // `a` and `b` are declared ahead of the private members and would otherwise be destroyed
        // after this body; dropping them here releases this object's hold on the workspaces before
        // their directories are removed.
        a.reset();
        b.reset();
        bench_support::remove_tree(root_);
    }

    // Seconds of A's push and of B's pull, with their reports.
    struct Timed {
        double push_seconds;
        double pull_seconds;
        quenlatch_daemon::sync::HostedPushReport pushed;
        quenlatch_daemon::sync::HostedPullReport pulled;
    };
    // The pull starts only after the push has returned, so the two times don't overlap, and
    // `pushed_at` serves as the end of one and the start of the other. A failure in either goes
    // through `must`.
    Timed push_then_pull() {
        const auto start = std::chrono::steady_clock::now();
        auto pushed = must(quenlatch_daemon::sync::push_workspace(*client_, a));
        const auto pushed_at = std::chrono::steady_clock::now();
        auto pulled = must(quenlatch_daemon::sync::pull_remote_changes(*client_, b, std::nullopt));
        const auto pulled_at = std::chrono::steady_clock::now();
        return {std::chrono::duration<double>(pushed_at - start).count(),
                std::chrono::duration<double>(pulled_at - pushed_at).count(), std::move(pushed), std::move(pulled)};
    }

    // The reference is valid only as long as this object lives.
    const quenlatch_daemon::remote::HostedSyncClient& client() const { return *client_; }
    test_support::FakeHostedService& service() { return service_; }

    // The device that commits and pushes, and the one that pulls.
    std::shared_ptr<SharedWorkspace> a, b;

private:
    fs::path root_;
    test_support::FakeHostedService service_;
    test_support::ScopedEnv trust_;
    quenlatch_platform::MemorySecretStore keyring_;
    std::optional<quenlatch_daemon::remote::HostedSyncClient> client_;
};

void BM_PushThenPull1000SmallRevisions(benchmark::State& state) {
    for (auto _ : state) {
        // A new pair for each iteration, so that the push and the pull always start from devices
        // and a service without revisions.
        TwoDevices devices;
        for (int i = 0; i < kRevisions; ++i) {
            quenlatch_protocol::CommitRequest request;
            // Each commit builds on the one before it: commit 0 is based on revision 0, the empty
            // workspace, and commit 999 on revision 999.
            request.base_revision = static_cast<std::uint64_t>(i);
            request.operation_id = "bench-" + std::to_string(i);
            request.actor = {"local-owner", "bench", "bench", "small edit"};
            const std::string text = "edit " + std::to_string(i);
            // The edits cycle through 50 files, so each is written 20 times: commit 50 rewrites
            // `f0.txt`, which commit 0 created.
            request.operations.push_back(
                op::Write{"f" + std::to_string(i % 50) + ".txt", {text.begin(), text.end()}, 0644});
            must(devices.a->workspace.commit(std::move(request), quenlatch_protocol::Grant::owner("local-owner")));
        }
        const auto timed = devices.push_then_pull();
        // The rates use the counts from the reports, not `kRevisions`, so they reflect what was
        // really transferred. The local commits above are in neither time.
        state.counters["push_revisions_per_s"] = static_cast<double>(timed.pushed.pushed_revisions) / timed.push_seconds;
        state.counters["pull_revisions_per_s"] = static_cast<double>(timed.pulled.pulled_revisions) / timed.pull_seconds;
        state.SetIterationTime(timed.push_seconds + timed.pull_seconds);
    }
}

// 256 MiB unless OLTO_BENCH_HOSTED_FILE_MIB names another size.
std::size_t large_file_bytes() {
    // Unset, non-numeric, zero and negative settings all fall back to 256. A setting of 64 gives
    // 64 * 1,048,576 = 67,108,864 bytes.
    const char* mib = std::getenv("OLTO_BENCH_HOSTED_FILE_MIB");
    const long parsed = mib != nullptr ? std::strtol(mib, nullptr, 10) : 0;
    return (parsed > 0 ? static_cast<std::size_t>(parsed) : 256) * kMiB;
}

// Random bytes (nothing to compress or deduplicate), uploaded in 1 MiB parts
// and committed by reference, as a large file enters the workspace.
void commit_large_file(Workspace& workspace, std::size_t size) {
    constexpr std::size_t kPart = kMiB;
    // The fixed seed makes the file the same in every run, so that runs can be compared.
    std::mt19937_64 random(256);
    const auto upload = must(workspace.begin_upload(size, std::nullopt)).upload_id;
    quenlatch_protocol::Bytes part;
    for (std::size_t offset = 0; offset < size; offset += kPart) {
        // The last part is shorter when the size isn't a multiple of 1 MiB: 2.5 MiB would go as
        // two full parts and one of half a MiB.
        part.resize(std::min(kPart, size - offset));
        // Fills whole 8-byte words only. Sizes from `large_file_bytes` are whole MiB, so the words
        // cover each part exactly.
        for (std::size_t i = 0; i + 8 <= part.size(); i += 8) {
            const std::uint64_t word = random();
            std::memcpy(part.data() + i, &word, 8);
        }
        // Parts are numbered from zero by their offset: the one at 3,145,728 is part 3.
        must(workspace.upload_part(upload, static_cast<std::uint32_t>(offset / kPart), part));
    }
    // Sealed once all parts are in and before the commit, which names the upload by its id instead
    // of carrying the bytes.
    must(workspace.seal_upload(upload));
    quenlatch_protocol::CommitRequest request;
    request.operation_id = "bench-large";
    request.actor = {"local-owner", "bench", "bench", "large file"};
    request.operations.push_back(op::WriteUpload{"large.bin", upload, 0644});
    must(workspace.commit(std::move(request), quenlatch_protocol::Grant::owner("local-owner")));
}

void BM_PushThenPullOneLargeFile(benchmark::State& state) {
    const std::size_t size = large_file_bytes();
    for (auto _ : state) {
        TwoDevices devices;
        // Preparing the file stays out of the measured time, which covers the push and the pull
        // alone.
        commit_large_file(devices.a->workspace, size);
        const auto timed = devices.push_then_pull();
        // The rates are in decimal megabytes while the `MiB` counter is binary: 256 MiB count as
        // 268.4 MB.
        const double megabytes = static_cast<double>(size) / 1e6;
        state.counters["MiB"] = static_cast<double>(size / kMiB);
        state.counters["push_MB_per_s"] = megabytes / timed.push_seconds;
        state.counters["pull_MB_per_s"] = megabytes / timed.pull_seconds;
        state.SetIterationTime(timed.push_seconds + timed.pull_seconds);
    }
}

// Takes the device's mutex, because the change feed may be working on the same workspace
// meanwhile.
std::uint64_t head(SharedWorkspace& device) {
    const std::lock_guard lock(device.mutex);
    return must(device.workspace.status()).head_revision;
}

// Rounds to the nearest rank: for 40 values, 0.95 * 39 + 0.5 = 37.55 picks index 37 and the median
// is index 20. `values` must hold at least one element.
double percentile(std::vector<double> values, double fraction) {
    std::ranges::sort(values);
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

// From a small commit on A (committed, then pushed) to the same revision
// committed on B by its change feed's pull, without any command on B.
void BM_ChangeFeedLatency(benchmark::State& state) {
    constexpr int kRounds = 40;
    for (auto _ : state) {
        TwoDevices devices;
        std::mutex mutex;
        std::condition_variable pulled;
        // Declared after the devices, the mutex and the condition variable, so it is destroyed
        // before the things its callbacks and its pulls use.
        hosted_test::FeedRuntime feed;
        // The second callback wakes the loop below. It takes the mutex first, so a notification
        // can't slip in between the waiter's check of the head and its going to sleep.
        feed.start(devices.b, devices.client(), {[] {}, [&] {
                                                     const std::lock_guard lock(mutex);
                                                     pulled.notify_all();
                                                 }});
        // Waits until the service counts one open WebSocket; otherwise the first round would
        // include the time the feed takes to connect.
        while (devices.service().facts().value("ws_open", 0) != 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<double> latency, push;
        for (int i = 0; i < kRounds; ++i) {
            // The clock starts before the commit, so each latency includes the commit and the
            // push; `push` records that share separately.
            const auto start = std::chrono::steady_clock::now();
            quenlatch_protocol::CommitRequest request;
            request.base_revision = static_cast<std::uint64_t>(i);
            request.operation_id = "feed-" + std::to_string(i);
            request.actor = {"local-owner", "bench", "bench", "small edit"};
            const std::string text = "edit " + std::to_string(i);
            request.operations.push_back(op::Write{"notes.txt", {text.begin(), text.end()}, 0644});
            must(devices.a->workspace.commit(std::move(request), quenlatch_protocol::Grant::owner("local-owner")));
            must(quenlatch_daemon::sync::push_workspace(devices.client(), devices.a));
            const auto pushed = std::chrono::steady_clock::now();
            std::unique_lock lock(mutex);
            // Commit `i` makes revision `i + 1`, so B has it once its head is above `i`. The
            // condition is tested before the first sleep, so a pull that finished before this line
            // isn't missed. Locks are taken in the order `mutex`, then the device's own.
            pulled.wait(lock, [&] { return head(*devices.b) > static_cast<std::uint64_t>(i); });
            const auto arrived = std::chrono::steady_clock::now();
            latency.push_back(std::chrono::duration<double, std::milli>(arrived - start).count());
            push.push_back(std::chrono::duration<double, std::milli>(pushed - start).count());
        }
        state.counters["latency_median_ms"] = percentile(latency, 0.5);
        state.counters["latency_p95_ms"] = percentile(latency, 0.95);
        state.counters["commit_and_push_median_ms"] = percentile(push, 0.5);
        // Reports the median round as the iteration's time, in seconds: a median of 12 ms becomes
        // 0.012.
        state.SetIterationTime(percentile(latency, 0.5) / 1000);
    }
}

// One iteration each, since every body already does its own rounds or moves a large amount of
// data. Manual time keeps the set-up of the devices out of the results.
BENCHMARK(BM_PushThenPull1000SmallRevisions)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeFeedLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushThenPullOneLargeFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
