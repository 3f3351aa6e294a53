// Replays the command-line grammar's fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "grammar_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

// Feeds each stored input to the check, which returns nullopt for a pass or text saying what
// broke, and reports every failing input by name.
TEST(GrammarFuzzCorpus, EveryInputKeepsTheGrammarRules) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "grammar_fuzz_corpus");
    // An empty corpus would skip the loop and pass without checking anything.
    ASSERT_GE(inputs.size(), 10u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = grammar_fuzz::check_command_line(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
