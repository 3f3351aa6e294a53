// A second process for the gc crash test: opens a workspace, says "gc" and
// collects it with a retention of 0 days (compacting fully when asked),
// then says "done", unless it is killed first.

#include <cstdio>
#include <string_view>

#include "store/sqlite/workspace.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: store_gc_driver <workspace> compact|incremental\n", stderr);
        return 2;
    }
    auto workspace = quenlatch_store::sqlite::Workspace::open(argv[1], std::nullopt);
    if (!workspace) {
        std::fprintf(stderr, "%s\n", workspace.error().to_string().c_str());
        return 1;
    }
    std::puts("gc");
    std::fflush(stdout);
    const auto report = workspace->gc({false, std::string_view(argv[2]) == "compact", 0});
    if (!report) {
        std::fprintf(stderr, "%s\n", report.error().to_string().c_str());
        return 1;
    }
    std::puts("done");
    return 0;
}
