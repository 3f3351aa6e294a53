/*
 * Exercises the building blocks of the planner directly, without planning a full request: making
 * entries, recording touched paths, checking parents, writing files, judging link targets and
 * validating a tree. The cases pin the order of checks as well as their outcome, since callers see
 * just the first error. They also fix what feeds each derived id, so a change to those inputs
 * shows up here.
 */
#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "core/planner/primitives.hpp"
#include "core/planner/working_tree.hpp"
#include "planner_fixture.hpp"

namespace {

using namespace planner_fixture;
using planner::TouchedBindings;
using planner::WorkingTree;
namespace hash = quenlatch_core::hash;

PlanInput input_by(std::string actor, std::string operation_id) {
    PlanInput input = input_for({}, {});
    input.request.actor.actor = std::move(actor);
    input.request.operation_id = std::move(operation_id);
    return input;
}

TEST(EmptyEntry, BuildsDirectoriesAndLinksFromTheRequestAlone) {
    const auto input = input_by("agent", "op-1");
    // The mode is passed with its directory type bits, 040755, and the entry must keep 0755 only.
    const Entry directory = planner::empty_entry(input, "a/b", EntryKind::Directory, 040755, std::nullopt);
    EXPECT_EQ(directory.path, "a/b");
    EXPECT_EQ(directory.mode, 0755u);
    EXPECT_EQ(directory.node_version, 1u);
    EXPECT_EQ(directory.length, 0u);
    EXPECT_FALSE(directory.content_id || directory.file_version || directory.symlink);
    EXPECT_EQ(directory.node_id, hash::deterministic_id("node", {"agent", "op-1", "a/b"}));
    EXPECT_EQ(directory.version, hash::deterministic_id("entry-version", {"op-1", "a/b", "dir"}));

    const Entry other_op = planner::empty_entry(input_by("agent", "op-2"), "a/b", EntryKind::Directory, 0755, {});
    const Entry other_actor = planner::empty_entry(input_by("other", "op-1"), "a/b", EntryKind::Directory, 0755, {});
    EXPECT_NE(other_op.node_id, directory.node_id);
    EXPECT_NE(other_op.version, directory.version);
    EXPECT_NE(other_actor.node_id, directory.node_id);
    // The actor feeds the node id but not the version, so two actors creating the same path under
    // one operation id get different nodes with equal versions.
    EXPECT_EQ(other_actor.version, directory.version);

    // The length counts bytes: the first character takes two, so with the slash and x it is 4, not
    // 3. The decimal 511 is 0777.
    const Entry symlink = planner::empty_entry(input, "l", EntryKind::Symlink, 511, "\xc3\xa9/x");
    EXPECT_EQ(symlink.length, 4u);
    EXPECT_EQ(symlink.mode, 0777u);
    EXPECT_EQ(symlink.symlink, "\xc3\xa9/x");
    EXPECT_EQ(symlink.version, hash::deterministic_id("entry-version", {"op-1", "l", "symlink"}));
}

TEST(AddCondition, KeepsTheFirstRecord) {
    TouchedBindings touched;
    // Absence is a record in its own right: the binding that follows must not replace it, just as
    // an absence must not replace a binding.
    planner::add_condition(touched, "a", std::nullopt);
    planner::add_condition(touched, "a", Binding{"n", "v"});
    planner::add_condition(touched, "b", Binding{"n", "v"});
    planner::add_condition(touched, "b", std::nullopt);
    EXPECT_EQ(touched, (TouchedBindings{{"a", std::nullopt}, {"b", Binding{"n", "v"}}}));
}

TEST(AddAncestors, RecordsProperAncestorsNearestFirst) {
    const Tree tree = tree_of({dir("a")});
    TouchedBindings touched;
    planner::add_ancestors(touched, "top", tree);
    EXPECT_TRUE(touched.empty());
    // Neither the path itself nor the root is recorded, which is why top leaves nothing behind.
    // The absent a/b is noted as absent rather than skipped.
    planner::add_ancestors(touched, "a/b/c", tree);
    EXPECT_EQ(touched, (TouchedBindings{{"a", Binding{"node:a", "version:a:1"}}, {"a/b", std::nullopt}}));
}

TEST(RequireParent, NeedsTheNearestParentAsDirectory) {
    EXPECT_TRUE(planner::require_parent({}, "top"));
    // No entry, a file and a symlink at the parent's path all give the same message.
    for (const Tree& tree : {Tree{}, tree_of({file("a")}), tree_of({link_entry("a", "b")})})
        EXPECT_EQ(planner::require_parent(tree, "a/b").error(), ProtocolError::invalid("parent directory a does not exist"));
    EXPECT_TRUE(planner::require_parent(tree_of({dir("a")}), "a/b"));
    // Only the nearest parent: the rest of the chain is the final validation's.
    EXPECT_TRUE(planner::require_parent(tree_of({dir("a/b")}), "a/b/c"));
}

struct FileWriteCase {
    std::string name;
    Tree tree;
    std::string path;
    bool with_identity;
    std::uint64_t identity_length;
    ProtocolError error;
};

// Two rows combine a bad path with an absent identity and expect the path's error, so parent and
// target are checked before the identity. Tree and change list must stay as they were after a
// failure.
TEST(ApplyFileWrite, ChecksInOrderAndChangesNothingOnFailure) {
    const std::vector<FileWriteCase> cases = {
        {"dot-dot path", {}, "a/../b", true, 3, ProtocolError::invalid("empty and dot path segments are forbidden")},
        {"missing parent before identity", {}, "a/b", false, 3, ProtocolError::invalid("parent directory a does not exist")},
        {"directory target before identity", tree_of({dir("d")}), "d", false, 3,
         ProtocolError::invalid("write target is not a regular file")},
        {"symlink target", tree_of({link_entry("l", "x")}), "l", true, 3,
         ProtocolError::invalid("write target is not a regular file")},
        {"no identity", {}, "f", false, 3, ProtocolError::integrity("missing workspace-keyed content identity")},
        {"identity length", {}, "f", true, 4,
         ProtocolError::integrity("content identity length does not match the planned file")},
    };
    const PlanInput input = input_for({}, {});
    for (const auto& c : cases) {
        WorkingTree tree(c.tree);
        std::vector<Change> changes;
        // The planned length passed below is 3, so the row with 4 fails on the mismatch alone.
        // Rows without an identity pass a null pointer instead.
        const ContentIdentity identity{"c", "fv", c.identity_length};
        const auto result = planner::apply_file_write(tree, input, c.with_identity ? &identity : nullptr, changes, c.path, 3, 0644);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        EXPECT_EQ(tree.tree(), c.tree) << c.name;
        EXPECT_TRUE(changes.empty()) << c.name;
    }
}

TEST(ApplyFileWrite, NewFilesAndOverwrites) {
    const PlanInput input = input_for({}, {});
    WorkingTree tree(tree_of({dir("d"), file("d/old")}));
    std::vector<Change> changes;
    const ContentIdentity identity{"c9", "fv9", 3};
    // A new file gets a node id from actor, operation id and path, and a version from file version
    // and path. The overwrite that follows keeps its node and counts the node version up to 2.
    ASSERT_TRUE(planner::apply_file_write(tree, input, &identity, changes, "d/new", 3, 0100644));
    ASSERT_TRUE(planner::apply_file_write(tree, input, &identity, changes, "d/old", 3, 0600));
    ASSERT_EQ(changes.size(), 2u);

    const Entry& created = *changes[0].after;
    EXPECT_FALSE(changes[0].before);
    EXPECT_EQ(created.node_id, hash::deterministic_id("node", {"default-agent", "op-1", "d/new"}));
    EXPECT_EQ(created.version, hash::deterministic_id("entry-version", {"fv9", "d/new"}));
    EXPECT_EQ(created.node_version, 1u);
    EXPECT_EQ(created.mode, 0644u);
    EXPECT_EQ(created.content_id, "c9");
    EXPECT_EQ(created.file_version, "fv9");
    EXPECT_EQ(created.length, 3u);

    EXPECT_EQ(changes[1].operation, "write");
    EXPECT_EQ(changes[1].before, file("d/old"));
    EXPECT_EQ(changes[1].after->node_id, "node:d/old");
    EXPECT_EQ(changes[1].after->node_version, 2u);
    EXPECT_EQ(*tree.find("d/old"), *changes[1].after);
}

TEST(RelativeLinkEscapes, IsTextual) {
    // The function gets no tree, so it counts levels in the text: from the top, x/../../y goes 1,
    // 0, -1 and escapes, while a/b/l starts at 2 and can afford two steps up. Empty and single-dot
    // segments do not count, and names such as ... or ..x are ordinary.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"l", "x", false},          {"l", "./x", false},         {"l", "x/../y", false},
        {"l", "a//b", false},       {"l", "", false},            {"l", "../x", true},
        {"l", "x/../../y", true},   {"a/b/l", "../../x", false}, {"a/b/l", "../../../x", true},
        {"l", "../x/..", true},     {"l", ".../x", false},       {"l", "..x", false},
    };
    for (const auto& [link_path, target, escapes] : cases)
        EXPECT_EQ(planner::relative_link_escapes(link_path, target), escapes) << link_path << " -> " << target;
}

TEST(ValidateTree, ReportsTheFirstBrokenEntry) {
    EXPECT_TRUE(planner::validate_tree({}));
    EXPECT_TRUE(planner::validate_tree(tree_of({dir("a"), file("a/b"), link_entry("l", "a")})));

    Tree mislabelled = tree_of({file("a")});
    mislabelled["a"].path = "b";
    Tree dot;
    dot.emplace(".", file("."));
    Tree root;
    root.emplace("", file(""));
    // This is e followed by a combining acute accent, which NFC joins into one character. Key and
    // entry path agree, so the form of the name is the only fault.
    Tree decomposed;
    decomposed.emplace("e\xcc\x81", file("e\xcc\x81"));
    // The .git row also lacks its parent a, yet the reserved name is reported, so an entry's path
    // is judged before its parent. In the last row both a/b/c and z/y lack a parent, and the error
    // names the one first in path order.
    const std::vector<std::pair<Tree, ProtocolError>> cases = {
        {mislabelled, ProtocolError::integrity("noncanonical entry path")},
        {dot, ProtocolError::integrity("noncanonical entry path")},
        {decomposed, ProtocolError::integrity("noncanonical entry path")},
        {root, ProtocolError::invalid("empty file name")},
        {tree_of({link_entry("a", "x"), file("a/b")}), ProtocolError::invalid("parent directory a does not exist")},
        {tree_of({file("a/.git")}), ProtocolError::invalid("path uses a reserved internal component")},
        {tree_of({dir("a"), file("a/b/c"), file("z/y")}), ProtocolError::invalid("parent directory a/b does not exist")},
    };
    for (const auto& [tree, error] : cases) {
        const auto result = planner::validate_tree(tree);
        ASSERT_FALSE(result) << error.message();
        EXPECT_EQ(result.error(), error);
    }
}

}  // namespace
