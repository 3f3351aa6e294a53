/*
 * Checks when a request prepared on an older revision may still be applied to the current head.
 * The planner compares bindings: those declared as read dependencies with the head, and those the
 * operations touch, as recorded from the base, with the head. Tests build a base tree and a head
 * tree that differ in a chosen entry, then look at the conflict text or at the plan itself. A
 * change elsewhere in the tree must not stop a request, while a change to a touched path or its
 * ancestors must.
 */
#include <gtest/gtest.h>

#include "core/planner/conflicts.hpp"
#include "planner_fixture.hpp"

namespace {

using namespace planner_fixture;
using planner::TouchedBindings;

Binding binding(const Entry& entry) { return Binding::from(entry); }

// A request prepared at revision 3 against `base`, planned at head 5.
PlanInput concurrent(Tree base, Tree head, std::vector<Operation> operations) {
    // input_for fills in the head and the content identities; the base tree and revision are
    // replaced afterwards, since it sets both to match the head.
    auto input = input_for(std::move(head), std::move(operations));
    input.base_tree = std::move(base);
    input.request.base_revision = 3;
    return input;
}

// The same request with the same old base is refused in exact mode and applied in the touched
// mode, where the two trees are equal and nothing it touches has changed.
TEST(Conflicts, ExactHead) {
    auto input = input_for({}, {write("f")});
    input.request.mode = CommitMode::ExactHead;
    input.request.base_revision = 4;
    const auto conflict = conflict_of(input);
    EXPECT_EQ(conflict.reason, "stale_exact_head");
    EXPECT_EQ(conflict.message, "base 4 is not exact head 5");
    input.request.mode = CommitMode::CheckTouched;
    EXPECT_EQ(refusal(std::move(input)), "<applied>");
}

TEST(Conflicts, ReadDependencies) {
    const Tree head = tree_of({file("a", "2"), file("b")});
    // The base revision equals the head, so even exact mode gets past the stale head test and the
    // outcome rests on the dependencies alone.
    const auto with = [&](std::vector<Condition> dependencies, CommitMode mode = CommitMode::CheckTouched) {
        auto input = input_for(head, {write("c")});
        input.request.mode = mode;
        input.request.base_revision = 5;
        input.request.read_dependencies = std::move(dependencies);
        return refusal(std::move(input));
    };
    const std::string a_changed = "<conflict read_dependency_changed: declared read dependency a changed>";
    // The head holds a with tag 2, so a binding taken from tag 1 no longer matches. The check runs
    // in exact mode too.
    EXPECT_EQ(with({{"a", binding(file("a", "1"))}}, CommitMode::ExactHead), a_changed);
    EXPECT_EQ(with({{"a", binding(file("a", "2"))}, {"b", binding(file("b"))}}), "<applied>");
    // An empty binding declares that the path does not exist. It fails for a, which is there, and
    // holds for a path that is missing.
    EXPECT_EQ(with({{"a", std::nullopt}}), a_changed);
    EXPECT_EQ(with({{"gone", std::nullopt}}), "<applied>");
    EXPECT_EQ(with({{"gone", binding(file("gone"))}}),
              "<conflict read_dependency_changed: declared read dependency gone changed>");
    // Dependencies are tested in the order declared, not sorted: both are wrong here, and b is
    // named because it comes first.
    EXPECT_EQ(with({{"b", std::nullopt}, {"a", std::nullopt}}),
              "<conflict read_dependency_changed: declared read dependency b changed>");
    // Named by the canonical path; a malformed path counts where it stands.
    EXPECT_EQ(with({{"e\xcc\x81", binding(file("x"))}}),
              "<conflict read_dependency_changed: declared read dependency \xc3\xa9 changed>");
    EXPECT_EQ(with({{"a", std::nullopt}, {"x/../y", std::nullopt}}), a_changed);
    EXPECT_EQ(with({{"x/../y", std::nullopt}, {"a", std::nullopt}}),
              "invalid request: empty and dot path segments are forbidden");
}

TEST(Conflicts, TouchedBindings) {
    const Tree base = tree_of({dir("a"), file("a/b.txt"), file("c.txt")});
    const std::string touched_b = "<conflict touched_binding_changed: touched binding a/b.txt changed since base revision>";

    // Only an untouched path changed: applied on top of the head.
    const Tree head_c = tree_of({dir("a"), file("a/b.txt"), file("c.txt", "2")});
    // The operation touches a and a/b.txt, the same in both trees; only c.txt differs.
    const auto plan = planned(concurrent(base, head_c, {write("a/b.txt")}));
    // The new revision follows the head, 5 + 1, not the base at 3.
    EXPECT_EQ(plan.revision.sequence, 6u);
    EXPECT_EQ(applied(head_c, plan).at("c.txt"), file("c.txt", "2"));

    const Tree head_b = tree_of({dir("a"), file("a/b.txt", "2"), file("c.txt")});
    EXPECT_EQ(refusal(concurrent(base, head_b, {write("a/b.txt")})), touched_b);
    auto declared = concurrent(base, head_b, {write("a/b.txt")});
    // Declaring the head's current binding for the path shows that the caller has seen the newer
    // state, so the difference from the base no longer counts as a conflict.
    declared.request.read_dependencies = {{"a/b.txt", binding(file("a/b.txt", "2"))}};
    EXPECT_EQ(refusal(std::move(declared)), "<applied>");

    // The ancestor was removed and created again.
    const Tree head_a = tree_of({dir("a", "2"), file("a/b.txt"), file("c.txt")});
    EXPECT_EQ(refusal(concurrent(base, head_a, {write("a/b.txt")})),
              "<conflict touched_binding_changed: touched binding a changed since base revision>");

    // Of two changed paths the one first in byte order is named.
    const Tree two = tree_of({dir("B"), dir("a")});
    const Tree two_changed = tree_of({dir("B", "2"), dir("a", "2")});
    EXPECT_EQ(refusal(concurrent(two, two_changed, {write("a/x"), write("B/x")})),
              "<conflict touched_binding_changed: touched binding B changed since base revision>");
}

TEST(Conflicts, DirectoriesCreatedSinceTheBase) {
    const Tree head = tree_of({dir("x"), dir("x/y")});
    // The directory wanted already exists at the head, so the plan succeeds with nothing to change
    // instead of conflicting.
    const auto plan = planned(concurrent({}, head, {op::CreateDir{"x", 0755}}));
    EXPECT_TRUE(plan.revision.changes.empty());
    EXPECT_TRUE(plan.upserts.empty() && plan.removals.empty());
    // That tolerance covers the directory asked for, not its ancestors: x was absent at the base
    // and exists now, so it counts as changed.
    EXPECT_EQ(refusal(concurrent({}, head, {op::CreateDir{"x/y", 0755}})),
              "<conflict touched_binding_changed: touched binding x changed since base revision>");
    // A file created there is not adopted.
    EXPECT_EQ(refusal(concurrent({}, tree_of({file("x")}), {op::CreateDir{"x", 0755}})),
              "<conflict touched_binding_changed: touched binding x changed since base revision>");
}

// Asks for the recorded bindings directly, to show which paths a move watches. The neighbour
// c/other is not among them, and the destination is recorded as absent.
TEST(Conflicts, MoveRecordsSourceSubtreeDestinationAndAncestors) {
    const Tree base = tree_of({dir("a"), dir("a/b"), file("a/b/x"), dir("c"), file("c/other")});
    const auto input = concurrent(base, base, {op::Move{"a/b", "c/d"}});
    EXPECT_EQ(planner::touched_bindings(input, base).value(),
              (TouchedBindings{{"a", binding(dir("a"))},
                               {"a/b", binding(dir("a/b"))},
                               {"a/b/x", binding(file("a/b/x"))},
                               {"c", binding(dir("c"))},
                               {"c/d", std::nullopt}}));

    Tree head = base;
    // Something now stands at the destination, which was recorded as absent, so the move may not
    // overwrite it.
    head.emplace("c/d", file("c/d"));
    EXPECT_EQ(refusal(concurrent(base, head, {op::Move{"a/b", "c/d"}})),
              "<conflict touched_binding_changed: touched binding c/d changed since base revision>");
}

// The delete records what lay below d at the base but removes what lies there at the head. So
// d/new, unknown to the base, goes without a conflict, while a changed d/old stops the request.
TEST(Conflicts, RecursiveDeleteTakesFilesCreatedSinceTheBase) {
    const Tree base = tree_of({dir("d"), file("d/old")});
    const Tree head = tree_of({dir("d"), file("d/new"), file("d/old")});
    const auto plan = planned(concurrent(base, head, {op::Delete{"d", true}}));
    EXPECT_EQ(change_lines(plan.revision.changes),
              (std::vector<std::string>{"delete d->-", "delete d/new->-", "delete d/old->-"}));
    // Applying the plan must leave nothing behind, not even the file that was added later.
    EXPECT_TRUE(applied(head, plan).empty());

    // Rewritten below the deleted path: that entry was recorded.
    const Tree rewritten = tree_of({dir("d"), file("d/old", "2")});
    EXPECT_EQ(refusal(concurrent(base, rewritten, {op::Delete{"d", true}})),
              "<conflict touched_binding_changed: touched binding d/old changed since base revision>");
}

}  // namespace
