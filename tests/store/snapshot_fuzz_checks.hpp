#pragma once

// What every text must satisfy as a cloud snapshot's manifest.json, shared
// by the libFuzzer target and the replay of its corpus: reading it never
// crashes; a container read writes back to a text that reads to the same
// container; its codec is either known or refused as damaged; its workspace
// check tells its own id from another; and its payload never opens under
// keys it was not sealed with.

#include <optional>
#include <string>
#include <string_view>

#include "crypto/primitives.hpp"
#include "protocol/json/codec.hpp"
#include "store/backup/export_container.hpp"
#include "store/cloud/snapshot.hpp"

namespace snapshot_fuzz {

using quenlatch_protocol::ErrorKind;
namespace backup = quenlatch_store::backup;
namespace json = quenlatch_protocol::json;

inline std::optional<std::string> check_codec(const backup::EncryptedExport& container) {
    const auto compressed = backup::payload_compressed(container);
    if (!compressed) {
        if (compressed.error().kind() != ErrorKind::Integrity)
            return "codec refused with a non-integrity error: " + compressed.error().message();
        if (!container.payload_codec || *container.payload_codec == backup::kPayloadCodecZstd)
            return std::string("a known codec refused");
        return std::nullopt;
    }
    if (*compressed != container.payload_codec.has_value()) return std::string("codec misread");
    return std::nullopt;
}

inline std::optional<std::string> check_workspace(const backup::ExportManifest& manifest) {
    namespace cloud = quenlatch_store::cloud;
    if (!cloud::require_same_workspace(manifest, manifest.workspace_id))
        return std::string("its own workspace refused");
    const auto other = cloud::require_same_workspace(manifest, manifest.workspace_id + "x");
    if (other || other.error().kind() != ErrorKind::Conflict) return std::string("another workspace not refused");
    return std::nullopt;
}

inline std::optional<std::string> check_snapshot_manifest(std::string_view input) {
    const auto container = json::from_text<backup::EncryptedExport>(input);
    if (!container) return std::nullopt;
    const std::string written = json::to_compact(*container);
    const auto again = json::from_text<backup::EncryptedExport>(written);
    if (!again) return "written container does not read back: " + again.error().message();
    if (json::to_compact(*again) != written || again->manifest != container->manifest)
        return std::string("written container reads back otherwise");
    if (auto broken = check_codec(*container)) return broken;
    if (auto broken = check_workspace(container->manifest)) return broken;
    // Keys nobody sealed this input with: it can only be refused.
    quenlatch_crypto::Key32 kek{}, digest{};
    kek.fill(1);
    digest.fill(2);
    const auto bundle = backup::open_bundle(*container, backup::WorkspaceKeys(kek, digest));
    if (bundle) return std::string("a payload opened under keys it was not sealed with");
    if (bundle.error().kind() != ErrorKind::Integrity)
        return "payload refused with a non-integrity error: " + bundle.error().message();
    return std::nullopt;
}

}  // namespace snapshot_fuzz
