#pragma once

// Memory recall: the BM25 ranking of the full-text index and the cosine
// ranking of the chunk vectors, fused by Reciprocal Rank Fusion, with a
// substring scan of the head tree when both come back empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/daemon/reports.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_store::sqlite {
class Workspace;
}

namespace quenlatch_store::search {

inline constexpr std::uint64_t kMaxRecallLimit = 50;
inline constexpr std::size_t kMaxSnippetBytes = 4096;
inline constexpr std::size_t kMaxQueryTerms = 16;

// The FTS5 match text of a trimmed query: its first 16 runs of
// alphanumerics and "_", each quoted, joined by " OR "; empty when it has none.
std::string build_fts5_query(std::string_view query);

// `limit` is clamped to 1..50; `token_budget` bounds the snippets to 4
// bytes per token in all. Reads the head revision; changes nothing except
// by rebuilding an empty index.
quenlatch_protocol::Result<std::vector<quenlatch_protocol::HybridRecallMatch>> hybrid_recall(
    sqlite::Workspace& workspace, std::string_view query, const std::optional<std::string>& project,
    const std::optional<std::string>& memory_type, std::uint64_t limit, std::optional<std::uint64_t> token_budget);

}  // namespace quenlatch_store::search
