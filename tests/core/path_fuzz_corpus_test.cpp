// Replays the workspace path check's fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "path_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

TEST(PathFuzzCorpus, EveryInputKeepsThePathRules) {
    const auto inputs = test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "path_fuzz_corpus");
    ASSERT_GE(inputs.size(), 10u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = path_fuzz::check_canonical_path(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
