#pragma once

// A backup's container read from its file without holding its sealed
// payload: the clear members first, then the payload decrypted piece by piece
// into a file of the caller's and checked whole before anything uses it.

#include <cstdint>

#include "store/backup/export_container.hpp"

namespace quenlatch_store::backup {

struct ContainerFile {
    EncryptedExport header;  // its payload left empty
    // Where the payload's Base64 text stands in the file.
    std::uint64_t payload_begin = 0;
    std::uint64_t payload_end = 0;
};

// Every failure is an Integrity error naming what is wrong.
Result<ContainerFile> read_container(int fd);

// Writes the payload's plaintext to `plaintext_fd`, then checks the record's
// tag and the keyed digest of the plaintext against the container's
// authentication: what was written may be used only once this succeeds.
Result<void> decrypt_payload(int fd, const ContainerFile& container, const WorkspaceKeys& keys, int plaintext_fd);

}  // namespace quenlatch_store::backup
