// The first command on a stopped daemon, which starts it, opens the
// workspace and checks its whole revision chain, at 1k, 10k and 100k
// revisions, beside `git status` in a repository of as many commits. The
// history is made by the program itself: one commit per MCP call, the
// fastest way it offers, with a few calls in flight. Each revision makes or
// removes one of ten directories, so the tree stays small and only the
// history grows.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/owner_mcp.hpp"
#include "support/programs.hpp"

namespace {

using namespace bench_support;

constexpr int kRounds = 15;
// Calls in flight; one on a directory waits for the one before it on the same directory.
constexpr int kDirectories = 10;

// `olto-drive mcp` for the owner, sent one commit after another.
class McpWriter {
public:
    explicit McpWriter(const std::string& workspace) : mcp_(workspace) {}

    // Revisions 1..count: revision i makes directory d(i mod 10) on its odd
    // turns and removes it on its even ones.
    void commit(int count) {
        for (int call = 1; call <= count; ++call) {
            while (lowest_unanswered_ + kDirectories <= static_cast<std::size_t>(call)) take_answer();
            const int turn = (call - 1) / kDirectories;
            const nlohmann::json request{
                {"jsonrpc", "2.0"},
                {"id", call},
                {"method", "tools/call"},
                {"params",
                 {{"name", turn % 2 == 0 ? "workspace_mkdir" : "workspace_delete"},
                  {"arguments", {{"path", "d" + std::to_string((call - 1) % kDirectories)}}}}}};
            mcp_.send(request.dump());
            answered_.push_back(false);
        }
        while (lowest_unanswered_ < answered_.size()) take_answer();
    }

private:
    // Answers come in the order the calls end, not the order they were sent.
    void take_answer() {
        const auto answer = mcp_.next_answer();
        answered_.at(answer["id"].get<std::size_t>()) = true;
        while (lowest_unanswered_ < answered_.size() && answered_[lowest_unanswered_]) ++lowest_unanswered_;
    }

    OwnerMcp mcp_;
    // Call 0, the initialization, is answered already.
    std::vector<bool> answered_{true};
    std::size_t lowest_unanswered_ = 1;
};

// A repository of `commits` commits by fast-import, each rewriting one of ten files.
void make_git_history(const fs::path& repository, int commits) {
    fs::create_directories(repository);
    run({"git", "init", "-q", "-b", "main"}, {}, repository);
    const auto data = [](const std::string& text) { return "data " + std::to_string(text.size()) + "\n" + text + "\n"; };
    std::string stream;
    for (int i = 0; i < commits; ++i)
        stream += "commit refs/heads/main\ncommitter bench <bench@example.invalid> " +
                  std::to_string(1'700'000'000 + i) + " +0000\n" + data("edit " + std::to_string(i)) + "M 644 inline f" +
                  std::to_string(i % 10) + ".txt\n" + data("text " + std::to_string(i));
    run({"git", "fast-import", "--quiet"}, stream, repository);
    run({"git", "reset", "-q", "--hard", "main"}, {}, repository);
}

void BM_FirstCommandAtRevisions(benchmark::State& state) {
    const int revisions = static_cast<int>(state.range(0));
    const fs::path root = bench_root("olto-history-open");
    const std::string workspace = (root / "ws").string();
    const auto olto = [&](std::vector<std::string> words, const std::string& input = {}) {
        words.insert(words.begin(), {OLTO_DRIVE_BINARY, "--workspace", workspace});
        return run(words, input);
    };
    ::setenv("OLTO_DRIVE_AUTH_FILE", "1", 1);
    olto({"init"});
    olto({"auth", "login", "--passphrase-stdin"}, "a bench local-owner credential\n");
    McpWriter(workspace).commit(revisions - 1);  // the genesis revision is the first
    make_git_history(root / "repo", revisions);
    Rounds rounds("first command at " + std::to_string(revisions) + " revisions, starting the daemon", "ms",
                  "git status");
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round)
            rounds.alternate(
                [&] {
                    olto({"shutdown"});
                    return olto({"status"});
                },
                [&] { return run({"git", "status", "--short"}, {}, root / "repo"); });
    }
    rounds.print();
    state.counters["ours_ms"] = rounds.ours_median();
    state.counters["peer_ms"] = rounds.peer_median();
    state.counters["ratio"] = rounds.ratio();
    olto({"shutdown"});
    remove_tree(root);
}
BENCHMARK(BM_FirstCommandAtRevisions)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
