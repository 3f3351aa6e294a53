// Replays the object-store listings' fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "listing_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

// The check returns a text only when a rule is broken, so an empty optional is a pass and the text
// becomes the failure message.
TEST(ListingFuzzCorpus, EveryListingIsReadOrRefusedAndOnlyOldBlobsGo) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "listing_fuzz_corpus");
    // Without a minimum, an empty folder would pass with nothing checked.
    ASSERT_GE(inputs.size(), 6u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = listing_fuzz::check_listing(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
