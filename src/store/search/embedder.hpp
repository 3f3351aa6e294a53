#pragma once

// The text embedders of the memory index and the choice between them: the
// built-in hashed embedder, or an external runner program with a known
// model file, chosen anew at every use from the environment.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol_error.hpp"

namespace quenlatch_store::search {

inline constexpr std::string_view kHashedModelId = "local-hashed-ngram-384-v1";
// How long one runner call may take unless OLTO_DRIVE_EMBED_TIMEOUT_MS says otherwise.
inline constexpr std::chrono::milliseconds kDefaultRunnerTimeLimit{10'000};

class TextEmbedder {
public:
    virtual ~TextEmbedder() = default;
    virtual std::string_view model_id() const = 0;
    virtual std::size_t dims() const = 0;
    // A unit-length vector of dims() floats.
    virtual quenlatch_protocol::Result<std::vector<float>> embed(std::string_view text) = 0;
};

class HashedNgramEmbedder final : public TextEmbedder {
public:
    std::string_view model_id() const override { return kHashedModelId; }
    std::size_t dims() const override;
    quenlatch_protocol::Result<std::vector<float>> embed(std::string_view text) override;
};

// Starts the runner once per text: "--model", the model file,
// "--accelerator", "cpu"; {"text": …} on its standard input; a JSON array of
// 384 finite numbers expected on its standard output.
class ExternalOnnxEmbedder final : public TextEmbedder {
public:
    ExternalOnnxEmbedder(std::filesystem::path runner_path, std::filesystem::path model_path, std::string model_id,
                         std::chrono::milliseconds time_limit = kDefaultRunnerTimeLimit);
    std::string_view model_id() const override { return model_id_; }
    std::size_t dims() const override;
    quenlatch_protocol::Result<std::vector<float>> embed(std::string_view text) override;

private:
    std::filesystem::path runner_path_;
    std::filesystem::path model_path_;
    std::string model_id_;
    std::chrono::milliseconds time_limit_;
};

// Reads a runner's standard output: one JSON array of 384 finite numbers,
// normalised. Integrity "invalid embedding runner output: {}" or
// "expected {}-dim embedding, got {}".
quenlatch_protocol::Result<std::vector<float>> read_runner_vector(std::string_view output);

// OLTO_DRIVE_MODEL_DIR, else ~/.cache/olto-drive/models, else a folder of
// the temporary directory.
std::filesystem::path model_cache_dir();

// The external embedder when OLTO_DRIVE_EMBED_BIN is set and a known model
// file is in the model directory; the hashed one otherwise.
std::unique_ptr<TextEmbedder> active_embedder();
std::string active_model_id();

// Vectors with the id of the model that made them. When the embedder
// fails for any chunk, every vector is the hashed one under the hashed
// model's id: vectors of two models never share one label.
struct Embedded {
    std::string model_id;
    std::vector<std::vector<float>> vectors;
};
// A failing embedder is replaced by the hashed one in `embedder`, so that
// the caller's later texts wait for no further run.
Embedded embed_all(std::unique_ptr<TextEmbedder>& embedder, const std::vector<std::string>& texts);

}  // namespace quenlatch_store::search
