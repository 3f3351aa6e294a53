/*
 * Turns local revisions into commit envelopes within the push limits, and collects the sealed
 * manifests and extents those envelopes name. build_push_payloads pages through the history,
 * replay_operations gives the operations of each revision, and split_commit_envelope cuts the
 * result to size. A written file travels as a manifest id in the bytes of its Write, while its
 * content identity sits beside the operations, keyed by the operation's position as text, so the
 * two must stay in step. gather_envelope_blobs goes the other way, from an envelope back to its
 * blobs.
 */
#include "hosted/sync/push_payloads.hpp"

#include <algorithm>

#include "store/sqlite/history/history.hpp"

namespace quenlatch_daemon::sync {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Change;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Operation;
using quenlatch_protocol::ProtocolError;

namespace {

constexpr std::uint64_t kRevisionPage = 1000;
constexpr std::string_view kManifestPrefix = "mf-";

// Measures the serialised envelope with its content identities, so these count towards the byte
// limit as well.
std::size_t compact_size(const CommitEnvelopePayload& envelope) {
    return quenlatch_protocol::json::to_compact(envelope).size();
}

// The sealed manifest under its own id and, when the entry has a content id
// (other than its file version), under that too; then its extents.
Result<void> add_manifest_blobs(quenlatch_store::sqlite::Workspace& workspace, std::string_view file_version,
                                std::string_view content_id, BlobList& blobs) {
    QL_TRY(auto sealed, seal_hosted_manifest(workspace, file_version));
    if (content_id != file_version) {
        // Copies the text because the next line still needs it; only the last use may move it.
        blobs.emplace_back(std::move(sealed.id), sealed.text);
        blobs.emplace_back(std::string(content_id), std::move(sealed.text));
    } else {
        blobs.emplace_back(std::move(sealed.id), std::move(sealed.text));
    }
    for (auto& blob : sealed.blobs) blobs.push_back(std::move(blob));
    return {};
}

// The operation that replays one change, when it has one.
std::optional<Operation> replay_operation(const Change& change) {
    const auto& before = change.before;
    const auto& after = change.after;
    if (!after) {
        if (!before) return std::nullopt;
        return Operation{op::Delete{before->path, before->kind == EntryKind::Directory}};
    }
    if (before && before->path != after->path) {
        // A changed path not recorded as "move" gives no operation: what lies below a moved folder
        // goes along with the folder's own move.
        if (change.operation != "move") return std::nullopt;
        return Operation{op::Move{before->path, after->path}};
    }
    switch (after->kind) {
        case EntryKind::Directory:
            return Operation{op::CreateDir{after->path, after->mode}};
        case EntryKind::Symlink:
            return Operation{op::Symlink{after->path, after->symlink.value_or("")}};
        case EntryKind::File:
            break;
    }
    if (!after->file_version) return std::nullopt;
    const std::string id = hosted_manifest_id(*after->file_version);
    // The bytes of the Write are the manifest id, not the file's content; gather_envelope_blobs
    // later reads the file version back out of them.
    return Operation{op::Write{after->path, quenlatch_protocol::Bytes(id.begin(), id.end()), after->mode}};
}

// std::get throws on anything but a Delete, so this may run over a stretch of deletes only.
// "a/b/c" has depth 2.
std::size_t depth(const Operation& operation) {
    return static_cast<std::size_t>(std::ranges::count(std::get<op::Delete>(operation).path, '/'));
}

}  // namespace

// Keeps the order of the changes except inside each unbroken run of deletes, which is sorted once
// the run ends. Deletes of "a", "a/b" and "a/b/c" come out as "a/b/c", "a/b", "a"; equal depths
// keep their order.
std::vector<std::pair<std::size_t, Operation>> replay_operations(const std::vector<Change>& changes) {
    std::vector<std::pair<std::size_t, Operation>> operations;
    std::size_t deletes_from = 0;  // where the run of deletes at the end begins
    const auto deepest_first = [&] {
        std::ranges::stable_sort(operations.begin() + static_cast<std::ptrdiff_t>(deletes_from), operations.end(),
                                 std::greater{}, [](const auto& item) { return depth(item.second); });
    };
    for (std::size_t index = 0; index < changes.size(); ++index) {
        auto operation = replay_operation(changes[index]);
        if (!operation) continue;
        if (!std::holds_alternative<op::Delete>(*operation)) {
            deepest_first();
            // The operation about to be appended takes index size(), so the next run of deletes
            // can start only behind it: with 3 operations held, it lands at 3 and the run begins
            // at 4.
            deletes_from = operations.size() + 1;
        }
        // The index travels with the operation because skipped changes and sorting break any match
        // between the two positions.
        operations.emplace_back(index, std::move(*operation));
    }
    deepest_first();
    return operations;
}

Result<PushPayloads> build_push_payloads(quenlatch_store::sqlite::Workspace& workspace, const HostedSyncState& state,
                                         std::uint64_t base_revision, std::string_view drive_id) {
    PushPayloads payloads;
    std::uint64_t running_base = base_revision;
    std::uint64_t after = state.last_pushed_local_revision;
    for (;;) {
        QL_TRY(const auto page,
               quenlatch_store::sqlite::revisions_after(workspace.connection(), after, kRevisionPage));
        for (const auto& revision : page) {
            // Advances before the skips below, so that a full page of revisions already synced
            // still moves the cursor and the loop ends.
            after = revision.sequence;
            if (revision.sequence == 0 ||
                std::ranges::find(state.synced_operation_ids, revision.operation_id) != state.synced_operation_ids.end())
                continue;
            CommitRequest request;
            request.base_revision = running_base;
            request.operation_id = revision.operation_id;
            request.actor = revision.actor;
            ContentIdentities identities;
            for (auto& [index, operation] : replay_operations(revision.changes)) {
                if (std::holds_alternative<op::Write>(operation)) {
                    // Both dereferences hold because replay_operation yields a Write only for a
                    // change with an `after` that has a file version.
                    const auto& entry = *revision.changes[index].after;
                    const std::string content_id = entry.content_id.value_or(*entry.file_version);
                    QL_CHECK(add_manifest_blobs(workspace, *entry.file_version, content_id, payloads.blobs));
                    // The key is the position the operation is about to take, so this has to come
                    // before the push_back.
                    identities[std::to_string(request.operations.size())] = {content_id, *entry.file_version,
                                                                             entry.length};
                }
                request.operations.push_back(std::move(operation));
            }
            // A revision with nothing to replay gives no envelope and leaves the running base
            // where it is.
            if (request.operations.empty()) continue;
            QL_TRY(auto parts, split_commit_envelope(request, identities));
            for (auto& part : parts) {
                payloads.envelopes.emplace_back(
                    revision.sequence,
                    QueuedCommit{std::move(part.request), std::move(part.content_identities), std::string(drive_id)});
                // Each envelope counts as one revision on the drive: from base 10, a local
                // revision split in two leaves 12 as the base of the next one.
                ++running_base;
            }
        }
        // A short page is the last. Exactly 1000 revisions cost one more query, which returns an
        // empty page.
        if (page.size() < kRevisionPage) break;
    }
    return payloads;
}

Result<void> gather_envelope_blobs(quenlatch_store::sqlite::Workspace& workspace, const QueuedCommit& envelope,
                                   BlobList& blobs) {
    const auto& operations = envelope.request.operations;
    for (std::size_t index = 0; index < operations.size(); ++index) {
        const auto* write = std::get_if<op::Write>(&operations[index]);
        if (write == nullptr) continue;
        // A view into the envelope's own bytes, valid only while the envelope lives.
        const std::string_view id(reinterpret_cast<const char*>(write->bytes.data()), write->bytes.size());
        if (!id.starts_with(kManifestPrefix)) continue;
        const std::string_view file_version = id.substr(kManifestPrefix.size());
        const auto identity = envelope.content_identities.find(std::to_string(index));
        // Without a recorded identity the file version stands in, and add_manifest_blobs then adds
        // the manifest under one id only.
        const std::string_view content_id =
            identity != envelope.content_identities.end() ? std::string_view(identity->second.content_id) : file_version;
        QL_CHECK(add_manifest_blobs(workspace, file_version, content_id, blobs));
    }
    return {};
}

// Fills parts greedily in operation order. With 250 small operations under id X it gives parts of
// 100, 100 and 50 named X, X-p2 and X-p3; only the first keeps the read dependencies.
Result<std::vector<CommitEnvelopePayload>> split_commit_envelope(const CommitRequest& request,
                                                                 const ContentIdentities& identities) {
    CommitEnvelopePayload whole{request, identities};
    if (request.operations.size() <= kEnvelopeOperationLimit && compact_size(whole) <= kEnvelopeByteLimit)
        return std::vector<CommitEnvelopePayload>{std::move(whole)};

    std::vector<CommitEnvelopePayload> parts;
    const auto empty_part = [&] {
        CommitEnvelopePayload part;
        part.request = request;
        part.request.operations.clear();
        if (!parts.empty()) {
            part.request.operation_id = request.operation_id + "-p" + std::to_string(parts.size() + 1);
            part.request.read_dependencies.clear();
        }
        return part;
    };
    CommitEnvelopePayload current = empty_part();
    for (std::size_t i = 0; i < request.operations.size();) {
        CommitEnvelopePayload trial = current;
        trial.request.operations.push_back(request.operations[i]);
        // Identities are numbered anew within each part: operation 100 of the request, first in
        // the second part, moves from key "100" to key "0".
        if (const auto found = identities.find(std::to_string(i)); found != identities.end())
            trial.content_identities[std::to_string(current.request.operations.size())] = found->second;
        const std::size_t size = compact_size(trial);
        if (size <= kEnvelopeByteLimit && current.request.operations.size() < kEnvelopeOperationLimit) {
            current = std::move(trial);
            ++i;
            continue;
        }
        // An operation that does not fit in an empty part will fit in none; without this exit the
        // loop would retry it forever.
        if (current.request.operations.empty())
            return quenlatch_protocol::fail(ProtocolError::invalid("single operation exceeds " +
                                                                   std::to_string(kEnvelopeByteLimit) +
                                                                   " byte patch limit (" + std::to_string(size) +
                                                                   " bytes)"));
        // The part is stored before the next one is made, since empty_part takes the id suffix
        // from the number of stored parts. `i` stays put, so the operation that did not fit is
        // tried again there.
        parts.push_back(std::move(current));
        current = empty_part();
    }
    if (!current.request.operations.empty()) parts.push_back(std::move(current));
    return parts;
}

}  // namespace quenlatch_daemon::sync
