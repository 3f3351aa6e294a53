#pragma once

// Shared by the store's benchmarks: a fixture step that cannot fail quietly,
// and temporary workspace directories that are removed afterwards.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>

#include "protocol/protocol_error.hpp"
#include "support/must.hpp"

namespace store_bench {

using bench_support::must;

struct Fixture {
    std::filesystem::path root;
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "olto-store-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

}  // namespace store_bench
