// A committing process killed with SIGKILL at random points: every commit it
// acknowledged is in the history afterwards, and the workspace opens with its
// whole chain verified.

#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "commit_loop.hpp"
#include "store/sqlite/history/history.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

struct Ack {
    std::uint64_t sequence = 0;
    std::uint64_t step = 0;
};

// "ack <sequence> <step>" lines; anything else (the child's errors) fails the test.
void collect_ack(const std::string& line, std::vector<Ack>& acks) {
    Ack ack;
    unsigned long long sequence = 0, step = 0;
    if (std::sscanf(line.c_str(), "ack %llu %llu", &sequence, &step) != 2) {
        ADD_FAILURE() << "child said: " << line;
        return;
    }
    acks.push_back({sequence, step});
}

void check_survivors(const fs::path& root, const std::string& prefix, const std::vector<Ack>& acks) {
    auto workspace = Workspace::open(root, std::nullopt);  // verifies the whole chain
    ASSERT_TRUE(workspace.has_value()) << workspace.error().message();
    const auto revisions = value_of(quenlatch_store::sqlite::all_revisions(workspace->connection()));
    for (const auto& ack : acks) {
        ASSERT_LT(ack.sequence, revisions.size()) << "acknowledged revision " << ack.sequence << " is missing";
        EXPECT_EQ(revisions[ack.sequence].operation_id, commit_loop::operation_id(prefix, ack.step));
    }
    if (acks.empty()) return;
    const Ack& last = acks.back();
    const auto content = value_of(workspace->read(commit_loop::written_path(prefix, last.step), last.sequence));
    EXPECT_EQ(content.bytes, commit_loop::written_bytes(prefix, last.step));
}

// The commits killed in turn with the log checkpointed by SQLite after a
// commit, or on a thread of their own while the next commits are made.
class Crash : public ::testing::TestWithParam<bool> {};

TEST_P(Crash, AcknowledgedCommitsSurviveSigkill) {
    constexpr unsigned kSeed = 20261216;
    constexpr int kRounds = 30;
    std::mt19937 random(kSeed);
    TempDir dir;
    {
        auto workspace = create_workspace(dir.path());
        ASSERT_OK(workspace.commit(commit_loop::setup_request(), quenlatch_protocol::Grant::agent("default-agent")));
    }
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round));
        const std::string prefix = "round" + std::to_string(round);
        // Killed after a few acknowledgements (none: while opening), a little later.
        const auto acks_before_kill = random() % 6;
        const auto delay_us = random() % 3000;

        std::vector<std::string> argv{STORE_COMMIT_LOOP_DRIVER, dir.path().string(), prefix, "1000"};
        if (GetParam()) argv.emplace_back("background");
        ChildProcess child(argv);
        std::vector<Ack> acks;
        while (acks.size() < acks_before_kill) {
            const auto line = child.read_line();
            if (!line) break;
            collect_ack(*line, acks);
        }
        usleep(static_cast<useconds_t>(delay_us));
        child.kill();
        std::string rest = child.wait().output;
        for (std::size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1))
            collect_ack(rest.substr(0, end), acks);
        ASSERT_GE(acks.size(), acks_before_kill) << "the child stopped early";
        check_survivors(dir.path(), prefix, acks);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Checkpoints, Crash, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("InTheBackground") : std::string("AfterTheCommit");
});

}  // namespace
}  // namespace store_test
