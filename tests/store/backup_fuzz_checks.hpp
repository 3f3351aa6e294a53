#pragma once

// What every file must satisfy as a backup container, shared by the
// libFuzzer target and the replay of its corpus: reading it never crashes,
// every refusal is an Integrity error, a container read places its payload
// inside the file, and a payload that does not authenticate is refused. The
// bundle reader that restore streams the payload through walks the same
// bytes as a bundle text, ending without a crash.

#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "crypto/primitives.hpp"
#include "platform/file_descriptor.hpp"
#include "store/backup/container_file.hpp"
#include "store/backup/json_stream.hpp"

namespace backup_fuzz {

using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::Result;
namespace backup = quenlatch_store::backup;

inline quenlatch_platform::FileDescriptor memory_file() {
    return quenlatch_platform::FileDescriptor(::memfd_create("backup-fuzz", MFD_CLOEXEC));
}

inline bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

inline std::optional<std::string> check_container(int fd, std::size_t size) {
    const auto container = backup::read_container(fd);
    if (!container) {
        if (container.error().kind() != ErrorKind::Integrity)
            return "container refused with a non-integrity error: " + container.error().message();
        return std::nullopt;
    }
    if (container->payload_begin > container->payload_end || container->payload_end > size)
        return std::string("payload placed outside the file");
    // Keys nobody sealed this input with: it can only be refused.
    quenlatch_crypto::Key32 kek{}, digest{};
    kek.fill(1);
    digest.fill(2);
    const backup::WorkspaceKeys keys(kek, digest);
    const auto payload = backup::decrypt_payload(
        fd, *container, keys, [] { return Result<quenlatch_platform::FileDescriptor>(memory_file()); });
    if (payload) return std::string("a payload authenticated under keys it was not sealed with");
    if (payload.error().kind() != ErrorKind::Integrity)
        return "payload refused with a non-integrity error: " + payload.error().message();
    return std::nullopt;
}

inline std::optional<std::string> walk_bundle_text(int fd) {
    backup::TextWindow window(fd);
    backup::TopLevelReader reader(window, "fuzz bundle");
    if (!reader.open()) return std::nullopt;
    std::string name;
    for (std::size_t members = 0;; ++members) {
        const auto next = reader.next(name);
        if (!next || !*next) return std::nullopt;
        if (members > (std::size_t{1} << 20)) return std::string("bundle walk does not end");
        if (name == "revisions" || name.empty()) {
            if (!reader.take_elements(64, [](std::string&) { return Result<void>(); })) return std::nullopt;
        } else if (!reader.take_value()) {
            return std::nullopt;
        }
    }
}

inline std::optional<std::string> check_backup_file(std::string_view input) {
    const auto file = memory_file();
    if (file.get() < 0 || !write_all(file.get(), input)) return std::nullopt;
    if (const auto broken = check_container(file.get(), input.size())) return broken;
    return walk_bundle_text(file.get());
}

}  // namespace backup_fuzz
