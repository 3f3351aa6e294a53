// Replays the key texts' fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "key_text_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

TEST(KeyTextFuzzCorpus, EveryKeyTextIsReadOrRefused) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "key_text_fuzz_corpus");
    // Without a minimum count, a missing or emptied corpus directory would leave the loop nothing
    // to run and the test would pass.
    ASSERT_GE(inputs.size(), 25u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = key_text_fuzz::check_key_text(input);
        // A properly refused input also yields no value; EXPECT lets the remaining inputs run.
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
