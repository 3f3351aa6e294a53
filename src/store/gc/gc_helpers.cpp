/*
 * Measures the database on disk and gathers ids into sets that the caller owns: upload ids from a
 * request's operations, blob ids from stored manifests and single extents. The gathering functions
 * only add, so one set can collect the ids of many manifests, and duplicates fall together.
 */
#include "store/gc/gc_helpers.hpp"

#include <limits>
#include <variant>

#include "crypto/envelope/manifest.hpp"

namespace quenlatch_store::gc {

namespace {

std::uint64_t file_length(const std::filesystem::path& file) {
    std::error_code error;
    const auto length = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<std::uint64_t>(length);
}

}  // namespace

std::uint64_t sqlite_disk_bytes(const std::filesystem::path& database) {
    const std::uint64_t main = file_length(database);
    std::filesystem::path wal = database;
    // SQLite names the log by appending to the whole file name, so += is used and no path
    // separator goes in: x.db gives x.db-wal.
    wal += "-wal";
    const std::uint64_t log = file_length(wal);
    // Compares by subtraction so that the test itself cannot wrap: with main 10 below the maximum
    // and a log of 20, 20 > 10 gives the maximum.
    return log > std::numeric_limits<std::uint64_t>::max() - main ? std::numeric_limits<std::uint64_t>::max()
                                                                   : main + log;
}

void collect_upload_ids(const std::vector<quenlatch_protocol::Operation>& operations, std::set<std::string>& ids) {
    for (const auto& operation : operations)
        if (const auto* upload = std::get_if<quenlatch_protocol::op::WriteUpload>(&operation))
            ids.insert(upload->upload_id);
}

namespace {

quenlatch_protocol::ProtocolError manifest_invalid(const quenlatch_protocol::ProtocolError& reader_error) {
    return quenlatch_protocol::ProtocolError::integrity("stored manifest JSON invalid: " + reader_error.message());
}

void add_blob(quenlatch_crypto::envelope::Extent& extent, std::set<std::string>& blobs) {
    // The id is moved out, which leaves the extent spent; both callers pass one they have just
    // parsed and then drop.
    if (!extent.inline_sealed && extent.blob_id) blobs.insert(std::move(*extent.blob_id));
}

}  // namespace

quenlatch_protocol::Result<void> extract_manifest_blobs(std::string_view manifest_text, std::set<std::string>& blobs) {
    auto manifest = quenlatch_crypto::envelope::read_manifest(manifest_text);
    if (!manifest) return quenlatch_protocol::fail(manifest_invalid(manifest.error()));
    for (auto& extent : manifest->extents) add_blob(extent, blobs);
    return {};
}

quenlatch_protocol::Result<void> extract_extent_blob(std::string_view extent_text, std::set<std::string>& blobs) {
    auto extent = quenlatch_protocol::json::from_text<quenlatch_crypto::envelope::Extent>(extent_text);
    if (!extent) return quenlatch_protocol::fail(manifest_invalid(extent.error()));
    add_blob(*extent, blobs);
    return {};
}

}  // namespace quenlatch_store::gc
