#pragma once

// The content envelope's records: one file version's manifest of sealed
// extents, its canonical JSON text and its shape check.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_crypto::envelope {

using quenlatch_protocol::Result;

inline constexpr std::uint32_t kManifestFormatVersion = 1;
inline constexpr std::uint64_t kSmallChunkSize = 1'048'576;
inline constexpr std::uint64_t kLargeChunkSize = 4'194'304;
inline constexpr std::string_view kCodecNone = "none";
inline constexpr std::string_view kCodecZstd = "zstd";
// A zstd extent's stored length is at most chunk_size plus this (frame overhead and tag).
inline constexpr std::uint64_t kZstdStoredSlack = 65'552;
// Sealed extents up to this length travel inside the manifest.
inline constexpr std::uint64_t kMaxInlineStoredLength = 16'384;

struct Extent {
    std::uint64_t index = 0;
    std::uint64_t logical_offset = 0;
    std::uint64_t logical_length = 0;
    std::uint64_t stored_length = 0;
    std::string content_id;
    std::optional<std::string> inline_sealed;  // "inline": Base64 of the sealed bytes
    std::optional<std::string> blob_id;
    bool operator==(const Extent&) const = default;
};

struct Manifest {
    std::uint32_t format_version = 0;
    std::string workspace_id;
    std::string file_version;
    std::uint64_t logical_length = 0;
    std::string keyed_digest;
    std::string wrapped_dek;
    std::string key_check;
    std::string codec;
    std::uint64_t chunk_size = 0;
    std::vector<Extent> extents;
    std::string authentication;
    bool operator==(const Manifest&) const = default;
};

// The stored and transmitted form, and the bytes the manifest tag covers.
std::string canonical_text(const Manifest& manifest);
// Any member order, unknown members ignored; errors are the JSON reader's.
Result<Manifest> read_manifest(std::string_view text);

// Integrity failures: "unsupported or structurally invalid manifest",
// "manifest logical length overflow", "manifest extent order, size, or final-extent shape is invalid".
Result<void> validate_manifest_shape(const Manifest& manifest);

// Bounds of an extent's stored length under a codec: false for an unknown codec.
bool stored_length_fits(std::string_view codec, std::uint64_t chunk_size, std::uint64_t logical_length,
                        std::uint64_t stored_length);

}  // namespace quenlatch_crypto::envelope

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_crypto::envelope::Extent> {
    using T = quenlatch_crypto::envelope::Extent;
    static constexpr std::string_view name = "Extent";
    static constexpr auto fields = Fields{
        field("index", &T::index),
        field("logical_offset", &T::logical_offset),
        field("logical_length", &T::logical_length),
        field("stored_length", &T::stored_length),
        field("content_id", &T::content_id),
        field("inline", &T::inline_sealed),
        field("blob_id", &T::blob_id),
    };
};

template <>
struct Schema<quenlatch_crypto::envelope::Manifest> {
    using T = quenlatch_crypto::envelope::Manifest;
    static constexpr std::string_view name = "Manifest";
    static constexpr auto fields = Fields{
        field("format_version", &T::format_version),
        field("workspace_id", &T::workspace_id),
        field("file_version", &T::file_version),
        field("logical_length", &T::logical_length),
        field("keyed_digest", &T::keyed_digest),
        field("wrapped_dek", &T::wrapped_dek),
        field("key_check", &T::key_check),
        field("codec", &T::codec),
        field("chunk_size", &T::chunk_size),
        field("extents", &T::extents),
        field("authentication", &T::authentication),
    };
};

}  // namespace quenlatch_protocol::json
