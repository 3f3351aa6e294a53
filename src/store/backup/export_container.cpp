/*
 * Seals a workspace's tables into a JSON container as a stream, and opens such a container again
 * in memory. When sealing, the calling thread writes bundle text and hands it on in pieces through
 * a ring; one thread digests each piece while another compresses it if asked, encrypts it and
 * passes container text to the sink. The sealed payload is written straight into the container's
 * open JSON string, and the digest is ready by the time the member after it is written. Opening
 * goes the other way: decrypt, decompress, parse, then compare the digest and both manifests.
 */
#include "store/backup/export_container.hpp"

#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "crypto/keys/recovery_credential.hpp"
#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "crypto/secret_writer.hpp"
#include "crypto/zstd_stream.hpp"
#include "store/backup/hand_off_ring.hpp"
#include "store/local_blob/blob_store.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace json = quenlatch_protocol::json;

namespace {

// Text is passed on in pieces of about this size.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// Writes `record` as an object, members in its schema's order; `own(field)`
// writes a member itself and says how that went, or leaves it to the codec.
template <class T, class Own>
Result<void> write_object(json::Writer& writer, const T& record, Own&& own) {
    // After the first failure the remaining members are skipped, yet the object is still closed.
    // The text is then incomplete, so callers must look at the status before using it.
    Result<void> status;
    writer.begin_object();
    json::apply(
        [&](const auto&... fields) {
            const auto member = [&](const auto& field) {
                if (!status) return;
                if (std::optional<Result<void>> written = own(field)) status = std::move(*written);
                else json::write_field(writer, record, field);
            };
            (member(fields), ...);
        },
        json::Schema<T>::fields);
    writer.end_object();
    return status;
}

// The type of the member a field points to. It lets `if constexpr` pick fields by type, which is
// needed because pointers to members of different types cannot be compared.
template <class F>
using member_of = typename std::remove_cvref_t<F>::member_type;

}  // namespace

Result<bool> payload_compressed(const EncryptedExport& container) {
    if (!container.payload_codec) return false;
    if (*container.payload_codec == kPayloadCodecZstd) return true;
    return fail(ProtocolError::integrity("backup format is newer than this binary"));
}

Result<void> seal_export(const WorkspaceKeys& keys, std::string_view credential, const ExportManifest& manifest,
                         const RowsWriter& write_rows, const quenlatch_crypto::keys::ByteSink& sink, bool compress) {
    // The bundle's members before its tables; the tables are written as they are read.
    BackupBundle bundle;
    bundle.manifest = manifest;
    // The same envelope goes into the sealed bundle and the clear container.
    QL_TRY(bundle.key_envelope, quenlatch_crypto::keys::workspace_keys_from_recovery(keys, credential));
    EncryptedExport container{.manifest = manifest,
                              .key_envelope = bundle.key_envelope,
                              .payload = {},
                              .authentication = {},
                              .payload_codec = compress ? std::optional<std::string>(kPayloadCodecZstd) : std::nullopt};

    std::string out;          // container text not yet passed on
    std::string bundle_text;  // bundle text not yet handed on
    auto digest = keys.content_id_stream();
    // The sealer appends to `out`, the same string the container's JSON writer fills, so sealed
    // text lands directly inside the payload's quotes.
    quenlatch_crypto::SecretWriter sealer(out);
    std::optional<quenlatch_crypto::ZstdStreamCompressor> compressor;
    if (compress) compressor.emplace();
    std::string compressed;  // frame bytes not yet sealed
    // Runs on the sealing thread for each piece, then once more on the calling thread with `last`
    // to end the zstd frame; `plain` is ignored in that call.
    const auto seal = [&](quenlatch_crypto::ByteView plain, bool last) -> Result<void> {
        if (!compressor) QL_CHECK(sealer.write(plain));
        else {
            QL_CHECK(last ? compressor->finish(compressed) : compressor->write(plain, compressed));
            QL_CHECK(sealer.write(quenlatch_crypto::bytes_of(compressed)));
            compressed.clear();
        }
        // Short output waits for the next piece. The sink is therefore called from the sealing
        // thread during the payload and from the calling thread afterwards, but not from both at
        // once, as the calling thread leaves `out` alone until the sealing thread is joined.
        if (out.size() < kPiece) return {};
        QL_CHECK(sink(out));
        out.clear();
        return {};
    };
    // The bundle text is digested and sealed on two threads of their own
    // while the rows go on being read and written.
    HandOffRing hand_off(true);
    const auto hand_on_pending = [&]() -> Result<void> {
        // The text is copied into the ring's buffer and bundle_text is emptied for the JSON
        // writer, which goes on appending to that same string.
        auto& piece = hand_off.filling();
        piece.assign(bundle_text.begin(), bundle_text.end());
        bundle_text.clear();
        if (!hand_off.pass_on()) return fail(ProtocolError::internal("backup stopped"));
        return {};
    };
    // With 1 MiB as the limit, 1048575 pending bytes are kept and 1048576 are handed on. A piece
    // can be larger, since this is asked between rows and a row is not split.
    const Drain drain = [&]() -> Result<void> { return bundle_text.size() < kPiece ? Result<void>{} : hand_on_pending(); };

    const auto write_payload = [&]() -> Result<void> {
        QL_CHECK(sealer.begin(local_blob::local_cache_key(keys), quenlatch_crypto::labels::kUseBackupPayload));
        Result<void> sealed;
        Result<void> written;
        {
            // Declared before the guard: on every way out the guard ends the
            // hand-off first, then they are joined.
            std::jthread digesting([&] {
                hand_off.consume(0, [&](quenlatch_crypto::ByteView piece) {
                    digest.update(piece);
                    return true;
                });
            });
            std::jthread sealing([&] {
                hand_off.consume(1, [&](quenlatch_crypto::ByteView piece) {
                    sealed = seal(piece, false);
                    return sealed.has_value();
                });
            });
            const struct Finish {
                HandOffRing& hand_off;
                ~Finish() { hand_off.finish(); }
            } finish{hand_off};
            json::Writer writer(bundle_text);
            written = write_object(writer, bundle, [&](const auto& field) -> std::optional<Result<void>> {
                // Tables are streamed through the callback; schema_version, manifest and
                // key_envelope are left to the codec, which writes them from `bundle`.
                if constexpr (std::is_same_v<member_of<decltype(field)>, Rows>) {
                    writer.key(field.name);
                    return write_rows(field.member, writer, drain);
                }
                return std::nullopt;
            });
            // The rest of the text, with the object's closing brace, is usually below the limit
            // and would otherwise never be handed on.
            if (written) written = hand_on_pending();
        }
        // Both threads are joined by now. The sealing error comes first because it is the cause
        // when `written` holds just "backup stopped".
        QL_CHECK(sealed);
        QL_CHECK(written);
        // The order matters: the frame's last bytes have to go through the sealer before the
        // sealer itself is finished.
        if (compressor) QL_CHECK(seal({}, true));
        QL_CHECK(sealer.finish());
        // The schema puts authentication after payload, so the codec writes this value once the
        // payload is done. With the two fields swapped, an empty string would be written instead.
        container.authentication = digest.finish();
        return {};
    };

    json::Writer writer(out);
    QL_CHECK(write_object(writer, container, [&](const auto& field) -> std::optional<Result<void>> {
        if constexpr (std::is_same_v<member_of<decltype(field)>, std::string>) {
            // key_envelope and authentication are strings too, so the type alone does not single
            // out the payload.
            if (field.member == &EncryptedExport::payload) {
                Result<void> written;
                writer.key(field.name);
                writer.unescaped_string([&](std::string&) { written = write_payload(); });
                return written;
            }
        }
        return std::nullopt;
    }));
    // Passes on what never reached the limit: the payload's tail, the members after it and the
    // closing brace.
    return sink(out);
}

Result<BackupBundle> open_bundle(const EncryptedExport& container, const WorkspaceKeys& keys) {
    const auto base_key = local_blob::local_cache_key(keys);
    // An unknown codec is refused before anything is decrypted.
    QL_TRY(const bool compressed, payload_compressed(container));
    QL_TRY(auto plaintext, quenlatch_crypto::open_secret(container.payload, base_key,
                                                         quenlatch_crypto::labels::kUseBackupPayload));
    if (compressed) {
        quenlatch_protocol::Bytes inflated;
        quenlatch_crypto::ZstdStreamDecompressor decompressor([&](quenlatch_crypto::ByteView piece) -> Result<void> {
            inflated.insert(inflated.end(), piece.begin(), piece.end());
            return {};
        });
        QL_CHECK(decompressor.write(plaintext));
        QL_CHECK(decompressor.finish());
        // From here on the plaintext is the bundle text in both cases, which is what the digest
        // below was made over.
        plaintext = std::move(inflated);
    }
    const std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
    auto bundle = json::from_text<BackupBundle>(text);
    if (!bundle) return fail(ProtocolError::integrity("invalid backup payload: " + bundle.error().message()));
    // Tested before the digest, so a bundle of a newer format that still parses is reported as
    // such and not as a mismatch.
    if (bundle->schema_version > 1 || bundle->manifest.format_version != 1)
        return fail(ProtocolError::integrity("backup format is newer than this binary"));
    if (!quenlatch_crypto::constant_time_eq(keys.content_id(plaintext), container.authentication) ||
        bundle->manifest != container.manifest)
        return fail(ProtocolError::integrity("backup authentication or completion marker mismatch"));
    return std::move(*bundle);
}

}  // namespace quenlatch_store::backup
