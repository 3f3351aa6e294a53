// The memory index: commit latency with and without a 512 KiB memory
// document, and recall over 1k and 10k memory documents with its per-call
// p50 and p99.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <random>

#include "bench_support.hpp"
#include "protocol/records/commit_outcome.hpp"
#include "store/search/recall.hpp"
#include "store/sqlite/workspace.hpp"

namespace {

namespace op = quenlatch_protocol::op;
namespace sqlite = quenlatch_store::sqlite;
using store_bench::Fixture;
using store_bench::must;

const quenlatch_protocol::Grant kOwner = quenlatch_protocol::Grant::owner("local-owner");

quenlatch_protocol::Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A workspace and the head its next commit builds on.
struct Bench {
    Fixture directory;
    sqlite::Workspace workspace = must(sqlite::Workspace::create(directory.root, "file", std::nullopt));
    std::uint64_t head = 0;
    int operations = 0;

    void commit(std::vector<quenlatch_protocol::Operation> steps) {
        quenlatch_protocol::CommitRequest request;
        request.base_revision = head;
        request.operation_id = "bench-" + std::to_string(++operations);
        request.actor = {"local-owner", "bench", "bench", "bench"};
        request.operations = std::move(steps);
        const auto receipt = must(workspace.commit(std::move(request), kOwner));
        head = std::get<quenlatch_protocol::CommitOutcome::Committed>(receipt.outcome).revision.sequence;
    }
};

// Words of a made-up vocabulary, with a few common ones, so that queries
// match some documents and not others.
class Prose {
public:
    explicit Prose(unsigned seed) : random_(seed) {
        const char* syllables[] = {"de", "ploy", "sync", "ret", "ry", "back", "off", "cache", "shard", "queue",
                                   "lock", "note", "plan", "test", "merge", "build", "ship", "roll", "tok", "en"};
        for (int i = 0; i < 3000; ++i) {
            std::string word;
            for (int n = 2 + i % 2; n > 0; --n) word += syllables[random_() % 20];
            words_.push_back(word);
        }
        for (const char* common : {"the", "and", "deploy", "rollback", "retry", "memory", "decision", "agent"})
            words_.push_back(common);
    }
    std::string sentence(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += (i ? " " : "") + words_[random_() % words_.size()];
        return text + ".";
    }

private:
    std::mt19937 random_;
    std::vector<std::string> words_;
};

void BM_CommitWithoutMemoryDocument(benchmark::State& state) {
    Bench bench;
    bench.commit({op::CreateDir{"data", 0755}});
    int round = 0;
    for (auto _ : state)
        bench.commit({op::Write{"data/blob-" + std::to_string(++round) + ".bin", bytes_of("payload " + std::to_string(round)),
                                0644}});
}
BENCHMARK(BM_CommitWithoutMemoryDocument)->Unit(benchmark::kMillisecond);

// 512 KiB, fresh each time (the extent cache never answers), sent as an
// upload because inline writes stop at 256 KiB.
void BM_CommitWith512KiBMemoryDocument(benchmark::State& state) {
    Bench bench;
    bench.commit({op::CreateDir{"memory", 0755}});
    Prose prose(11);
    std::string base;
    while (base.size() < 524'288) base += prose.sentence(12) + "\n";
    base.resize(524'288);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = base;
        const std::string stamp = "round " + std::to_string(++round) + " ";
        std::copy(stamp.begin(), stamp.end(), text.begin());
        const std::string id = must(bench.workspace.begin_upload(text.size(), std::nullopt)).upload_id;
        must(bench.workspace.upload_part(id, 0, bytes_of(text)));
        must(bench.workspace.seal_upload(id));
        state.ResumeTiming();
        bench.commit({op::WriteUpload{"memory/big-" + std::to_string(round) + ".md", id, 0644}});
    }
}
BENCHMARK(BM_CommitWith512KiBMemoryDocument)->Unit(benchmark::kMillisecond);

// Documents of about 60 words in ten projects, committed 90 at a time.
Bench& recall_fixture(int documents) {
    static std::map<int, std::unique_ptr<Bench>> built;
    auto& slot = built[documents];
    if (slot) return *slot;
    slot = std::make_unique<Bench>();
    std::vector<quenlatch_protocol::Operation> directories{op::CreateDir{"memory", 0755}};
    for (int project = 0; project < 10; ++project)
        directories.push_back(op::CreateDir{"memory/project-" + std::to_string(project), 0755});
    slot->commit(std::move(directories));
    Prose prose(5);
    for (int done = 0; done < documents;) {
        std::vector<quenlatch_protocol::Operation> writes;
        for (; done < documents && writes.size() < 90; ++done) {
            const std::string path =
                "memory/project-" + std::to_string(done % 10) + "/note-" + std::to_string(done) + ".md";
            const std::string text = "---\ntype: " + std::string(done % 3 ? "project" : "decision") + "\n---\n" +
                                     prose.sentence(20) + "\n" + prose.sentence(20) + "\n" + prose.sentence(20);
            writes.push_back(op::Write{path, bytes_of(text), 0644});
        }
        slot->commit(std::move(writes));
    }
    return *slot;
}

// Per-call times of one recall each, kept for the p50 and p99 counters.
class RecallTimes {
public:
    explicit RecallTimes(benchmark::State& state) : state_(state) {}
    ~RecallTimes() {
        if (milliseconds_.empty()) return;
        std::sort(milliseconds_.begin(), milliseconds_.end());
        const auto at = [&](double fraction) {
            return milliseconds_[std::min(milliseconds_.size() - 1,
                                          static_cast<std::size_t>(fraction * milliseconds_.size()))];
        };
        state_.counters["p50_ms"] = at(0.50);
        state_.counters["p99_ms"] = at(0.99);
    }
    void recall(Bench& bench, const char* query) {
        const auto start = std::chrono::steady_clock::now();
        const auto matches = must(quenlatch_store::search::hybrid_recall(bench.workspace, query, std::nullopt,
                                                                          std::nullopt, 10, std::nullopt));
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(matches);
        milliseconds_.push_back(took.count());
        state_.SetIterationTime(took.count() / 1000.0);
    }

private:
    benchmark::State& state_;
    std::vector<double> milliseconds_;
};

void BM_Recall(benchmark::State& state) {
    Bench& bench = recall_fixture(static_cast<int>(state.range(0)));
    const char* queries[] = {"deploy rollback plan", "retry backoff for sync", "memory decision agent",
                             "shardqueue lockbuild", "how do we ship tokens?"};
    RecallTimes times(state);
    std::size_t turn = 0;
    for (auto _ : state) times.recall(bench, queries[turn++ % 5]);
}
BENCHMARK(BM_Recall)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The first recall after a commit of one memory note through the same
// workspace, which changes the stored vectors the last recall kept.
void BM_RecallAfterCommit(benchmark::State& state) {
    Bench& bench = recall_fixture(static_cast<int>(state.range(0)));
    RecallTimes times(state);
    int round = 0;
    for (auto _ : state) {
        bench.commit({op::Write{"memory/project-0/fresh-" + std::to_string(++round) + ".md",
                                bytes_of("fresh note about deploy " + std::to_string(round)), 0644}});
        times.recall(bench, "deploy rollback plan");
    }
}
BENCHMARK(BM_RecallAfterCommit)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A small memory document committed into a workspace of 10k documents.
void BM_CommitMemoryNoteAmong(benchmark::State& state) {
    Bench& bench = recall_fixture(static_cast<int>(state.range(0)));
    int round = 0;
    for (auto _ : state)
        bench.commit({op::Write{"memory/project-1/note-extra-" + std::to_string(++round) + ".md",
                                bytes_of("a short memory note " + std::to_string(round)), 0644}});
}
BENCHMARK(BM_CommitMemoryNoteAmong)->Arg(10000)->Unit(benchmark::kMillisecond);

// One indexed memory document written again among 10 and among 20k: its old
// text row is found by rowid, so the two should cost about the same.
void BM_RewriteMemoryNoteAmong(benchmark::State& state) {
    Bench& bench = recall_fixture(static_cast<int>(state.range(0)));
    int round = 0;
    for (auto _ : state)
        bench.commit({op::Write{"memory/project-1/note-1.md",
                                bytes_of("a rewritten memory note " + std::to_string(++round)), 0644}});
}
BENCHMARK(BM_RewriteMemoryNoteAmong)->Arg(10)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
