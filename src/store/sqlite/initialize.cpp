/*
 * Fills an empty database with what a workspace needs from the start: the schema, revision 0 over
 * an empty tree, and the one workspace row whose head names that revision. The genesis hash is
 * computed before either row is written, since both store it.
 */
#include <string>

#include "core/hash.hpp"
#include "protocol/records/actor.hpp"
#include "protocol/records/grant.hpp"
#include "protocol/clock.hpp"
#include "store/sqlite/json.hpp"
#include "store/sqlite/schema.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::Actor;

namespace {

Actor genesis_actor() {
    return Actor{std::string(quenlatch_protocol::kLocalOwner), "init", "initialize", "create workspace"};
}

}  // namespace

// One transaction, so that a failure or a crash leaves an empty database
// that `create` can fill again, never a schema without its genesis revision.
Result<void> initialize(Connection& connection, std::string_view workspace_id, std::string_view key_provider) {
    // Set before the schema, because SQLite cannot turn auto-vacuum on once tables exist without a
    // full VACUUM. The incremental_vacuum steps in give_back_room free pages only in this mode.
    QL_CHECK(connection.execute("PRAGMA auto_vacuum = INCREMENTAL;"));
    QL_TRY(Transaction transaction, Transaction::begin(connection));
    QL_CHECK(connection.execute(schema_statement()));

    const std::string tree_hash = quenlatch_core::hash::canonical_tree_hash({});
    const std::string timestamp = quenlatch_protocol::now();
    const Actor actor = genesis_actor();
    // The row below stores the same values that are hashed here: sequence 0, an empty parent, no
    // changes and this one timestamp. A second call of now() for the row could leave it at odds
    // with its hash.
    const std::string hash = quenlatch_core::hash::revision_hash("", tree_hash, 0, timestamp, "init", actor, {});
    {
        QL_TRY(Statement statement,
               connection.prepare("INSERT INTO revisions(sequence, hash, parent_hash, tree_hash, timestamp, "
                                  "operation_id, actor, changes) VALUES(0, ?1, '', ?2, ?3, 'init', ?4, '[]')"));
        QL_CHECK(statement.bind_all(hash, tree_hash, timestamp, json(actor)));
        QL_CHECK(statement.run());
    }
    {
        QL_TRY(Statement statement,
               connection.prepare("INSERT INTO workspace(singleton, id, head, head_hash, catalog, epoch, authority, "
                                  "key_provider) VALUES(1, ?1, 0, ?2, 1, 1, 'local', ?3)"));
        QL_CHECK(statement.bind_all(workspace_id, hash, key_provider));
        QL_CHECK(statement.run());
    }
    return transaction.commit();
}

}  // namespace quenlatch_store::sqlite
