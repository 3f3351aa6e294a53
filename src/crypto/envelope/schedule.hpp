#pragma once

// The content envelope's key schedule, nonces, associated data and manifest
// tag, shared by sealing and opening.

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/envelope/manifest.hpp"
#include "crypto/primitives.hpp"
#include "protocol/json/codec.hpp"

namespace quenlatch_crypto::envelope {

using quenlatch_protocol::Bytes;

// HKDF-SHA-256: salt the envelope salt, input the DEK, info the label's
// length (8 bytes big-endian) then the label.
Key32 derive_key(const Key32& dek, std::string_view label);

// HKDF-SHA-256: salt the workspace id, input the kek, info the wrap label.
Key32 wrapping_key(const Key32& kek, std::string_view workspace_id);

// SHA-256 over the nonce label, the workspace id and the file version: the first 12 bytes.
Nonce12 deterministic_wrap_nonce(std::string_view workspace_id, std::string_view file_version);

// The nonce depends only on the workspace id and the file version: a wrap
// may be repeated under the same identifier only when every earlier result
// with it was thrown away, never stored or sent.
Result<std::string> wrap_dek(const Key32& dek, const Key32& kek, std::string_view workspace_id,
                             std::string_view file_version);
Result<Key32> unwrap_dek(std::string_view wrapped, const Key32& kek, std::string_view workspace_id,
                         std::string_view file_version);

// The extent nonce prefix, then the index as 8 bytes big-endian.
Nonce12 extent_nonce(std::uint64_t index);

// [1,"<workspace id>","<file version>",index,logical,stored,"<codec>",final], compact.
Bytes extent_ad(std::string_view workspace_id, std::string_view file_version, std::uint64_t index,
                std::uint64_t logical_length, std::uint64_t stored_length, std::string_view codec, bool final);

// Base64 of HMAC-SHA-256 under the manifest key over the tag label and the
// canonical text of the manifest with an empty `authentication`.
std::string authenticate_manifest(const Manifest& manifest, const Key32& manifest_key);

}  // namespace quenlatch_crypto::envelope
