#pragma once

// What every input must satisfy at the content envelope, shared by the
// libFuzzer target and the replay of its corpus: read as a manifest's text
// it never crashes the reader, and a manifest read is written canonically
// and read back to the same text; sealed as content it opens to the same
// bytes.

#include <optional>
#include <string>
#include <string_view>

#include "crypto/envelope/manifest.hpp"
#include "crypto/envelope/open.hpp"
#include "crypto/envelope/seal.hpp"

namespace envelope_fuzz {

namespace envelope = quenlatch_crypto::envelope;

inline const quenlatch_crypto::keys::WorkspaceKeys& fuzz_keys() {
    static const quenlatch_crypto::keys::WorkspaceKeys keys(quenlatch_crypto::Key32{1, 2, 3},
                                                            quenlatch_crypto::Key32{4, 5, 6});
    return keys;
}

inline std::optional<std::string> check_envelope(std::string_view input) {
    if (const auto manifest = envelope::read_manifest(input)) {
        const std::string text = envelope::canonical_text(*manifest);
        const auto again = envelope::read_manifest(text);
        if (!again) return "canonical manifest not read back: " + again.error().message() + "\n" + text;
        if (envelope::canonical_text(*again) != text) return "canonical manifest read back differently:\n" + text;
    }
    const quenlatch_protocol::Bytes plaintext(input.begin(), input.end());
    const auto sealed = envelope::seal("fuzz-workspace", "fuzz-version", plaintext, fuzz_keys());
    if (!sealed) return "seal failed: " + sealed.error().message();
    const auto opened = envelope::open(sealed->manifest, fuzz_keys(), [&](std::string_view id) {
        for (const auto& blob : sealed->blobs)
            if (blob.blob_id == id) return quenlatch_protocol::Result<quenlatch_protocol::Bytes>(blob.sealed);
        return quenlatch_protocol::Result<quenlatch_protocol::Bytes>(
            quenlatch_protocol::fail(quenlatch_protocol::ProtocolError::not_found(std::string(id))));
    });
    if (!opened) return "sealed content did not open: " + opened.error().message();
    if (*opened != plaintext) return std::string("sealed content opened to other bytes");
    return std::nullopt;
}

}  // namespace envelope_fuzz
