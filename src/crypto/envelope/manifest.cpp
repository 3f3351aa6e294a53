/*
 * Converts manifests to and from JSON text and checks that their extents tile the file exactly.
 * The shape check settles codec, chunk size and extent count first, and the walk over the extents
 * relies on those values. It looks at structure only: no key is used and no ciphertext is read.
 */
#include "manifest.hpp"

namespace quenlatch_crypto::envelope {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

std::string canonical_text(const Manifest& manifest) { return quenlatch_protocol::json::to_compact(manifest); }

Result<Manifest> read_manifest(std::string_view text) { return quenlatch_protocol::json::from_text<Manifest>(text); }

bool stored_length_fits(std::string_view codec, std::uint64_t chunk_size, std::uint64_t logical_length,
                        std::uint64_t stored_length) {
    // Uncompressed chunks grow by just the 16-byte tag, so 100 bytes are stored as 116. The first
    // test keeps that sum from wrapping.
    if (codec == kCodecNone) return logical_length <= UINT64_MAX - 16 && stored_length == logical_length + 16;
    // A frame has at least one byte, plus the tag, hence 17.
    if (codec == kCodecZstd) return stored_length >= 17 && stored_length <= chunk_size + kZstdStoredSlack;
    return false;
}

Result<void> validate_manifest_shape(const Manifest& m) {
    const bool known_chunk_size = m.chunk_size == kSmallChunkSize || m.chunk_size == kLargeChunkSize;
    // The order matters: the chunk size is known to be valid, and so not zero, before it divides.
    // The count rounds up: 2.5 MiB in 1 MiB chunks needs 2 + 1 extents, and an empty file needs
    // none.
    const bool structure_ok = (m.codec == kCodecNone || m.codec == kCodecZstd) &&
                              m.format_version == kManifestFormatVersion && known_chunk_size &&
                              !m.workspace_id.empty() && !m.file_version.empty() &&
                              m.extents.size() == m.logical_length / m.chunk_size +
                                                      (m.logical_length % m.chunk_size != 0 ? 1 : 0);
    if (!structure_ok) return fail(ProtocolError::integrity("unsupported or structurally invalid manifest"));

    const auto invalid = [] {
        return fail(ProtocolError::integrity("manifest extent order, size, or final-extent shape is invalid"));
    };
    std::uint64_t total = 0;
    const std::size_t count = m.extents.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Extent& extent = m.extents[i];
        const bool is_last = i + 1 == count;
        if (extent.index != i || extent.logical_offset != i * m.chunk_size) return invalid();
        if (extent.logical_length < 1 || extent.logical_length > m.chunk_size) return invalid();
        if (!is_last && extent.logical_length != m.chunk_size) return invalid();
        if (!stored_length_fits(m.codec, m.chunk_size, extent.logical_length, extent.stored_length)) return invalid();
        // Tested before the addition, so the running total cannot wrap round to a matching length.
        if (extent.logical_length > UINT64_MAX - total)
            return fail(ProtocolError::integrity("manifest logical length overflow"));
        total += extent.logical_length;
    }
    // The count alone leaves the last extent's length open: 1 MiB, 1 MiB and 1 byte would pass the
    // loop for a 2.5 MiB file.
    if (total != m.logical_length) return invalid();
    return {};
}

}  // namespace quenlatch_crypto::envelope
