#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/protocol_error.hpp"
#include "protocol/records/commit_request.hpp"
#include "protocol/records/entry.hpp"
#include "protocol/records/revision.hpp"

namespace quenlatch_core::planner {

// The most operations one client request may carry, and the most bytes its
// "write" operations may carry inline together.
inline constexpr std::size_t kMaxOperations = 100;
inline constexpr std::uint64_t kMaxInlineBytes = 256 * 1024;

// What the store learnt about the bytes one operation writes (the target
// text, for a symlink).
struct ContentIdentity {
    std::string content_id;
    std::string file_version;
    std::uint64_t length = 0;

    bool operator==(const ContentIdentity&) const = default;
};

// Everything one plan reads. `plan` consumes it: the trees are changed in
// place rather than copied.
struct PlanInput {
    quenlatch_protocol::CommitRequest request;
    std::string head_hash;
    std::string timestamp;
    // Keyed by the operation's position in `request.operations`.
    std::map<std::uint64_t, ContentIdentity> identities;
    quenlatch_protocol::Tree base_tree;
    quenlatch_protocol::Tree head_tree;
    std::uint64_t head_sequence = 0;
    bool instruct = false;
    // Undo lifts it: its request is as large as the revision it reverses,
    // which the store already accepted.
    std::size_t max_operations = kMaxOperations;
};

// What the store applies: delete `removals`, then write `upserts`, then
// append `revision`. Both lists are the net difference between the head
// tree and the planned tree, in path order, each path once.
struct CommitPlan {
    quenlatch_protocol::Revision revision;
    std::vector<std::pair<std::string, quenlatch_protocol::Entry>> upserts;
    std::vector<std::string> removals;

    bool operator==(const CommitPlan&) const = default;
};

namespace plan_outcome {

struct Apply {
    CommitPlan plan;
    bool operator==(const Apply&) const = default;
};

// `reason` is "stale_exact_head", "read_dependency_changed" or
// "touched_binding_changed"; `message` is what the held-back commit records.
struct Conflict {
    std::string reason;
    std::string message;
    bool operator==(const Conflict&) const = default;
};

}  // namespace plan_outcome

struct PlanOutcome : std::variant<plan_outcome::Apply, plan_outcome::Conflict> {
    using variant::variant;
    using Apply = plan_outcome::Apply;
    using Conflict = plan_outcome::Conflict;
};

// Checks the request, decides whether it conflicts with what landed since
// its base, and plans the next revision. Pure: no I/O, no clock, no state.
quenlatch_protocol::Result<PlanOutcome> plan(PlanInput input);

}  // namespace quenlatch_core::planner
