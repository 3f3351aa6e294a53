/*
 * Turns the recall command's output into a list of hits and words each hit for display.
 * decodeRecallMatches parses the text once and picks a reader by the shape of the root; both
 * routes end in readHybridRecallMatch for each element. One unreadable hit fails the whole answer
 * rather than being dropped from it.
 */
#include "records/recall_match.hpp"

#include <algorithm>
#include <cmath>

#include "text/display_numbers.hpp"

namespace olto_app::records {

namespace {

using Matches = std::vector<HybridRecallMatch>;

Read<Matches> readMatchList(const nlohmann::json& value) {
  if (!value.is_array()) {
    return readFailure("recall hits are not a list");
  }
  Matches matches;
  for (const nlohmann::json& element : value) {
    OLTO_READ(HybridRecallMatch match, readHybridRecallMatch(element));
    matches.push_back(std::move(match));
  }
  return matches;
}

Read<Matches> readEnvelope(const nlohmann::json& document) {
  OLTO_READ(const nlohmann::json* object, requireObject(document, "recall answer"));
  OLTO_READ(std::optional<Matches> data, optionalRecordList<HybridRecallMatch>(*object, "data", readHybridRecallMatch));
  OLTO_READ(std::optional<Matches> matches,
            optionalRecordList<HybridRecallMatch>(*object, "matches", readHybridRecallMatch));
  // Both lists have been read by now, so a malformed "matches" fails the answer even when "data"
  // is good. Presence decides, not size: an empty "data" still wins over a filled "matches".
  if (data) {
    return std::move(*data);
  }
  return matches.value_or(Matches());
}

}  // namespace

std::string HybridRecallMatch::id() const {
  // The score is part of the identity, so the same path and version gets a new id when its score
  // changes.
  return path + "-" + version.value_or("0") + "-" + text::shortestText(rrf_score);
}

std::string HybridRecallMatch::matchModeLabel() const {
  // Presence is tested, not the number, so a rank of 0 still counts as found.
  if (bm25_rank && vector_rank) {
    return "Hybrid";
  }
  if (bm25_rank) {
    return "Lexical";
  }
  return vector_rank ? "Semantic" : "Match";
}

std::string HybridRecallMatch::scoreText() const {
  // 0.873 gives "87%", and 1.02 is capped to "100%". A similarity that is absent, zero or negative
  // falls through to the fused score, where 0.0164 gives "0.016".
  if (cosine_similarity && *cosine_similarity > 0) {
    return text::fixedText(std::min(*cosine_similarity, 1.0) * 100, 0) + "%";
  }
  return text::fixedText(rrf_score, 3);
}

Read<HybridRecallMatch> readHybridRecallMatch(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "recall hit"));
  HybridRecallMatch match;
  OLTO_READ(match.path, requiredText(*object, "path"));
  OLTO_READ(match.snippet, requiredText(*object, "snippet"));
  OLTO_READ(match.rrf_score, requiredDouble(*object, "rrf_score"));
  OLTO_READ(match.bm25_rank, optionalInteger(*object, "bm25_rank"));
  OLTO_READ(match.vector_rank, optionalInteger(*object, "vector_rank"));
  OLTO_READ(match.cosine_similarity, optionalDouble(*object, "cosine_similarity"));
  OLTO_READ(match.project, optionalText(*object, "project"));
  OLTO_READ(match.memory_type, optionalText(*object, "memory_type"));
  OLTO_READ(match.model_id, optionalText(*object, "model_id"));
  OLTO_READ(match.version, optionalText(*object, "version"));
  return match;
}

Read<std::vector<HybridRecallMatch>> decodeRecallMatches(std::string_view output) {
  OLTO_READ(const nlohmann::json document, parseDocument(output));
  if (document.is_array()) {
    return readMatchList(document);
  }
  return readEnvelope(document);
}

}  // namespace olto_app::records
