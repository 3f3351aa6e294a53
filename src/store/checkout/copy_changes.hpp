#pragma once

// What a watcher of a plaintext copy saw change since the copy's last
// collection: the entries its events named (paths relative to the copy, as
// the file system spells them), or everything when it cannot tell. A
// collection handed it looks only at those entries, and walks a directory
// whole only where one arrived (was created or moved in): whatever it held
// then was named by no event.

#include <set>
#include <string>

namespace quenlatch_store::sqlite {

struct CopyChanges {
    bool everything = true;
    std::set<std::string, std::less<>> named;
    std::set<std::string, std::less<>> arrived;

    static CopyChanges none() { return {false, {}, {}}; }
    void add(std::string path, bool arrives) {
        if (arrives) arrived.insert(path);
        named.insert(std::move(path));
    }
    void merge(const CopyChanges& other) {
        everything = everything || other.everything;
        named.insert(other.named.begin(), other.named.end());
        arrived.insert(other.arrived.begin(), other.arrived.end());
    }
};

}  // namespace quenlatch_store::sqlite
