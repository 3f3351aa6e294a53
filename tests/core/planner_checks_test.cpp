/*
 * Sends requests through the planner and compares the outcome as text, to fix both the limits on a
 * request and the order in which its checks run. The bounds on ids, actor, operation count and
 * inline bytes come before any conflict. The instruction path check follows and applies only
 * without the instruct grant; after it come the stale head and the read dependencies. Most cases
 * therefore break two rules on purpose, or sit exactly on a limit.
 */
#include <gtest/gtest.h>

#include "planner_fixture.hpp"

namespace {

using namespace planner_fixture;

// The single write to an empty tree is valid, so the id alone decides the outcome.
PlanInput with_operation_id(std::string id) {
    auto input = input_for({}, {write("f")});
    input.request.operation_id = std::move(id);
    return input;
}

PlanInput with_actor(std::string actor) {
    auto input = input_for({}, {write("f")});
    input.request.actor.actor = std::move(actor);
    return input;
}

// The paths f0, f1 and so on are distinct, so the operations do not collide and only their count
// or size matters.
std::vector<Operation> writes(std::size_t count, std::size_t bytes_each = 1) {
    std::vector<Operation> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(write("f" + std::to_string(i), std::string(bytes_each, 'x')));
    return out;
}

// Separates bytes from characters: 100 of these are under 256 characters but take 300 bytes, so an
// actor made of them is refused.
std::string three_byte_characters(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "\xe2\x82\xac";
    return out;
}

TEST(RequestChecks, Bounds) {
    const std::string id_error = "invalid request: operation_id must contain 1..=256 bytes";
    const std::string actor_error = "invalid request: actor must be a bounded non-empty identifier";
    const std::string count_error = "invalid request: a patch must contain 1..=100 operations";
    const std::string size_error = "invalid request: inline patch exceeds the 256 KiB limit";
    // Two writes of 131072 bytes add up to 262144, exactly 256 KiB. The upload on top has an
    // identity of 1000 bytes but is still accepted, since uploaded content does not count as
    // inline.
    auto upload_and_full_writes = writes(2, 131072);
    upload_and_full_writes.push_back(op::WriteUpload{"u", "up", 0644});
    const std::vector<std::pair<PlanInput, std::string>> cases = {
        {with_operation_id(std::string(256, 'o')), "<applied>"},
        {with_operation_id(std::string(257, 'o')), id_error},
        {with_operation_id(""), id_error},
        {with_actor(std::string(256, 'a')), "<applied>"},
        {with_actor(std::string(257, 'a')), actor_error},
        {with_actor(three_byte_characters(100)), actor_error},
        {with_actor(""), actor_error},
        {input_for({}, writes(100)), "<applied>"},
        {input_for({}, writes(101)), count_error},
        {input_for({}, {}), count_error},
        {input_for({}, upload_and_full_writes), "<applied>"},
        {input_for({}, {write("a", std::string(131072, 'x')), write("b", std::string(131073, 'x'))}), size_error},
    };
    // The size limit is on the sum: 131072 + 131073 is one byte too many, though each write alone
    // would fit.
    for (const auto& [input, expected] : cases) EXPECT_EQ(refusal(input), expected);
}

TEST(RequestChecks, BoundsComeBeforeConflicts) {
    // Has two faults, 101 operations and a stale exact head; the expected text shows that the
    // count is looked at first.
    auto input = input_for({}, writes(101));
    input.request.mode = CommitMode::ExactHead;
    input.request.base_revision = 4;
    EXPECT_EQ(refusal(std::move(input)), "invalid request: a patch must contain 1..=100 operations");
}

// The first message is for an operation that names an instruction path itself, the second for one
// that removes, moves or replaces a directory holding such a path.
const std::string kProtected = "permission denied: protected instruction paths require the instruct grant";
const std::string kAncestor = "permission denied: replacing an instruction ancestor requires the instruct grant";

// Base and head are given separately because an instruction file in either one is enough to
// protect its ancestors.
struct InstructionCase {
    std::string name;
    Tree base;
    Tree head;
    std::vector<Operation> operations;
    std::string without_instruct;
};

// Each case runs twice, first without the grant and then with it. Deleting "doc" next to
// "docs/AGENTS.md" must pass: ancestors are matched by whole components, not by a shared text
// prefix.
TEST(RequestChecks, InstructionPaths) {
    const Tree rules = tree_of({dir("docs"), file("docs/AGENTS.md"), dir("src"), file("src/a.c")});
    const Tree plain = tree_of({dir("docs"), dir("src"), file("src/a.c")});
    const std::vector<InstructionCase> cases = {
        {"write AGENTS.md", plain, plain, {write("AGENTS.md")}, kProtected},
        {"write below .cursor/rules", plain, plain, {op::CreateDir{".cursor", 0755}, write(".cursor/rules")}, kProtected},
        {"mkdir skills", plain, plain, {op::CreateDir{"docs/skills", 0755}}, kProtected},
        {"move onto an instruction path", plain, plain, {op::Move{"src/a.c", "CLAUDE.md"}}, kProtected},
        {"delete an instruction file", rules, rules, {op::Delete{"docs/AGENTS.md", false}}, kProtected},
        {"delete its directory", rules, rules, {op::Delete{"docs", true}}, kAncestor},
        {"move its directory", rules, rules, {op::Move{"docs", "elsewhere"}}, kAncestor},
        {"replace its directory", rules, rules, {op::Symlink{"docs", "src"}}, kAncestor},
        {"instruction file added at head", plain, rules, {op::Delete{"docs", true}}, kAncestor},
        {"instruction file gone at head", rules, plain, {op::Delete{"docs", true}}, kAncestor},
        {"unrelated write", rules, rules, {write("src/b.c")}, "<applied>"},
        {"sibling prefix", tree_of({dir("doc"), dir("docs"), file("docs/AGENTS.md")}),
         tree_of({dir("doc"), dir("docs"), file("docs/AGENTS.md")}), {op::Delete{"doc", false}}, "<applied>"},
    };
    for (const auto& c : cases) {
        auto input = input_for(c.head, c.operations, false);
        // input_for uses the head as the base too, so a differing base has to be set afterwards.
        input.base_tree = c.base;
        EXPECT_EQ(refusal(input), c.without_instruct) << c.name;
        // With the right the same request goes on to the conflict tests.
        input.instruct = true;
        // A base of 4 against head 5 gives a known conflict whatever the operations are, so
        // reaching it proves that the instruction check let the request through.
        input.request.mode = CommitMode::ExactHead;
        input.request.base_revision = 4;
        EXPECT_EQ(refusal(std::move(input)), "<conflict stale_exact_head: base 4 is not exact head 5>") << c.name;
    }
}

TEST(RequestChecks, PathErrorsAndStaleHeadsInBothOrders) {
    // Without the grant the instruction check has to read the operation paths, so the malformed
    // one is reported before the stale head. With the grant that step is skipped and the stale
    // head comes first.
    auto stale = input_for({}, {write("a/../b")}, false);
    stale.request.mode = CommitMode::ExactHead;
    stale.request.base_revision = 4;
    EXPECT_EQ(refusal(stale), "invalid request: empty and dot path segments are forbidden");
    stale.instruct = true;
    EXPECT_EQ(refusal(stale), "<conflict stale_exact_head: base 4 is not exact head 5>");

    // With the right, a malformed operation path is found at the touched
    // bindings, after the read dependencies.
    auto dependent = input_for(tree_of({file("x")}), {write("a/../b")}, true);
    // The dependency declares x absent while the head has it, which makes it a sure conflict to
    // set against the malformed path.
    dependent.request.read_dependencies = {Condition{"x", std::nullopt}};
    EXPECT_EQ(refusal(dependent), "<conflict read_dependency_changed: declared read dependency x changed>");
    dependent.instruct = false;
    EXPECT_EQ(refusal(dependent), "invalid request: empty and dot path segments are forbidden");
}

}  // namespace
