// Replays the daemon socket frames' fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

TEST(FrameFuzzCorpus, EveryStreamIsReadFrameByFrameOrRefused) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "frame_fuzz_corpus");
    ASSERT_GE(inputs.size(), 6u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = frame_fuzz::check_frames(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
