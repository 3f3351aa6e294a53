#pragma once

// A backup's container read from its file without holding its sealed
// payload: the clear members first, then the payload decrypted piece by piece
// into a file of the caller's and checked whole before anything uses it.

#include <cstdint>
#include <functional>

#include "platform/file_descriptor.hpp"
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

// An unnamed file of the caller's for a payload's plaintext.
using ScratchFile = std::function<Result<quenlatch_platform::FileDescriptor>()>;

// Writes the bundle text of the payload to a scratch file and answers it,
// once the record's tag and the keyed digest of the text match the
// container's authentication. A compressed payload is decrypted whole into a
// scratch file of its own and checked before it is decompressed.
Result<quenlatch_platform::FileDescriptor> decrypt_payload(int fd, const ContainerFile& container,
                                                           const WorkspaceKeys& keys, const ScratchFile& scratch);

}  // namespace quenlatch_store::backup
