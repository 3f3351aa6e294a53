// Replays the boxes' files' fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "box_files_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

TEST(BoxFilesFuzzCorpus, EveryBoxFileIsReadOrRefused) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "box_files_fuzz_corpus");
    // Without this floor an empty corpus folder would run the loop zero times, and the test would
    // pass having checked nothing.
    ASSERT_GE(inputs.size(), 12u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = box_files_fuzz::check_box_file(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
