#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_fields.hpp"

namespace olto_app::records {

// One hit of the shared-memory recall, ranked by full text and by vector
// similarity and fused.
struct HybridRecallMatch {
  std::string path;
  std::string snippet;
  double rrf_score = 0;
  std::optional<std::int64_t> bm25_rank;
  std::optional<std::int64_t> vector_rank;
  std::optional<double> cosine_similarity;
  std::optional<std::string> project;
  std::optional<std::string> memory_type;
  std::optional<std::string> model_id;
  std::optional<std::string> version;

  // The hit's identity in lists: path, version ("0" without one), score.
  std::string id() const;
  // "Hybrid", "Lexical", "Semantic" or "Match": which rankings found it.
  std::string matchModeLabel() const;
  // The similarity as a whole percentage, else the fused score with three
  // decimals; a full stop in every locale.
  std::string scoreText() const;
  bool operator==(const HybridRecallMatch&) const = default;
};

Read<HybridRecallMatch> readHybridRecallMatch(const nlohmann::json& value);

// The recall command's whole standard output: the hits under "data", else
// under "matches", else a bare array of hits. Output in none of these forms
// is a failure with the reader's description, never an empty list.
Read<std::vector<HybridRecallMatch>> decodeRecallMatches(std::string_view output);

}  // namespace olto_app::records
