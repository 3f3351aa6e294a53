// The MCP server as an agent meets it: `olto-drive mcp` run as a child and
// spoken to over its standard input and output. Round trips of tools/call
// for a small read and a small write (a commit), and memory_recall over
// 10k memory documents, each with its per-call p50 and p99.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/must.hpp"
#include "support/owner_mcp.hpp"
#include "support/programs.hpp"
#include "protocol/records/commit_outcome.hpp"
#include "store/sqlite/workspace.hpp"

namespace {

namespace fs = std::filesystem;
namespace op = quenlatch_protocol::op;
using bench_support::must;
using bench_support::quantile;

// Measures how long one MCP request takes against a workspace that all the benchmarks share. The
// first Server to be made has the workspace built, so that cost falls outside the timed part. Each
// benchmark gives timed_calls a lambda that turns a call number into a request line; timed_calls
// sends the line, waits for the answer and hands the time both to the benchmark library and to its
// own percentile counters. What the write benchmark commits stays in the workspace for whatever
// runs after it.
constexpr int kMemoryDocuments = 10'000;

// A workspace holding kMemoryDocuments memory notes in ten projects and one
// small file, its owner logged in; built once for every benchmark.
struct Workspace {
    fs::path root = bench_support::bench_root("mcp-bench");
    fs::path directory = root / "ws";

    Workspace() {
        ::setenv("OLTO_DRIVE_AUTH_FILE", "1", 1);
        auto workspace = must(quenlatch_store::sqlite::Workspace::create(directory, "file", std::nullopt));
        const auto owner = quenlatch_protocol::Grant::owner("local-owner");
        // Each commit names the revision it builds on, so head has to follow every receipt and
        // commits cannot overlap.
        std::uint64_t head = 0;
        int commits = 0;
        const auto commit = [&](std::vector<quenlatch_protocol::Operation> steps) {
            quenlatch_protocol::CommitRequest request;
            request.base_revision = head;
            request.operation_id = "bench-" + std::to_string(++commits);
            request.actor = {"local-owner", "bench", "bench", "bench"};
            request.operations = std::move(steps);
            const auto receipt = must(workspace.commit(std::move(request), owner));
            // std::get throws if the outcome is not Committed, so a refused commit ends the setup
            // instead of leaving head behind.
            head = std::get<quenlatch_protocol::CommitOutcome::Committed>(receipt.outcome).revision.sequence;
        };
        const auto bytes = [](const std::string& text) { return quenlatch_protocol::Bytes(text.begin(), text.end()); };
        std::vector<quenlatch_protocol::Operation> setup{op::CreateDir{"memory", 0755}, op::CreateDir{"docs", 0755},
                                                         op::Write{"docs/small.txt", bytes(std::string(200, 'r')), 0644}};
        for (int project = 0; project < 10; ++project)
            setup.push_back(op::CreateDir{"memory/project-" + std::to_string(project), 0755});
        commit(std::move(setup));
        const char* words[] = {"deploy", "rollback", "retry", "backoff", "cache", "shard", "queue", "lock",
                               "merge", "build", "release", "token", "agent", "decision", "plan", "test"};
        // done advances only in the inner loop, in batches of 100: 10,000 notes make 100 commits,
        // which with the setup commit gives the ids bench-1 to bench-101.
        for (int done = 0; done < kMemoryDocuments;) {
            std::vector<quenlatch_protocol::Operation> writes;
            for (; done < kMemoryDocuments && writes.size() < 100; ++done) {
                std::string text = "---\nname: \"note-" + std::to_string(done) + "\"\n---\n\n";
                // 13 shares no factor with 16, so any 16 neighbouring positions use every word
                // once, and 60 positions give each word three or four times per note. Note 1
                // starts at index 7 (lock), then 20 % 16 = 4 (cache).
                for (int w = 0; w < 60; ++w) text += std::string(words[(done * 7 + w * 13) % 16]) + " ";
                // The last digit picks the project: note 1234 becomes
                // memory/project-4/note-1234.md, and each project gets 1,000 notes.
                writes.push_back(op::Write{"memory/project-" + std::to_string(done % 10) + "/note-" +
                                               std::to_string(done) + ".md",
                                           bytes(text + std::to_string(done) + "\n"), 0644});
            }
            commit(std::move(writes));
        }
        bench_support::run({OLTO_DRIVE_BINARY, "--workspace", directory.string(), "auth", "login",
                            "--passphrase-stdin"},
                           "mcp benchmark passphrase\n");
    }
    // The shutdown command needs the workspace directory, so it comes before the tree is removed.
    ~Workspace() {
        bench_support::run({OLTO_DRIVE_BINARY, "--workspace", directory.string(), "shutdown"});
        bench_support::remove_tree(root);
    }
};

// Built on the first call and destroyed at normal program exit, so its destructor runs after the
// last benchmark.
Workspace& workspace() {
    static Workspace built;
    return built;
}

// `olto-drive mcp` for the owner, initialized, answering one line per request.
class Server {
public:
    Server() : mcp_(workspace().directory.string()) {}

    // One request line and its answer line.
    nlohmann::json call(const std::string& line) {
        // The answer's id is not compared with the request's, so only one request may be
        // outstanding at a time.
        mcp_.send(line);
        return mcp_.next_answer();
    }

    std::string tool_call(int id, const std::string& name, const nlohmann::json& arguments) {
        // dump() without an indent writes no line breaks and escapes those inside strings, which
        // keeps a request on one line.
        return nlohmann::json{{"jsonrpc", "2.0"},
                              {"id", id},
                              {"method", "tools/call"},
                              {"params", {{"name", name}, {"arguments", arguments}}}}
            .dump();
    }

private:
    bench_support::OwnerMcp mcp_;
};

// Times each iteration's call and reports their p50 and p99.
template <class Request>
void timed_calls(benchmark::State& state, Request request) {
    // Started before the loop, so neither the child's start nor building the workspace is counted.
    Server server;
    std::vector<double> milliseconds;
    int id = 0;
    for (auto _ : state) {
        // The line is built before the clock starts; ids begin at 1 for each new server.
        const std::string line = request(server, ++id);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(server.call(line));
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        milliseconds.push_back(took.count());
        // The library expects seconds here: 2.5 ms is passed on as 0.0025.
        state.SetIterationTime(took.count() / 1000.0);
    }
    state.counters["p50_ms"] = quantile(milliseconds, 0.50);
    state.counters["p99_ms"] = quantile(milliseconds, 0.99);
}

void BM_ToolCallSmallRead(benchmark::State& state) {
    timed_calls(state, [](Server& server, int id) {
        return server.tool_call(id, "workspace_read", {{"path", "docs/small.txt"}});
    });
}
BENCHMARK(BM_ToolCallSmallRead)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// One commit per call: a status request, then the commit of one new directory.
void BM_ToolCallSmallWrite(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count, and
    // ids restart at 1 each time. The workspace stays the same, so the directory names need a
    // counter that goes on.
    static int made = 0;
    timed_calls(state, [](Server& server, int id) {
        return server.tool_call(id, "workspace_mkdir", {{"path", "docs/dir-" + std::to_string(++made)}});
    });
}
BENCHMARK(BM_ToolCallSmallWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_MemoryRecallAmong10k(benchmark::State& state) {
    const char* queries[] = {"deploy rollback plan", "retry backoff for sync", "memory decision agent",
                             "shard queue lock build", "how do we release tokens?"};
    // Queries take turns by id: the first call has id 1 and uses the second query, and id 5 comes
    // round to the first.
    timed_calls(state, [&](Server& server, int id) {
        return server.tool_call(id, "memory_recall", {{"query", queries[id % 5]}, {"limit", 10}});
    });
}
BENCHMARK(BM_MemoryRecallAmong10k)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
