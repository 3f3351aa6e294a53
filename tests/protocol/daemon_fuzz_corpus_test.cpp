// Replays the fuzzing corpus through both daemon protocol readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "daemon_fuzz_checks.hpp"

namespace {

TEST(DaemonFuzzCorpus, EveryInputKeepsTheReadersRules) {
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::directory_iterator(OLTO_FUZZ_CORPUS_DIR))
        if (item.is_regular_file()) files.push_back(item.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 50u) << "corpus missing: " << OLTO_FUZZ_CORPUS_DIR;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto broken = daemon_fuzz::check_daemon_readers(input);
        EXPECT_FALSE(broken.has_value()) << file.filename() << ": " << broken.value_or("");
    }
}

}  // namespace
