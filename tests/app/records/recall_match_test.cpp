// The recall hit and answer readers and the texts a hit shows.

#include "records/recall_match.hpp"

#include <gtest/gtest.h>

namespace olto_app::records {
namespace {

// Both ranks and the version stay unset unless a test fills them in, which is why a fresh hit has
// the label "Match" and an id with 0 in the version's place.
HybridRecallMatch hit(std::optional<double> cosine, double rrf) {
  HybridRecallMatch match;
  match.path = "memory/architecture.md";
  match.cosine_similarity = cosine;
  match.rrf_score = rrf;
  return match;
}

TEST(RecallMatch, ScoreTextIsAWholePercentageElseTheFusedScore) {
  // A cosine above zero is shown as a percentage capped at 100, so 1.7 gives 100% and 0.874 gives
  // 87%. An absent, zero or negative cosine falls back to the fused score with three decimals, so
  // -0.2 with 0.0325 shows 0.033.
  const struct {
    std::optional<double> cosine;
    double rrf;
    const char* text;
  } cases[] = {
      {1.7, 0.01, "100%"}, {0.874, 0.01, "87%"}, {std::nullopt, 0.016393, "0.016"},
      {0.0, 0.5, "0.500"}, {-0.2, 0.0325, "0.033"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hit(c.cosine, c.rrf).scoreText(), c.text);
  }
}

TEST(RecallMatch, ModeLabelAndIdentity) {
  HybridRecallMatch match = hit(std::nullopt, 0.5);
  EXPECT_EQ(match.matchModeLabel(), "Match");
  EXPECT_EQ(match.id(), "memory/architecture.md-0-0.5");
  match.bm25_rank = 1;
  EXPECT_EQ(match.matchModeLabel(), "Lexical");
  match.vector_rank = 3;
  EXPECT_EQ(match.matchModeLabel(), "Hybrid");
  // With the lexical rank cleared, only the vector rank is left, and that alone decides the label.
  match.bm25_rank.reset();
  EXPECT_EQ(match.matchModeLabel(), "Semantic");
  match.version = "v7";
  // The id keeps every digit of the score, where scoreText would shorten it to three decimals.
  match.rrf_score = 0.03278688524590164;
  EXPECT_EQ(match.id(), "memory/architecture.md-v7-0.03278688524590164");
}

TEST(RecallMatch, AnswersInEveryAcceptedForm) {
  const std::string a = R"({"path": "a.md", "snippet": "A", "rrf_score": 0.5, "bm25_rank": 1,
                            "cosine_similarity": null, "project": "p", "memory_type": "project"})";
  const std::string b = R"({"path": "b.md", "snippet": "B", "rrf_score": 0.25})";
  // When both lists are present, data wins over matches. An object with neither list reads as an
  // empty answer, not as a failure.
  const struct {
    std::string output;
    std::vector<std::string> paths;
  } cases[] = {
      {R"({"type": "recall_matches", "data": [)" + a + "," + b + "]}", {"a.md", "b.md"}},
      {R"({"matches": [)" + b + "]}", {"b.md"}},
      {R"({"data": [)" + a + R"(], "matches": [)" + b + "]}", {"a.md"}},
      {"[" + b + "]", {"b.md"}},
      {R"({"type": "recall_matches"})", {}},
  };
  for (const auto& c : cases) {
    const auto matches = decodeRecallMatches(c.output);
    ASSERT_TRUE(matches) << c.output << ": " << matches.error();
    std::vector<std::string> paths;
    for (const auto& match : *matches) {
      paths.push_back(match.path);
    }
    EXPECT_EQ(paths, c.paths) << c.output;
  }
  const auto first = decodeRecallMatches("[" + a + "]");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[0].bm25_rank, 1);
  EXPECT_FALSE((*first)[0].cosine_similarity);
  EXPECT_EQ((*first)[0].memory_type, "project");
}

// An answer that is not what the program prints is an error to show, never
// an empty list that reads as "No matches".
TEST(RecallMatch, AnUnreadableAnswerIsAFailure) {
  // The first two differ from a readable hit by a missing snippet and by a rank given as text. 42
  // is valid JSON but neither an object nor a list.
  for (const char* output : {
           R"({"data": [{"path": "a.md", "rrf_score": 0.5}]})",
           R"({"data": [{"path": "a.md", "snippet": "A", "rrf_score": 0.5, "bm25_rank": "1"}]})",
           R"({"data": {"path": "a.md"}})",
           "not json",
           "",
           "42",
       }) {
    EXPECT_FALSE(decodeRecallMatches(output)) << output;
  }
}

}  // namespace
}  // namespace olto_app::records
