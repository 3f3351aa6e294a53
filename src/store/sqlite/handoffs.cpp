// Handoffs: notes from one agent to the next, kept as plain JSON, written
// once and never changed. Each carries the ids of the conflicts open when it
// was written.

#include <algorithm>
#include <utility>

#include "protocol/clock.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/json.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::Handoff;

namespace {

constexpr std::uint64_t kMaxHandoffs = 1000;

}  // namespace

// The row and the catalog statement each commit by themselves.
Result<Handoff> Workspace::create_handoff(std::string objective, std::uint64_t base_revision,
                                          std::optional<std::uint64_t> result_revision, std::string validation,
                                          std::string next_action) {
    Handoff handoff;
    QL_TRY(handoff.handoff_id, random_uuid());
    QL_TRY(const auto listed, conflicts());
    for (const auto& conflict : listed)
        if (!conflict.resolved_by) handoff.conflicts.push_back(conflict.conflict_id);
    handoff.objective = std::move(objective);
    handoff.base_revision = base_revision;
    handoff.result_revision = result_revision;
    handoff.validation = std::move(validation);
    handoff.next_action = std::move(next_action);
    handoff.created_at = quenlatch_protocol::now();
    {
        QL_TRY(auto statement, connection_.prepare("INSERT INTO handoffs(id, value) VALUES(?1, ?2)"));
        QL_CHECK(statement.bind_all(handoff.handoff_id, json(handoff)));
        QL_CHECK(statement.run());
    }
    QL_CHECK(connection_.execute("UPDATE workspace SET catalog = catalog + 1"));
    return handoff;
}

// With an id the primary key finds the one row. Without one, every stored
// handoff's stamp is read to order them; only the row ids and stamps are
// sorted, and just the kept rows' texts are fetched.
Result<std::vector<Handoff>> Workspace::handoffs(const std::optional<std::string>& handoff_id, std::uint64_t limit) {
    const std::uint64_t effective_limit = std::clamp<std::uint64_t>(limit, 1, kMaxHandoffs);
    QL_TRY(auto statement,
           handoff_id
               ? connection_.prepare("SELECT value FROM handoffs WHERE id = ?1 LIMIT ?2")
               : connection_.prepare("SELECT handoffs.value FROM (SELECT rowid AS row, json_extract(value, "
                                     "'$.created_at') AS stamp FROM handoffs ORDER BY stamp DESC LIMIT ?2) AS newest "
                                     "JOIN handoffs ON handoffs.rowid = newest.row ORDER BY newest.stamp DESC"));
    if (handoff_id) QL_CHECK(statement.bind(1, *handoff_id));
    QL_CHECK(statement.bind(2, effective_limit));
    std::vector<Handoff> listed;
    for (;;) {
        QL_TRY(const bool row, statement.step());
        if (!row) return listed;
        QL_TRY(const std::string_view value, statement.text(0));
        QL_TRY(Handoff handoff, from_json<Handoff>(value));
        listed.push_back(std::move(handoff));
    }
}

}  // namespace quenlatch_store::sqlite
