#pragma once

// A revision row's actor and changes read where they stand, without decoding
// them into records, for the chain verification's common case. Only the
// exact text the compact writer gives is read: no whitespace, members in
// their written order, strings without escapes, numbers without leading
// zeros. Any other text is declined (even one the full reader accepts), and
// the caller decodes it the full way. What is read then equals what the full
// reader gives, and each entry's text is its compact JSON as written again.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "protocol/records/entry.hpp"

namespace quenlatch_store::sqlite {

// Views into the row's text.
struct EntryInPlace {
    std::string_view json;  // the whole entry as stored
    std::string_view path;
    quenlatch_protocol::EntryKind kind = quenlatch_protocol::EntryKind::File;
    std::uint32_t mode = 0;
    std::string_view content_id;  // empty when absent
    std::string_view symlink;     // empty when absent
};

struct ChangeInPlace {
    std::string_view operation;
    std::optional<EntryInPlace> before;
    std::optional<EntryInPlace> after;
};

struct ActorInPlace {
    std::string_view actor, session, task, summary;
};

// False for any text other than the writer's form; `changes` is then unspecified.
bool read_changes_in_place(std::string_view text, std::vector<ChangeInPlace>& changes);
bool read_actor_in_place(std::string_view text, ActorInPlace& actor);

}  // namespace quenlatch_store::sqlite
