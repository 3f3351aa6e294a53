#pragma once

// Sealing one file version: cut into chunks, compressed with zstd when that
// saves more than 5 %, each chunk encrypted under a key derived from a fresh
// data key (DEK) that is stored only wrapped under the workspace kek, and the
// whole manifest authenticated.

#include <string>
#include <string_view>
#include <vector>

#include "crypto/envelope/extent_seal.hpp"
#include "crypto/envelope/manifest.hpp"
#include "crypto/keys/workspace_keys.hpp"
#include "crypto/primitives.hpp"

namespace quenlatch_crypto::envelope {

using quenlatch_protocol::Bytes;

struct SealedContent {
    Manifest manifest;
    std::vector<SealedBlob> blobs;  // the extents kept outside the manifest, in extent order
};

struct SealOptions {
    // Extents are independent: with more than one thread, large inputs are
    // compressed and encrypted on that many threads (the caller's included).
    // The result is the same bytes for every thread count.
    unsigned threads = 1;
};

// Every call draws a new DEK. The DEK wrap's nonce depends only on the
// workspace id and the file version: a caller stores or sends at most one
// result per file version, and may repeat a seal under the same file version
// only when every earlier result was thrown away unseen.
Result<SealedContent> seal(std::string_view workspace_id, std::string_view file_version, ByteView plaintext,
                           const keys::WorkspaceKeys& keys, SealOptions options = {});

// `seal` under a given DEK: deterministic, for fixtures and for checking
// that thread counts do not change the output. A DEK must never seal twice.
Result<SealedContent> seal_with_dek(std::string_view workspace_id, std::string_view file_version, ByteView plaintext,
                                    const keys::WorkspaceKeys& keys, const Key32& dek, SealOptions options = {});

}  // namespace quenlatch_crypto::envelope
