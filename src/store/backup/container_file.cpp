/*
 * Reads a sealed backup in two passes over one descriptor, so that the large payload is never held
 * in memory. The first pass rebuilds the small members as a header and notes the offsets between
 * which the payload's Base64 text stands. The second reads that range again by position, decrypts
 * it and writes the plaintext to a scratch file, with digesting and writing on threads of their
 * own. A compressed payload takes a detour through a second scratch file and is digested while it
 * is decompressed. The text's descriptor is answered after its keyed digest has matched the
 * header, so callers must take the header from read_container first.
 */
#include "store/backup/container_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <cstring>
#include <optional>
#include <thread>

#include "crypto/labels.hpp"
#include "crypto/secret_reader.hpp"
#include "crypto/secure.hpp"
#include "crypto/zstd_stream.hpp"
#include "platform/file_descriptor.hpp"
#include "store/backup/json_stream.hpp"
#include "store/backup/hand_off_ring.hpp"
#include "store/local_blob/blob_store.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace json = quenlatch_protocol::json;

namespace {

// Payload text is read in pieces of this size (a multiple of 4).
constexpr std::size_t kPayloadPiece = std::size_t{4} << 20;

// The payload's member: by name, or third in the positional form.
bool is_payload(const TopLevelReader& reader, std::string_view name, std::size_t index) {
    // The index counts from 0 in the order of EncryptedExport's schema: manifest 0, key_envelope
    // 1, payload 2. Moving a field in that schema would break the positional form here.
    return reader.positional() ? index == 2 : name == "payload";
}

// Passes the bytes of `fd` from `begin` to `end` to `take` in pieces.
Result<void> read_range(int fd, std::uint64_t begin, std::uint64_t end,
                        const std::function<Result<void>(std::string_view)>& take) {
    // pread takes its own offset and leaves the descriptor's position alone, so a range can be
    // read whatever was read or written through `fd` before. A range of 9 MiB is asked for as 4, 4
    // and 1 MiB.
    std::string piece;
    for (std::uint64_t at = begin; at < end;) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kPayloadPiece, end - at));
        ssize_t count = 0;
        // The string is cut to the bytes really read, so a short read passes on just those and the
        // loop goes on from there. On an error the piece becomes empty while `count` stays
        // negative for the check below.
        piece.resize_and_overwrite(wanted, [&](char* data, std::size_t) {
            do count = ::pread(fd, data, wanted, static_cast<off_t>(at));
            while (count < 0 && errno == EINTR);
            return count < 0 ? 0 : static_cast<std::size_t>(count);
        });
        if (count < 0) return fail(quenlatch_platform::errno_error(errno));
        if (count == 0) return fail(ProtocolError::integrity("invalid recovery bundle: the file ended early"));
        QL_CHECK(take(piece));
        at += static_cast<std::uint64_t>(count);
    }
    return {};
}

}  // namespace

Result<ContainerFile> read_container(int fd) {
    TextWindow window(fd);
    TopLevelReader reader(window, "invalid recovery bundle: ");
    QL_CHECK(reader.open());
    TextRebuilder rebuilt(reader.positional());
    ContainerFile container;
    std::string name;
    for (std::size_t index = 0;; ++index) {
        QL_TRY(const bool more, reader.next(name));
        if (!more) break;
        // A payload that is not a string, such as null, is handled like any other member and left
        // for the codec to judge.
        if (!is_payload(reader, name, index) || window.text().front() != '"') {
            QL_TRY(const std::string_view value, reader.take_value());
            rebuilt.add(name, value);
            continue;
        }
        // The payload is only passed over here: plain Base64, no escapes.
        window.consume(1);
        container.payload_begin = window.offset();
        while (true) {
            const std::string_view text = window.text();
            const void* quote = std::memchr(text.data(), '"', text.size());
            const std::size_t plain = quote ? static_cast<const char*>(quote) - text.data() : text.size();
            // Just the part before the quote is searched, as the window may already hold later
            // members. Without this check an escaped quote would be taken for the payload's end.
            if (std::memchr(text.data(), '\\', plain) != nullptr)
                return fail(ProtocolError::integrity("invalid base64 envelope"));
            // Without a quote the whole window is spent before more is read, so the payload's
            // length does not make the window grow.
            window.consume(quote ? plain + 1 : plain);
            if (quote) break;
            QL_TRY(const bool read, window.more());
            if (!read) return fail(reader.refused("EOF while parsing a string"));
        }
        // The offset now stands just past the closing quote. With payload_begin at 100 and the
        // text QUJD followed by its quote, 5 bytes are consumed, the offset is 105 and payload_end
        // is 104: four characters, the end exclusive.
        container.payload_end = window.offset() - 1;
        rebuilt.add(name, "\"\"");
    }
    auto header = json::from_text<EncryptedExport>(std::move(rebuilt).finish());
    if (!header) return fail(ProtocolError::integrity("invalid recovery bundle: " + header.error().message()));
    container.header = std::move(*header);
    return container;
}

Result<quenlatch_platform::FileDescriptor> decrypt_payload(int fd, const ContainerFile& container,
                                                           const WorkspaceKeys& keys, const ScratchFile& scratch) {
    // Asked first, so an unknown codec is refused before a scratch file is made.
    QL_TRY(const bool compressed, payload_compressed(container.header));
    QL_TRY(auto text, scratch());
    // A compressed payload is decrypted into a file of its own: it is
    // decompressed only once the record's tag has been checked.
    std::optional<quenlatch_platform::FileDescriptor> frame;
    if (compressed) {
        QL_TRY(auto made, scratch());
        frame.emplace(std::move(made));
    }
    const int plaintext_fd = frame ? frame->get() : text.get();
    auto digest = keys.content_id_stream();
    // Each piece's plaintext is digested and written on two threads of their
    // own while the next pieces are read, decoded and decrypted.
    HandOffRing hand_off(!frame);
    quenlatch_crypto::SecretReader reader(local_blob::local_cache_key(keys), quenlatch_crypto::labels::kUseBackupPayload,
                                          [&](quenlatch_crypto::ByteView piece) -> Result<void> {
                                              hand_off.filling().insert(hand_off.filling().end(), piece.begin(),
                                                                        piece.end());
                                              return {};
                                          });
    Result<void> written;
    {
        // Declared after what they use: on every way out they are joined first.
        std::jthread digesting, writing;
        if (!frame)
            digesting = std::jthread([&] {
                hand_off.consume(0, [&](quenlatch_crypto::ByteView piece) {
                    digest.update(piece);
                    return true;
                });
            });
        // A failed write makes this consumer stop, which the reading side notices when pass_on
        // answers false.
        writing = std::jthread([&] {
            hand_off.consume(1, [&](quenlatch_crypto::ByteView piece) {
                written = quenlatch_platform::write_all(
                    plaintext_fd, std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
                return written.has_value();
            });
        });
        const auto read = read_range(fd, container.payload_begin, container.payload_end,
                                     [&](std::string_view piece) -> Result<void> {
                                         QL_CHECK(reader.write(piece));
                                         if (!hand_off.pass_on()) return fail(ProtocolError::internal("restore stopped"));
                                         return {};
                                     });
        // A failed read keeps its own error and skips finish. Otherwise what the reader gives out
        // while finishing is still in the filling buffer and needs one more pass_on.
        const auto finished = read ? reader.finish() : read;
        if (finished) hand_off.pass_on();
        // The consumers must be told that nothing more comes before they are joined, and `written`
        // may be read here just because its thread has ended.
        hand_off.finish();
        writing.join();
        // Checked before `finished`: after a failed write the reading side may hold the bare
        // "restore stopped", and the write's own error is the one worth reporting.
        QL_CHECK(written);
        QL_CHECK(finished);
    }
    if (frame) {
        // Reached after reader.finish has succeeded. Everything now runs on the calling thread,
        // the digest included, as no thread was started for it.
        quenlatch_crypto::ZstdStreamDecompressor decompressor([&](quenlatch_crypto::ByteView piece) -> Result<void> {
            digest.update(piece);
            return quenlatch_platform::write_all(
                text.get(), std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
        });
        struct stat frame_status {};
        if (::fstat(frame->get(), &frame_status) != 0) return fail(quenlatch_platform::errno_error(errno));
        QL_CHECK(read_range(frame->get(), 0, static_cast<std::uint64_t>(frame_status.st_size),
                            [&](std::string_view piece) { return decompressor.write(quenlatch_crypto::bytes_of(piece)); }));
        QL_CHECK(decompressor.finish());
    }
    // The digesting thread, if there was one, was joined at the end of the block above, so the
    // digest has seen every piece. On a mismatch the text's descriptor is dropped with the error
    // and never reaches the caller.
    if (!quenlatch_crypto::constant_time_eq(digest.finish(), container.header.authentication))
        return fail(ProtocolError::integrity("backup authentication or completion marker mismatch"));
    return text;
}

}  // namespace quenlatch_store::backup
