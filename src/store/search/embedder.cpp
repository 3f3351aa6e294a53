/*
 * Picks an embedder from the environment and runs it over lists of texts. The external embedder
 * sends each text as JSON to a separate process and hands the reply to read_runner_vector, which
 * checks and scales it. A failed embed only returns its error; it is embed_all that swaps in the
 * hashed embedder through the caller's pointer and starts the list again. No choice is remembered,
 * so each call to active_embedder may answer differently.
 */
#include "store/search/embedder.hpp"

#include <cmath>
#include <cstdlib>
#include <system_error>

#include "protocol/json/codec.hpp"
#include "store/search/embedding_runner.hpp"
#include "store/search/hashed_embedding.hpp"

namespace quenlatch_store::search {

namespace {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

struct KnownModel {
    std::string_view file_name;
    std::string_view model_id;
};
// The order is the preference: active_embedder takes the first entry whose file exists.
constexpr KnownModel kKnownModels[] = {
    {"bge-small-en-v1.5-q8.onnx", "bge-small-en-v1.5-q8"},
    {"all-MiniLM-L6-v2-q8.onnx", "all-MiniLM-L6-v2-q8"},
};

// A path that cannot be examined counts as absent.
bool names_regular_file(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

std::chrono::milliseconds runner_time_limit() {
    const char* text = std::getenv("OLTO_DRIVE_EMBED_TIMEOUT_MS");
    if (text == nullptr) return kDefaultRunnerTimeLimit;
    const auto parsed = quenlatch_protocol::json::parse_u64(text);
    // Zero, unparsable text and values above 600000 ms (ten minutes) all give the default instead
    // of being clamped: "600000" is accepted, "600001" means the default.
    if (!parsed || *parsed == 0 || *parsed > 600'000) return kDefaultRunnerTimeLimit;
    return std::chrono::milliseconds(*parsed);
}

struct RunnerInput {
    std::string text;
};

}  // namespace

}  // namespace quenlatch_store::search

namespace quenlatch_protocol::json {
// A specialisation has to stand in the namespace of its template, which is why the search
// namespace is closed above and reopened below.
template <>
struct Schema<quenlatch_store::search::RunnerInput> {
    using T = quenlatch_store::search::RunnerInput;
    static constexpr std::string_view name = "RunnerInput";
    static constexpr auto fields = Fields{field("text", &T::text)};
};
}  // namespace quenlatch_protocol::json

namespace quenlatch_store::search {

std::size_t HashedNgramEmbedder::dims() const { return kEmbeddingDims; }

Result<std::vector<float>> HashedNgramEmbedder::embed(std::string_view text) { return hash_embed_384(text); }

ExternalOnnxEmbedder::ExternalOnnxEmbedder(std::filesystem::path runner_path, std::filesystem::path model_path,
                                           std::string model_id, std::chrono::milliseconds time_limit)
    : runner_path_(std::move(runner_path)),
      model_path_(std::move(model_path)),
      model_id_(std::move(model_id)),
      time_limit_(time_limit) {}

std::size_t ExternalOnnxEmbedder::dims() const { return kEmbeddingDims; }

Result<std::vector<float>> ExternalOnnxEmbedder::embed(std::string_view text) {
    const std::string input = quenlatch_protocol::json::to_compact(RunnerInput{std::string(text)});
    QL_TRY(const std::string output,
           run_embedding_runner(runner_path_, {"--model", model_path_.string(), "--accelerator", "cpu"}, input,
                                time_limit_));
    return read_runner_vector(output);
}

Result<std::vector<float>> read_runner_vector(std::string_view output) {
    auto parsed = quenlatch_protocol::json::from_text<std::vector<float>>(output);
    if (!parsed) return fail(ProtocolError::integrity("invalid embedding runner output: " + parsed.error().message()));
    std::vector<float> vector = std::move(*parsed);
    // The length is checked before scaling, so a vector of the wrong size is reported by its size
    // and never reaches normalize_l2.
    if (vector.size() != kEmbeddingDims)
        return fail(ProtocolError::integrity("expected " + std::to_string(kEmbeddingDims) + "-dim embedding, got " +
                                             std::to_string(vector.size())));
    normalize_l2(vector);
    // A number beyond the float range reads as infinite; no stored form can
    // hold it, so such a vector is refused like any other bad output.
    for (const float element : vector)
        if (!std::isfinite(element))
            return fail(ProtocolError::integrity("invalid embedding runner output: non-finite value"));
    return vector;
}

std::filesystem::path model_cache_dir() {
    if (const char* dir = std::getenv("OLTO_DRIVE_MODEL_DIR")) return dir;
    // An empty HOME counts as unset; otherwise the result would be a path relative to the working
    // directory.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".cache/olto-drive/models";
    std::error_code ignored;
    return std::filesystem::temp_directory_path(ignored) / "olto-drive-models";
}

std::unique_ptr<TextEmbedder> active_embedder() {
    const char* runner = std::getenv("OLTO_DRIVE_EMBED_BIN");
    // Only the presence of the variable is checked here. A runner that cannot be started shows up
    // later as a failed embed, which embed_all turns into the hashed fallback.
    if (runner == nullptr) return std::make_unique<HashedNgramEmbedder>();
    const std::filesystem::path dir = model_cache_dir();
    for (const KnownModel& model : kKnownModels) {
        std::filesystem::path file = dir / model.file_name;
        if (names_regular_file(file))
            return std::make_unique<ExternalOnnxEmbedder>(runner, std::move(file), std::string(model.model_id),
                                                          runner_time_limit());
    }
    return std::make_unique<HashedNgramEmbedder>();
}

// Makes a fresh choice just to read its id, so the answer matches an embedder obtained earlier
// only while the environment and the model files are unchanged and that embedder has not been
// replaced by embed_all.
std::string active_model_id() { return std::string(active_embedder()->model_id()); }

// Returns one vector per text, in the order of `texts`; an empty list gives the model id and no
// vectors, without a run.
Embedded embed_all(std::unique_ptr<TextEmbedder>& embedder, const std::vector<std::string>& texts) {
    Embedded embedded{std::string(embedder->model_id()), {}};
    embedded.vectors.reserve(texts.size());
    for (const std::string& text : texts) {
        auto vector = embedder->embed(text);
        if (!vector) {
            // The runner failed (or timed out): the whole list falls back,
            // and no further run is waited for.
            embedder = std::make_unique<HashedNgramEmbedder>();
            // Starts again from the first text and drops the vectors gathered so far: if the third
            // of three texts fails, the two finished runner vectors are discarded and all three
            // texts are hashed.
            return embed_all(embedder, texts);
        }
        embedded.vectors.push_back(std::move(*vector));
    }
    return embedded;
}

}  // namespace quenlatch_store::search
