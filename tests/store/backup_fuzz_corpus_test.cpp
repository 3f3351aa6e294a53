// Replays the backup containers' fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

// The check returns nothing for a file that keeps the rules, whether read or refused, and
// otherwise a text saying which rule broke, which is shown with the file's name.
TEST(BackupFuzzCorpus, EveryFileIsReadOrRefusedAsDamaged) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "backup_fuzz_corpus");
    // Without this an empty or misplaced directory would pass, as the loop would have nothing to
    // check.
    ASSERT_GE(inputs.size(), 6u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = backup_fuzz::check_backup_file(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
