// Replays the MCP session's fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "session_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

// Runs each corpus input through the shared session check and reports its name with the rule it
// broke. At least five inputs must load, so a missing corpus cannot pass as an empty loop.
TEST(McpSessionFuzzCorpus, EveryStreamIsAnsweredWithWellFormedLines) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "session_fuzz_corpus");
    ASSERT_GE(inputs.size(), 5u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = mcp_fuzz::check_session(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
