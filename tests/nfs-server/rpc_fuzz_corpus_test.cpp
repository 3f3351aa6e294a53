// Replays the NFS server's RPC fuzzing corpus through its fuzz check.
#include <gtest/gtest.h>

#include <filesystem>

#include "rpc_fuzz_checks.hpp"
#include "support/fuzz_corpus.hpp"

namespace {

TEST(RpcFuzzCorpus, EveryRecordIsRefusedOrAnsweredInWholeWords) {
    const auto inputs = test_support::corpus_inputs(std::filesystem::path(OLTO_TEST_SOURCE_DIR) / "rpc_fuzz_corpus");
    ASSERT_GE(inputs.size(), 10u) << "corpus missing";
    for (const auto& [name, input] : inputs) {
        const auto broken = rpc_fuzz::check_record(input);
        EXPECT_FALSE(broken.has_value()) << name << ": " << broken.value_or("");
    }
}

}  // namespace
