#pragma once

// Plaintext copies of a workspace tree: the checkout marker, the names that
// are never published from such a copy, and the mapping of a workspace path
// into one without passing through a symbolic link.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_store::sqlite {

inline constexpr std::string_view kCheckoutMarker = ".quenlatch-checkout.json";
inline constexpr std::string_view kUploadMap = ".quenlatch-uploads.json";

// ".quenlatch-checkout.json": which workspace, which revision, for whom.
struct CheckoutMetadata {
    std::string workspace_id;
    std::uint64_t base_revision = 0;
    std::string actor;

    bool operator==(const CheckoutMetadata&) const = default;
};

// An entry of a plaintext copy that the workspace cannot hold (a pipe, socket
// or device, a name its path rules refuse, a tree too deep, a link target
// that is not UTF-8): where it lies, as the file system spells it, and why.
struct UnheldEntry {
    std::string location;
    std::string reason;
    bool link = false;

    bool operator==(const UnheldEntry&) const = default;
};
using UnheldEntries = std::vector<UnheldEntry>;

// Names a plaintext copy never publishes and never descends into (editor,
// build and version-control leftovers, the system's own markers, SQLite
// files), at any depth.
bool is_unpublished_name(std::string_view name);

// `root` joined with the canonical form of `path`; Invalid "checkout would
// traverse a symlink" when a component before the last is a link.
quenlatch_protocol::Result<std::filesystem::path> checkout_path(const std::filesystem::path& root,
                                                                std::string_view path);

}  // namespace quenlatch_store::sqlite

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_store::sqlite::CheckoutMetadata> {
    using T = quenlatch_store::sqlite::CheckoutMetadata;
    static constexpr std::string_view name = "CheckoutMetadata";
    static constexpr auto fields = Fields{
        field("workspace_id", &T::workspace_id),
        field("base_revision", &T::base_revision),
        field("actor", &T::actor),
    };
};

}  // namespace quenlatch_protocol::json
