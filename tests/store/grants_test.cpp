// Stored grants: one per principal, the catalog counter raised with every change.

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace store_test {
namespace {

using quenlatch_protocol::Grant;

// Every test starts from its own new workspace in its own temporary directory, so counters and
// rows never carry over from one test to another.
class GrantsTest : public ::testing::Test {
protected:
    // Tests take this value first and compare differences, because a new workspace already holds
    // grants of its own.
    std::uint64_t catalog() { return value_of(workspace.status()).catalog_watermark; }
    Grant readonly(const std::string& principal) { return value_of(Grant::from_profile(principal, "readonly")); }

    // Declared before the workspace because that member's initializer calls dir.path(), and
    // because members are destroyed in reverse order, the workspace first.
    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
};

TEST_F(GrantsTest, SetGrantReplacesTheRowAndRaisesTheCounterEachTime) {
    const auto before = catalog();
    // Two stores for one principal raise the counter by two, yet only the second grant can be read
    // back: the row is replaced, not merged with the agent grant before it.
    EXPECT_EQ(value_of(workspace.set_grant(Grant::agent("bot"))), Grant::agent("bot"));
    EXPECT_EQ(value_of(workspace.set_grant(readonly("bot"))), readonly("bot"));
    EXPECT_EQ(catalog(), before + 2);
    EXPECT_EQ(value_of(workspace.get_grant("bot")), readonly("bot"));
    // Reading the table directly pins the stored JSON text with its field order, and shows that
    // the origin is kept twice, inside the value and in its own column.
    EXPECT_EQ(sqlite_query(database_of(dir.path()), "SELECT value || '|' || origin FROM grants WHERE principal = 'bot'"),
              R"({"principal":"bot","read":true,"write":false,"instruct":false,"resolve":false,"admin":false,)"
              R"("origin":"grant-profile:readonly"}|grant-profile:readonly)");
}

TEST_F(GrantsTest, ListingIsInByteOrderOfPrincipals) {
    // Inserted out of order on purpose. In byte order 'Z' (0x5A) comes before 'a' (0x61), and
    // "alpha" before the longer "alpha-2". The test never grants default-agent or local-owner;
    // they come with the workspace.
    for (const char* principal : {"beta", "Zed", "alpha-2", "alpha"}) value_of(workspace.grant(readonly(principal)));
    std::vector<std::string> principals;
    for (const auto& grant : value_of(workspace.grants())) principals.push_back(grant.principal);
    EXPECT_EQ(principals,
              (std::vector<std::string>{"Zed", "alpha", "alpha-2", "beta", "default-agent", "local-owner"}));
    // An unknown principal is an empty optional, not an error.
    EXPECT_FALSE(value_of(workspace.get_grant("nobody")).has_value());
}

TEST_F(GrantsTest, RevokingTheOwnerIsRefusedButOtherPrincipalsGo) {
    EXPECT_ERROR(workspace.revoke_grant("local-owner"), ErrorKind::Permission, "cannot revoke local-owner grant");
    EXPECT_TRUE(value_of(workspace.get_grant("local-owner")).has_value());

    // Principals are matched by exact case, so this is an ordinary principal and not the protected
    // owner.
    value_of(workspace.grant(readonly("Local-Owner")));
    const auto before = catalog();
    EXPECT_TRUE(value_of(workspace.revoke_grant("Local-Owner")));
    EXPECT_EQ(catalog(), before + 1);
    // The second revocation finds nothing left to take away: it answers false and the counter
    // stays at before + 1.
    EXPECT_FALSE(value_of(workspace.revoke_grant("Local-Owner")));
    EXPECT_EQ(catalog(), before + 1);
}

TEST_F(GrantsTest, SeedingStoresOnceAndNarrowsAfterwards) {
    const auto before = catalog();
    const Grant first = value_of(Grant::from_profile("agent-7", "memory"));  // read and write
    EXPECT_EQ(value_of(workspace.seed_or_narrow_grant(first)), first);
    EXPECT_EQ(catalog(), before + 1);

    // With a row already stored, the call returns what both grants allow. The owner grant asks for
    // admin and instruct, the stored one has neither, so both are dropped.
    const Grant wider = Grant::owner("agent-7");
    const Grant narrowed = value_of(workspace.seed_or_narrow_grant(wider));
    EXPECT_EQ(narrowed, wider.intersect(first));
    EXPECT_FALSE(narrowed.admin);
    EXPECT_FALSE(narrowed.instruct);

    // A narrower request gets the narrower result, but the stored row is not narrowed with it: it
    // still equals the first grant, and the counter has moved only for the seeding.
    const Grant fewer = readonly("agent-7");
    EXPECT_EQ(value_of(workspace.seed_or_narrow_grant(fewer)), fewer.intersect(first));
    EXPECT_EQ(value_of(workspace.get_grant("agent-7")), first);
    EXPECT_EQ(catalog(), before + 1);

}

TEST_F(GrantsTest, ARevokedPrincipalIsNeverSeededAgain) {
    value_of(workspace.grant(readonly("agent-7")));
    ASSERT_TRUE(value_of(workspace.revoke_grant("agent-7")));
    // Revoking leaves a row with every right off, so get_grant returns a grant here, while a
    // principal that never had one gives an empty optional. That row is what stops a later
    // seeding.
    const Grant none = Grant::revoked("agent-7");
    EXPECT_FALSE(none.read || none.write || none.instruct || none.resolve || none.admin);
    EXPECT_EQ(value_of(workspace.get_grant("agent-7")), none);
    const auto before = catalog();
    const Grant seeded = value_of(workspace.seed_or_narrow_grant(Grant::owner("agent-7")));
    EXPECT_FALSE(seeded.read || seeded.write || seeded.instruct || seeded.resolve || seeded.admin);
    EXPECT_EQ(value_of(workspace.get_grant("agent-7")), none);
    EXPECT_EQ(catalog(), before);
    // The owner grant handed to commit does not help: the stored revocation still decides, and the
    // message names the command that restores rights.
    EXPECT_ERROR(workspace.commit(write_request("op-1", "a.txt", "text", 0, "agent-7"), Grant::owner("agent-7")),
                 ErrorKind::Permission,
                 "commit requires read and write grants; olto-drive grants set agent-7 agent gives them");

    // Revoking a principal that never held a grant stores nothing; setting one gives rights back.
    EXPECT_FALSE(value_of(workspace.revoke_grant("stranger")));
    EXPECT_FALSE(value_of(workspace.get_grant("stranger")).has_value());
    EXPECT_EQ(catalog(), before);
    EXPECT_EQ(value_of(workspace.set_grant(readonly("agent-7"))), readonly("agent-7"));
    EXPECT_EQ(value_of(workspace.seed_or_narrow_grant(Grant::owner("agent-7"))),
              Grant::owner("agent-7").intersect(readonly("agent-7")));
}

TEST_F(GrantsTest, AnUnreadableRowFailsOnlyWhereItIsRead) {
    // Written past the API, since the workspace's own calls store well-formed JSON. The parser
    // takes 'n' as the start of null and fails on the 'o', hence column 2.
    sqlite_shell(database_of(dir.path()),
                 "INSERT INTO grants(principal, value, origin) VALUES('broken', 'not json', 'x');");
    const std::string message = "stored JSON invalid: expected ident at line 1 column 2";
    EXPECT_ERROR(workspace.get_grant("broken"), ErrorKind::Integrity, message);
    // Listing reads every row, so one bad row fails the whole list, while reading local-owner
    // alone still works.
    EXPECT_ERROR(workspace.grants(), ErrorKind::Integrity, message);
    EXPECT_ERROR(workspace.seed_or_narrow_grant(readonly("broken")), ErrorKind::Integrity, message);
    EXPECT_TRUE(value_of(workspace.get_grant("local-owner")).has_value());
    // Revoking does not fail on the unreadable value, so a damaged row can still be revoked.
    EXPECT_TRUE(value_of(workspace.revoke_grant("broken")));

    // This is valid JSON without the rights. The missing field is reported at the closing brace,
    // the 23rd character.
    sqlite_shell(database_of(dir.path()),
                 R"(INSERT INTO grants(principal, value, origin) VALUES('partial', '{"principal":"partial"}', 'x');)");
    EXPECT_ERROR(workspace.get_grant("partial"), ErrorKind::Integrity,
                 "stored JSON invalid: missing field `read` at line 1 column 23");
}

}  // namespace
}  // namespace store_test
