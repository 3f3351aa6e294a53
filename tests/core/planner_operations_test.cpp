/*
 * Plans one small request at a time and compares the outcome with exact expectations: the ordered
 * change lines when it is accepted, the whole refusal text when it is not. A table covers the
 * operation kinds with their limits and error cases, and the tests after it look inside the
 * resulting entries, where node ids, versions, modes and lengths are settled. Inputs come from the
 * fixture's input_for, which also supplies identities, so a test that needs one absent or
 * misplaced edits the input before planning. Rewording a planner message therefore breaks rows
 * here.
 */
#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "core/planner/primitives.hpp"
#include "planner_fixture.hpp"

namespace {

using namespace planner_fixture;
namespace hash = quenlatch_core::hash;

// An empty refusal means the request must be accepted, and changes is then compared even if it is
// empty. When refusal is set, changes is ignored.
struct OperationCase {
    std::string name;
    Tree head;
    std::vector<Operation> operations;
    // The changes as change_lines() shows them, or the refusal's display text.
    std::vector<std::string> changes;
    std::string refusal;
};

// The file abc begins with ab but does not lie below the directory ab, so a subtree picked by bare
// string prefix instead of by ab/ would wrongly take it along. The rows also rely on d nesting two
// levels and on empty having no children.
const Tree kTree = tree_of({file("a"), dir("ab"), file("ab/x"), file("abc"), dir("d"), file("d/a"), dir("d/b"),
                            file("d/b/c"), dir("empty")});

// A name of 255 bytes (U+0958, excluded from composition) and its NFC form of 510.
std::string times(std::string_view text, int count) {
    // Each U+0958 is 3 bytes in UTF-8, so 85 of them make 255; its composed form is U+0915 U+093C,
    // 6 bytes, so 85 make 510.
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

std::vector<OperationCase> cases() {
    const std::string long_target(4096, 't');
    // The row for x/l has two faults, an overlong target and no parent, and fixes that the target
    // is reported first. The NUL row passes its length of 3 because a string built from the bare
    // literal would stop at the NUL and hold just a. A link over d/b is refused on account of
    // d/b/c, which would be left below something that is not a directory. Creating a directory
    // that exists succeeds without a change, even when the mode differs.
    return {
        {"write a name that grows under NFC", kTree, {write("d/" + times("\u0958", 85))},
         {"write -->d/" + times("\u0915\u093c", 85)}, ""},
        // write and write_upload
        {"write creates", kTree, {write("d/new")}, {"write -->d/new"}, ""},
        {"write twice", kTree, {write("n"), write("n")}, {"write -->n", "write n->n"}, ""},
        {"write over directory", kTree, {write("d")}, {}, "invalid request: write target is not a regular file"},
        {"write without parent", kTree, {write("x/y")}, {}, "invalid request: parent directory x does not exist"},
        {"write below a file", kTree, {write("a/y")}, {}, "invalid request: parent directory a does not exist"},
        {"write upload", kTree, {op::WriteUpload{"u", "up-1", 0644}}, {"write -->u"}, ""},
        // create_dir
        {"mkdir", kTree, {op::CreateDir{"n", 0755}}, {"create_dir -->n"}, ""},
        {"mkdir existing", kTree, {op::CreateDir{"d", 0700}}, {}, ""},
        {"mkdir root", kTree, {op::CreateDir{"", 0755}}, {}, ""},
        {"mkdir over file", kTree, {op::CreateDir{"a", 0755}}, {}, "invalid request: mkdir target is not a directory"},
        {"mkdir without parent", kTree, {op::CreateDir{"x/y", 0755}}, {}, "invalid request: parent directory x does not exist"},
        {"mkdir then write inside", {}, {op::CreateDir{"n", 0755}, write("n/f")}, {"create_dir -->n", "write -->n/f"}, ""},
        {"write inside then mkdir", {}, {write("n/f"), op::CreateDir{"n", 0755}}, {}, "invalid request: parent directory n does not exist"},
        // symlink
        {"link", kTree, {op::Symlink{"l", "d/a"}}, {"symlink -->l"}, ""},
        {"link of 4096 bytes", kTree, {op::Symlink{"l", long_target}}, {"symlink -->l"}, ""},
        {"link of 4097 bytes", kTree, {op::Symlink{"l", long_target + "t"}}, {}, "invalid request: symlink target is empty or too long"},
        {"empty link", kTree, {op::Symlink{"l", ""}}, {}, "invalid request: symlink target is empty or too long"},
        {"link holding NUL", kTree, {op::Symlink{"l", std::string("a\0b", 3)}}, {}, "invalid request: symlink target is empty or too long"},
        {"absolute link", kTree, {op::Symlink{"l", "/d/a"}}, {}, "invalid request: symlink escapes the workspace root"},
        {"climbing link", kTree, {op::Symlink{"d/l", "../../x"}}, {}, "invalid request: symlink escapes the workspace root"},
        {"long target before parent", kTree, {op::Symlink{"x/l", long_target + "t"}}, {}, "invalid request: symlink target is empty or too long"},
        {"link without parent", kTree, {op::Symlink{"x/l", "y"}}, {}, "invalid request: parent directory x does not exist"},
        {"link over file", kTree, {op::Symlink{"a", "d"}}, {"symlink a->a"}, ""},
        {"link over empty directory", kTree, {op::Symlink{"empty", "d"}}, {"symlink empty->empty"}, ""},
        {"link over full directory", kTree, {op::Symlink{"d/b", "a"}}, {}, "invalid request: parent directory d/b does not exist"},
        // delete
        {"delete file", kTree, {op::Delete{"a", false}}, {"delete a->-"}, ""},
        {"delete file recursively", kTree, {op::Delete{"a", true}}, {"delete a->-"}, ""},
        {"delete empty directory", kTree, {op::Delete{"empty", false}}, {"delete empty->-"}, ""},
        {"delete full directory", kTree, {op::Delete{"d", false}}, {}, "invalid request: directory is not empty; use recursive delete"},
        {"delete tree", kTree, {op::Delete{"d", true}}, {"delete d->-", "delete d/a->-", "delete d/b->-", "delete d/b/c->-"}, ""},
        {"delete prefix sibling", kTree, {op::Delete{"ab", true}}, {"delete ab->-", "delete ab/x->-"}, ""},
        {"delete missing", kTree, {op::Delete{"nothing/here", false}}, {}, "not found: nothing/here"},
        {"delete root", kTree, {op::Delete{"", true}}, {}, "invalid request: cannot delete workspace root"},
        // move
        {"move file", kTree, {op::Move{"a", "z"}}, {"move a->z"}, ""},
        {"move tree", kTree, {op::Move{"d", "e"}}, {"move d->e", "move_child d/a->e/a", "move_child d/b->e/b", "move_child d/b/c->e/b/c"}, ""},
        {"move prefix sibling", kTree, {op::Move{"ab", "q"}}, {"move ab->q", "move_child ab/x->q/x"}, ""},
        {"move into a directory", kTree, {op::Move{"a", "d/b/a"}}, {"move a->d/b/a"}, ""},
        {"move onto itself", kTree, {op::Move{"a", "a"}}, {}, "invalid request: move destination already exists"},
        {"move onto entry", kTree, {op::Move{"a", "abc"}}, {}, "invalid request: move destination already exists"},
        {"move into own subtree", kTree, {op::Move{"d", "d/b/x"}}, {}, "invalid request: invalid move source or destination"},
        {"move root", kTree, {op::Move{"", "x"}}, {}, "invalid request: invalid move source or destination"},
        {"move to root", kTree, {op::Move{"a", "."}}, {}, "invalid request: invalid move source or destination"},
        {"move missing", kTree, {op::Move{"gone", "x"}}, {}, "not found: gone"},
        {"move without parent", kTree, {op::Move{"a", "x/a"}}, {}, "invalid request: parent directory x does not exist"},
    };
}

TEST(Operations, Table) {
    for (const auto& c : cases()) {
        auto input = input_for(c.head, c.operations);
        if (!c.refusal.empty()) {
            EXPECT_EQ(refusal(std::move(input)), c.refusal) << c.name;
            continue;
        }
        const auto plan = planned(std::move(input));
        EXPECT_EQ(change_lines(plan.revision.changes), c.changes) << c.name;
        // Matching change lines do not show that the plan leaves a well-formed tree, so the
        // applied result is validated too.
        EXPECT_TRUE(quenlatch_core::planner::validate_tree(applied(c.head, plan))) << c.name;
    }
}

TEST(Operations, MissingIdentities) {
    const std::vector<std::pair<Operation, std::string>> cases = {
        {write("f"), "integrity check failed: missing workspace-keyed content identity"},
        {op::WriteUpload{"f", "up", 0644}, "integrity check failed: missing sealed upload identity"},
        {op::Symlink{"l", "x"}, "integrity check failed: missing workspace-keyed symlink identity"},
    };
    for (const auto& [operation, message] : cases) {
        auto input = input_for({}, {operation});
        // The paths are top-level and need no parent, so once the identities are gone their
        // absence is the one fault left to report.
        input.identities.clear();
        EXPECT_EQ(refusal(std::move(input)), message);
    }
    // An identity under another operation's index is no identity for this one.
    auto input = input_for({}, {op::CreateDir{"d", 0755}, write("f")});
    // Identities are keyed by operation index: 0 is the create_dir and 1 is the write, so the
    // write finds none although the map is not empty.
    input.identities = {{0, ContentIdentity{"c", "fv", 3}}};
    EXPECT_EQ(refusal(std::move(input)), "integrity check failed: missing workspace-keyed content identity");
}

// The operation is given no length, so the 1000 has to come from the identity. Its mode 0100600
// carries file-type bits, of which the entry keeps only the permissions, 0600.
TEST(Operations, WriteUploadTakesTheIdentityLength) {
    const auto plan = planned(input_for({}, {op::WriteUpload{"u", "up-1", 0100600}}));
    const Entry& entry = *plan.revision.changes.at(0).after;
    EXPECT_EQ(entry.length, 1000u);
    EXPECT_EQ(entry.mode, 0600u);
    EXPECT_EQ(entry.file_version, "upload-fv:0");
}

// A link put over a file takes over its node id and raises the node version from 1 to 2, while a
// link at a free path starts a new node at 1. No entry b exists at any point, so a dangling target
// is accepted.
TEST(Operations, SymlinkKeepsTheNodeItReplaces) {
    const auto plan = planned(input_for(tree_of({file("a")}), {op::Symlink{"a", "b"}, op::Symlink{"n", "a"}}));
    const auto& replaced = plan.revision.changes.at(0);
    EXPECT_EQ(replaced.before, file("a"));
    EXPECT_EQ(replaced.after->node_id, "node:a");
    EXPECT_EQ(replaced.after->node_version, 2u);
    EXPECT_EQ(replaced.after->kind, EntryKind::Symlink);
    EXPECT_EQ(replaced.after->content_id, "content:b");
    EXPECT_EQ(replaced.after->mode, 0777u);
    const auto& fresh = plan.revision.changes.at(1);
    EXPECT_FALSE(fresh.before);
    EXPECT_EQ(fresh.after->node_version, 1u);
    // The id depends on actor, operation id and path alone, so planning the same request again
    // yields the same node.
    EXPECT_EQ(fresh.after->node_id, hash::deterministic_id("node", {"default-agent", "op-1", "n"}));
}

TEST(Operations, MoveKeepsNodesAndRenewsVersions) {
    const auto plan = planned(input_for(tree_of({dir("d"), file("d/x")}), {op::Move{"d", "e"}}));
    // This must stop the test: with a short change list the loop below would pass without having
    // looked at both entries.
    ASSERT_EQ(plan.revision.changes.size(), 2u);
    for (const auto& change : plan.revision.changes) {
        const Entry& before = *change.before;
        const Entry& after = *change.after;
        EXPECT_EQ(after.node_id, before.node_id);
        EXPECT_EQ(after.node_version, before.node_version + 1);
        EXPECT_EQ(after.version, hash::deterministic_id("entry-version", {before.version, after.path}));
        // Once path, version and node version are put back, the entry must equal the old one,
        // which shows that a move alters nothing else the comparison covers.
        Entry same = after;
        same.path = before.path;
        same.version = before.version;
        same.node_version = before.node_version;
        EXPECT_EQ(same, before);
    }
    EXPECT_EQ(plan.removals, (std::vector<std::string>{"d", "d/x"}));
    EXPECT_EQ(upsert_paths(plan), (std::vector<std::string>{"e", "e/x"}));
}

}  // namespace
