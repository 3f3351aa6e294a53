/*
 * Loads the committed vectors once and turns their hex text into bytes and keys for the tests.
 * fixture_keys builds its pair from the same JSON, and expect_error checks a refused result.
 */
#pragma once

// The committed vectors (data/vectors.json, made by data/make_vectors.py) and
// the keys they were made with.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto/keys/workspace_keys.hpp"
#include "plaintexts.hpp"
#include "protocol/protocol_error.hpp"
#include "protocol/json/codec.hpp"

namespace crypto_test {

using quenlatch_crypto::Key32;
using quenlatch_crypto::keys::WorkspaceKeys;
using quenlatch_protocol::Bytes;

inline const nlohmann::json& vectors() {
    // Runs on first use and keeps the document until exit, so the returned reference stays valid.
    // A missing file reads as empty text, which the parser rejects with an exception.
    static const nlohmann::json loaded = [] {
        std::ifstream in(OLTO_TEST_DATA_DIR "/vectors.json");
        std::stringstream text;
        text << in.rdbuf();
        return nlohmann::json::parse(text.str());
    }();
    return loaded;
}

inline Bytes hex(std::string_view text) {
    Bytes out;
    // Takes two digits at a time, so "a7" gives 167; an odd last digit is dropped.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

inline Key32 key32(std::string_view text) {
    const Bytes bytes = hex(text);
    Key32 key{};
    // The copy has no bound, so the text must not hold more bytes than the key.
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

inline WorkspaceKeys fixture_keys() {
    return WorkspaceKeys(key32(vectors()["kek"].get<std::string>()),
                         key32(vectors()["digest_key"].get<std::string>()));
}

inline std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline Bytes bytes_of_text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The message of a refused sealed record, whether the credential or the record is wrong.
inline constexpr std::string_view kTampered = "wrong recovery credential or tampered sealed record";

template <class T>
void expect_error(const quenlatch_protocol::Result<T>& result, quenlatch_protocol::ErrorKind kind,
                  std::string_view message) {
    // Stops before error() is read on a success, but returns from this helper alone.
    ASSERT_FALSE(result.has_value()) << message;
    EXPECT_EQ(result.error().kind(), kind);
    EXPECT_EQ(result.error().message(), message);
}

}  // namespace crypto_test
