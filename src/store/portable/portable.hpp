#pragma once

// What leaves a workspace for outside storage: blobs with the workspace-local
// sealing removed (still encrypted under each file version's data key), and a
// file version's manifest sealed under the workspace key.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "protocol/json/codec.hpp"

namespace quenlatch_store::portable {

// Blob id and portable bytes.
using PortableBlob = std::pair<std::string, quenlatch_protocol::Bytes>;
// Blob id and the length of its portable bytes.
using PortableBlobLength = std::pair<std::string, std::uint64_t>;

struct SealedHostedManifest {
    std::string object_name;  // "mf-" + the file version id
    std::string sealed_text;
    // Each extent that names a blob and has no inline bytes, in extent order.
    std::vector<PortableBlob> blobs;
};

}  // namespace quenlatch_store::portable
