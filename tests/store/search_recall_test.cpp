/*
 * Checks what a recall answers and in which order. A query is ranked by full text (BM25) and by
 * vector similarity, and the two ranks are fused into one score; an empty query lists by path
 * instead, and a substring search steps in when neither ranking finds anything. The tests write
 * documents through the fixture, recall, and compare ranks, scores and snippets. Others change the
 * tables or the embedder between write and recall to see which vectors may still be compared.
 */
#include <gtest/gtest.h>

#include "search_fixture.hpp"
#include "store/search/embedder.hpp"
#include "store/search/hashed_embedding.hpp"
#include "store/search/vector_bytes.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using namespace quenlatch_store::search;
using quenlatch_protocol::HybridRecallMatch;

// The share of one ranking in the fused score. Ranks start at 1, so first place gives 1/61, and a
// ranking that lacks the document adds nothing.
double rrf(std::optional<std::uint64_t> rank) { return rank ? 1.0 / (60.0 + static_cast<double>(*rank)) : 0.0; }

// The plain dot product, which equals the cosine for vectors of unit length.
float cosine(const std::string& a, const std::string& b) {
    const auto x = hash_embed_384(a);
    const auto y = hash_embed_384(b);
    float sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] * y[i];
    return sum;
}

class SearchRecallTest : public SearchTest {};

// "exact" holds the query word among many others: first for BM25, diluted
// for the vectors. "typo" shares only character n-grams with the query: no
// full-text hit, but the closest vector.
TEST_F(SearchRecallTest, FusesRankingsThatDisagree) {
    commit({op::Write{"memory/exact.md", bytes_of("Configuration of the deploy pipeline, the staging cluster, "
                                                  "queue workers, retry budgets and alerting thresholds."), 0644},
            op::Write{"memory/typo.md", bytes_of("configuratoin configuratoin"), 0644},
            op::Write{"memory/other.md", bytes_of("Lunch menu: soup, bread and apples."), 0644}});
    const auto matches = recall("configuration");
    // other.md may or may not appear as a weak vector match, so the number of matches is left
    // open.
    ASSERT_GE(matches.size(), 2u);
    const HybridRecallMatch& first = matches[0];
    const HybridRecallMatch& second = matches[1];
    // exact.md scores 1/61 + 1/62, about 0.0325, and typo.md just 1/61, about 0.0164: a place in
    // both rankings beats first place in one.
    EXPECT_EQ(first.path, "memory/exact.md");
    EXPECT_EQ(first.bm25_rank, 1u);
    EXPECT_EQ(first.vector_rank, 2u);
    EXPECT_EQ(second.path, "memory/typo.md");
    EXPECT_FALSE(second.bm25_rank.has_value());
    EXPECT_EQ(second.vector_rank, 1u);
    EXPECT_GT(*second.cosine_similarity, *first.cosine_similarity);
    for (const auto& match : matches) {
        EXPECT_DOUBLE_EQ(match.rrf_score, rrf(match.bm25_rank) + rrf(match.vector_rank)) << match.path;
        EXPECT_EQ(match.cosine_similarity.has_value(), match.vector_rank.has_value());
        EXPECT_EQ(match.model_id, kHashedModelId);
        // These files lie directly in memory/, with no directory below it to name a project, so
        // "memory" itself is the project.
        EXPECT_EQ(match.project, "memory");
        EXPECT_EQ(match.memory_type, "project");
        EXPECT_EQ(match.version, value_of(workspace.read_entry(match.path, std::nullopt)).version);
    }
    EXPECT_EQ(matches[0].snippet, "Configuration of the deploy pipeline, the staging cluster, queue workers, retry "
                                  "budgets and alerting thresholds.");
}

TEST_F(SearchRecallTest, EmptyQueryListsByPathAndLimitIsClamped) {
    std::vector<quenlatch_protocol::Operation> writes;
    for (int i = 0; i < 55; ++i) {
        // Counting from 100 keeps the names at three digits, so order by path is also order by
        // number. 55 documents are more than the largest limit, which makes the clamping visible.
        std::string name = std::to_string(100 + i);
        writes.push_back(op::Write{"docs/" + name + ".md", bytes_of("note " + name), 0644});
    }
    commit(std::move(writes));
    // A query of nothing but whitespace is treated as empty.
    const auto listed = recall(" \t\n", 3);
    ASSERT_EQ(paths_of(listed), (std::vector<std::string>{"docs/100.md", "docs/101.md", "docs/102.md"}));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // The place in the listing is reported as the text rank, so the scores run 1/61, 1/62,
        // 1/63 although nothing was searched.
        EXPECT_EQ(listed[i].bm25_rank, i + 1);
        EXPECT_DOUBLE_EQ(listed[i].rrf_score, 1.0 / (61.0 + static_cast<double>(i)));
        EXPECT_FALSE(listed[i].vector_rank || listed[i].cosine_similarity);
        EXPECT_EQ(listed[i].project, "docs");
        EXPECT_FALSE(listed[i].memory_type.has_value());  // empty text
    }
    // The limit is held between 1 and 50: 0 becomes 1 and 80 becomes 50, for listings and for real
    // queries alike.
    EXPECT_EQ(recall("", 0).size(), 1u);
    EXPECT_EQ(recall("", 80).size(), 50u);
    EXPECT_EQ(recall("note", 80).size(), 50u);
}

TEST_F(SearchRecallTest, FiltersByProjectAndMemoryType) {
    // The front matter of choice.md sets its type to "decision"; the plans keep the default
    // "project". Each filter therefore excludes a different document from the first recall.
    commit({op::Write{"memory/acme/plan.md", bytes_of("release plan for acme"), 0644},
            op::Write{"memory/acme/choice.md", bytes_of("---\ntype: decision\n---\nrelease choice"), 0644},
            op::Write{"memory/zeta/plan.md", bytes_of("release plan for zeta"), 0644}});
    EXPECT_EQ(paths_of(recall("release", 10, std::nullopt, "acme", "decision")),
              std::vector<std::string>{"memory/acme/choice.md"});
    for (const auto& match : recall("release", 10, std::nullopt, "zeta")) EXPECT_EQ(match.project, "zeta");
}

TEST_F(SearchRecallTest, SubstringFallbackFindsWhatNeitherRankingDoes) {
    const std::string body = "hello";
    commit({op::Write{"memory/aqxb.md", bytes_of(body), 0644},
            op::Write{"memory/marks.md", bytes_of("wait?! what"), 0644}});
    // Preconditions: neither query shares a feature with any document.
    for (const char* text : {"aqxb\nhello", "marks\nwait?! what"}) ASSERT_LE(cosine("QX", text), 0.01f);

    const auto by_path = recall("QX");
    // "QX" matches the "qx" in the file name, so the fallback looks at paths and ignores case.
    ASSERT_EQ(paths_of(by_path), std::vector<std::string>{"memory/aqxb.md"});
    // A fixed score below the 1/61 of a first place, and no ranks, since neither ranking found the
    // document.
    EXPECT_DOUBLE_EQ(by_path[0].rrf_score, 0.001);
    EXPECT_FALSE(by_path[0].bm25_rank || by_path[0].vector_rank);
    EXPECT_EQ(by_path[0].project, "memory");

    // Here the match is in the body, and it is punctuation that contains no word to search for.
    EXPECT_EQ(paths_of(recall("?!")), std::vector<std::string>{"memory/marks.md"});
    // The fallback obeys the filters too: aqxb.md has project "memory" and type "project", so
    // neither recall may return it.
    EXPECT_TRUE(recall("QX", 10, std::nullopt, "other").empty());
    EXPECT_TRUE(recall("QX", 10, std::nullopt, std::nullopt, "decision").empty());
}

TEST_F(SearchRecallTest, SnippetsStayWithinTheTokenBudgetAndCharacterBoundaries) {
    // The two bytes of "é" take offsets 4095 and 4096, so a cut after 4096 bytes would split the
    // character. The unbudgeted snippet below must stop before it, at 4095 bytes.
    std::string long_text(4095, 'a');
    long_text += "é and more";
    commit({op::Write{"a.md", bytes_of("abc"), 0644}, op::Write{"b.md", bytes_of("éé"), 0644},
            op::Write{"c.md", bytes_of(long_text), 0644}});
    // A budget of zero gives no matches at all, not matches with empty snippets.
    EXPECT_TRUE(recall("", 10, 0).empty());

    // The matches share one budget in order. "abc" uses 3 of the 4 bytes, "é" needs two and takes
    // none, and the byte left over goes to c.md. A match whose snippet comes out empty stays in
    // the list.
    const auto budget_one = recall("", 10, 1);  // 4 bytes
    ASSERT_EQ(paths_of(budget_one), (std::vector<std::string>{"a.md", "b.md", "c.md"}));
    EXPECT_EQ(budget_one[0].snippet, "abc");
    EXPECT_EQ(budget_one[1].snippet, "");  // the byte left ends inside "é"
    EXPECT_EQ(budget_one[2].snippet, "a");
    EXPECT_EQ(recall("", 10, 1, "missing").size(), 0u);

    std::size_t total = 0;
    // Ten tokens are 40 bytes for all snippets together, not for each.
    for (const auto& match : recall("", 10, 10)) total += match.snippet.size();
    EXPECT_LE(total, 40u);

    const auto unbounded = recall("", 10);
    ASSERT_EQ(unbounded.size(), 3u);
    EXPECT_EQ(unbounded[2].snippet, std::string(4095, 'a'));
    // At four bytes per token this budget is 2 to the power 64, which wraps to 0 in 64 bits. A
    // wrapped budget would return nothing, as the zero budget above does.
    EXPECT_EQ(recall("", 10, std::uint64_t{1} << 62).size(), 3u);
}

TEST_F(SearchRecallTest, ComparesVectorsOnlyWithThoseOfTheQueryModel) {
    write("memory/plain.md", "unrelated words here");
    const auto query = hash_embed_384("deploy");
    // Stores the query's own vector under another model's name. If models were ignored, it would
    // be a perfect match. Chunk index 9 keeps the row apart from the document's real chunk.
    auto statement = value_of(workspace.connection().prepare(
        "INSERT INTO memory_vec(path, chunk_index, project, memory_type, model_id, content_id, dims, vector) "
        "VALUES('memory/plain.md', 9, 'memory', 'project', 'other-model', 'c', 384, ?1)"));
    ASSERT_OK(statement.bind_blob(1, encode_vector(query)));
    ASSERT_OK(statement.run());
    for (const auto& match : recall("deploy")) EXPECT_FALSE(match.vector_rank.has_value()) << match.path;
}

// Vectors are kept between recalls; any change to the database, by this
// connection or by another process, is seen by the next recall.
TEST_F(SearchRecallTest, SeesVectorChangesMadeBetweenRecalls) {
    write("memory/deploy.md", "deploy checklist");
    const auto vector_rank_of = [&](const std::string& query) {
        const auto matches = recall(query);
        return matches.empty() ? std::nullopt : matches[0].vector_rank;
    };
    // This first recall has to come before the change, so that there are kept vectors which could
    // be out of date.
    ASSERT_TRUE(vector_rank_of("deploy checklist").has_value());
    sqlite_shell(database_of(dir.path()), "DELETE FROM memory_vec;");
    // The text row is untouched, so the document may still be found, but without a vector rank.
    EXPECT_FALSE(vector_rank_of("deploy checklist").has_value());

    write("memory/deploy.md", "deploy checklist, again");
    ASSERT_TRUE(vector_rank_of("deploy checklist").has_value());
    // Changed by plain SQL on the workspace's own connection, without a commit. The vectors are
    // still there but belong to a model the query does not use.
    ASSERT_OK(workspace.connection().execute("UPDATE memory_vec SET model_id = 'retired-model'"));
    EXPECT_FALSE(vector_rank_of("deploy checklist").has_value());
}

TEST_F(SearchRecallTest, RebuildsAnEmptyIndexAndSkipsWhatTheTreeNoLongerHolds) {
    write("memory/kept.md", "durable memory");
    write("memory/gone.md", "durable but deleted");
    remove("memory/gone.md");
    sqlite_shell(database_of(dir.path()),
                 "DELETE FROM memory_fts; DELETE FROM memory_vec;");
    // With both tables empty, the recall first rebuilds them from the tree, which is why the text
    // row counted next exists again.
    EXPECT_EQ(paths_of(recall("durable")), std::vector<std::string>{"memory/kept.md"});
    EXPECT_EQ(count("SELECT count(*) FROM memory_fts"), 1);

    // A stale row left by an older index is never answered.
    sqlite_shell(database_of(dir.path()), "INSERT INTO memory_fts(path, project, memory_type, title, body) "
                                          "VALUES('memory/gone.md', 'memory', 'project', 'gone', 'durable')");
    // The index is not empty now, so no rebuild removes the stale row; the match is dropped
    // because the tree has no such path.
    EXPECT_EQ(paths_of(recall("durable")), std::vector<std::string>{"memory/kept.md"});
}

TEST_F(SearchRecallTest, ExternalModelVectorsAnswerQueriesOfThatModelOnly) {
    use_runner("vector");
    // Written after the switch, so the stored vector comes from the runner.
    write("memory/runner.md", "abcabc");
    const auto with_runner = recall("abcabc");
    ASSERT_FALSE(with_runner.empty());
    EXPECT_EQ(with_runner[0].model_id, "bge-small-en-v1.5-q8");
    EXPECT_TRUE(with_runner[0].vector_rank.has_value());
    // The query is now embedded by the hashed model, and the runner's vector must not be compared
    // with it even though the text is the same.
    use_hashed_embedder();
    for (const auto& match : recall("abcabc")) EXPECT_FALSE(match.vector_rank.has_value()) << match.path;
}

TEST_F(SearchRecallTest, QueryEmbeddedByAFailingRunnerUsesTheHashedModel) {
    write("memory/note.md", "deploy checklist");
    // The note was embedded by the hashed model before this switch. The failed query run falls
    // back to that model, so both sides match and a vector rank is possible.
    use_runner("exit1");
    const auto matches = recall("deploy checklist");
    ASSERT_FALSE(matches.empty());
    EXPECT_EQ(matches[0].path, "memory/note.md");
    EXPECT_EQ(matches[0].model_id, kHashedModelId);
    EXPECT_TRUE(matches[0].vector_rank.has_value());
}

}  // namespace
}  // namespace store_test
