/*
 * Answers a recall query by gathering a keyword and a vector ranking of paths into one Rankings
 * value, fusing them into a score for each path and turning the best paths into matches with
 * snippets from the head tree. A blank query lists documents by path instead, and a query that
 * neither ranking answers falls back on a substring scan. The order of steps matters: fusion reads
 * the finished rankings, the fallback runs only when fusion gave nothing, and assembly reads what
 * all of them left behind.
 */
#include "store/search/recall.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "protocol/utf8.hpp"
#include "store/search/document_index.hpp"
#include "store/search/documents.hpp"
#include "store/search/embedder.hpp"
#include "store/search/search_tables.hpp"
#include "store/search/unicode_class.hpp"
#include "store/search/vector_ranking.hpp"
#include "store/sqlite/stored_files.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::search {

namespace {

using quenlatch_protocol::EntryKind;
using quenlatch_protocol::HybridRecallMatch;
using quenlatch_protocol::Result;
using quenlatch_protocol::Tree;
using sqlite::Connection;
using sqlite::Statement;

// The constant flattens the gap between ranks: rank 1 is worth 1/61 = 0.0164 and rank 10 is worth
// 1/70 = 0.0143. A path at rank 10 in both rankings (0.0286) therefore beats one that is first in
// a single ranking.
constexpr double kFusionConstant = 60.0;
// Shared by all fallback matches, so only their paths can order them.
constexpr double kFallbackScore = 0.001;

// A NULL parameter switches its filter off. The path order becomes the rank order in
// read_keyword_rows.
constexpr std::string_view kListingStatement =
    "SELECT path, project, memory_type FROM memory_fts\n"
    "WHERE (?1 IS NULL OR project = ?1)\n"
    "AND (?2 IS NULL OR memory_type = ?2)\n"
    "ORDER BY path ASC\n"
    "LIMIT ?3";
// bm25() gives better matches lower values, so ascending order puts the best first. The 100 rows
// do not depend on the caller's limit, because a path below that limit here can still rise through
// its vector rank.
constexpr std::string_view kFullTextStatement =
    "SELECT path, project, memory_type, bm25(memory_fts) AS score\n"
    "FROM memory_fts\n"
    "WHERE memory_fts MATCH ?1\n"
    "AND (?2 IS NULL OR project = ?2)\n"
    "AND (?3 IS NULL OR memory_type = ?3)\n"
    "ORDER BY score ASC\n"
    "LIMIT 100";

// An empty string means that there is no value; assemble turns it into nullopt.
struct Facts {
    std::string project;
    std::string memory_type;
};

// The rank feeds the fusion, while the score is only reported, as the match's cosine similarity.
struct VectorRank {
    std::uint64_t rank = 0;
    float score = 0;
};

// The working structures of one recall, all keyed by path.
struct Rankings {
    // std::less<> lets assemble look paths up by string_view without building a string.
    std::map<std::string, std::uint64_t, std::less<>> keyword;
    std::map<std::string, Facts, std::less<>> facts;
    std::map<std::string, VectorRank, std::less<>> vector;
    std::map<std::string, double, std::less<>> fused;
};

// Only A to Z change, so the fallback ignores case for ASCII letters but not for others.
std::string ascii_lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// The result points into `bytes` and must not outlive them.
std::string_view as_text(sqlite::ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Steps through the rows of a keyword statement (path, project, memory type
// first); an unreadable row takes no position, a failed step ends the rows.
void read_keyword_rows(Statement& statement, Rankings& rankings) {
    std::uint64_t position = 0;
    for (;;) {
        const auto row_ready = statement.step();
        if (!row_ready || !*row_ready) return;
        const auto path = statement.text(0);
        const auto project = statement.text(1);
        const auto memory_type = statement.text(2);
        if (!path || !project || !memory_type) continue;
        // Ranks start at 1 and have no gaps: if the second of three rows is unreadable, the other
        // two get ranks 1 and 2.
        ++position;
        // Should a path have two rows, the later one replaces both its rank and its facts, so the
        // two still come from the same row.
        rankings.keyword.insert_or_assign(std::string(*path), position);
        rankings.facts.insert_or_assign(std::string(*path), Facts{std::string(*project), std::string(*memory_type)});
    }
}

// Errors from preparing and binding reach the caller, but one met while stepping only shortens the
// list.
Result<void> list_documents(Connection& connection, const std::optional<std::string>& project,
                            const std::optional<std::string>& memory_type, std::uint64_t limit, Rankings& rankings) {
    QL_TRY(auto statement, connection.prepare(kListingStatement));
    QL_CHECK(statement.bind(1, project));
    QL_CHECK(statement.bind(2, memory_type));
    QL_CHECK(statement.bind(3, limit));
    read_keyword_rows(statement, rankings);
    return {};
}

Result<void> search_full_text(Connection& connection, const std::string& match,
                              const std::optional<std::string>& project,
                              const std::optional<std::string>& memory_type, Rankings& rankings) {
    QL_TRY(auto statement, connection.prepare(kFullTextStatement));
    QL_CHECK(statement.bind(1, match));
    QL_CHECK(statement.bind(2, project));
    QL_CHECK(statement.bind(3, memory_type));
    read_keyword_rows(statement, rankings);
    return {};
}

Result<void> score_vectors(Connection& connection, const std::vector<float>& query, const std::string& model_id,
                           const std::optional<std::string>& project, const std::optional<std::string>& memory_type,
                           Rankings& rankings) {
    QL_TRY(auto ranked, rank_vectors(connection, query, model_id, project, memory_type));
    for (auto& [path, hit] : ranked) {
        rankings.vector.emplace(path, VectorRank{hit.rank, hit.score});
        // A keyword row's facts come first.
        rankings.facts.try_emplace(path, Facts{std::move(hit.project), std::move(hit.memory_type)});
    }
    return {};
}

// A path new to `fused` starts at 0.0, so it gets one term for each ranking that holds it: keyword
// rank 1 and vector rank 3 give 1/61 + 1/63 = 0.0323.
void fuse(Rankings& rankings) {
    for (const auto& [path, rank] : rankings.keyword)
        rankings.fused[path] += 1.0 / (kFusionConstant + static_cast<double>(rank));
    for (const auto& [path, hit] : rankings.vector)
        rankings.fused[path] += 1.0 / (kFusionConstant + static_cast<double>(hit.rank));
}

// A file's plaintext at the head, when it can be read and is UTF-8.
std::optional<quenlatch_protocol::Bytes> head_text(sqlite::Workspace& workspace, const quenlatch_protocol::Entry& entry) {
    if (entry.kind != EntryKind::File || !entry.file_version) return std::nullopt;
    auto bytes = sqlite::stored_plaintext(workspace.connection(), workspace.keys(), *entry.file_version);
    // A failed read becomes nullopt rather than an error, so callers skip that one file and the
    // recall goes on.
    if (!bytes || !quenlatch_protocol::utf8::is_valid(as_text(*bytes))) return std::nullopt;
    return std::move(*bytes);
}

// The added slash keeps project "app" from taking "memory/apple/x.md", while "memory/app/x.md" and
// "app/x.md" both pass.
bool under_project(std::string_view path, const std::string& project) {
    const std::string own = project + "/";
    return path.starts_with("memory/" + own) || path.starts_with(own);
}

// Walks the head tree rather than the index, so it can also find documents the index lacks. The
// tests on kind and path come first because they spare reading and parsing the file.
void substring_fallback(sqlite::Workspace& workspace, const Tree& tree, std::string_view query,
                        const std::optional<std::string>& project, const std::optional<std::string>& memory_type,
                        Rankings& rankings) {
    // The query must not be empty: an empty needle is found in every text. hybrid_recall calls
    // this only for a trimmed query with something in it.
    const std::string needle = ascii_lowered(query);
    for (const auto& [path, entry] : tree) {
        if (entry.kind != EntryKind::File || !is_indexable_path(path)) continue;
        if (project && !under_project(path, *project)) continue;
        const auto bytes = head_text(workspace, entry);
        if (!bytes) continue;
        const std::string_view text = as_text(*bytes);
        ParsedDocument document = parse_document(path, text);
        if (memory_type && document.memory_type != *memory_type) continue;
        if (ascii_lowered(text).find(needle) == std::string::npos &&
            ascii_lowered(path).find(needle) == std::string::npos)
            continue;
        // No keyword or vector entry is made, so these matches carry a score but no rank or cosine
        // similarity.
        rankings.fused[path] = kFallbackScore;
        rankings.facts.insert_or_assign(path, Facts{std::move(document.project), std::move(document.memory_type)});
    }
}

// The longest start of `text` within `allowance` bytes that ends on a character boundary.
std::string_view snippet_of(std::string_view text, std::size_t allowance) {
    if (text.size() <= allowance) return text;
    // text[length] is the first byte cut off, and a continuation byte there means that the cut
    // falls inside a character. "aé" is 3 bytes long; an allowance of 2 steps back to 1 and gives
    // "a". An allowance smaller than the first character gives an empty snippet.
    std::size_t length = allowance;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return text.substr(0, length);
}

std::optional<std::string> non_empty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// A candidate that is missing from the tree or cannot be read is skipped without using up limit or
// budget, so lower ones move up. The tree therefore needs to hold no more than the fused paths.
std::vector<HybridRecallMatch> assemble(sqlite::Workspace& workspace, const Tree& tree, const Rankings& rankings,
                                        const std::string& model_id, std::uint64_t limit,
                                        std::optional<std::uint64_t> token_budget) {
    // The views point at the keys of rankings.fused, which must stay unchanged while they are in
    // use.
    std::vector<std::pair<std::string_view, double>> candidates(rankings.fused.begin(), rankings.fused.end());
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return ranks_before(a.second, a.first, b.second, b.first);
    });
    std::optional<std::uint64_t> budget_bytes;
    // A token counts as 4 bytes, so 100 tokens allow 400. A budget too large to multiply is held
    // at the maximum, since wrapping would make it tiny.
    if (token_budget)
        budget_bytes = *token_budget > std::numeric_limits<std::uint64_t>::max() / 4
                           ? std::numeric_limits<std::uint64_t>::max()
                           : *token_budget * 4;
    std::uint64_t used = 0;
    std::vector<HybridRecallMatch> matches;
    for (const auto& [path, score] : candidates) {
        if (matches.size() >= limit) break;
        const auto entry = tree.find(path);
        if (entry == tree.end()) continue;
        const auto bytes = head_text(workspace, entry->second);
        if (!bytes) continue;
        std::size_t allowance = kMaxSnippetBytes;
        if (budget_bytes) {
            // With 1500 tokens (6000 bytes) and long ASCII files, the first snippet takes 4096
            // bytes, the second gets the remaining 1904 and the third ends the loop here. A budget
            // of 0 gives no matches at all.
            if (*budget_bytes <= used) break;
            allowance = static_cast<std::size_t>(std::min<std::uint64_t>(*budget_bytes - used, kMaxSnippetBytes));
        }
        const std::string_view snippet = snippet_of(as_text(*bytes), allowance);

        HybridRecallMatch match;
        match.path = std::string(path);
        match.snippet = std::string(snippet);
        match.rrf_score = score;
        if (const auto keyword = rankings.keyword.find(path); keyword != rankings.keyword.end())
            match.bm25_rank = keyword->second;
        if (const auto vector = rankings.vector.find(path); vector != rankings.vector.end()) {
            match.vector_rank = vector->second.rank;
            match.cosine_similarity = vector->second.score;
        }
        if (const auto facts = rankings.facts.find(path); facts != rankings.facts.end()) {
            match.project = non_empty(facts->second.project);
            match.memory_type = non_empty(facts->second.memory_type);
        }
        // Set on keyword-only matches too; for a blank query it is the active embedder's model,
        // although nothing was embedded.
        match.model_id = model_id;
        match.version = entry->second.version;
        matches.push_back(std::move(match));
        // Counts the bytes taken, not the allowance, so what a cut at a character boundary leaves
        // over goes to the next match.
        used += snippet.size();
    }
    return matches;
}

// Whether the full-text table has a row at all: an empty table means the
// index was never built (or was lost), and one row is enough to know.
Result<bool> holds_any_document(Connection& connection) {
    QL_TRY(auto statement, connection.prepare("SELECT count(*) FROM (SELECT 1 FROM memory_fts LIMIT 1)"));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t rows, statement.integer(0));
    return rows != 0;
}

// Tells an index that is missing from a workspace with nothing to index; without this test, each
// recall in the latter would start a rebuild.
bool holds_memory_document(const Tree& tree) {
    return std::ranges::any_of(tree, [](const auto& item) {
        return item.second.kind == EntryKind::File && is_indexable_path(item.first);
    });
}

}  // namespace

// Quoting makes each term a plain FTS5 string, so a word such as OR or NEAR in the query is not
// read as an operator. A quote mark is itself a separator and cannot end up inside a term. The
// query tag:foo_bar gives "tag" OR "foo_bar".
std::string build_fts5_query(std::string_view query) {
    std::string match;
    std::size_t terms = 0;
    std::size_t start = 0;
    const auto close = [&](std::size_t end) {
        // Drops the empty runs between neighbouring separators and, once the terms are full,
        // whatever follows.
        if (end == start || terms == kMaxQueryTerms) return;
        if (terms > 0) match += " OR ";
        match += '"';
        match += query.substr(start, end - start);
        match += '"';
        ++terms;
    };
    for (std::size_t at = 0; at < query.size();) {
        char32_t c = 0;
        const std::size_t length = unicode::decode(query, at, c);
        if (c != U'_' && !unicode::is_alphanumeric(c)) {
            close(at);
            start = at + length;
        }
        at += length;
    }
    close(query.size());
    return match;
}

Result<std::vector<HybridRecallMatch>> hybrid_recall(sqlite::Workspace& workspace, std::string_view query,
                                                     const std::optional<std::string>& project,
                                                     const std::optional<std::string>& memory_type,
                                                     std::uint64_t limit, std::optional<std::uint64_t> token_budget) {
    Connection& connection = workspace.connection();
    QL_CHECK(ensure_search_tables(connection));
    QL_TRY(const auto status, workspace.status());
    // Read once and used for each tree read below, so that they all describe the same revision.
    const std::uint64_t head = status.head_revision;
    limit = std::clamp<std::uint64_t>(limit, 1, kMaxRecallLimit);
    // The whole head tree is read only when the rebuild test or the
    // fallback needs it; matches look their own paths up.
    std::optional<Tree> tree;
    QL_TRY(const bool indexed, holds_any_document(connection));
    if (!indexed) {
        // A tree read here is kept for the fallback and for assemble, so the whole head is read at
        // most once.
        QL_TRY(tree, sqlite::entries_at(connection, head));
        // A rebuild that fails leaves recall to what the index holds.
        if (holds_memory_document(*tree)) (void)reindex_workspace(workspace);
    }

    const std::string_view trimmed = unicode::trim_white_space(query);
    std::unique_ptr<TextEmbedder> embedder = active_embedder();
    std::string model_id(embedder->model_id());
    Rankings rankings;
    if (trimmed.empty()) {
        // With no vector ranking, fusion keeps the listing's order: the first path gets 1/61, the
        // second 1/62.
        QL_CHECK(list_documents(connection, project, memory_type, limit, rankings));
    } else {
        // A query of punctuation alone, such as "!!", has no terms; it skips the full-text search
        // but is still embedded.
        if (const std::string match = build_fts5_query(trimmed); !match.empty())
            QL_CHECK(search_full_text(connection, match, project, memory_type, rankings));
        // A query the embedder fails on is embedded by the hashed embedder
        // and compared with that model's vectors, which the matches then name.
        Embedded embedded = embed_all(embedder, {std::string(trimmed)});
        model_id = std::move(embedded.model_id);
        QL_CHECK(score_vectors(connection, embedded.vectors.front(), model_id, project, memory_type, rankings));
    }
    fuse(rankings);
    if (!trimmed.empty() && rankings.fused.empty()) {
        if (!tree) {
            QL_TRY(tree, sqlite::entries_at(connection, head));
        }
        substring_fallback(workspace, *tree, trimmed, project, memory_type, rankings);
    }
    // The index may hold a path that the head no longer has; such a path finds no entry here and
    // assemble drops it.
    if (!tree) {
        std::vector<std::string> candidates;
        for (const auto& [path, score] : rankings.fused) candidates.push_back(path);
        QL_TRY(tree, sqlite::entries_at_paths(connection, head, candidates));
    }
    return assemble(workspace, *tree, rankings, model_id, limit, token_budget);
}

}  // namespace quenlatch_store::search
