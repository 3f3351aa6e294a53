/*
 * Detects symlinks whose targets lead out of the workspace root once the other links in the tree
 * are taken into account. follow_link walks one link with two stacks, the components reached and
 * those still to visit, and splices in the target of each link it meets. check_link_escapes runs
 * that walk for every link in the tree, old ones included, because a new link can redirect an old
 * one. It therefore needs the tree as it stands after the changes.
 */
#include "core/planner/link_escape.hpp"

#include <algorithm>
#include <set>

#include "core/path.hpp"

namespace quenlatch_core::planner {

using quenlatch_protocol::Change;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;
using quenlatch_protocol::Tree;

namespace {

// The "/"-separated components of a text, empty ones included.
std::vector<std::string_view> split(std::string_view text) {
    // The views point into `text`, which must outlive them. "a//b" gives "a", "" and "b", and an
    // empty text gives one empty component.
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const auto slash = text.find('/', start);
        out.push_back(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

std::string joined(const std::vector<std::string_view>& components) {
    std::string out;
    for (const auto component : components) {
        if (!out.empty()) out.push_back('/');
        out.append(component);
    }
    return out;
}

}  // namespace

LinkWalk follow_link(const Tree& tree, std::string_view link_path) {
    LinkWalk walk;
    const auto link = tree.find(link_path);
    if (link == tree.end() || link->second.kind != EntryKind::Symlink) return walk;
    const auto escape = [&] {
        walk.escapes = true;
        return walk;
    };

    // The directory reached so far, and the components still to walk (the next one last).
    const auto directory = path::parent(link_path);
    // A link at the root has an empty parent, for which split would return one empty component. A
    // ".." could then pop that component instead of being caught as leaving the root.
    std::vector<std::string_view> at = directory.empty() ? std::vector<std::string_view>{} : split(directory);
    std::vector<std::string_view> pending;
    const auto read_target = [&](const quenlatch_protocol::Entry& entry) {
        const std::string_view target = entry.symlink ? std::string_view(*entry.symlink) : std::string_view();
        if (target.starts_with('/')) return false;
        const auto parts = split(target);
        // Pushed in reverse so that back() is the next component: "../x/y" is stored as y, x,
        // "..". Components left over from an outer target stay beneath and are resumed afterwards.
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
        return true;
    };

    if (!read_target(link->second)) return escape();
    while (!pending.empty()) {
        const auto component = pending.back();
        pending.pop_back();
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // For link "a/l" with target "../../x", the first ".." empties `at` and the second one
            // ends up here.
            if (at.empty()) return escape();
            at.pop_back();
            continue;
        }
        at.push_back(component);
        std::string reached = joined(at);
        const auto found = tree.find(reached);
        // A name missing from the tree is kept like an ordinary component, so a dangling target
        // inside the root is no escape.
        if (found == tree.end() || found->second.kind != EntryKind::Symlink) continue;
        // The starting link is not counted, so 40 further links may be followed and the 41st is an
        // escape. This also ends loops such as "a" to "b" and back.
        if (walk.followed.size() == kMaxFollowedLinks) return escape();
        // A link's target is read from the directory that holds the link.
        at.pop_back();
        walk.followed.push_back(std::move(reached));
        if (!read_target(found->second)) return escape();
    }
    return walk;
}

Result<void> check_link_escapes(const Tree& tree, std::span<const Change> changes) {
    std::set<std::string_view, std::less<>> new_links;
    for (const auto& change : changes) {
        if (change.after && change.after->kind == EntryKind::Symlink) new_links.insert(change.after->path);
    }
    if (new_links.empty()) return {};
    const auto is_new = [&](std::string_view path) { return new_links.contains(path); };
    for (const auto& [path, entry] : tree) {
        if (entry.kind != EntryKind::Symlink) continue;
        const LinkWalk walk = follow_link(tree, path);
        // Suppose old link "p" targets "q/d/../../x", which stays inside while "q/d" is a
        // directory. If "q/d" becomes a link to "../e", the walk reaches "e", climbs to the root
        // and then out of it. `followed` holds "q/d", so the request is refused although "p"
        // itself did not change.
        if (walk.escapes && (is_new(path) || std::ranges::any_of(walk.followed, is_new)))
            return fail(ProtocolError::invalid("symlink escapes the workspace root"));
    }
    return {};
}

}  // namespace quenlatch_core::planner
