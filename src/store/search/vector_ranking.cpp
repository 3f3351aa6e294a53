/*
 * Scores stored chunk vectors against a query and returns the best paths with their ranks.
 * rank_vectors turns the model, project and memory type into the snapshot's text ids, so that
 * filtering a row takes integer comparisons. Rows that pass go through dot, and their scores are
 * folded into arrays indexed by path id. The path strings come back into play when ties are
 * ordered and the result is built.
 */
#include "store/search/vector_ranking.hpp"

#include <algorithm>
#include <limits>

#include "store/search/vector_snapshot.hpp"

namespace quenlatch_store::search {

namespace {

using quenlatch_protocol::Result;
using sqlite::Connection;

constexpr float kScoreFloor = 0.01f;
constexpr std::size_t kMaxVectorPaths = 100;

// The plain float dot product in index order. Terms whose query element is
// zero add nothing (a finite element times zero is zero), so only the
// query's non-zero elements are visited, unless the row holds a non-finite
// number, which makes those terms count.
float dot(const std::vector<float>& query, const std::vector<std::uint32_t>& nonzero, const float* row, bool finite) {
    float sum = 0.0f;
    if (finite) {
        for (const std::uint32_t i : nonzero) {
            const float product = query[i] * row[i];
            sum += product;
        }
        return sum;
    }
    // A query element of 0 against an infinite row element gives NaN, which the short loop would
    // miss. It makes the whole sum NaN, and rank_vectors then drops the row.
    for (std::size_t i = 0; i < query.size(); ++i) {
        const float product = query[i] * row[i];
        sum += product;
    }
    return sum;
}

// The id of `text` among the snapshot's texts; none when no row holds it.
std::optional<std::uint32_t> text_id(const VectorSnapshot& snapshot, const std::string& text) {
    const auto found = snapshot.text_ids.find(text);
    if (found == snapshot.text_ids.end()) return std::nullopt;
    return found->second;
}

constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();

}  // namespace

Result<std::map<std::string, RankedPath, std::less<>>> rank_vectors(Connection& connection,
                                                                    const std::vector<float>& query,
                                                                    const std::string& model_id,
                                                                    const std::optional<std::string>& project,
                                                                    const std::optional<std::string>& memory_type) {
    std::map<std::string, RankedPath, std::less<>> ranked;
    QL_TRY(const auto snapshot, vector_snapshot(connection));
    if (query.empty()) return ranked;
    const auto model = text_id(*snapshot, model_id);
    const auto wanted_project = project ? text_id(*snapshot, *project) : std::nullopt;
    const auto wanted_type = memory_type ? text_id(*snapshot, *memory_type) : std::nullopt;
    // An empty id alone is ambiguous: it means either no filter or a text the snapshot lacks.
    // Testing the request's own optional beside it tells the two apart.
    if (!model || (project && !wanted_project) || (memory_type && !wanted_type)) return ranked;
    std::vector<std::uint32_t> nonzero;
    for (std::uint32_t i = 0; i < query.size(); ++i)
        if (query[i] != 0.0f) nonzero.push_back(i);

    const std::size_t texts = snapshot->texts.size();
    std::vector<float> best(texts, -std::numeric_limits<float>::infinity());
    std::vector<std::uint32_t> first_kept(texts, kNoRow);
    std::vector<std::uint32_t> scored_paths;
    for (std::uint32_t index = 0; index < snapshot->rows.size(); ++index) {
        const auto& row = snapshot->rows[index];
        // The length test also keeps dot within the row's floats, as dot indexes the row by the
        // query's size.
        if (row.model_id != *model || (wanted_project && row.project != *wanted_project) ||
            (wanted_type && row.memory_type != *wanted_type) || row.length != query.size())
            continue;
        const float score = dot(query, nonzero, snapshot->floats.data() + row.offset, row.finite);
        // Negated so that a NaN score is dropped as well, which leaves ranks_before a consistent
        // order to sort by.
        if (!(score > kScoreFloor)) continue;
        // Rows come in rowid order, so a later chunk with a higher score does not replace the
        // first. With scores 0.2 and then 0.7 for one path, best is 0.7 while project and memory
        // type come from the 0.2 row.
        if (first_kept[row.path] == kNoRow) {
            first_kept[row.path] = index;
            scored_paths.push_back(row.path);
        }
        best[row.path] = std::max(best[row.path], score);
    }
    const auto path_of = [&](std::uint32_t id) -> const std::string& { return snapshot->texts[id]; };
    const std::size_t kept = std::min(kMaxVectorPaths, scored_paths.size());
    std::partial_sort(
        scored_paths.begin(), scored_paths.begin() + static_cast<std::ptrdiff_t>(kept), scored_paths.end(),
        [&](std::uint32_t a, std::uint32_t b) { return ranks_before(best[a], path_of(a), best[b], path_of(b)); });
    for (std::size_t i = 0; i < kept; ++i) {
        const std::uint32_t id = scored_paths[i];
        const auto& row = snapshot->rows[first_kept[id]];
        ranked.emplace(path_of(id),
                       RankedPath{i + 1, best[id], snapshot->texts[row.project], snapshot->texts[row.memory_type]});
    }
    return ranked;
}

}  // namespace quenlatch_store::search
