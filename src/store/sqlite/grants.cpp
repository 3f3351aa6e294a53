// Grants: at most one stored grant per principal, the ceiling of what that
// principal may do. Each write and its catalog increase share one transaction:
// a grant is never stored without the counter that announces it.

#include "store/sqlite/json.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

Result<void> raise_catalog(Connection& connection) {
    QL_TRY(Statement statement, connection.prepare("UPDATE workspace SET catalog = catalog + 1 WHERE singleton = 1"));
    return statement.run();
}

Result<void> store_grant(Connection& connection, const Grant& grant) {
    QL_TRY(Statement statement,
           connection.prepare("INSERT INTO grants(principal, value, origin) VALUES(?1, ?2, ?3) "
                              "ON CONFLICT(principal) DO UPDATE SET value = excluded.value, origin = excluded.origin"));
    QL_CHECK(statement.bind_all(grant.principal, json(grant), grant.origin));
    QL_CHECK(statement.run());
    return raise_catalog(connection);
}

Result<std::optional<Grant>> read_grant(Connection& connection, std::string_view principal) {
    QL_TRY(Statement statement, connection.prepare("SELECT value FROM grants WHERE principal = ?1"));
    QL_CHECK(statement.bind(1, principal));
    QL_TRY(const bool found, statement.step());
    if (!found) return std::optional<Grant>();
    QL_TRY(const std::string_view value, statement.text(0));
    QL_TRY(Grant grant, from_json<Grant>(value));
    return std::optional<Grant>(std::move(grant));
}

}  // namespace

Result<void> Workspace::grant(const Grant& grant) {
    QL_TRY(Transaction transaction, Transaction::begin(connection_));
    QL_CHECK(store_grant(connection_, grant));
    return transaction.commit();
}

Result<Grant> Workspace::set_grant(const Grant& grant) {
    QL_CHECK(this->grant(grant));
    return grant;
}

Result<std::optional<Grant>> Workspace::get_grant(std::string_view principal) {
    return read_grant(connection_, principal);
}

Result<std::vector<Grant>> Workspace::grants() {
    QL_TRY(Statement statement, connection_.prepare("SELECT value FROM grants ORDER BY principal"));
    std::vector<Grant> grants;
    for (;;) {
        QL_TRY(const bool row, statement.step());
        if (!row) return grants;
        QL_TRY(const std::string_view value, statement.text(0));
        QL_TRY(Grant grant, from_json<Grant>(value));
        grants.push_back(std::move(grant));
    }
}

// The row stays, holding no rights: a removed row would let the next first
// contact seed whatever grant it presents.
Result<bool> Workspace::revoke_grant(std::string_view principal) {
    if (principal == quenlatch_protocol::kLocalOwner) return fail(ProtocolError::permission("cannot revoke local-owner grant"));
    QL_TRY(Transaction transaction, Transaction::begin(connection_));
    const Grant revoked = Grant::revoked(std::string(principal));
    {
        // Compared as stored text: a row that no longer reads is revoked too.
        QL_TRY(Statement statement, connection_.prepare("SELECT value FROM grants WHERE principal = ?1"));
        QL_CHECK(statement.bind(1, principal));
        QL_TRY(const bool found, statement.step());
        if (!found) return false;  // the transaction rolls back having changed nothing
        QL_TRY(const std::string_view value, statement.text(0));
        if (value == json(revoked)) return false;
    }
    QL_CHECK(store_grant(connection_, revoked));
    QL_CHECK(transaction.commit());
    return true;
}

// The read and the first store are one transaction: two first contacts at
// once cannot both store, so a later seed never widens the first one.
Result<Grant> Workspace::seed_or_narrow_grant(const Grant& presented) {
    QL_TRY(Transaction transaction, Transaction::begin(connection_));
    QL_TRY(const std::optional<Grant> stored, read_grant(connection_, presented.principal));
    if (stored) return presented.intersect(*stored);
    QL_CHECK(store_grant(connection_, presented));
    QL_CHECK(transaction.commit());
    return presented;
}

}  // namespace quenlatch_store::sqlite
