/*
 * Shared building blocks for applying operations and for finding conflicts. Ids and versions of
 * entries are hashed from request and content fields, so nothing here depends on a clock or a
 * random source. apply_file_write is the common path for inline and uploaded content, and
 * add_condition and add_ancestors fill the map that conflict detection compares with head. The
 * remaining functions check link targets, parents and stored entries without changing the tree.
 */
#include "core/planner/primitives.hpp"

#include <algorithm>

#include "core/hash.hpp"
#include "core/path.hpp"

namespace quenlatch_core::planner {

using quenlatch_protocol::Binding;
using quenlatch_protocol::Change;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;
using quenlatch_protocol::Tree;

namespace {

constexpr std::uint32_t kPermissionBits = 0777;

// The operation id is part of the input, so two requests creating the same path get different
// nodes, while one request creating it twice gets the same id.
std::string node_id_for(const PlanInput& input, std::string_view path) {
    return hash::deterministic_id("node", {input.request.actor.actor, input.request.operation_id, path});
}

}  // namespace

Entry empty_entry(const PlanInput& input, std::string_view path, EntryKind kind, std::uint32_t mode,
                  std::optional<std::string> target) {
    Entry entry;
    entry.path = std::string(path);
    entry.node_id = node_id_for(input, path);
    // Any kind but Symlink is hashed as "dir", so this suits only directories and links; files get
    // their version in apply_file_write. content_id is left for the caller to set.
    entry.version = hash::deterministic_id(
        "entry-version", {input.request.operation_id, path, kind == EntryKind::Symlink ? "symlink" : "dir"});
    entry.node_version = 1;
    entry.kind = kind;
    // Keeps the nine permission bits and drops the rest: 04755 becomes 0755.
    entry.mode = mode & kPermissionBits;
    // The length must be read before the next line moves `target` away.
    entry.length = kind == EntryKind::Symlink && target ? target->size() : 0;
    entry.symlink = std::move(target);
    return entry;
}

void add_condition(TouchedBindings& touched, std::string path, std::optional<Binding> binding) {
    // try_emplace leaves an existing condition alone, so the first binding recorded for a path
    // stands.
    touched.try_emplace(std::move(path), std::move(binding));
}

void add_ancestors(TouchedBindings& touched, std::string_view path, const Tree& tree) {
    // "a/b/c.txt" records "a/b" and then "a", but neither the path itself nor the root. An
    // ancestor missing from the tree is recorded as expected to be absent.
    for (auto slash = path.rfind('/'); slash != std::string_view::npos; slash = path.rfind('/')) {
        path = path.substr(0, slash);
        const auto it = tree.find(path);
        add_condition(touched, std::string(path),
                      it == tree.end() ? std::nullopt : std::optional<Binding>(Binding::from(it->second)));
    }
}

Result<void> require_parent(const Tree& tree, std::string_view path) {
    const auto slash = path.rfind('/');
    // A path without a slash lies directly in the root, which needs no entry to serve as parent.
    if (slash == std::string_view::npos) return {};
    const auto parent = path.substr(0, slash);
    const auto it = tree.find(parent);
    if (it != tree.end() && it->second.kind == EntryKind::Directory) return {};
    return fail(ProtocolError::invalid("parent directory " + std::string(parent) + " does not exist"));
}

Result<void> apply_file_write(WorkingTree& tree, const PlanInput& input, const ContentIdentity* identity,
                              std::vector<Change>& changes, std::string_view path, std::uint64_t length,
                              std::uint32_t mode) {
    QL_TRY(std::string canonical, path::canonical_path(path));
    QL_CHECK(require_parent(tree.tree(), canonical));
    const Entry* existing = tree.find(canonical);
    if (existing != nullptr && existing->kind != EntryKind::File)
        return fail(ProtocolError::invalid("write target is not a regular file"));
    if (identity == nullptr) return fail(ProtocolError::integrity("missing workspace-keyed content identity"));
    // For inline writes this ties the identity to the bytes in the request. For uploads the length
    // comes from the identity itself, so it matches by construction.
    if (identity->length != length)
        return fail(ProtocolError::integrity("content identity length does not match the planned file"));

    std::optional<Entry> previous;
    // Copied because `existing` points to the entry that the put below replaces.
    if (existing != nullptr) previous = *existing;
    Entry entry;
    entry.node_id = previous ? previous->node_id : node_id_for(input, canonical);
    // The path is mixed in, so equal content at two paths still gives two versions.
    entry.version = hash::deterministic_id("entry-version", {identity->file_version, canonical});
    entry.node_version = previous ? previous->node_version + 1 : 1;
    entry.kind = EntryKind::File;
    entry.mode = mode & kPermissionBits;
    entry.length = length;
    entry.content_id = identity->content_id;
    entry.file_version = identity->file_version;
    // Moved only now, because the node id and the version above still read `canonical`.
    entry.path = std::move(canonical);
    changes.push_back(Change{"write", std::move(previous), entry});
    tree.put(std::move(entry));
    return {};
}

bool relative_link_escapes(std::string_view link_path, std::string_view target) {
    // The number of slashes is the number of directories above the link. For "a/b/l" it is 2, so
    // "../../x" stays inside and "../../../x" escapes. This looks at the text alone; links met on
    // the way are left to check_link_escapes.
    auto depth = static_cast<std::size_t>(std::ranges::count(link_path, '/'));
    for (std::size_t start = 0;;) {
        const auto slash = target.find('/', start);
        const auto component = target.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (component == "..") {
            if (depth == 0) return true;
            --depth;
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

Result<void> check_link_target(std::string_view link_path, std::string_view target) {
    constexpr std::size_t kMaxLinkTarget = 4096;
    // Emptiness has to be ruled out before front() is called below. A target of exactly 4096 bytes
    // is accepted.
    if (target.empty() || target.size() > kMaxLinkTarget || target.find('\0') != std::string_view::npos)
        return fail(ProtocolError::invalid("symlink target is empty or too long"));
    if (target.front() == '/' || relative_link_escapes(link_path, target))
        return fail(ProtocolError::invalid("symlink escapes the workspace root"));
    return {};
}

Result<void> validate_entry(const Tree& tree, const Entry& entry, std::string_view key) {
    const auto noncanonical = [] { return fail(ProtocolError::integrity("noncanonical entry path")); };
    // The map key and the path inside the entry are two copies of the same fact and must agree.
    if (key != entry.path) return noncanonical();
    QL_TRY(const std::string canonical, path::canonical_path_of_stored(key));
    if (canonical != key) return noncanonical();
    QL_CHECK(require_parent(tree, key));
    // Without a slash, rfind returns npos and adding 1 wraps to 0, so the whole key is taken as
    // the name.
    if (key.substr(key.rfind('/') + 1).empty()) return fail(ProtocolError::invalid("empty file name"));
    return {};
}

Result<void> validate_tree(const Tree& tree) {
    // validate_entry looks only one level up, but since every entry is visited, each chain of
    // parents is covered up to the root.
    for (const auto& [key, entry] : tree) QL_CHECK(validate_entry(tree, entry, key));
    return {};
}

}  // namespace quenlatch_core::planner
