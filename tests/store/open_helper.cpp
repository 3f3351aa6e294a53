// A second process for the store's tests: opens a workspace (verifying its
// whole history) and prints "<head> <head hash>", or the error and exit status 1.

#include <cstdio>

#include "store/sqlite/workspace.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: store_open_helper <workspace>\n", stderr);
        return 2;
    }
    auto workspace = quenlatch_store::sqlite::Workspace::open(argv[1], std::nullopt);
    if (!workspace) {
        std::fprintf(stderr, "%s\n", workspace.error().to_string().c_str());
        return 1;
    }
    const auto status = workspace->status();
    if (!status) {
        std::fprintf(stderr, "%s\n", status.error().to_string().c_str());
        return 1;
    }
    std::printf("%llu %s\n", static_cast<unsigned long long>(status->head_revision), status->head_hash.c_str());
    return 0;
}
