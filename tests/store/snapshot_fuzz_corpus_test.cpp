// Replays the cloud snapshot manifests' fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "snapshot_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

// Feeds each stored input to the manifest check, which returns nothing when its rules hold and
// otherwise a text naming the broken one; requiring six inputs keeps a missing corpus from
// passing.
TEST(SnapshotFuzzCorpus, EveryManifestIsReadOrRefused) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "snapshot_fuzz_corpus");
    ASSERT_GE(inputs.size(), 6u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = snapshot_fuzz::check_snapshot_manifest(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
