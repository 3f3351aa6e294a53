// Replays the content envelope's fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "envelope_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

// Each entry pairs an input's name with its bytes, so a failure names the corpus file to replay.
TEST(EnvelopeFuzzCorpus, EveryInputKeepsTheEnvelopeRules) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "envelope_fuzz_corpus");
    // An empty corpus would let the loop below run zero times and pass.
    ASSERT_GE(inputs.size(), 8u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = envelope_fuzz::check_envelope(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
