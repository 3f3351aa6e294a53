// Recall over vectors kept between calls must answer exactly what a newly
// opened workspace answers, whatever changed the rows in between.

#include <gtest/gtest.h>

#include <functional>

#include "search_fixture.hpp"
#include "store/search/document_index.hpp"
#include "store/search/recall.hpp"
#include "store/search/vector_snapshot.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;

// Takes one long-lived workspace through a list of changes and, after each, compares its recall
// results with those of a second workspace opened on the same directory. The order of the steps
// matters, because later ones use paths that earlier ones created or moved. Each comparison also
// recalls through the long-lived workspace, so the next step starts with vectors already kept. A
// second test looks at the snapshot itself, since equal answers would not show whether it was
// patched or read again.
class SearchSnapshotTest : public SearchTest {
protected:
    // Runs each query through this workspace and through one opened anew on
    // the same file, which reads every vector afresh.
    void expect_same_as_fresh(const std::string& step) {
        // Opened after the step has run and dropped on return, so it can hold nothing from before
        // the change.
        Workspace fresh = value_of(Workspace::open(dir.path(), std::nullopt));
        for (const auto& [query, project, memory_type] : kQueries) {
            const auto kept = recall(query, 10, std::nullopt, project, memory_type);
            const auto read_anew = value_of(
                quenlatch_store::search::hybrid_recall(fresh, query, project, memory_type, 10, std::nullopt));
            EXPECT_EQ(kept, read_anew) << "after " << step << ", query \"" << query << "\"";
        }
    }

    struct Query {
        std::string text;
        std::optional<std::string> project;
        std::optional<std::string> memory_type;
    };
    // The third query is limited to a project and the fourth to a memory type, so that a kept row
    // with an outdated project or type can show up, not just one with an outdated vector.
    inline static const std::vector<Query> kQueries = {
        {"deploy rollback plan", std::nullopt, std::nullopt},
        {"retry the sync queue", std::nullopt, std::nullopt},
        {"deploy", "ops", std::nullopt},
        {"decision about retry", std::nullopt, "decision"},
    };
};

TEST_F(SearchSnapshotTest, KeptVectorsAnswerLikeAFreshReadAfterEveryKindOfChange) {
    const auto decision = [](const std::string& body) { return "---\ntype: decision\n---\n" + body; };
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"adding documents",
         [&] {
             commit({op::Write{"memory/ops/deploy.md", bytes_of("deploy checklist and rollback plan"), 0644},
                     op::Write{"memory/ops/retry.md", bytes_of(decision("retry with backoff, then rollback")), 0644},
                     op::Write{"memory/dev/queue.md", bytes_of("the sync queue drains on retry"), 0644},
                     op::Write{"memory/dev/plan.md", bytes_of(decision("plan: deploy the queue first")), 0644}});
         }},
        {"an update", [&] { write("memory/ops/deploy.md", "deploy checklist, rollback plan and retry plan"); }},
        {"a move", [&] { move("memory/dev/queue.md", "memory/ops/queue.md"); }},
        {"a directory move", [&] { move("memory/dev", "memory/archive"); }},
        {"a delete", [&] { remove("memory/ops/retry.md"); }},
        {"an upload",
         [&] {
             commit({op::WriteUpload{"memory/ops/uploaded.md", upload(decision("uploaded retry decision")), 0644}});
         }},
        {"a write outside the index", [&] { write("notes/plain.txt", "deploy rollback plan"); }},
        {"a rolled-back change, recalled before the rollback",
         [&] {
             ASSERT_OK(workspace.connection().execute(
                 "BEGIN; DELETE FROM memory_vec WHERE path = 'memory/ops/deploy.md'; "
                 "UPDATE memory_vec SET project = 'elsewhere';"));
             // Has to run inside the open transaction: it sees the deleted and altered rows, and
             // the ROLLBACK then brings the old ones back underneath whatever was kept here.
             recall("deploy rollback plan");
             ASSERT_OK(workspace.connection().execute("ROLLBACK"));
         }},
        {"a commit rolled back after its index upkeep",
         [&] {
             // The trigger stays in the database after this step and would refuse later commits
             // too, so the step that drops it has to come next.
             sqlite_shell(database_of(dir.path()), "CREATE TRIGGER refuse_operations BEFORE INSERT ON operations "
                                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
             recall("deploy rollback plan");
             // ADD_FAILURE does not throw, so a commit that goes through is still reported;
             // checking the text keeps an unrelated error from passing as the trigger's refusal.
             try {
                 write("memory/ops/deploy.md", "retry the sync queue instead");
                 ADD_FAILURE() << "the commit went through";
             } catch (const std::runtime_error& refused) {
                 EXPECT_NE(std::string(refused.what()).find("refused"), std::string::npos) << refused.what();
             }
         }},
        {"a commit once the refusal is gone",
         [&] {
             sqlite_shell(database_of(dir.path()), "DROP TRIGGER refuse_operations;");
             write("memory/ops/deploy.md", "retry the sync queue instead");
         }},
        {"a replacing insert on this connection",
         [&] {
             // SQLite does not call the update hook for rows that REPLACE deletes, so upkeep
             // relying on that hook alone would miss them.
             ASSERT_OK(workspace.connection().execute(
                 "INSERT OR REPLACE INTO memory_vec SELECT 'memory/ops/deploy.md', chunk_index, project, "
                 "memory_type, model_id, content_id, dims, vector FROM memory_vec WHERE path = 'memory/ops/queue.md'"));
         }},
        {"an update on this connection",
         [&] { ASSERT_OK(workspace.connection().execute("UPDATE memory_vec SET project = 'dev' WHERE project = 'ops' "
                                                        "AND path = 'memory/ops/uploaded.md'")); }},
        {"a change by another process",
         [&] {
             // Runs outside the workspace's connection, whose update hook sees only its own
             // changes. Only vector contents change here, so neither paths nor row counts give it
             // away. It needs plan.md where the directory move put it, before the recursive delete
             // takes it.
             sqlite_shell(database_of(dir.path()),
                          "UPDATE memory_vec SET vector = (SELECT vector FROM memory_vec "
                          "WHERE path = 'memory/archive/plan.md') WHERE path = 'memory/ops/queue.md';");
         }},
        {"a recursive delete", [&] { remove("memory/archive", true); }},
        {"a rebuild", [&] { value_of(quenlatch_store::search::reindex_workspace(workspace)); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        expect_same_as_fresh(name);
    }
}

// The recall after a commit patches the vectors it kept rather than reading
// them all again: the replaced rows' room is left unused.
TEST_F(SearchSnapshotTest, ACommitPatchesTheKeptVectors) {
    // The recall between the two writes matters: without it there would be no kept vectors for the
    // second write to make outdated.
    write("memory/one.md", "first note");
    write("memory/two.md", "second note");
    recall("note");
    write("memory/one.md", "first note, changed");
    recall("note");
    const auto snapshot = value_of(quenlatch_store::search::vector_snapshot(workspace.connection()));
    EXPECT_GT(snapshot->unused_floats, 0u);
    expect_same_as_fresh("a patched snapshot");
}

}  // namespace
}  // namespace store_test
