#pragma once

// The domain tags that open each hash family, fed with their closing NUL.
// Every stored identifier and hash depends on these bytes: never change them.
namespace quenlatch_core::hash {

inline constexpr char kIdentifierTag[] = "quenlatch-id-v1";
inline constexpr char kTreeTag[] = "quenlatch-canonical-tree-v1";
inline constexpr char kRevisionTag[] = "quenlatch-chained-revision-v1";

static_assert(sizeof kIdentifierTag == 16);
static_assert(sizeof kTreeTag == 28);
static_assert(sizeof kRevisionTag == 30);

}  // namespace quenlatch_core::hash
