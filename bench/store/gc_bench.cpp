// Garbage collection of a workspace with 10,000 revisions that rewrote 100
// files of 10 KiB each (about 100 MiB of superseded content), side by side
// with `git gc` on a repository with the same history, in the same run:
// seconds, and `du` of each store before and after.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "chain_builder.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/sqlite/workspace.hpp"

namespace {

namespace sqlite = quenlatch_store::sqlite;
using store_bench::Fixture;
using store_bench::must;

// Revisions run from 1 to 9,999. Revision 0 is never written, so f/000.bin gets 99 versions and
// the other files 100 each. That leaves 9,899 superseded versions, about 97 MiB.
constexpr int kRevisions = 10'000;
constexpr int kFiles = 100;
// The manifest text and the INSERT below repeat this length as the literal 10240, so the three
// must change together.
constexpr std::size_t kFileBytes = 10'240;

// Revision 250 writes f/050.bin. The last hundred revisions, 9900 to 9999, therefore hold the
// current version of every file.
std::string file_path(int revision) {
    char name[32];
    std::snprintf(name, sizeof name, "f/%03d.bin", revision % kFiles);
    return name;
}

// Seeding with the revision number gives both stores identical bytes without keeping them in
// memory. Successive versions of a file are unrelated random data, so neither compression nor
// git's deltas can shrink them much.
std::string content(int revision) {
    std::mt19937 random(static_cast<unsigned>(revision));
    std::string bytes(kFileBytes, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// One extent kept as a blob: what gc reads of a file version.
std::string manifest_text(const std::string& file_version, const std::string& blob_id) {
    // The ids are pasted in without JSON escaping, so they must not contain quotes or backslashes.
    return R"({"format_version":1,"workspace_id":"w","file_version":")" + file_version +
           R"(","logical_length":10240,"keyed_digest":"k","wrapped_dek":"d","key_check":"c","codec":"none",)"
           R"("chunk_size":1048576,"extents":[{"index":0,"logical_offset":0,"logical_length":10240,)"
           R"("stored_length":10240,"content_id":"c","blob_id":")" +
           blob_id + R"("}],"authentication":"a"})";
}

// The history written by direct SQL in one transaction, with real sealed blobs.
void build_workspace(const std::filesystem::path& root) {
    auto workspace = must(sqlite::Workspace::create(root, "file", std::nullopt));
    auto& connection = workspace.connection();
    auto builder = must(store_test::ChainBuilder::resume(connection));
    auto transaction = must(sqlite::Transaction::begin(connection));
    // The directory gets its own append, ahead of the files that live in it.
    must(builder.append({store_test::dir_entry("f")}));
    quenlatch_store::local_blob::LocalBlobStore blobs(connection, workspace.keys());
    for (int revision = 1; revision < kRevisions; ++revision) {
        const std::string bytes = content(revision);
        const auto entry = store_test::file_entry(file_path(revision), std::to_string(revision));
        const std::string blob_id = "blob-" + std::to_string(revision);
        must(blobs.put(blob_id, quenlatch_crypto::bytes_of(bytes)));
        // This row ties a file version to its blob: the id comes from the entry appended below,
        // and the manifest names the blob id just put.
        auto statement = must(connection.prepare(
            "INSERT INTO file_versions(id, manifest, keyed_digest, length) VALUES(?1, ?2, 'k', 10240)"));
        must(statement.bind_all(*entry.file_version, manifest_text(*entry.file_version, blob_id)));
        must(statement.run());
        must(builder.append({entry}));
    }
    must(transaction.commit());
    // Moves the write-ahead log into the database file and cuts the log to zero length, so that it
    // does not inflate the size measured before gc.
    must(connection.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// The same history as one fast-import stream: one commit per revision.
void build_repository(const std::filesystem::path& repository) {
    const auto stream_path = repository.parent_path() / "history.fi";
    {
        // The inner scope closes the stream, flushing it to disk before git reads it.
        std::ofstream stream(stream_path, std::ios::binary);
        for (int revision = 1; revision < kRevisions; ++revision) {
            const std::string bytes = content(revision);
            // With no "from" line, each commit continues from the branch's current tip. The byte
            // count after "data" lets the random content hold newlines.
            stream << "commit refs/heads/main\ncommitter Bench <bench@example.invalid> " << 1'700'000'000 + revision
                   << " +0000\ndata 0\nM 100644 inline " << file_path(revision) << "\ndata " << bytes.size() << "\n"
                   << bytes << "\n";
        }
    }
    // The redirection is resolved after the cd, so the stream path must be absolute. Nothing is
    // checked out, so du sees the .git directory without a work tree.
    const std::string init = "git init -q '" + repository.string() + "' && cd '" + repository.string() +
                             "' && git fast-import --quiet < '" + stream_path.string() + "'";
    if (std::system(init.c_str()) != 0) std::abort();
    std::filesystem::remove(stream_path);
}

// The -b option counts apparent bytes, not allocated blocks. The output starts with the total, so
// reading one number is enough.
double du_bytes(const std::filesystem::path& directory) {
    const std::string command = "du -sb '" + directory.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) std::abort();
    unsigned long long bytes = 0;
    if (std::fscanf(pipe, "%llu", &bytes) != 1) std::abort();
    pclose(pipe);
    return static_cast<double>(bytes);
}

template <class Work>
double seconds_of(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GcBesideGitGc(benchmark::State& state) {
    const bool compact = state.range(0) != 0;
    for (auto _ : state) {
        Fixture fixture;
        const auto workspace_dir = fixture.root / "workspace";
        const auto repository = fixture.root / "repository";
        build_workspace(workspace_dir);
        build_repository(repository);

        const double workspace_before = du_bytes(workspace_dir);
        quenlatch_protocol::GcReport report;
        // The time includes opening the workspace and closing it at the end of the lambda, so du
        // afterwards measures a closed store.
        const double gc_seconds = seconds_of([&] {
            auto workspace = must(sqlite::Workspace::open(workspace_dir, std::nullopt));
            report = must(workspace.gc({false, compact, 0}));
        });
        const double workspace_after = du_bytes(workspace_dir);

        const double repository_before = du_bytes(repository);
        // All commits stay reachable from main, so git keeps every version and only repacks them.
        const std::string git_gc = "cd '" + repository.string() + "' && git -c pack.threads=2 gc --quiet --prune=now";
        const double git_seconds = seconds_of([&] {
            if (std::system(git_gc.c_str()) != 0) std::abort();
        });
        const double repository_after = du_bytes(repository);

        // Only the workspace's gc counts as iteration time; building, du and git stay outside it.
        state.SetIterationTime(gc_seconds);
        state.counters["gc_s"] = gc_seconds;
        state.counters["git_gc_s"] = git_seconds;
        // Below 1 the workspace is faster: 2 s against 4 s gives 0.5.
        state.counters["time_ratio"] = gc_seconds / git_seconds;
        state.counters["blob_bytes_reclaimed"] = static_cast<double>(report.blob_bytes_reclaimed);
        state.counters["du_before"] = workspace_before;
        state.counters["du_after"] = workspace_after;
        state.counters["git_du_before"] = repository_before;
        state.counters["git_du_after"] = repository_after;
        state.counters["du_ratio_after"] = workspace_after / repository_after;
    }
}
// The counters are overwritten in each iteration, so more than one would report only the last.
BENCHMARK(BM_GcBesideGitGc)->Arg(1)->Arg(0)->ArgName("compact")->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
