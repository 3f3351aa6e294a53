#pragma once

// The tree a plaintext copy's last collection compared it with, kept for the
// next one. The rows of a revision never change once it is made, so the tree
// of a later revision is the kept one with only the paths that changed in
// between read again. Kept only while no other connection has written the
// database (its data_version); anything else reads the whole tree again.

#include <cstdint>
#include <optional>

#include "protocol/records/entry.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {

class CheckoutBase {
public:
    // The tree at `revision`; valid until the next call.
    Result<const quenlatch_protocol::Tree*> at(Connection& connection, std::uint64_t revision);

private:
    Result<void> advance(Connection& connection, std::uint64_t revision);

    std::optional<std::uint64_t> revision_;
    std::int64_t data_version_ = 0;
    quenlatch_protocol::Tree tree_;
};

}  // namespace quenlatch_store::sqlite
