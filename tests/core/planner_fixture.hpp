/*
 * Builds entries, trees and requests with predictable identities, and turns the planner's result
 * into values that are easy to compare. A test makes a head tree, passes it with its operations to
 * input_for, adjusts the fields it cares about and hands the input to one of the functions that
 * run the plan. Those take the input by value, so a test that passes a copy can alter its own
 * input and run it again. Applying a plan to a tree then shows the state it leads to.
 */
#pragma once

// Small trees and requests for the planner's tests.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/planner/plan.hpp"

namespace planner_fixture {

namespace planner = quenlatch_core::planner;
namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Actor;
using quenlatch_protocol::Binding;
using quenlatch_protocol::Change;
using quenlatch_protocol::CommitMode;
using quenlatch_protocol::Condition;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::Operation;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Tree;
using planner::CommitPlan;
using planner::ContentIdentity;
using planner::PlanInput;
using planner::PlanOutcome;

// Equal path and tag give equal entries. Another tag stands for a rewrite of the same node:
// version, content and file version change, while the node id stays.
inline Entry file(std::string path, std::string tag = "1") {
    Entry entry;
    entry.node_id = "node:" + path;
    entry.version = "version:" + path + ":" + tag;
    entry.node_version = 1;
    entry.kind = EntryKind::File;
    entry.mode = 0644;
    entry.length = 3;
    entry.content_id = "content:" + tag;
    entry.file_version = "fv:" + path + ":" + tag;
    // The path is moved last because the ids above are built from it.
    entry.path = std::move(path);
    return entry;
}

// The tag reaches only the version here, so a directory with another tag differs in nothing else.
inline Entry dir(std::string path, std::string tag = "1") {
    Entry entry;
    entry.node_id = "node:" + path;
    entry.version = "version:" + path + ":" + tag;
    entry.node_version = 1;
    entry.kind = EntryKind::Directory;
    entry.mode = 0755;
    entry.path = std::move(path);
    return entry;
}

// The content id is derived from the target in the same way as input_for does for a symlink
// operation, so the two agree for equal targets.
inline Entry link_entry(std::string path, std::string target) {
    Entry entry;
    entry.node_id = "node:" + path;
    entry.version = "version:" + path;
    entry.node_version = 1;
    entry.kind = EntryKind::Symlink;
    entry.mode = 0777;
    entry.length = target.size();
    entry.content_id = "content:" + target;
    // The target must be moved only after its size and the content id have been taken from it.
    entry.symlink = std::move(target);
    entry.path = std::move(path);
    return entry;
}

// Parents are not added: a test has to list the directories above its files. If a path is given
// twice, the later entry wins.
inline Tree tree_of(std::initializer_list<Entry> entries) {
    Tree tree;
    for (const auto& entry : entries) tree.insert_or_assign(entry.path, entry);
    return tree;
}

inline op::Write write(std::string path, std::string bytes = "abc", std::uint32_t mode = 0644) {
    return op::Write{std::move(path), quenlatch_protocol::Bytes(bytes.begin(), bytes.end()), mode};
}

// A request at head `sequence` over `head` (also the base), with the
// identity the store would compute for every write and symlink.
inline PlanInput input_for(Tree head, std::vector<Operation> operations, bool instruct = true) {
    PlanInput input;
    input.request.base_revision = 5;
    input.request.mode = CommitMode::CheckTouched;
    input.request.operation_id = "op-1";
    input.request.actor = Actor{"default-agent", "session", "", ""};
    input.request.operations = std::move(operations);
    input.head_hash = std::string(64, 'a');
    input.timestamp = "2026-01-02T03:04:05.000000006Z";
    input.head_sequence = 5;
    input.instruct = instruct;
    // Identities are keyed by the position of the operation in the request. Moves, deletes and new
    // directories carry no content and get none, so the keys may have gaps. Operations changed
    // after this call would no longer match them.
    for (std::size_t i = 0; i < input.request.operations.size(); ++i) {
        const auto& operation = input.request.operations[i];
        const std::string index = std::to_string(i);
        if (const auto* w = std::get_if<op::Write>(&operation)) {
            input.identities[i] = ContentIdentity{"content:" + index, "fv:" + index, w->bytes.size()};
        } else if (std::holds_alternative<op::WriteUpload>(operation)) {
            // The operation gives no size for uploaded content, so a fixed length stands in for
            // it.
            input.identities[i] = ContentIdentity{"content:" + index, "upload-fv:" + index, 1000};
        } else if (const auto* s = std::get_if<op::Symlink>(&operation)) {
            input.identities[i] = ContentIdentity{"content:" + s->target, "fv:" + index, s->target.size()};
        }
    }
    // The head is copied before it is moved; the other way round the base would be taken from a
    // moved-from tree.
    input.base_tree = head;
    input.head_tree = std::move(head);
    return input;
}

// For tests that expect success. A refusal or conflict is recorded as a test failure and an empty
// plan is returned, so the caller carries on and its later checks may fail as well.
inline CommitPlan planned(PlanInput input) {
    auto result = planner::plan(std::move(input));
    if (!result) {
        ADD_FAILURE() << "refused: " << result.error().to_string();
        return {};
    }
    if (const auto* conflict = std::get_if<PlanOutcome::Conflict>(&*result)) {
        ADD_FAILURE() << "conflict: " << conflict->message;
        return {};
    }
    return std::move(std::get<PlanOutcome::Apply>(*result).plan);
}

// "<display text>" of the refusal, or a marker for any other outcome.
inline std::string refusal(PlanInput input) {
    // Records no failure itself: success, conflict and refusal all become text, so one table can
    // mix expected outcomes.
    auto result = planner::plan(std::move(input));
    if (result) {
        if (const auto* conflict = std::get_if<PlanOutcome::Conflict>(&*result))
            return "<conflict " + conflict->reason + ": " + conflict->message + ">";
        return "<applied>";
    }
    return result.error().to_string();
}

// The counterpart of planned: here a refusal or a success is the failure, and an empty conflict is
// returned.
inline PlanOutcome::Conflict conflict_of(PlanInput input) {
    auto result = planner::plan(std::move(input));
    if (!result) {
        ADD_FAILURE() << "refused: " << result.error().to_string();
        return {};
    }
    if (const auto* conflict = std::get_if<PlanOutcome::Conflict>(&*result)) return *conflict;
    ADD_FAILURE() << "applied without conflict";
    return {};
}

// The changes as "label before->after" lines, paths only.
inline std::vector<std::string> change_lines(const std::vector<Change>& changes) {
    // A dash marks a missing side, so deleting d reads "delete d->-" and a creation has the dash
    // on the left.
    std::vector<std::string> out;
    for (const auto& change : changes) {
        out.push_back(change.operation + " " + (change.before ? change.before->path : "-") + "->" +
                      (change.after ? change.after->path : "-"));
    }
    return out;
}

inline std::vector<std::string> upsert_paths(const CommitPlan& plan) {
    std::vector<std::string> out;
    for (const auto& [path, entry] : plan.upserts) out.push_back(path);
    return out;
}

// The store's side: removals first, then upserts, applied to the head.
inline Tree applied(Tree head, const CommitPlan& plan) {
    // With removals first, a path that is both removed and written again ends up present; in the
    // reverse order its new entry would be lost. Erasing a path the tree does not hold has no
    // effect.
    for (const auto& path : plan.removals) head.erase(path);
    for (const auto& [path, entry] : plan.upserts) head.insert_or_assign(path, entry);
    return head;
}

}  // namespace planner_fixture
