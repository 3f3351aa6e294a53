/*
 * Checks how text becomes vectors, by the built-in hash or by an external runner process, and how
 * vectors become bytes. Hashed vectors and stored bytes are compared bit for bit, since a small
 * drift would make stored vectors differ from new ones. The fixture tests set environment
 * variables and model files first and then ask for the active embedder, because the choice depends
 * on both. They end with the fallback from a failing runner to the hash.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "search_fixture.hpp"
#include "store/search/embedder.hpp"
#include "store/search/hashed_embedding.hpp"
#include "store/search/vector_bytes.hpp"

namespace store_test {
namespace {

using namespace quenlatch_store::search;

// Comparing bits tells -0.0f from 0.0f, which `==` treats as equal.
std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST(SearchEmbedding, HashedVectorsMatchIndependentGoldenValues) {
    std::ifstream file(std::string(OLTO_TEST_DATA_DIR) + "/embedding_vectors.json");
    const auto golden = nlohmann::json::parse(file);
    // Without a minimum count, an empty case list would let the test pass with nothing compared.
    ASSERT_GE(golden["cases"].size(), 10u);
    for (const auto& c : golden["cases"]) {
        const std::string text = c["text"];
        // The file lists only nonzero elements, as an index and the float's bits in hex. The rest
        // must be exactly +0.0f, whose bits are all zero.
        std::vector<std::uint32_t> expected(kEmbeddingDims, 0);
        for (const auto& element : c["nonzero"])
            expected[element[0].get<std::size_t>()] =
                static_cast<std::uint32_t>(std::stoul(element[1].get<std::string>(), nullptr, 16));
        const std::vector<float> vector = hash_embed_384(text);
        ASSERT_EQ(vector.size(), kEmbeddingDims);
        for (std::size_t i = 0; i < kEmbeddingDims; ++i)
            ASSERT_EQ(bits_of(vector[i]), expected[i]) << "element " << i << " of \"" << text << "\"";
    }
}

TEST(SearchEmbedding, HashedVectorBasics) {
    const auto ok = hash_embed_384("ok");
    EXPECT_EQ(fnv1a("ok"), 0x08B05D07B5566BEFULL);
    // The hash above leaves 111 when divided by 384, which is the index checked here. In a vector
    // of length 1, an element of 1.0f leaves no room for others.
    EXPECT_EQ(ok[111], 1.0f);
    // A letter and its vowel sign (alphabetic, though no letter) form one
    // token; cut apart, the 3-byte letter alone would make one feature.
    const auto mark = hash_embed_384("कि");
    EXPECT_EQ(std::count_if(mark.begin(), mark.end(), [](float x) { return x != 0; }), 6);
    const auto long_text = hash_embed_384("Recall fuses BM25 and cosine rankings of memory documents.");
    float sum = 0;
    for (const float x : long_text) sum += x * x;
    // A squared length of 1 means the vector is normalised, so a dot product of two such vectors
    // is their cosine; the tolerance covers rounding.
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

TEST(SearchEmbedding, VectorBytesRoundTripExactly) {
    // These values break careless conversions: a zero with only its sign bit set, the largest
    // finite float, the smallest subnormal, and 0.1f, which has no exact binary form.
    const std::vector<float> vector = {1.0f, -0.0f, 3.4028235e38f, 1e-45f, 0.1f};
    const auto bytes = encode_vector(vector);
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[3], 0x3f);  // 1.0f least significant byte first
    const auto back = decode_vector(bytes);
    ASSERT_EQ(back.size(), vector.size());
    for (std::size_t i = 0; i < vector.size(); ++i) EXPECT_EQ(bits_of(back[i]), bits_of(vector[i]));
    auto ragged = bytes;
    ragged.push_back(0xff);
    // 21 bytes hold five floats and one spare byte, which is dropped without an error.
    EXPECT_EQ(decode_vector(ragged).size(), vector.size());
}

// Adds nothing to `SearchTest` but a suite name of its own.
class EmbedderChoiceTest : public SearchTest {};

// The choice is made afresh on each call, so every step changes one condition and asks again. The
// runner path does not exist and the model files are empty, which shows that choosing checks
// neither; only a later `embed` would notice.
TEST_F(EmbedderChoiceTest, ChoosesByRunnerVariableAndModelFiles) {
    EXPECT_EQ(active_model_id(), kHashedModelId);
    const fs::path models = dir.path() / "models";
    fs::create_directories(models / "bge-small-en-v1.5-q8.onnx");  // a directory does not count
    ScopedEnv runner("OLTO_DRIVE_EMBED_BIN", "/nonexistent/runner");
    ScopedEnv model_dir("OLTO_DRIVE_MODEL_DIR", models.string());
    EXPECT_EQ(active_model_id(), kHashedModelId);
    std::ofstream(models / "all-MiniLM-L6-v2-q8.onnx").flush();
    EXPECT_EQ(active_model_id(), "all-MiniLM-L6-v2-q8");
    // The directory has to go first, since a file stream cannot open a path that is one. Once both
    // model files exist, this model wins over the MiniLM one.
    fs::remove(models / "bge-small-en-v1.5-q8.onnx");
    std::ofstream(models / "bge-small-en-v1.5-q8.onnx").flush();
    EXPECT_EQ(active_model_id(), "bge-small-en-v1.5-q8");
    EXPECT_EQ(model_cache_dir(), models);
}

TEST_F(EmbedderChoiceTest, RunnerOutcomes) {
    const struct {
        const char* mode;
        quenlatch_protocol::ErrorKind kind;
        std::string message;  // empty: success
    } cases[] = {
        {"vector", {}, ""},
        {"zeros", {}, ""},
        {"exit1", quenlatch_protocol::ErrorKind::Unavailable, "external embedding runner exited with an error"},
        {"short", quenlatch_protocol::ErrorKind::Integrity, "expected 384-dim embedding, got 2"},
        {"trailing", quenlatch_protocol::ErrorKind::Integrity, "invalid embedding runner output: trailing characters"},
        {"nonfinite", quenlatch_protocol::ErrorKind::Integrity, "invalid embedding runner output: non-finite value"},
        {"hang", quenlatch_protocol::ErrorKind::Unavailable, "external embedding runner timed out after 300 ms"},
        {"missing", quenlatch_protocol::ErrorKind::Unavailable, "No such file or directory"},
    };
    for (const auto& c : cases) {
        use_runner(std::string(c.mode) == "missing" ? "vector" : c.mode);
        auto embedder = active_embedder();
        ASSERT_EQ(embedder->model_id(), "bge-small-en-v1.5-q8");
        // Replaces the embedder with one whose program is absent, so that the failure comes from
        // starting the process and not from its output.
        if (std::string(c.mode) == "missing")
            embedder = std::make_unique<ExternalOnnxEmbedder>(dir.path() / "absent", dir.path(), "m");
        const auto vector = embedder->embed("abc");
        if (c.message.empty()) {
            ASSERT_TRUE(vector.has_value()) << c.mode << ": " << vector.error().message();
            ASSERT_EQ(vector->size(), kEmbeddingDims);
            // A vector of zeros counts as a valid answer and not as a failed run.
            if (std::string(c.mode) == "zeros") EXPECT_EQ(*vector, std::vector<float>(kEmbeddingDims, 0.0f));
            else EXPECT_TRUE((*vector)['a'] > 0.0f && (*vector)['z'] == 0.0f);
            continue;
        }
        ASSERT_FALSE(vector.has_value()) << c.mode;
        EXPECT_EQ(vector.error().kind(), c.kind) << c.mode;
        // Only the start is compared, which leaves room for details after the fixed wording.
        EXPECT_TRUE(vector.error().message().starts_with(c.message)) << c.mode << ": " << vector.error().message();
    }
}

TEST_F(EmbedderChoiceTest, RunnerSeesNoSecretsFromTheEnvironment) {
    use_runner("vector");
    ScopedEnv secret("OLTO_DRIVE_TEST_SECRET", "hunter2");
    // The check is indirect: a leaked variable shows up only if the runner itself fails on seeing
    // it, which would turn the result into an error.
    const auto vector = active_embedder()->embed("abc");
    ASSERT_TRUE(vector.has_value()) << vector.error().message();
}

TEST_F(EmbedderChoiceTest, FailingRunnerFallsBackToHashedVectorsUnderTheHashedModel) {
    use_runner("exit1");
    auto embedder = active_embedder();
    // `embed_all` may replace the embedder it is handed. All vectors of one result must come from
    // the model it names, because vectors of different models cannot be compared; so both chunks
    // are hashed once the runner fails.
    const Embedded embedded = embed_all(embedder, {"first chunk", "second chunk"});
    EXPECT_EQ(embedded.model_id, kHashedModelId);
    EXPECT_EQ(embedded.vectors, (std::vector<std::vector<float>>{hash_embed_384("first chunk"),
                                                                  hash_embed_384("second chunk")}));
    EXPECT_EQ(embedder->model_id(), kHashedModelId) << "later texts must not wait for the runner again";
}

}  // namespace
}  // namespace store_test
