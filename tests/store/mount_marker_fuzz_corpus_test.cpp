// Replays the synchronized folder markers' fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "mount_marker_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

TEST(MountMarkerFuzzCorpus, EveryMarkerIsReadOrRefused) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "mount_marker_fuzz_corpus");
    // The loop below passes when it has no inputs, so a missing or emptied corpus folder has to
    // fail here.
    ASSERT_GE(inputs.size(), 10u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = mount_marker_fuzz::check_mount_marker(input);
        // An empty optional means the input kept the rules; otherwise its text says which one
        // broke.
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
