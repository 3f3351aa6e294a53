// Replays the RPC record marking's fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "record_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

TEST(RecordFuzzCorpus, EveryStreamIsReadRecordByRecord) {
    const auto inputs =
        test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "record_fuzz_corpus");
    ASSERT_GE(inputs.size(), 6u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = record_fuzz::check_records(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
