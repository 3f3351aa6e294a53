#pragma once

// A file version as the hosted drive keeps it: its manifest sealed under the
// workspace keys (the service never reads it) and the extents the manifest
// keeps outside itself, as they leave the local blob store.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/envelope/manifest.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_daemon::sync {

using quenlatch_protocol::Result;
using BlobList = std::vector<std::pair<std::string, std::string>>;

// "mf-" followed by the file version.
std::string hosted_manifest_id(std::string_view file_version);

struct SealedHostedManifest {
    std::string id;
    std::string text;
    BlobList blobs;
};

Result<SealedHostedManifest> seal_hosted_manifest(quenlatch_store::sqlite::Workspace& workspace,
                                                  std::string_view file_version);

// The manifest a hosted manifest text seals, checked for shape and for this workspace.
Result<quenlatch_crypto::envelope::Manifest> open_hosted_manifest(const quenlatch_store::sqlite::Workspace& workspace,
                                                                  std::string_view text);

}  // namespace quenlatch_daemon::sync
