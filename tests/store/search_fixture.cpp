/*
 * Gives the index tests a workspace on disk and short calls to change and question it. Changes go
 * through commit(), which adds the missing directory steps, bases the request on head and moves
 * head forward, so commits must run one after another. Checks read the index tables over the
 * workspace's own connection or go through recall(). The choice of embedder lives in environment
 * variables, stacked in environment_ and undone when the fixture is destroyed.
 */
#include "search_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <set>

#include "store/search/recall.hpp"

namespace store_test {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::CommitOutcome;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Operation;

// The workspace is built in dir, which is declared before it and so outlives it. The embedder is
// set here so that a test starts with the hashed model, whatever the caller's environment says.
SearchTest::SearchTest() : workspace(create_workspace(dir.path())) { use_hashed_embedder(); }

// Restored last-set first, so that every variable ends as it began.
SearchTest::~SearchTest() {
    while (!environment_.empty()) environment_.pop_back();
}

// Delete and Move steps carry no written path and add no directories, so the target directory of a
// move must already exist.
std::uint64_t SearchTest::commit(std::vector<Operation> steps) {
    CommitRequest request;
    request.base_revision = head;
    request.operation_id = "op-" + std::to_string(++operations);
    request.actor = {"local-owner", "session", "task", "summary"};
    std::set<std::string> directories;
    for (const auto& step : steps) {
        const auto* write = std::get_if<op::Write>(&step);
        const auto* upload = std::get_if<op::WriteUpload>(&step);
        const std::string path = write ? write->path : upload ? upload->path : std::string();
        // Cuts the path at each slash, outermost first: "memory/a/sub/two.md" gives "memory",
        // "memory/a", "memory/a/sub". The set drops repeats within this call; a later commit sends
        // the same directories again.
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            if (directories.insert(path.substr(0, slash)).second)
                request.operations.push_back(op::CreateDir{path.substr(0, slash), 0755});
    }
    // The steps are moved out only now, since the loop above still reads their paths, and they
    // follow all the directories they need.
    for (auto& step : steps) request.operations.push_back(std::move(step));
    const auto receipt = value_of(workspace.commit(std::move(request), owner));
    const auto* committed = std::get_if<CommitOutcome::Committed>(&receipt.outcome);
    // Throws before head changes, so head keeps naming the last revision that was really
    // committed.
    if (committed == nullptr) throw std::runtime_error("commit was held back");
    head = committed->revision.sequence;
    return head;
}

std::uint64_t SearchTest::write(const std::string& path, std::string_view text) {
    return commit({op::Write{path, bytes_of(text), 0644}});
}

std::uint64_t SearchTest::remove(const std::string& path, bool recursive) {
    return commit({op::Delete{path, recursive}});
}

std::uint64_t SearchTest::move(const std::string& from, const std::string& to) { return commit({op::Move{from, to}}); }

// The text goes up as a single part; the upload is sealed before its id is handed to a WriteUpload
// step.
std::string SearchTest::upload(std::string_view text) {
    const std::string id = value_of(workspace.begin_upload(text.size(), std::nullopt)).upload_id;
    value_of(workspace.upload_part(id, 0, bytes_of(text)));
    value_of(workspace.seal_upload(id));
    return id;
}

std::int64_t SearchTest::count(const std::string& sql) { return query_integer(workspace.connection(), sql); }

// A document of one chunk counts 2, its text row and its vector; 0 means that both tables have
// dropped it.
std::int64_t SearchTest::rows_of(const std::string& path) {
    return count("SELECT (SELECT count(*) FROM memory_fts WHERE path = '" + path +
                 "') + (SELECT count(*) FROM memory_vec WHERE path = '" + path + "')");
}

// One id per stored vector in chunk order, so the length also tells the number of chunks.
std::vector<std::string> SearchTest::model_ids_of(const std::string& path) {
    auto statement =
        value_of(workspace.connection().prepare("SELECT model_id FROM memory_vec WHERE path = ?1 ORDER BY chunk_index"));
    value_of(statement.bind(1, path));
    std::vector<std::string> ids;
    while (value_of(statement.step())) ids.emplace_back(value_of(statement.text(0)));
    return ids;
}

std::vector<quenlatch_protocol::HybridRecallMatch> SearchTest::recall(const std::string& query, std::uint64_t limit,
                                                                      std::optional<std::uint64_t> token_budget,
                                                                      const std::optional<std::string>& project,
                                                                      const std::optional<std::string>& memory_type) {
    return value_of(
        quenlatch_store::search::hybrid_recall(workspace, query, project, memory_type, limit, token_budget));
}

std::vector<std::string> SearchTest::paths_of(const std::vector<quenlatch_protocol::HybridRecallMatch>& matches) {
    std::vector<std::string> paths;
    for (const auto& match : matches) paths.push_back(match.path);
    return paths;
}

void SearchTest::use_runner(const std::string& mode) {
    const fs::path runner = runner_dir_.path() / mode;
    // Apart from the time limit, the mode is handed on just as the name of this link. The check
    // lets a test ask for a mode twice, as creating an existing link would throw.
    if (!fs::exists(runner)) fs::create_symlink(FAKE_EMBED_RUNNER, runner);
    const fs::path models = runner_dir_.path() / "models";
    fs::create_directories(models);
    std::ofstream(models / "bge-small-en-v1.5-q8.onnx").flush();
    // New settings are pushed over the old ones, not swapped for them, so that unwinding the stack
    // passes through each earlier value.
    environment_.push_back(std::make_unique<ScopedEnv>("OLTO_DRIVE_EMBED_BIN", runner.string()));
    environment_.push_back(std::make_unique<ScopedEnv>("OLTO_DRIVE_MODEL_DIR", models.string()));
    environment_.push_back(
        std::make_unique<ScopedEnv>("OLTO_DRIVE_EMBED_TIMEOUT_MS", mode == "hang" ? "300" : "30000"));
}

void SearchTest::use_hashed_embedder() {
    environment_.push_back(std::make_unique<ScopedEnv>("OLTO_DRIVE_EMBED_BIN", std::nullopt));
}

}  // namespace store_test
