// Committing a synchronized folder. An edit that collides with a revision
// made since the folder's base is held as a conflict of its own and kept out
// of later commits until that conflict is closed; an entry the workspace
// cannot hold (a link out of it, a pipe, a name it refuses) is left out, and
// so is one a commit refuses for what it is (a rule of the store, the
// actor's grant, a constraint of the database), found by rehearsing halves
// of the refused commit, which keep nothing; everything else commits. What
// the actor may not change of agent instructions is known before any commit
// is tried. The markers follow every commit at once, so that neither a
// conflict nor a failure later on makes the folder's own commits look like
// edits to it.

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <span>

#include "core/path.hpp"
#include "core/planner/checks.hpp"
#include "core/planner/conflicts.hpp"
#include "core/planner/link_escape.hpp"
#include "core/planner/primitives.hpp"
#include "core/planner/subtree.hpp"
#include "protocol/utf8.hpp"
#include "store/mount/plaintext_files.hpp"
#include "store/mount/synchronized_directory.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/sqlite/uploads/uploads.hpp"

namespace quenlatch_store::mount {

namespace fs = std::filesystem;
namespace op = quenlatch_protocol::op;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::Grant;
using quenlatch_protocol::MountStatus;
using quenlatch_protocol::Operation;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Tree;
using Operations = std::vector<Operation>;

namespace {

// U+FFFD, which stands for the bytes of a name that are not UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

constexpr std::string_view kSyncedMessage =
    "Local edits committed and directory refreshed. This is a synchronized plaintext directory, not a kernel mount.";

bool at_or_below(std::string_view path, std::string_view top) {
    return path == top || (path.size() > top.size() && path.starts_with(top) && path[top.size()] == '/');
}

// Whether the operation would change what a held edit keeps back.
bool touches_held(const Operation& operation, const std::vector<HeldEdit>& held) {
    const bool whole_subtree = std::holds_alternative<op::Delete>(operation) || std::holds_alternative<op::Move>(operation);
    for (const std::string_view path : operation.paths())
        for (const auto& edit : held)
            if (path == edit.path || (whole_subtree && at_or_below(edit.path, path))) return true;
    return false;
}

const Entry* find(const Tree& tree, std::string_view path) {
    const auto found = tree.find(path);
    return found == tree.end() ? nullptr : &found->second;
}

// Whether the head holds already what the operation would make.
Result<bool> already_at_head(sqlite::Workspace& workspace, const Operation& operation, const Tree& head) {
    const auto file_matches = [&](std::string_view path, std::uint32_t mode, const std::string& content_id) {
        const Entry* entry = find(head, path);
        return entry && entry->kind == EntryKind::File && entry->mode == mode && entry->content_id == content_id;
    };
    if (const auto* write = std::get_if<op::Write>(&operation))
        return file_matches(write->path, write->mode, workspace.keys().content_id(write->bytes));
    if (const auto* upload = std::get_if<op::WriteUpload>(&operation)) {
        QL_TRY(const auto manifest, upload::sealed_manifest_on(workspace.connection(), upload->upload_id));
        return manifest && file_matches(upload->path, upload->mode, manifest->keyed_digest);
    }
    if (const auto* create = std::get_if<op::CreateDir>(&operation)) {
        const Entry* entry = find(head, create->path);
        return entry && entry->kind == EntryKind::Directory;
    }
    if (const auto* link = std::get_if<op::Symlink>(&operation)) {
        const Entry* entry = find(head, link->path);
        return entry && entry->kind == EntryKind::Symlink && entry->symlink == link->target;
    }
    if (const auto* remove = std::get_if<op::Delete>(&operation)) return !head.contains(remove->path);
    return false;
}

Entry link_entry(const std::string& path, const std::string& target) {
    Entry entry;
    entry.path = path;
    entry.kind = EntryKind::Symlink;
    entry.symlink = target;
    return entry;
}

// Why the workspace cannot hold each link the operations make, by path: the
// refusal a commit would answer, judged on the head with all of them in place.
std::map<std::string, std::string> refused_links(const Operations& operations, const Tree& head) {
    Tree tree;
    for (const auto& operation : operations)
        if (const auto* link = std::get_if<op::Symlink>(&operation)) {
            if (tree.empty()) tree = head;
            tree.insert_or_assign(link->path, link_entry(link->path, link->target));
        }
    std::map<std::string, std::string> refused;
    for (const auto& operation : operations) {
        const auto* link = std::get_if<op::Symlink>(&operation);
        if (link == nullptr) continue;
        if (auto checked = quenlatch_core::planner::check_link_target(link->path, link->target); !checked)
            refused.emplace(link->path, checked.error().message());
        else if (quenlatch_core::planner::follow_link(tree, link->path).escapes)
            refused.emplace(link->path, "symlink escapes the workspace root");
    }
    return refused;
}

// Why a commit refused an entry (or its deletion), as a person can act on
// it: never the database's own text.
std::string refusal_reason(const ProtocolError& refusal, std::string_view actor, bool deleted) {
    if (quenlatch_core::planner::refuses_instruction_change(refusal))
        return "the folder's actor " + std::string(actor) +
               " may not change agent instructions; mount it with `--actor local-owner` to commit " +
               (deleted ? "its deletion" : "it");
    if (refusal.kind() == ErrorKind::Internal)
        return "the workspace cannot store it as it is; rename or move it to commit it";
    return refusal.message();
}

Entry entry_of(const HeldEdit& held) {
    Entry entry;
    entry.path = held.path;
    entry.kind = held.kind.value_or(EntryKind::File);
    entry.length = held.length;
    entry.content_id = held.content_id;
    entry.symlink = held.symlink;
    return entry;
}

class FolderSync {
public:
    FolderSync(sqlite::Workspace& workspace, const fs::path& directory, MountRegistry registry, const Grant& grant,
               sqlite::CopyChanges changes, ScannedChanges scanned = {})
        : workspace_(workspace),
          directory_(directory),
          registry_(std::move(registry)),
          grant_(grant),
          changes_(std::move(changes)),
          scanned_(std::move(scanned)) {}

    Result<MountStatus> run();
    // Brings the folder to `revision`, held edits left as they are.
    Result<void> refresh(std::uint64_t revision) {
        for (const auto& edit : registry_.held) scanned_.add(edit.path);
        return advance(revision, false);
    }

private:
    Result<std::uint64_t> head() {
        QL_TRY(const auto status, workspace_.status());
        return status.head_revision;
    }
    Result<void> save() {
        QL_CHECK(set_checkout_base(directory_, registry_.revision));
        return write_mount_registry(directory_, registry_);
    }
    Result<void> release_closed_holds();
    Result<void> advance(std::uint64_t revision, bool own_commit);
    // Collects what `changes` names and commits it from the folder's base:
    // what collides with a revision made since is held, the rest committed.
    Result<void> commit_edits(const sqlite::CopyChanges& changes);
    Result<void> commit(Operations operations, const CommitRequest& request, std::optional<std::uint64_t> base);
    // Without the instruct right, the operations less what the planner would
    // refuse as a change to agent instructions on `base` and the head, which
    // is left out; a deletion refused for what lies below it becomes the
    // deletions of what below it may go.
    Result<Operations> without_instruction_changes(Operations operations, std::uint64_t base);
    // Into `kept`, the deletions below `path` (a directory of `head`) that
    // the planner takes without the instruct right; the rest is left out.
    void delete_below(const std::string& path, const Tree& base, const Tree& head, Operations& kept,
                      std::set<std::string>& deleted);
    // One batch, committed as one revision; a refusal that lies with some of
    // its entries is narrowed down first, by rehearsals that keep nothing:
    // those are left out, the rest committed.
    Result<void> commit_batch(Operations batch, const CommitRequest& request, std::optional<std::uint64_t> base,
                              std::set<std::string>& made);
    // Adds to `accepted` what of `part` a commit on top of `accepted` takes,
    // knowing it refuses `part` whole with `refusal`; leaves out the rest.
    Result<void> narrow(Operations part, ProtocolError refusal, const CommitRequest& request,
                        std::optional<std::uint64_t> base, Operations& accepted);
    Result<CommitRequest> request_of(const CommitRequest& request, Operations operations,
                                     std::optional<std::uint64_t> base) const;
    // Whether a refusal may lie with some of the entries rather than with the
    // commit as a whole (no write grant, a workspace that cannot be written).
    Result<bool> refused_for_entries(const ProtocolError& refusal);
    void leave_out(const Operation& operation, const ProtocolError& refusal);
    void leave_out(LeftOutEntry entry) {
        if (std::ranges::find(registry_.left_out, entry) == registry_.left_out.end())
            registry_.left_out.push_back(std::move(entry));
    }
    bool below_left_out(const Operation& operation) const;
    // What the folder's actor may do, read once.
    Result<Grant> effective_grant();
    Result<void> hold(const Operations& batch, const std::string& conflict_id);
    // Each entry left out last time is looked at again.
    void look_again_at_left_out();

    sqlite::Workspace& workspace_;
    const fs::path& directory_;
    MountRegistry registry_;
    const Grant& grant_;
    sqlite::CopyChanges changes_;
    ScannedChanges scanned_;
    std::optional<std::string> new_conflict_;
    std::optional<Grant> effective_;
};

// A closed conflict gives its paths back: where the folder still holds what
// was held, the outcome at head replaces it; anything else there is newer
// and is collected as an edit.
Result<void> FolderSync::release_closed_holds() {
    std::vector<HeldEdit> open, closed;
    std::map<std::string, bool> still_open;
    for (auto& edit : registry_.held) {
        auto known = still_open.find(edit.conflict_id);
        if (known == still_open.end()) {
            // A conflict no longer stored holds nothing back.
            const auto conflict = workspace_.conflict(edit.conflict_id);
            if (!conflict && conflict.error().kind() != quenlatch_protocol::ErrorKind::NotFound)
                return quenlatch_protocol::fail(conflict.error());
            known = still_open.emplace(edit.conflict_id, conflict && !conflict->resolved_by).first;
        }
        (known->second ? open : closed).push_back(std::move(edit));
    }
    registry_.held = std::move(open);
    if (closed.empty()) return {};
    QL_TRY(const std::uint64_t now, head());
    QL_TRY(const Tree head_tree, sqlite::entries_at(workspace_.connection(), now));
    Tree was, is;
    for (const auto& edit : closed) {
        if (edit.kind) was.insert_or_assign(edit.path, entry_of(edit));
        if (const Entry* entry = find(head_tree, edit.path)) is.insert_or_assign(edit.path, *entry);
        for (const auto& [path, entry] : quenlatch_core::planner::below(head_tree, edit.path))
            is.insert_or_assign(path, entry);
    }
    QL_CHECK(refresh_trees(workspace_, directory_, was, is, {}));
    return save();
}

// The markers name `revision`; what others changed up to it reaches the
// folder first where nobody edited it. Where the folder kept a state of its
// own that no scan saw (an edit made meanwhile), that edit was made on the
// base: it is committed from there, or held, before the base moves past it.
Result<void> FolderSync::advance(std::uint64_t revision, bool own_commit) {
    if (!own_commit || revision != registry_.revision + 1) {
        QL_TRY(const auto kept, refresh_unchanged(workspace_, directory_, registry_.revision, revision, scanned_));
        if (!kept.empty()) {
            for (const auto& path : kept) scanned_.add(path);
            QL_CHECK(commit_edits(changes_at(kept)));
            // A commit of those edits has moved the markers on already.
            if (registry_.revision >= revision) return {};
        }
    }
    registry_.revision = revision;
    return save();
}

Result<void> FolderSync::hold(const Operations& batch, const std::string& conflict_id) {
    QL_TRY(const auto root, PlaintextDirectory::open(directory_));
    for (const auto& operation : batch)
        for (const std::string_view path : operation.paths()) {
            if (std::ranges::any_of(registry_.held, [&](const HeldEdit& edit) { return edit.path == path; })) continue;
            HeldEdit edit{std::string(path), conflict_id, std::nullopt, 0, std::nullopt, std::nullopt};
            QL_TRY(auto parent, root.parent_of(path, false));
            std::optional<FoundEntry> found;
            if (parent) {
                QL_TRY(found, read_entry_at(parent->get(), leaf_name(path)));
            }
            if (found && S_ISREG(found->status.st_mode)) {
                edit.kind = EntryKind::File;
                edit.length = found->content.size();
                edit.content_id = workspace_.keys().content_id(std::span<const std::uint8_t>(
                    reinterpret_cast<const std::uint8_t*>(found->content.data()), found->content.size()));
            } else if (found && S_ISLNK(found->status.st_mode)) {
                edit.kind = EntryKind::Symlink;
                edit.symlink = found->content;
            } else if (found && S_ISDIR(found->status.st_mode)) {
                edit.kind = EntryKind::Directory;
            }
            registry_.held.push_back(std::move(edit));
            scanned_.add(path);
        }
    return save();
}

// In batches, each on `base` or else on the folder's base as it advances.
Result<void> FolderSync::commit(Operations operations, const CommitRequest& request, std::optional<std::uint64_t> base) {
    QL_TRY(operations, without_instruction_changes(std::move(operations), base.value_or(registry_.revision)));
    // Each batch carries the directories it needs, but on the advancing base
    // those an earlier batch committed are there already; the planner would
    // read everything below them once more for every batch.
    std::set<std::string> made;
    const auto already_made = [&](const Operation& operation) {
        const auto* create = std::get_if<op::CreateDir>(&operation);
        return !base && create != nullptr && made.contains(create->path);
    };
    for (auto& batch : commit_batches(std::move(operations))) {
        std::erase_if(batch, already_made);
        QL_CHECK(commit_batch(std::move(batch), request, base, made));
    }
    return {};
}

Result<Operations> FolderSync::without_instruction_changes(Operations operations, std::uint64_t base) {
    QL_TRY(const Grant effective, effective_grant());
    if (effective.instruct) return operations;
    // A directory the planner finds instructions below is one deleted; the
    // other operations name a directory only after its deletion.
    std::vector<std::string> deleted_paths;
    for (const auto& operation : operations)
        if (const auto* remove = std::get_if<op::Delete>(&operation)) deleted_paths.push_back(remove->path);
    Tree base_tree, head_tree;
    bool same_trees = true;
    if (!deleted_paths.empty()) {
        QL_TRY(const std::uint64_t now, head());
        QL_TRY(head_tree, sqlite::entries_around(workspace_.connection(), now, deleted_paths));
        if (base != now) {
            QL_TRY(base_tree, sqlite::entries_around(workspace_.connection(), base, deleted_paths));
            same_trees = false;
        }
    }
    const Tree& base_side = same_trees ? head_tree : base_tree;

    Operations kept;
    std::set<std::string> deleted;
    for (auto& operation : operations) {
        if (below_left_out(operation)) continue;
        const auto* remove = std::get_if<op::Delete>(&operation);
        if (remove && deleted.contains(remove->path)) continue;
        const auto checked =
            quenlatch_core::planner::check_instruction_paths(std::span(&operation, 1), base_side, head_tree);
        if (checked || !quenlatch_core::planner::refuses_instruction_change(checked.error())) {
            if (remove) deleted.insert(remove->path);
            kept.push_back(std::move(operation));
        } else if (remove && quenlatch_core::planner::refuses_instruction_ancestor(checked.error())) {
            delete_below(remove->path, base_side, head_tree, kept, deleted);
        } else {
            leave_out(operation, checked.error());
        }
    }
    return kept;
}

void FolderSync::delete_below(const std::string& path, const Tree& base, const Tree& head, Operations& kept,
                              std::set<std::string>& deleted) {
    for (const auto& [child, entry] : quenlatch_core::planner::below(head, path)) {
        if (quenlatch_core::path::parent(child) != path || deleted.contains(child)) continue;
        Operation erase = op::Delete{child, entry.kind == EntryKind::Directory};
        const auto checked = quenlatch_core::planner::check_instruction_paths(std::span(&erase, 1), base, head);
        if (checked || !quenlatch_core::planner::refuses_instruction_change(checked.error())) {
            deleted.insert(child);
            kept.push_back(std::move(erase));
        } else if (quenlatch_core::planner::refuses_instruction_ancestor(checked.error())) {
            delete_below(child, base, head, kept, deleted);
        } else {
            leave_out(LeftOutEntry{child, refusal_reason(checked.error(), registry_.actor, true),
                                   entry.kind == EntryKind::Symlink, true});
        }
    }
}

Result<CommitRequest> FolderSync::request_of(const CommitRequest& request, Operations operations,
                                             std::optional<std::uint64_t> base) const {
    CommitRequest part = request;
    QL_TRY(part.operation_id, sqlite::random_uuid());
    part.base_revision = base.value_or(registry_.revision);
    part.operations = std::move(operations);
    return part;
}

Result<void> FolderSync::commit_batch(Operations batch, const CommitRequest& request, std::optional<std::uint64_t> base,
                                      std::set<std::string>& made) {
    std::erase_if(batch, [&](const Operation& operation) { return below_left_out(operation); });
    if (batch.empty()) return {};
    QL_TRY(CommitRequest whole, request_of(request, batch, base));
    auto receipt = workspace_.commit(std::move(whole), grant_);
    if (!receipt) {
        QL_TRY(const bool narrowed, refused_for_entries(receipt.error()));
        if (!narrowed) return fail(std::move(receipt).error());
        Operations accepted;
        QL_CHECK(narrow(std::move(batch), std::move(receipt).error(), request, base, accepted));
        if (accepted.empty()) return {};
        batch = std::move(accepted);
        QL_TRY(CommitRequest part, request_of(request, batch, base));
        receipt = workspace_.commit(std::move(part), grant_);
        if (!receipt) return fail(std::move(receipt).error());
    }
    if (const auto* held = std::get_if<quenlatch_protocol::outcome::Conflict>(&receipt->outcome)) {
        QL_CHECK(hold(batch, held->conflict.conflict_id));
        if (!new_conflict_) new_conflict_ = held->conflict.conflict_id;
        return {};
    }
    const auto& committed = std::get<quenlatch_protocol::outcome::Committed>(receipt->outcome);
    for (const auto& operation : batch)
        if (const auto* create = std::get_if<op::CreateDir>(&operation)) made.insert(create->path);
    return advance(committed.revision.sequence, true);
}

Result<void> FolderSync::narrow(Operations part, ProtocolError refusal, const CommitRequest& request,
                                std::optional<std::uint64_t> base, Operations& accepted) {
    if (part.size() == 1) {
        leave_out(part.front(), refusal);
        return {};
    }
    const auto middle = part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2);
    std::array<Operations, 2> halves{Operations(std::make_move_iterator(part.begin()), std::make_move_iterator(middle)),
                                     Operations(std::make_move_iterator(middle), std::make_move_iterator(part.end()))};
    for (auto& half : halves) {
        std::erase_if(half, [&](const Operation& operation) { return below_left_out(operation); });
        if (half.empty()) continue;
        Operations tried = accepted;
        tried.insert(tried.end(), half.begin(), half.end());
        QL_TRY(CommitRequest rehearsal, request_of(request, std::move(tried), base));
        auto rehearsed = workspace_.rehearse_commit(std::move(rehearsal), grant_);
        if (rehearsed) {
            accepted.insert(accepted.end(), std::make_move_iterator(half.begin()), std::make_move_iterator(half.end()));
            continue;
        }
        QL_TRY(const bool narrowed, refused_for_entries(rehearsed.error()));
        if (!narrowed) return fail(std::move(rehearsed).error());
        QL_CHECK(narrow(std::move(half), std::move(rehearsed).error(), request, base, accepted));
    }
    return {};
}

Result<Grant> FolderSync::effective_grant() {
    if (!effective_) {
        QL_TRY(effective_, workspace_.effective_grant(registry_.actor, grant_));
    }
    return *effective_;
}

Result<bool> FolderSync::refused_for_entries(const ProtocolError& refusal) {
    switch (refusal.kind()) {
        case ErrorKind::Invalid:
        case ErrorKind::Conflict:
        case ErrorKind::Internal:
            return true;
        case ErrorKind::Permission: {
            QL_TRY(const Grant effective, effective_grant());
            return effective.read && effective.write;
        }
        default:
            return false;
    }
}

void FolderSync::leave_out(const Operation& operation, const ProtocolError& refusal) {
    const bool deleted = std::holds_alternative<op::Delete>(operation);
    leave_out(LeftOutEntry{std::string(operation.paths().front()), refusal_reason(refusal, registry_.actor, deleted),
                           std::holds_alternative<op::Symlink>(operation), deleted});
}

// What lies below an entry left out goes with it, told as that entry.
bool FolderSync::below_left_out(const Operation& operation) const {
    for (const std::string_view path : operation.paths())
        for (const auto& entry : registry_.left_out)
            if (at_or_below(path, entry.path)) return true;
    return false;
}

void FolderSync::look_again_at_left_out() {
    for (const auto& entry : registry_.left_out) {
        // A name kept with replaced bytes may not be its own: its directory is
        // walked instead. A directory is walked whole: what changed in it
        // meanwhile was not committed.
        if (entry.path.find(kReplacement) == std::string::npos) {
            changes_.add(entry.path, true);
            continue;
        }
        const std::size_t slash = entry.path.rfind('/');
        if (slash == std::string::npos)
            changes_.everything = true;
        else
            changes_.add(entry.path.substr(0, slash), true);
    }
}

Result<void> FolderSync::commit_edits(const sqlite::CopyChanges& changes) {
    QL_CHECK(set_checkout_base(directory_, registry_.revision));
    sqlite::UnheldEntries unheld;
    QL_TRY(CommitRequest request, workspace_.collect_checkout(directory_, changes, &unheld));
    request.actor.actor = registry_.actor;
    scanned_.add(request.operations);

    // The edits sorted: held back still, already at head, links left out,
    // colliding with what others committed since the base, and the rest.
    const std::uint64_t base = registry_.revision;
    QL_TRY(const std::uint64_t start, head());
    const bool moved = start != base;
    const bool links = std::ranges::any_of(request.operations, [](const Operation& operation) {
        return std::holds_alternative<op::Symlink>(operation);
    });
    Tree base_tree, head_tree;
    if (moved || links) {
        QL_TRY(head_tree, sqlite::entries_at(workspace_.connection(), start));
    }
    if (moved) {
        QL_TRY(base_tree, sqlite::entries_at(workspace_.connection(), base));
    }
    const auto refused = refused_links(request.operations, head_tree);
    for (const auto& entry : unheld)
        leave_out(LeftOutEntry{quenlatch_protocol::utf8::lossy(entry.location), entry.reason, entry.link});
    Operations clean, colliding;
    for (auto& operation : request.operations) {
        if (touches_held(operation, registry_.held)) continue;
        if (const auto* link = std::get_if<op::Symlink>(&operation)) {
            if (const auto found = refused.find(link->path); found != refused.end()) {
                leave_out(LeftOutEntry{link->path, found->second});
                continue;
            }
        }
        if (moved) {
            QL_TRY(const bool done, already_at_head(workspace_, operation, head_tree));
            if (done) continue;
            QL_TRY(const bool collides, quenlatch_core::planner::operation_collides(operation, base_tree, head_tree));
            if (collides) {
                colliding.push_back(std::move(operation));
                continue;
            }
        }
        clean.push_back(std::move(operation));
    }

    // The colliding edits are held (on the base they were made on) before the
    // markers move past what they collide with.
    QL_CHECK(commit(std::move(colliding), request, base));
    if (moved && registry_.revision == base) QL_CHECK(advance(start, false));
    return commit(std::move(clean), request, std::nullopt);
}

Result<MountStatus> FolderSync::run() {
    // An actor no commit can carry refuses every one: the sync fails as a
    // whole rather than leaving out each entry.
    QL_CHECK(quenlatch_core::planner::check_actor(registry_.actor));
    // What is held back or left out differs from the base without any new
    // event: it is looked at again each time, as a released hold's paths are.
    for (const auto& edit : registry_.held) changes_.add(edit.path, false);
    look_again_at_left_out();
    QL_CHECK(release_closed_holds());
    for (const auto& edit : registry_.held) scanned_.add(edit.path);
    registry_.left_out.clear();
    QL_CHECK(commit_edits(changes_));
    QL_TRY(const std::uint64_t end, head());
    if (end != registry_.revision) QL_CHECK(advance(end, false));
    QL_CHECK(save());

    const std::string destination = quenlatch_protocol::utf8::lossy(directory_.native());
    if (new_conflict_)
        return MountStatus{destination, "conflict", false, true, end,
                           "Local edits preserved as conflict " + *new_conflict_ +
                               ". Resolve deliberately before remote refresh."};
    return MountStatus{destination, "synchronized-directory", false, true, end, std::string(kSyncedMessage)};
}

}  // namespace

Result<MountStatus> sync_folder(sqlite::Workspace& workspace, const fs::path& directory, MountRegistry registry,
                                const Grant& grant, const sqlite::CopyChanges& changes) {
    FolderSync sync(workspace, directory, std::move(registry), grant, changes);
    return sync.run();
}

Result<void> refresh_folder(sqlite::Workspace& workspace, const fs::path& directory, MountRegistry registry,
                            std::uint64_t head, ScannedChanges scanned) {
    const Grant owner = Grant::local_owner();
    FolderSync sync(workspace, directory, std::move(registry), owner, sqlite::CopyChanges::none(), std::move(scanned));
    return sync.refresh(head);
}

}  // namespace quenlatch_store::mount
