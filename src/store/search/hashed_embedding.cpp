/*
 * Turns text into a vector of signed feature weights. The text is lowercased in ASCII and cut into
 * tokens; each token adds its hash, its stem and the stem's short byte runs, neighbouring stems
 * add a pair, and the sum is scaled to unit length. Float sums depend on order, so reordering the
 * additions can change the result.
 */
#include "store/search/hashed_embedding.hpp"

#include <cmath>
#include <string>

#include "store/search/documents.hpp"
#include "store/search/unicode_class.hpp"

namespace quenlatch_store::search {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001B3ULL;
constexpr float kTokenWeight = 1.5f;
constexpr float kStemWeight = 1.2f;
constexpr float kTrigramWeight = 0.35f;
constexpr float kFourGramWeight = 0.45f;
constexpr float kPairWeight = 1.0f;

// The top bit of the hash gives the sign, so features that share an element may cancel instead of
// piling up. A hash of 385 adds to element 1.
void add(std::vector<float>& vector, std::uint64_t hash, float weight) {
    float& element = vector[hash % kEmbeddingDims];
    if ((hash >> 63) == 0) element += weight;
    else element -= weight;
}

// Runs are cut by bytes and may split a character: "store" at width 4 gives "stor" and "tore".
void add_runs(std::vector<float>& vector, std::string_view stem, std::size_t width, float weight) {
    for (std::size_t at = 0; at + width <= stem.size(); ++at) add(vector, fnv1a(stem.substr(at, width)), weight);
}

// Maximal runs of alphanumeric characters, at least 2 bytes long.
std::vector<std::string_view> tokens_of(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    const auto close = [&](std::size_t end) {
        if (end - start >= 2) tokens.push_back(text.substr(start, end - start));
    };
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = unicode::decode(text, at, c);
        if (!unicode::is_alphanumeric(c)) {
            // Separators in a row close an empty run, which the length test drops.
            close(at);
            start = at + length;
        }
        at += length;
    }
    close(text.size());
    return tokens;
}

}  // namespace

// Passing an earlier result as `hash` continues it: fnv1a("b", fnv1a("a")) equals fnv1a("ab").
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash) {
    for (const char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * kFnvPrime;
    return hash;
}

std::vector<float> hash_embed_384(std::string_view text) {
    std::vector<float> vector(kEmbeddingDims, 0.0f);
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The tokens point into `lowered`, which must stay unchanged until the last pair is hashed.
    const std::vector<std::string_view> tokens = tokens_of(lowered);

    for (const std::string_view token : tokens) {
        add(vector, fnv1a(token), kTokenWeight);
        const std::string_view stem = simple_stem(token);
        if (stem != token) add(vector, fnv1a(stem), kStemWeight);
        if (stem.size() >= 3) {
            add_runs(vector, stem, 3, kTrigramWeight);
            add_runs(vector, stem, 4, kFourGramWeight);
        }
    }
    for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
        // The pair key "stem_stem", hashed as it is read.
        const std::uint64_t left = fnv1a("_", fnv1a(simple_stem(tokens[k])));
        add(vector, fnv1a(simple_stem(tokens[k + 1]), left), kPairWeight);
    }
    normalize_l2(vector);
    return vector;
}

void normalize_l2(std::vector<float>& vector) {
    float sum = 0.0f;
    for (const float element : vector) {
        const float square = element * element;
        sum += square;
    }
    const float norm = std::sqrt(sum);
    // Written as a negation so that a NaN length also returns here.
    if (!(norm > 1e-12f)) return;
    for (float& element : vector) element /= norm;
}

}  // namespace quenlatch_store::search
