// 256 MiB up and down through the fake hosted service over loopback HTTPS:
// our client (multipart upload, 8 parts in flight; one GET) beside `curl`
// sending and fetching the same bytes in the same run, and the cost of one
// authenticated request on a warm connection.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hosted/account/session_store.hpp"
#include "hosted/remote/sync_client.hpp"
#include "platform/memory_secret_store.hpp"
#include "support/fake_hosted_service.hpp"

// POSIX leaves this declaration to the program; it hands our environment on to the spawned `curl`.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using quenlatch_daemon::remote::HostedSyncClient;

constexpr std::size_t kBlobBytes = std::size_t{256} << 20;

// Everything the transfers share: the service, a signed-in client, and the blob both in memory for
// our client and as a file for `curl`.
struct Bench {
    fs::path root = fs::temp_directory_path() / ("olto-hosted-bench-" + std::to_string(::getpid()));
    quenlatch_platform::MemorySecretStore keyring;
    std::unique_ptr<test_support::FakeHostedService> service;
    std::unique_ptr<HostedSyncClient> client;
    std::string blob;
    fs::path blob_file;
    fs::path curl_config;  // the bearer token reaches curl only through this 0600 file

    // The service starts first, since the CA file, the session and the URLs that the later steps
    // store all come from it.
    Bench() {
        fs::create_directories(root);
        service = std::make_unique<test_support::FakeHostedService>();
        ::setenv("OLTO_DRIVE_CA_FILE", service->ca_file().c_str(), 1);
        const quenlatch_daemon::account::AccountStore store(root / "home", [] { return true; }, keyring);
        (void)store.store_token(service->new_session());
        (void)store.write_profile({std::nullopt, "", "", "", false, service->url(), "2999-01-01T00:00:00Z"});
        quenlatch_daemon::remote::HostedDriveConfig config;
        config.drive_id = "bench";
        config.edge_url = service->url();
        config.control_plane_url = service->url();
        client = std::make_unique<HostedSyncClient>(*HostedSyncClient::from_config(config, store));
        blob.resize(kBlobBytes);
        // Each byte is bits 13 to 20 of the product, so the contents vary along the blob yet are
        // the same in every run: byte 0 is 0, byte 1 is 187, byte 2 is 119.
        for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 2654435761u) >> 13);
        blob_file = root / "blob.bin";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // `curl` first reads it.
        std::ofstream(blob_file, std::ios::binary).write(blob.data(), static_cast<std::streamsize>(blob.size()));
        const auto token = client->token_manager().get_token();
        curl_config = root / "curl.conf";
        std::ofstream(curl_config) << "header = \"authorization: Bearer " << token->view() << "\"\n";
        fs::permissions(curl_config, fs::perms::owner_read | fs::perms::owner_write);
    }
    ~Bench() {
        service.reset();
        // With an error code `remove_all` reports a failed removal there instead of throwing out
        // of the destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Seconds `curl` takes for one transfer of the blob; negative when it fails.
    double curl(const std::vector<std::string>& extra) const {
        // `--fail` turns an HTTP error status into a non-zero exit, which counts as a failed
        // transfer below. The reply's body goes to /dev/null, so a download isn't slowed by
        // writing to disk.
        std::vector<std::string> args{"curl", "-sS", "--fail", "--cacert", service->ca_file().string(), "-K",
                                      curl_config.string(), "-o", "/dev/null"};
        args.insert(args.end(), extra.begin(), extra.end());
        // These pointers lead into the strings of `args`, which must stay unchanged until the
        // spawn; the list ends with a null pointer.
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The time runs from the spawn to the exit, so it includes the program's start and its
        // connection set-up as well as the transfer.
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A `curl` that was killed by a signal counts as failed too, not just one with a non-zero
        // exit code.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? taken : -1;
    }
};

// Built on first use, so the set-up runs once, in whichever benchmark comes first, and torn down
// at program exit.
Bench& bench() {
    static Bench shared;
    return shared;
}

// Returns -1 when the work reports failure, the same convention as `curl`, so callers test both
// results with `< 0`.
double seconds_of(const std::function<bool()>& work) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rates are in decimal megabytes: the blob is 268.4 MB, so 2 s for ours and 3 s for `curl` give
// 134.2 and 89.5 MB/s and a ratio of 1.5. Both times must be positive.
void report(benchmark::State& state, double ours, double peer) {
    const double megabytes = static_cast<double>(kBlobBytes) / 1e6;
    state.counters["ours_MBps"] = megabytes / ours;
    state.counters["curl_MBps"] = megabytes / peer;
    state.counters["ratio"] = peer / ours;  // above 1: ours is faster
}

void BM_Upload256MiB(benchmark::State& state) {
    Bench& b = bench();
    // Static, so that the ids go on counting when the library calls this function again and no
    // upload repeats an earlier id.
    static int round = 0;
    for (auto _ : state) {
        const std::string id = "up-" + std::to_string(round++);
        const double ours = seconds_of([&] { return b.client->upload_blobs_parallel({{id, b.blob}}).has_value(); });
        // The peer's blob gets its own id, such as `curl-up-0` beside our `up-0`, so neither
        // upload meets the other's blob. `--data-binary` sends the file's bytes unaltered.
        const double peer = b.curl({"-X", "PUT", "-H", "content-type: application/octet-stream", "--data-binary",
                                    "@" + b.blob_file.string(), b.service->url() + "/v1/drives/bench/blobs/curl-" + id});
        if (ours < 0 || peer < 0) {
            state.SkipWithError("a transfer failed");
            return;
        }
        // Only our transfer counts as the benchmark's time; the peer's shows up in the counters
        // alone.
        state.SetIterationTime(ours);
        report(state, ours, peer);
    }
}
BENCHMARK(BM_Upload256MiB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Download256MiB(benchmark::State& state) {
    Bench& b = bench();
    // Uploaded once before the loop, so that both sides fetch the same blob and the upload stays
    // out of the figures.
    if (!b.client->upload_blobs_parallel({{"down", b.blob}})) {
        state.SkipWithError("upload failed");
        return;
    }
    for (auto _ : state) {
        const double ours = seconds_of([&] {
            auto fetched = b.client->download_blobs_parallel({"down"});
            // Checks the length, not the contents, which keeps a byte comparison out of the timed
            // section.
            return fetched && (*fetched)[0].second.size() == kBlobBytes;
        });
        const double peer = b.curl({b.service->url() + "/v1/drives/bench/blobs/down"});
        if (ours < 0 || peer < 0) {
            state.SkipWithError("a transfer failed");
            return;
        }
        state.SetIterationTime(ours);
        report(state, ours, peer);
    }
}
BENCHMARK(BM_Download256MiB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// GET status with a cached token on a pooled connection.
void BM_AuthenticatedRequestWarm(benchmark::State& state) {
    // The status request before the loop takes the cost of a first request, so the loop times warm
    // ones only.
    Bench& b = bench();
    (void)b.client->status();
    for (auto _ : state) {
        auto reply = b.client->send_authed("GET", "/v1/drives/bench/status", std::nullopt, std::nullopt, {});
        // Any status but 200 ends the benchmark with an error, so quick refusals can't pass for
        // fast requests.
        if (!reply || reply->status != 200) {
            state.SkipWithError("request failed");
            return;
        }
    }
}
// With no fixed count of iterations, the library repeats the request until about two seconds are
// filled.
BENCHMARK(BM_AuthenticatedRequestWarm)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
