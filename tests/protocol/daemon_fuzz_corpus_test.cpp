// Replays the fuzzing corpora of the daemon protocol's readers and of the
// JSON toolkit's reader through the checks their fuzz targets apply.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "daemon_fuzz_checks.hpp"
#include "json_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

const std::filesystem::path kSource = OLTO_TEST_SOURCE_DIR;

TEST(DaemonFuzzCorpus, EveryInputKeepsTheReadersRules) {
    const auto inputs = test_support::corpus_inputs(kSource / "fuzz_corpus");
    ASSERT_GE(inputs.size(), 50u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = daemon_fuzz::check_daemon_readers(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

TEST(JsonFuzzCorpus, EveryInputKeepsTheReadersRules) {
    const auto inputs = test_support::corpus_inputs(kSource / "json_fuzz_corpus");
    ASSERT_GE(inputs.size(), 10u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = json_fuzz::check_json_reader(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
