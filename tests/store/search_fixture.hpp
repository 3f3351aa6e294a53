#pragma once

// One workspace on disk for the memory index's tests, with helpers to commit
// operations under the owner grant, to recall, and to point the embedder at
// the fake runner.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/daemon/reports.hpp"
#include "protocol/records/commit_outcome.hpp"
#include "protocol/records/commit_request.hpp"
#include "support/scoped_env.hpp"
#include "test_support.hpp"

namespace store_test {

using test_support::ScopedEnv;

class SearchTest : public ::testing::Test {
protected:
    SearchTest();
    ~SearchTest() override;

    // Commits the operations (parent directories of written paths created
    // first); answers the new head.
    std::uint64_t commit(std::vector<quenlatch_protocol::Operation> operations);
    std::uint64_t write(const std::string& path, std::string_view text);
    std::uint64_t remove(const std::string& path, bool recursive = false);
    std::uint64_t move(const std::string& from, const std::string& to);
    // Uploads and seals the text; answers the upload id.
    std::string upload(std::string_view text);

    std::int64_t count(const std::string& sql);
    std::int64_t rows_of(const std::string& path);  // memory_fts and memory_vec rows together
    std::vector<std::string> model_ids_of(const std::string& path);

    std::vector<quenlatch_protocol::HybridRecallMatch> recall(
        const std::string& query, std::uint64_t limit = 10, std::optional<std::uint64_t> token_budget = std::nullopt,
        const std::optional<std::string>& project = std::nullopt,
        const std::optional<std::string>& memory_type = std::nullopt);
    static std::vector<std::string> paths_of(const std::vector<quenlatch_protocol::HybridRecallMatch>& matches);

    // The external embedder from now on: the fake runner under `mode`, with
    // an empty model file; 300 ms for "hang", else a generous time limit.
    void use_runner(const std::string& mode);
    void use_hashed_embedder();

    TempDir dir;
    Workspace workspace;
    quenlatch_protocol::Grant owner = quenlatch_protocol::Grant::local_owner();
    std::uint64_t head = 0;
    int operations = 0;

private:
    TempDir runner_dir_;
    std::vector<std::unique_ptr<ScopedEnv>> environment_;
};

}  // namespace store_test
