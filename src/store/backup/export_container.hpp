#pragma once

// The sealed container that carries a whole workspace out of its directory:
// a clear header, the key record sealed under a recovery credential, and the
// table dump sealed under the workspace keys with a keyed digest over it.

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/keys/key_files.hpp"
#include "crypto/keys/workspace_keys.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_store::backup {

using quenlatch_crypto::keys::WorkspaceKeys;
using quenlatch_protocol::Result;

// The clear header; anyone can read it, a reader trusts it only once the
// sealed bundle's copy equals it.
struct ExportManifest {
    std::uint32_t format_version = 1;
    std::string workspace_id;
    std::uint64_t head_revision = 0;
    std::string head_hash;
    std::string tree_hash;
    std::uint64_t catalog_watermark = 0;
    std::string created_at;
    // Cloud snapshots only: Base64 of the salt their key envelope's recovery
    // text is derived with.
    std::optional<std::string> snapshot_salt;

    bool operator==(const ExportManifest&) const = default;
};

struct EncryptedExport {
    ExportManifest manifest;
    std::string key_envelope;
    std::string payload;
    std::string authentication;
    // Absent: the payload seals the bundle text itself (backups, and cloud
    // snapshots written before compression). "zstd": it seals one zstd frame
    // of that text; `authentication` is still over the text.
    std::optional<std::string> payload_codec;
};

inline constexpr std::string_view kPayloadCodecZstd = "zstd";

// Whether a container's payload is compressed; a codec this binary does not
// know is the Integrity error "backup format is newer than this binary".
Result<bool> payload_compressed(const EncryptedExport& container);

// One table: rows of scalar cells in the table's column order.
using Row = std::vector<nlohmann::json>;
using Rows = std::vector<Row>;

struct BackupBundle {
    std::uint32_t schema_version = 1;
    ExportManifest manifest;
    std::string key_envelope;
    Rows revisions;
    Rows entries;
    Rows file_versions;
    Rows blobs;
    Rows operations;
    Rows conflicts;
    Rows grants;
    Rows handoffs;
    Rows staged;
    Rows uploads;
    Rows upload_parts;
};

// Passes on what a writer has written so far; called between rows.
using Drain = std::function<Result<void>()>;
// Writes the rows of the bundle's member `table`, as one JSON array, through `writer`.
using RowsWriter =
    std::function<Result<void>(Rows BackupBundle::*table, quenlatch_protocol::json::Writer& writer, const Drain& drain)>;

// Writes the container to `sink` as it is made: the bundle (`manifest`, the
// key record sealed under `credential`, every table as `write_rows` writes it)
// is digested and sealed for `keys` piece by piece, so that neither the bundle
// nor the container is ever whole in memory.
// With `compress` the bundle text is sealed as one zstd frame.
Result<void> seal_export(const WorkspaceKeys& keys, std::string_view credential, const ExportManifest& manifest,
                         const RowsWriter& write_rows, const quenlatch_crypto::keys::ByteSink& sink,
                         bool compress = false);

// The bundle of a container whose keys are already known, whole in memory:
// checked against its digest and its manifest against the clear one; every
// failure is an Integrity error. (Restore reads a backup's file piece by
// piece instead: container_file.hpp.)
Result<BackupBundle> open_bundle(const EncryptedExport& container, const WorkspaceKeys& keys);

}  // namespace quenlatch_store::backup

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_store::backup::ExportManifest> {
    using T = quenlatch_store::backup::ExportManifest;
    static constexpr std::string_view name = "ExportManifest";
    static constexpr auto fields = Fields{
        field("format_version", &T::format_version),       field("workspace_id", &T::workspace_id),
        field("head_revision", &T::head_revision),         field("head_hash", &T::head_hash),
        field("tree_hash", &T::tree_hash),                 field("catalog_watermark", &T::catalog_watermark),
        field("created_at", &T::created_at),
        field("snapshot_salt", &T::snapshot_salt).with_default(),
    };
};

template <>
struct Schema<quenlatch_store::backup::EncryptedExport> {
    using T = quenlatch_store::backup::EncryptedExport;
    static constexpr std::string_view name = "EncryptedExport";
    static constexpr auto fields = Fields{
        field("manifest", &T::manifest),
        field("key_envelope", &T::key_envelope),
        field("payload", &T::payload),
        field("authentication", &T::authentication),
        field("payload_codec", &T::payload_codec).with_default(),
    };
};

template <>
struct Schema<quenlatch_store::backup::BackupBundle> {
    using T = quenlatch_store::backup::BackupBundle;
    static constexpr std::string_view name = "BackupBundle";
    static constexpr auto fields = Fields{
        field("schema_version", &T::schema_version),
        field("manifest", &T::manifest),
        field("key_envelope", &T::key_envelope),
        field("revisions", &T::revisions),
        field("entries", &T::entries),
        field("file_versions", &T::file_versions),
        field("blobs", &T::blobs),
        field("operations", &T::operations),
        field("conflicts", &T::conflicts),
        field("grants", &T::grants),
        field("handoffs", &T::handoffs),
        field("staged", &T::staged),
        field("uploads", &T::uploads).with_default(),
        field("upload_parts", &T::upload_parts).with_default(),
    };
};

}  // namespace quenlatch_protocol::json
