#pragma once

// What garbage collection and the object-storage collector share: the size
// of the database on disk, the uploads a request names and the blobs a
// manifest names.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol_error.hpp"
#include "protocol/records/commit_request.hpp"

namespace quenlatch_store::gc {

// The database file and its write-ahead log (not the shared-memory file); a
// file that cannot be examined counts 0, and the sum saturates.
std::uint64_t sqlite_disk_bytes(const std::filesystem::path& database);

// Adds the upload id of every `write_upload` operation.
void collect_upload_ids(const std::vector<quenlatch_protocol::Operation>& operations, std::set<std::string>& ids);

// Adds the blob id of every extent that is not inline. Integrity
// "stored manifest JSON invalid: {}" when the text does not read.
quenlatch_protocol::Result<void> extract_manifest_blobs(std::string_view manifest_text, std::set<std::string>& blobs);
// The same for one extent of an upload still being sealed.
quenlatch_protocol::Result<void> extract_extent_blob(std::string_view extent_text, std::set<std::string>& blobs);

}  // namespace quenlatch_store::gc
