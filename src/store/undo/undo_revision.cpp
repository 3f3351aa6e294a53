// Workspace::undo_revision: a forward revision that reverses an earlier one;
// history is never rewritten.

#include <string>

#include "store/patch/file_operation.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/stored_files.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/sqlite/workspace.hpp"
#include "store/undo/undo_plan.hpp"
#include "store/undo/undo_sources.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// Fills in only what the caller left empty or at its default text; a summary or task of its own
// stays. For revision 7 these become "undo revision 7" and "undo-r7".
void complete_actor(quenlatch_protocol::Actor& actor, std::uint64_t revision) {
    const std::string number = std::to_string(revision);
    if (actor.summary.empty() || actor.summary == "local workspace update") actor.summary = "undo revision " + number;
    if (actor.task.empty() || actor.task == "local-work") actor.task = "undo-r" + number;
}

std::vector<std::string> touched_paths(const undo::RevisionEffect& effect) {
    std::vector<std::string> paths;
    for (const auto& item : effect) paths.push_back(item.first);
    return paths;
}

}  // namespace

Result<quenlatch_protocol::Receipt> Workspace::undo_revision(std::uint64_t revision, quenlatch_protocol::Actor actor,
                                                             const Grant& grant) {
    QL_TRY(const auto current, status());
    const std::uint64_t head = current.head_revision;
    // With head at 5, revisions 1 to 5 pass and 0 and 6 are refused. Refusing 0 also keeps the
    // subtraction below from wrapping around.
    if (revision == 0 || revision > head)
        return fail(ProtocolError::invalid("cannot undo revision " + std::to_string(revision) + "; valid range is 1..=" +
                                           std::to_string(head)));
    QL_TRY(const undo::RevisionEffect effect, undo::undo_sources(connection_, revision));
    QL_TRY(const Tree before_ancestors,
           entries_at_paths(connection_, revision - 1, undo::restored_ancestors(effect)));
    // The plan is made against head rather than the tree right after the revision, since later
    // revisions may have changed the same paths.
    QL_TRY(const Tree head_tree, entries_around(connection_, head, touched_paths(effect)));

    quenlatch_protocol::CommitRequest request;
    // One budget serves the whole request, so it is declared outside the loop and not renewed for
    // each file.
    patch::InlineBudget budget;
    // Operations are appended in the order of the plan, which relies on deletions, directories and
    // writes following one another as listed.
    for (auto& step : undo::plan_undo(effect, head_tree, before_ancestors)) {
        if (auto* ready = std::get_if<quenlatch_protocol::Operation>(&step)) {
            request.operations.push_back(std::move(*ready));
            continue;
        }
        auto& file = std::get<undo::FileRestore>(step);
        // The plan names only a file version; its bytes are read here, and a failure returns
        // before anything is committed.
        QL_TRY(auto bytes, stored_plaintext(connection_, keys_, file.file_version));
        QL_TRY(auto operation,
               patch::file_operation(*this, budget, std::move(file.path), std::move(bytes), file.mode));
        request.operations.push_back(std::move(operation));
    }
    // Reached, for example, when the revision only added paths and head has none of them any more.
    if (request.operations.empty())
        return fail(ProtocolError::invalid("revision " + std::to_string(revision) +
                                           " is already reverted at head revision " + std::to_string(head)));

    complete_actor(actor, revision);
    QL_TRY(const std::string uuid, random_uuid());
    // The random part gives a second undo of the same revision an operation id of its own.
    request.operation_id = "undo-r" + std::to_string(revision) + "-" + uuid;
    request.actor = std::move(actor);
    // Must be the same head the plan was worked out against.
    request.base_revision = head;
    request.mode = quenlatch_protocol::CommitMode::CheckTouched;
    const std::size_t operations = request.operations.size();
    // The limit grows with the plan: an undo with more operations than kMaxOperations gets its own
    // count as the limit, while a smaller one keeps the usual limit.
    return commit_transaction(std::move(request), grant, std::nullopt, false,
                              std::max(operations, quenlatch_core::planner::kMaxOperations));
}

}  // namespace quenlatch_store::sqlite
