// Box creation and forking through the built program, beside `cp -a` of the
// same workspace directory in the same run. The source box's workspace holds
// 1,000 files of 50 KiB of random bytes (50 MiB), committed through the store
// before anything is timed. Counters: `create_ms` (`boxes create` of an
// empty box from a template), `ours_ms` (`boxes fork` of the full box),
// `peer_ms` (`cp -a` of its workspace directory) and `ratio` = ours / peer,
// all medians.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/memory_secret_store.hpp"
#include "protocol/records/commit_request.hpp"
#include "store/sqlite/workspace.hpp"
#include "support/must.hpp"
#include "support/programs.hpp"

namespace {

using namespace bench_support;
namespace op = quenlatch_protocol::op;
namespace sqlite = quenlatch_store::sqlite;

constexpr int kRounds = 5;
constexpr int kFiles = 1000;
constexpr std::size_t kFileBytes = 50 * 1024;
// Inline patches stay under the store's 256 KiB limit.
constexpr int kFilesPerCommit = 4;

// Reproducible incompressible bytes.
std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint64_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

void fill(const fs::path& workspace) {
    quenlatch_platform::MemorySecretStore secrets;
    sqlite::Workspace opened = must(sqlite::Workspace::open(workspace, std::nullopt, secrets));
    const auto commit = [&](std::string id, std::vector<quenlatch_protocol::Operation> operations) {
        quenlatch_protocol::CommitRequest request;
        request.base_revision = must(opened.status()).head_revision;
        request.operation_id = std::move(id);
        request.actor = {"local-owner", "bench", "fill", "fill"};
        request.operations = std::move(operations);
        must(opened.commit(std::move(request), quenlatch_protocol::Grant::owner("local-owner")));
    };
    commit("fill-dir", {op::CreateDir{"data", 0755}});
    for (int first = 0; first < kFiles; first += kFilesPerCommit) {
        std::vector<quenlatch_protocol::Operation> writes;
        for (int i = first; i < first + kFilesPerCommit; ++i)
            writes.emplace_back(op::Write{"data/file-" + std::to_string(i) + ".bin", random_bytes(kFileBytes, i), 0644});
        commit("fill-" + std::to_string(first), std::move(writes));
    }
}

void BM_BoxForkAgainstCopy(benchmark::State& state) {
    const fs::path root = bench_root("qlbb");
    ::setenv("OLTO_DRIVE_AUTH_FILE", "1", 1);
    const std::string program = OLTO_DRIVE_BINARY;
    const fs::path boxes = root / "home" / ".quenlatch" / "boxes";
    run({program, "boxes", "create", "Source", "--template", "blank"});
    fill(boxes / "source" / "workspace");

    std::vector<double> create, fork, copy;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const std::string name = "Round " + std::to_string(round);
            const std::string slug = "round-" + std::to_string(round);
            create.push_back(run({program, "boxes", "create", name, "--template", "blank"}));
            run({program, "boxes", "delete", slug, "--purge-files"});
            fork.push_back(run({program, "boxes", "fork", "source", name}));
            run({program, "boxes", "delete", slug, "--purge-files"});
            copy.push_back(run({"cp", "-a", (boxes / "source" / "workspace").string(), (root / "copy").string()}));
            fs::remove_all(root / "copy");
        }
    }
    state.counters["create_ms"] = quantile(create, 0.5);
    state.counters["ours_ms"] = quantile(fork, 0.5);
    state.counters["peer_ms"] = quantile(copy, 0.5);
    state.counters["ratio"] = quantile(fork, 0.5) / quantile(copy, 0.5);
    state.counters["workspace_mib"] =
        static_cast<double>(disk_usage(boxes / "source" / "workspace")) / (1024.0 * 1024.0);
    remove_tree(root);
}

BENCHMARK(BM_BoxForkAgainstCopy)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
