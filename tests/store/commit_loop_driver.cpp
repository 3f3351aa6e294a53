// A second process for the crash test: commits the steps of the commit loop
// on an existing workspace, one revision each, and prints
// "ack <sequence> <step>" as soon as each receipt is in hand, until it is
// killed or has made <steps> commits. With "background" the log is
// checkpointed on another thread after nearly every commit, as the daemon's is
// after every few.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commit_loop.hpp"
#include "store/sqlite/workspace.hpp"

namespace {

[[noreturn]] void die(const quenlatch_protocol::ProtocolError& error) {
    std::fprintf(stderr, "%s\n", error.to_string().c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const bool background = argc == 5 && std::string_view(argv[4]) == "background";
    if (argc != 4 && !background) {
        std::fputs("usage: store_commit_loop_driver <workspace> <prefix> <steps> [background]\n", stderr);
        return 2;
    }
    const std::string prefix = argv[2];
    const std::uint64_t steps = std::strtoull(argv[3], nullptr, 10);
    auto workspace = quenlatch_store::sqlite::Workspace::open(argv[1], std::nullopt);
    if (!workspace) die(workspace.error());
    if (background) {
        if (auto started = workspace->connection().checkpoint_in_background(); !started) die(started.error());
        if (auto set = workspace->connection().set_checkpoint_bytes(1); !set) die(set.error());
    }
    auto status = workspace->status();
    if (!status) die(status.error());
    std::uint64_t base = status->head_revision;
    const auto grant = quenlatch_protocol::Grant::agent("default-agent");
    for (std::uint64_t step = 0; step < steps; ++step) {
        auto receipt = workspace->commit(store_test::commit_loop::step_request(prefix, step, base), grant);
        if (!receipt) die(receipt.error());
        const auto* committed = std::get_if<quenlatch_protocol::CommitOutcome::Committed>(&receipt->outcome);
        if (committed == nullptr) {
            std::fputs("held back as a conflict\n", stderr);
            return 1;
        }
        base = committed->revision.sequence;
        std::printf("ack %llu %llu\n", static_cast<unsigned long long>(base), static_cast<unsigned long long>(step));
        std::fflush(stdout);
    }
    return 0;
}
