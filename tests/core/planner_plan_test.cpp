/*
 * Checks the plan as a whole: the revision, its hashes, and the removals and upserts that must
 * lead to the same tree as the change list. expect_consistent holds that agreement and is used
 * both by hand-written cases and by thousands of random requests. Other tests cover rules that
 * need the final tree rather than a single operation, namely protected instruction paths and
 * symlinks that leave the root through other links. The last test compares incremental validation
 * with validation of the full tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/hash.hpp"
#include "core/planner/link_escape.hpp"
#include "core/planner/operations.hpp"
#include "core/planner/primitives.hpp"
#include "core/planner/working_tree.hpp"
#include "planner_fixture.hpp"

namespace {

using namespace planner_fixture;
namespace hash = quenlatch_core::hash;
using Paths = std::vector<std::string>;

// What the changes say, replayed on the head one by one.
Tree replayed(Tree head, const std::vector<Change>& changes) {
    // Erasing comes before inserting because an overwrite has the same path on both sides; the
    // other way round it would delete the entry just written. List order matters too: in a swap by
    // way of t, each step needs the one before it.
    for (const auto& change : changes) {
        if (change.before) head.erase(change.before->path);
        if (change.after) head.insert_or_assign(change.after->path, *change.after);
    }
    return head;
}

// The plan describes one tree three ways: its hash, the store's removals
// and upserts, and the change list; all three must agree.
void expect_consistent(const Tree& head, const CommitPlan& plan, const std::string& context) {
    const Tree result = applied(head, plan);
    EXPECT_EQ(hash::canonical_tree_hash(result), plan.revision.tree_hash) << context;
    EXPECT_EQ(result, replayed(head, plan.revision.changes)) << context;
    EXPECT_TRUE(quenlatch_core::planner::validate_tree(result)) << context;
    // In a sorted list duplicates are neighbours, so adjacent_find is enough to rule them out.
    EXPECT_TRUE(std::ranges::is_sorted(plan.removals) &&
                std::ranges::adjacent_find(plan.removals) == plan.removals.end())
        << context;
    const Paths upserted = upsert_paths(plan);
    EXPECT_TRUE(std::ranges::is_sorted(upserted) && std::ranges::adjacent_find(upserted) == upserted.end()) << context;
    for (const auto& [path, entry] : plan.upserts) {
        // An upsert must be new or differ from the head, and a removal must name a path the head
        // holds, so neither list may contain idle work.
        const auto at_head = head.find(path);
        EXPECT_TRUE(at_head == head.end() || at_head->second != entry) << context << ": unchanged upsert " << path;
    }
    for (const auto& path : plan.removals) EXPECT_TRUE(head.contains(path)) << context << ": removal of " << path;
}

TEST(Plan, AssemblesTheRevision) {
    const Tree head = tree_of({dir("d"), file("d/a")});
    auto input = input_for(head, {write("d/b"), op::Delete{"d/a", false}});
    // The base lies behind the head, yet the sequence below is still 6: it does not follow from
    // the base the request names.
    input.request.base_revision = 2;
    input.request.actor.summary = "s\"";
    const auto request = input.request;
    const auto plan = planned(input);
    const auto& revision = plan.revision;
    EXPECT_EQ(revision.sequence, 6u);
    EXPECT_EQ(revision.parent_hash, input.head_hash);
    EXPECT_EQ(revision.timestamp, input.timestamp);
    EXPECT_EQ(revision.operation_id, "op-1");
    EXPECT_EQ(revision.actor, request.actor);
    EXPECT_EQ(revision.tree_hash, hash::canonical_tree_hash(applied(head, plan)));
    EXPECT_EQ(revision.hash, hash::revision_hash(input.head_hash, revision.tree_hash, 6, input.timestamp, "op-1",
                                                 request.actor, revision.changes));
    EXPECT_EQ(plan.removals, Paths{"d/a"});
    EXPECT_EQ(upsert_paths(plan), Paths{"d/b"});
    expect_consistent(head, plan, "assembly");

    // A request that changes nothing still yields a revision with the next sequence number, an
    // empty change list and the head's tree hash.
    const auto nothing = planned(input_for(head, {op::CreateDir{"d", 0755}}));
    EXPECT_EQ(nothing.revision.sequence, 6u);
    EXPECT_TRUE(nothing.revision.changes.empty());
    EXPECT_EQ(nothing.revision.tree_hash, hash::canonical_tree_hash(head));
}

struct NetCase {
    std::string name;
    Tree head;
    std::vector<Operation> operations;
    Paths changes_kept;  // change_lines(): the revision keeps every step
    Paths removals;
    Paths upserts;
};

// The lists are the net difference between head and the planned tree,
// whatever order the operations took to get there.
TEST(Plan, RemovalsAndUpsertsAreTheNetDifference) {
    const Tree head = tree_of({file("a"), dir("d"), file("d/x"), file("d/y")});
    // In these rows a path is in both lists when a different node ends up there, as after delete
    // then write, so its removal has to be applied before its upsert. Where the node stays, as in
    // a move there and back, only the upsert remains, because the moves renewed the version. Paths
    // that exist only in between, such as t in the swap, are in neither list.
    const std::vector<NetCase> cases = {
        {"write twice", head, {write("a"), write("a")}, {"write a->a", "write a->a"}, {}, {"a"}},
        {"delete then write", head, {op::Delete{"a", false}, write("a")}, {"delete a->-", "write -->a"}, {"a"}, {"a"}},
        {"move a tree", head, {op::Move{"d", "e"}},
         {"move d->e", "move_child d/x->e/x", "move_child d/y->e/y"}, {"d", "d/x", "d/y"}, {"e", "e/x", "e/y"}},
        {"mkdir then delete", head, {op::CreateDir{"n", 0755}, op::Delete{"n", false}},
         {"create_dir -->n", "delete n->-"}, {}, {}},
        {"write then move away", head, {write("n"), op::Move{"n", "m"}}, {"write -->n", "move n->m"}, {}, {"m"}},
        {"move twice", head, {op::Move{"a", "b"}, op::Move{"b", "c"}}, {"move a->b", "move b->c"}, {"a"}, {"c"}},
        {"move there and back", head, {op::Move{"a", "b"}, op::Move{"b", "a"}}, {"move a->b", "move b->a"}, {}, {"a"}},
        {"overwrite then move", head, {write("a"), op::Move{"a", "b"}}, {"write a->a", "move a->b"}, {"a"}, {"b"}},
        {"swap", head, {op::Move{"a", "t"}, op::Move{"d/x", "a"}, op::Move{"t", "d/x"}},
         {"move a->t", "move d/x->a", "move t->d/x"}, {"a", "d/x"}, {"a", "d/x"}},
        {"rebuild a directory", head,
         {op::Delete{"d", true}, op::CreateDir{"d", 0755}, write("d/x")},
         {"delete d->-", "delete d/x->-", "delete d/y->-", "create_dir -->d", "write -->d/x"}, {"d", "d/x", "d/y"},
         {"d", "d/x"}},
    };
    for (const auto& c : cases) {
        const auto plan = planned(input_for(c.head, c.operations));
        EXPECT_EQ(change_lines(plan.revision.changes), c.changes_kept) << c.name;
        EXPECT_EQ(plan.removals, c.removals) << c.name;
        EXPECT_EQ(upsert_paths(plan), c.upserts) << c.name;
        expect_consistent(c.head, plan, c.name);
    }
}

TEST(Plan, InstructionPathsReachedOnlyByMovingChildren) {
    const Tree head = tree_of({dir("cfg"), dir("cfg/rules"), file("cfg/rules/x.mdc")});
    // The operation names just cfg and .cursor; the protected path .cursor/rules/x.mdc arises from
    // a child carried along. A check of the named paths alone would let it through.
    const std::vector<Operation> onto_cursor = {op::Move{"cfg", ".cursor"}};
    EXPECT_EQ(refusal(input_for(head, onto_cursor, false)),
              "permission denied: protected instruction paths require the instruct grant");
    const auto plan = planned(input_for(head, onto_cursor, true));
    EXPECT_EQ(upsert_paths(plan), (Paths{".cursor", ".cursor/rules", ".cursor/rules/x.mdc"}));

    // A directory built in the same request, then moved into place.
    const std::vector<Operation> built = {op::CreateDir{"hold", 0755}, op::CreateDir{"hold/rules", 0755},
                                          write("hold/rules/x.mdc"), op::Move{"hold", ".cursor"}};
    // The head is empty here, so the moved children are known only from the tree the earlier
    // operations built.
    EXPECT_EQ(refusal(input_for({}, built, false)),
              "permission denied: protected instruction paths require the instruct grant");
    EXPECT_EQ(refusal(input_for({}, built, true)), "<applied>");
    // The same move to an ordinary name needs no grant, so it is the destination that triggers the
    // refusal.
    EXPECT_EQ(refusal(input_for(head, {op::Move{"cfg", "plain"}}, false)), "<applied>");
}

TEST(Plan, SymlinksAreFollowedThroughTheTreesOwnLinks) {
    const std::string escapes = "invalid request: symlink escapes the workspace root";
    const Tree a = tree_of({dir("a"), dir("a/sub")});
    const Tree up_at_head = tree_of({dir("a"), link_entry("a/up", "..")});
    const Tree b_at_head = tree_of({dir("a"), dir("a/up"), link_entry("b", "a/up/../x")});
    const Tree old_escape = tree_of({dir("a"), link_entry("a/up", ".."), link_entry("old", "a/up/../x")});
    const Tree deep = tree_of({dir("p"), dir("p/q"), link_entry("p/q/l", "../../x")});
    // Take b -> a/up/../x with a/up -> "..": a/up leads to the root and the next .. climbs above
    // it, though the text alone reads as a/x. The order of the two operations makes no difference,
    // so the final tree is what counts. An untouched link is refused when the request changes a
    // link on its way, but an escape already at head is left alone. Moving p/q to q makes ../../x
    // start one level higher, and it then leaves the root with its text unchanged.
    const std::vector<std::tuple<std::string, Tree, std::vector<Operation>, std::string>> cases = {
        {"up, then through it", a, {op::Symlink{"a/up", ".."}, op::Symlink{"b", "a/up/../x"}}, escapes},
        {"through it, then up", a, {op::Symlink{"b", "a/up/../x"}, op::Symlink{"a/up", ".."}}, escapes},
        {"through a link at head", up_at_head, {op::Symlink{"b", "a/up/../x"}}, escapes},
        {"a link at head made to escape", b_at_head, {op::Delete{"a/up", false}, op::Symlink{"a/up", ".."}}, escapes},
        {"moved up a level", deep, {op::Move{"p/q", "q"}}, escapes},
        {"a loop", {}, {op::Symlink{"l", "m"}, op::Symlink{"m", "l"}}, escapes},
        {"into a loop", tree_of({link_entry("l", "l")}), {op::Symlink{"n", "l"}}, escapes},
        {"a link down and back", a, {op::Symlink{"a/down", "sub"}, op::Symlink{"b", "a/down/../x"}}, "<applied>"},
        {"chained inside", a, {op::Symlink{"one", "a/two"}, op::Symlink{"a/two", "sub/.."}}, "<applied>"},
        {"moved down a level", deep, {op::CreateDir{"p/q/r", 0755}, op::Move{"p/q/l", "p/q/r/l"}}, "<applied>"},
        {"an old escape is left alone", old_escape, {op::Symlink{"new", "a"}}, "<applied>"},
    };
    for (const auto& [name, head, operations, expected] : cases)
        EXPECT_EQ(refusal(input_for(head, operations)), expected) << name;
}

TEST(Plan, FollowLink) {
    const Tree tree = tree_of({dir("a"), link_entry("a/up", ".."), link_entry("a/abs", "/etc"), link_entry("b", "a/up/a/up/e"),
                               link_entry("c", "a/abs/x"), link_entry("d", "b")});
    // From d the walk enters b, then passes a/up twice, each time back to the root, and ends at e,
    // which need not exist. The starting link is not listed, and repeats are kept.
    const auto walk = quenlatch_core::planner::follow_link(tree, "d");
    EXPECT_FALSE(walk.escapes);
    EXPECT_EQ(walk.followed, (Paths{"b", "a/up", "a/up"}));
    EXPECT_TRUE(quenlatch_core::planner::follow_link(tree, "c").escapes);

    Tree chain = tree_of({link_entry("l0", "x")});
    constexpr std::size_t kLimit = quenlatch_core::planner::kMaxFollowedLinks;
    // Each link points to the one before, so starting at l<k> means following k further links.
    // With k equal to the limit the walk still ends inside; one more counts as an escape.
    for (std::size_t i = 1; i <= kLimit + 1; ++i)
        chain.emplace("l" + std::to_string(i), link_entry("l" + std::to_string(i), "l" + std::to_string(i - 1)));
    EXPECT_FALSE(quenlatch_core::planner::follow_link(chain, "l" + std::to_string(kLimit)).escapes);
    EXPECT_TRUE(quenlatch_core::planner::follow_link(chain, "l" + std::to_string(kLimit + 1)).escapes);
}

// ---------------------------------------------------------------- random requests

const Paths kPool = {"a", "b", "a/b", "a/c", "b/a", "a/b/c", "a/b/d", "c", "ab", "ab/x"};
// Whether a target escapes depends on where the link sits: .. leaves the root from b but not from
// a/b. No pool path is x, so that target dangles unless it is reached from elsewhere.
const Paths kTargets = {"a", "b/a", "../a", "..", "a/..", "x"};

// All draws share one engine, so adding or reordering a draw changes every later tree and request.
// The engine's sequence is fixed by the standard but the distribution's is not, so a round number
// may mean another request under another standard library.
struct Random {
    std::mt19937 engine;
    // The upper bound is inclusive, hence n - 1; n must not be 0, as the subtraction would wrap to
    // the largest value.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine); }
    const std::string& pick(const Paths& from) { return from[below(from.size())]; }

    Tree tree() {
        Tree out;
        Paths ordered = kPool;
        // Sorting by depth settles a parent before its children, which the lookup in the loop
        // below relies on.
        std::ranges::sort(ordered, [](const auto& x, const auto& y) { return std::ranges::count(x, '/') < std::ranges::count(y, '/'); });
        for (const auto& path : ordered) {
            const auto slash = path.rfind('/');
            if (slash != std::string::npos) {
                const auto parent = out.find(path.substr(0, slash));
                if (parent == out.end() || parent->second.kind != EntryKind::Directory) continue;
            }
            // Directories get two of five outcomes so that deeper paths stay reachable: a/b/c
            // needs a and a/b as directories, 2/5 * 2/5 = 16 percent, before its own draw.
            switch (below(5)) {
                case 0: case 1: out.emplace(path, dir(path)); break;
                case 2: out.emplace(path, file(path)); break;
                case 3: out.emplace(path, link_entry(path, pick(kTargets))); break;
                default: break;
            }
        }
        return out;
    }

    // Cases 4 and 5 both fall to the move, giving it a third of the draws. Source and target are
    // drawn independently and may coincide or nest, so many requests are refused.
    Operation operation() {
        switch (below(6)) {
            case 0: return write(pick(kPool));
            case 1: return op::CreateDir{pick(kPool), 0755};
            case 2: return op::Symlink{pick(kPool), pick(kTargets)};
            case 3: return op::Delete{pick(kPool), below(2) == 0};
            default: return op::Move{pick(kPool), pick(kPool)};
        }
    }

    std::vector<Operation> operations() {
        std::vector<Operation> out(1 + below(5));
        for (auto& each : out) each = operation();
        return out;
    }
};

TEST(Plan, RandomRequestsDescribeOneTree) {
    Random random{std::mt19937(20260102)};
    std::size_t applied_count = 0;
    for (int round = 0; round < 20000; ++round) {
        const Tree head = random.tree();
        const auto operations = random.operations();
        auto result = quenlatch_core::planner::plan(input_for(head, operations));
        // Refused requests have no plan to compare; the count at the end keeps the test from
        // passing on refusals alone.
        if (!result) continue;
        ++applied_count;
        expect_consistent(head, std::get<PlanOutcome::Apply>(*result).plan,
                          "round " + std::to_string(round) + ": " + quenlatch_protocol::json::to_compact(operations));
    }
    EXPECT_GT(applied_count, 1000u);
}

// Checking only what changed finds what checking the whole tree finds.
TEST(Plan, ValidatingChangesEqualsValidatingTheTree) {
    Random random{std::mt19937(7)};
    std::size_t broken = 0;
    for (int round = 0; round < 20000; ++round) {
        const Tree head = random.tree();
        const auto input = input_for(head, random.operations());
        quenlatch_core::planner::WorkingTree tree(head);
        std::vector<Change> changes;
        // Stopping at the first failing operation keeps what the earlier ones did, so the
        // comparison also sees half-finished trees.
        for (std::size_t i = 0; i < input.request.operations.size(); ++i)
            if (!quenlatch_core::planner::apply_operation(tree, input, i, changes)) break;
        const auto whole = quenlatch_core::planner::validate_tree(tree.tree());
        // The results are compared whole, so both must report the same error and not merely both
        // fail. This needs a sound starting tree, since a fault already there could lie outside
        // the changes.
        EXPECT_EQ(tree.validate_changes(), whole) << "round " << round;
        if (!whole) ++broken;
    }
    EXPECT_GT(broken, 200u);
}

}  // namespace
