// Replays the hosted replies' fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "reply_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

// Feeds each saved input to reply_fuzz::check_reply, which returns a description of what broke or
// nothing at all; the minimum of ten inputs keeps a missing or nearly empty directory from passing
// unnoticed.
TEST(HostedReplyFuzzCorpus, EveryReplyIsReadOrRefused) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "reply_fuzz_corpus");
    ASSERT_GE(inputs.size(), 10u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = reply_fuzz::check_reply(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
