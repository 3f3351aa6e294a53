// Replays the agents' configuration editors' fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent_config_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

// Each corpus input goes through check_config_edits, which returns a message when a rule is broken
// and nothing otherwise. The floor of eight inputs keeps an empty corpus from passing as a
// success.
TEST(AgentConfigFuzzCorpus, EveryInputIsEditedWithoutThrowing) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "agent_config_fuzz_corpus");
    ASSERT_GE(inputs.size(), 8u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = agent_config_fuzz::check_config_edits(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
