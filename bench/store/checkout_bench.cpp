// A checkout of 10,000 files totalling 100 MiB, side by side with
// `git worktree add` of the same tree in the same run, and the undo of a
// revision that removed 1,000 small files.

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "store/checkout/write_checkout.hpp"
#include "store/checkout/checkout.hpp"
#include "support/programs.hpp"

namespace {

namespace fs = std::filesystem;
namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Bytes;
using quenlatch_protocol::Grant;
using quenlatch_protocol::Operation;
using quenlatch_store::sqlite::Workspace;
using store_bench::must;

// Fills a temporary workspace through real commits, then times two ways of putting files back: a
// checkout to disk and the undo of a deletion. fill makes the files in batches and hands them to
// commit, which builds on the current head, so the commits have to run one after another.
// seconds_of takes the times of the workspace calls, and these are reported as manual time. The
// git times go into counters alone.
constexpr std::size_t kFiles = 10'000;
// Integer division: 104,857,600 / 10,000 gives 10,485 bytes a file, so the tree is 7,600 bytes
// short of 100 MiB.
constexpr std::size_t kFileBytes = 100 * 1024 * 1024 / kFiles;
// 24 files of 10,485 bytes are 251,640 bytes, against a limit of 262,144.
constexpr std::size_t kPerCommit = 24;  // within the 256 KiB inline limit

// The generator is taken by reference and moves on with each byte, so successive files differ.
Bytes random_bytes(std::size_t size, std::mt19937& generator) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

// The head is read again for each commit because the one before has moved it. The operation id is
// derived from that head, so commits on different heads have different ids.
void commit(Workspace& workspace, std::vector<Operation> operations) {
    quenlatch_protocol::CommitRequest request;
    request.base_revision = must(workspace.status()).head_revision;
    request.operation_id = "bench-" + std::to_string(request.base_revision);
    request.actor = {"local-owner", "bench", "bench", "bench"};
    request.operations = std::move(operations);
    must(workspace.commit(std::move(request), Grant::owner("local-owner")));
}

// `count` files of `size` bytes in directories of 100, committed in batches.
void fill(Workspace& workspace, std::size_t count, std::size_t size, std::size_t per_commit) {
    // A fixed seed, so that every run stores the same bytes.
    std::mt19937 generator(11);
    std::vector<Operation> batch;
    for (std::size_t i = 0; i < count; ++i) {
        // The directory is queued ahead of its first file. File 250 goes to tree/d2/f250.bin, and
        // d2 was queued at file 200. The parent "tree" is not made here; both callers commit it
        // first.
        if (i % 100 == 0) batch.push_back(op::CreateDir{"tree/d" + std::to_string(i / 100), 0755});
        batch.push_back(op::Write{"tree/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin",
                                  random_bytes(size, generator), 0644});
        // Checked after a file is added, never after a directory. A directory in 24th place
        // therefore makes a batch of 25 operations, still with no more than 24 files. The exchange
        // leaves an empty batch for the next round.
        if (batch.size() >= per_commit) commit(workspace, std::exchange(batch, {}));
    }
    // Commits what is left when the last batch did not fill up.
    if (!batch.empty()) commit(workspace, std::move(batch));
}

// Uses the steady clock, which changes to the system time do not affect.
double seconds_of(auto&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CheckoutBesideGitWorktree(benchmark::State& state) {
    store_bench::Fixture fixture;
    Workspace workspace = must(Workspace::create(fixture.root / "ws", "file", std::nullopt));
    commit(workspace, {op::CreateDir{"tree", 0755}});
    fill(workspace, kFiles, kFileBytes, kPerCommit);

    // The git repository holds the same tree, from a first checkout.
    const fs::path repository = fixture.root / "repo";
    must(quenlatch_store::sqlite::checkout(workspace, repository, std::nullopt, "bench"));
    // Removed before "git add -A" would pick it up, so that git's tree holds just the workspace's
    // files.
    fs::remove(repository / ".quenlatch-checkout.json");
    // The order matters: the identity must be set before the commit, and "git worktree add" below
    // needs a commit to check out.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"git", "init", "-q"},
             {"git", "config", "user.email", "bench@example.invalid"},
             {"git", "config", "user.name", "bench"},
             {"git", "add", "-A"},
             {"git", "commit", "-q", "-m", "tree"}})
        bench_support::run(words, {}, repository);

    // The real size, 104,850,000 bytes, is about 99.99 in these units.
    const double megabytes = static_cast<double>(kFiles * kFileBytes) / (1024.0 * 1024.0);
    double ours = 0, git = 0;
    std::size_t round = 0;
    for (auto _ : state) {
        const fs::path destination = fixture.root / ("co-" + std::to_string(round));
        // The increment comes with the second name, so both directories of a round share a number:
        // co-0 with wt-0.
        const fs::path worktree = fixture.root / ("wt-" + std::to_string(round++));
        const double mine = seconds_of(
            [&] { must(quenlatch_store::sqlite::checkout(workspace, destination, std::nullopt, "bench")); });
        // Divided by 1000 to be in seconds, as the result of seconds_of is.
        const double theirs =
            bench_support::run({"git", "worktree", "add", "-q", "--detach", worktree.string()}, {}, repository) / 1000;
        // Our checkout alone is the reported iteration time; git's time shows up in the counters.
        state.SetIterationTime(mine);
        ours += mine;
        git += theirs;
        // Both copies are deleted between rounds, so that the disk holds one pair at a time. The
        // pause keeps this cleanup out of the CPU time.
        state.PauseTiming();
        bench_support::run({"git", "worktree", "remove", "--force", worktree.string()}, {}, repository);
        fs::remove_all(destination);
        state.ResumeTiming();
    }
    // The times are sums over the rounds, so the size is multiplied by their number: three rounds
    // taking 6 seconds together give about 50 MB/s.
    const double n = static_cast<double>(state.iterations());
    state.counters["olto_MB_per_s"] = megabytes * n / ours;
    state.counters["olto_files_per_s"] = static_cast<double>(kFiles) * n / ours;
    state.counters["git_MB_per_s"] = megabytes * n / git;
    state.counters["git_files_per_s"] = static_cast<double>(kFiles) * n / git;
    // Below 1 means that our checkout took less time than git's.
    state.counters["olto_time_over_git"] = ours / git;
}

// Each round removes the 1,000 files again (untimed) and times their undo.
void BM_UndoOfAThousandFileRevision(benchmark::State& state) {
    store_bench::Fixture fixture;
    Workspace workspace = must(Workspace::create(fixture.root / "ws", "file", std::nullopt));
    commit(workspace, {op::CreateDir{"tree", 0755}});
    // 99 files of 1,024 bytes are 101,376 bytes a commit, so larger batches than above stay under
    // the same limit.
    fill(workspace, 1'000, 1'024, 99);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        commit(workspace, {op::Delete{"tree", true}});
        // Read directly after the deletion, when the head is the revision to be undone.
        const std::uint64_t removal = must(workspace.status()).head_revision;
        state.ResumeTiming();
        // The undo brings the tree back, which the next round needs in order to delete it again.
        const double taken = seconds_of([&] {
            must(workspace.undo_revision(removal, {"local-owner", "bench", "", ""}, Grant::owner("local-owner")));
        });
        state.SetIterationTime(taken);
        total += taken;
    }
    state.counters["files_per_s"] = 1'000.0 * static_cast<double>(state.iterations()) / total;
}

// Manual time makes the library use the values given to SetIterationTime. The fixed count of 3
// bounds the run, since a round does much untimed work.
BENCHMARK(BM_CheckoutBesideGitWorktree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoOfAThousandFileRevision)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
