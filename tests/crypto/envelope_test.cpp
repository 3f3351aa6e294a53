/*
 * Seals plaintexts into a manifest and blobs, opens them again, and compares the results with
 * committed vectors or with exact error messages. Seals made through must_seal use the fixed data
 * key kDek, so the same input gives the same bytes, and BlobStore hands their blobs back while
 * recording the ids asked for. Opening unwraps the data key and checks the manifest before it
 * fetches and decrypts extents, and the tamper tests pin that order by the message they expect. An
 * edit meant to reach a check behind the manifest tag has to go through reauthenticated, which
 * computes a new tag under kDek.
 */
#include <gtest/gtest.h>

#include <zstd.h>

#include <nlohmann/json.hpp>

#include "crypto/envelope/open.hpp"
#include "crypto/envelope/schedule.hpp"
#include "crypto/envelope/seal.hpp"
#include "crypto/envelope/zstd_codec.hpp"
#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "fixture_data.hpp"

namespace {

using namespace quenlatch_crypto;
using namespace quenlatch_crypto::envelope;
using crypto_test::fixture_keys;
using crypto_test::hex;
using crypto_test::key32;
using crypto_test::lcg_bytes;
using crypto_test::text_bytes;
using crypto_test::vectors;
using keys::WorkspaceKeys;
using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::ProtocolError;

// Read during static initialisation, which works because vectors() loads its file on first call
// and doesn't depend on the order in which globals are built.
const std::string kVectorWorkspace = vectors()["workspace_id"];
const Key32 kDek = key32(vectors()["dek"].get<std::string>());

// Writes the high four bits first and in lowercase, so 0xA7 becomes "a7". The results are compared
// as strings with the vectors, so uppercase digits would count as a mismatch.
std::string hex_of(ByteView bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// A blob store over a seal's blobs that records what it was asked for.
struct BlobStore {
    std::vector<SealedBlob> blobs;
    // Holds ids in call order, including ids that were not found. There is no lock, so calls to
    // one store's fetch function must not overlap, even when the code under test runs several
    // threads.
    std::vector<std::string> fetched;

    FetchBlob fetch() {
        // The function keeps a pointer to this store, so the store has to outlive it and must not
        // be moved while it is in use.
        return [this](std::string_view id) -> Result<Bytes> {
            fetched.emplace_back(id);
            for (const SealedBlob& blob : blobs)
                if (blob.blob_id == id) return blob.sealed;
            return quenlatch_protocol::fail(ProtocolError::not_found("blob " + std::string(id)));
        };
    }
};

// Seals under kDek rather than a drawn key, which makes manifests and blobs comparable between
// calls and lets the helpers below derive the same extent and manifest keys. The defaults matter
// too: a different file version changes the bound data and thus the result.
SealedContent must_seal(ByteView plaintext, std::string_view file_version = "fv-1",
                        const WorkspaceKeys& keys = fixture_keys()) {
    auto sealed = seal_with_dek(kVectorWorkspace, file_version, plaintext, keys, kDek);
    EXPECT_TRUE(sealed) << sealed.error().message();
    return std::move(*sealed);
}

// The seal's blobs, the one named `late` with one byte flipped.
FetchBlob damaging(const SealedContent& sealed, std::string late) {
    // Captures the seal by reference but owns the id, so the seal must live as long as the
    // returned function. A temporary must not be passed for it.
    return [&sealed, late = std::move(late)](std::string_view id) -> Result<Bytes> {
        for (const SealedBlob& blob : sealed.blobs) {
            if (blob.blob_id != id) continue;
            Bytes bytes = blob.sealed;
            // Flipping one bit in the middle keeps the length as it was, so a refusal has to come
            // from the blob's identity and not from its size.
            if (id == late) bytes[bytes.size() / 2] ^= 0x01;
            return bytes;
        }
        return quenlatch_protocol::fail(ProtocolError::not_found("blob"));
    };
}

void expect_open_fails(const Manifest& manifest, BlobStore& store, std::string_view message,
                       const WorkspaceKeys& keys = fixture_keys()) {
    const auto opened = open(manifest, keys, store.fetch());
    // ASSERT_FALSE leaves this helper but not the calling test, so the caller's later expectations
    // still run after a failure here.
    ASSERT_FALSE(opened) << "opened " << opened->size() << " bytes";
    EXPECT_EQ(opened.error().message(), message);
}

// Rebuilds a vector's plaintext from its recipe, so length, kind and seed have to give the very
// bytes the vector was sealed from. A kind that matches none of the three names falls through to
// zeros.
Bytes plaintext_of(const nlohmann::json& seal) {
    const std::size_t length = seal["length"];
    if (seal["kind"] == "lcg") return lcg_bytes(length, seal["seed"].get<std::uint64_t>());
    if (seal["kind"] == "text") return text_bytes(length);
    if (seal["kind"] == "mixed") {
        Bytes out = lcg_bytes(1'048'576, seal["seed"].get<std::uint64_t>());
        // The length must be at least 1,048,576 here, or the unsigned subtraction wraps round to a
        // huge size. A length of 1,048,676 would give 1 MiB of generated bytes and then 100 bytes
        // of text.
        const Bytes text = text_bytes(length - out.size());
        out.insert(out.end(), text.begin(), text.end());
        return out;
    }
    return Bytes(length);
}

TEST(Envelope, KeyScheduleMatchesTheIndependentVectors) {
    const auto& v = vectors()["envelope"];
    const std::string file_version = v["file_version"];
    // Both keys come from the one data key and differ by label alone, so changing either label
    // makes existing manifests or extents unreadable.
    EXPECT_EQ(derive_key(kDek, labels::kManifestKey), key32(v["manifest_key"].get<std::string>()));
    EXPECT_EQ(derive_key(kDek, labels::kExtentKey), key32(v["extent_key"].get<std::string>()));
    // The wrap nonce is computed from the workspace id and the file version, which is why the
    // wrapped key below can be compared with a fixed text.
    EXPECT_EQ(hex_of(deterministic_wrap_nonce(kVectorWorkspace, file_version)), v["wrap_nonce"]);
    EXPECT_EQ(*wrap_dek(kDek, fixture_keys().kek(), kVectorWorkspace, file_version), v["wrapped_dek"]);
    EXPECT_EQ(*unwrap_dek(v["wrapped_dek"].get<std::string>(), fixture_keys().kek(), kVectorWorkspace, file_version), kDek);
    // The arguments describe extent 2 with 1,048,576 logical and 1,048,592 stored bytes, 16 more,
    // under codec none and not final. Comparing the bytes as text pins field order and formatting,
    // since any change there would break decryption of existing extents.
    const Bytes ad = extent_ad(kVectorWorkspace, v["extent_ad"]["file_version"].get<std::string>(), 2, 1048576, 1048592,
                               "none", false);
    EXPECT_EQ(std::string(ad.begin(), ad.end()), v["extent_ad"]["text"]);
}

TEST(Envelope, SealsExactlyAsTheIndependentSealer) {
    for (const auto& vector : vectors()["envelope"]["seals"]) {
        SCOPED_TRACE(vector["name"].get<std::string>());
        const Bytes plaintext = plaintext_of(vector);
        const SealedContent sealed = must_seal(plaintext, vector["file_version"].get<std::string>());
        // The comparison covers the exact text, so member order and number formatting count as
        // part of the format along with the values.
        EXPECT_EQ(canonical_text(sealed.manifest), vector["manifest"]);
        ASSERT_EQ(sealed.blobs.size(), vector["blobs"].size());
        for (std::size_t i = 0; i < sealed.blobs.size(); ++i) {
            EXPECT_EQ(sealed.blobs[i].blob_id, vector["blobs"][i]["blob_id"]);
            // Equal digests stand for equal blobs, including key, nonce, bound data and, for
            // compressed content, the compressor's exact output.
            EXPECT_EQ(hex_of(primitives::sha256({sealed.blobs[i].sealed})), vector["blobs"][i]["sha256"]);
        }
        // The independent manifest opens with our opener.
        BlobStore store{sealed.blobs, {}};
        // Goes through the reader as well, so the vector's text is parsed and authenticated
        // instead of reusing the manifest object just made.
        const auto opened = open(*read_manifest(vector["manifest"].get<std::string>()), fixture_keys(), store.fetch());
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_EQ(*opened, plaintext);
    }
}

// Pins the choices sealing makes at its limits: when content is compressed, how large chunks are,
// and when an extent travels inside the manifest. A changed threshold shows up here as a changed
// codec, length list or blob count.
TEST(Envelope, SealedShapes) {
    struct Case {
        std::string name;
        Bytes plaintext;
        std::string_view codec;
        std::uint64_t chunk_size;
        std::vector<std::uint64_t> lengths;
        std::size_t blob_count;
    };
    // The rows sit on both sides of each limit. Zeros stay uncompressed at 1023 bytes and use zstd
    // at 1024. Random data of 16,368 bytes is stored as 16,384 and stays inline, while 16,369
    // becomes 16,385 and needs a blob. At 4,194,304 bytes the chunks are 1 MiB, and one byte more
    // moves them to 4 MiB with a last extent of a single byte.
    const Case cases[] = {
        {"empty", {}, "none", 1'048'576, {}, 0},
        {"1023 zeros", Bytes(1023), "none", 1'048'576, {1023}, 0},
        {"1024 zeros", Bytes(1024), "zstd", 1'048'576, {1024}, 0},
        {"random 5000", lcg_bytes(5000, 1), "none", 1'048'576, {5000}, 0},
        {"random inline limit", lcg_bytes(16'368, 2), "none", 1'048'576, {16'368}, 0},
        {"random past inline", lcg_bytes(16'369, 3), "none", 1'048'576, {16'369}, 1},
        {"exactly 4 MiB", Bytes(4'194'304), "zstd", 1'048'576, {1'048'576, 1'048'576, 1'048'576, 1'048'576}, 0},
        {"4 MiB and a byte", Bytes(4'194'305), "zstd", 4'194'304, {4'194'304, 1}, 0},
        {"random 2.5 MiB", lcg_bytes(2'621'440, 4), "none", 1'048'576, {1'048'576, 1'048'576, 524'288}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SealedContent sealed = must_seal(c.plaintext);
        const Manifest& m = sealed.manifest;
        EXPECT_EQ(m.codec, c.codec);
        EXPECT_EQ(m.chunk_size, c.chunk_size);
        EXPECT_EQ(m.logical_length, c.plaintext.size());
        EXPECT_EQ(m.keyed_digest, fixture_keys().content_id(c.plaintext));
        // The expected lengths are those of base64 text: 48 bytes, a 32-byte key with a 16-byte
        // tag, take 64 characters, and 32 bytes take 44.
        EXPECT_EQ(m.wrapped_dek.size(), 64u);
        EXPECT_EQ(m.authentication.size(), 44u);
        EXPECT_EQ(m.key_check, keys::key_check(fixture_keys()));
        EXPECT_EQ(sealed.blobs.size(), c.blob_count);
        ASSERT_EQ(m.extents.size(), c.lengths.size());
        // Counts blobs apart from extents, because inline extents have no entry in the blob list
        // and the two indexes can drift apart.
        std::size_t blob = 0;
        for (std::size_t i = 0; i < m.extents.size(); ++i) {
            const Extent& e = m.extents[i];
            EXPECT_EQ(e.logical_length, c.lengths[i]);
            // Offsets follow from the chunk size, as only the last extent may be shorter. For the
            // 2.5 MiB row, extent 2 starts at 2,097,152.
            EXPECT_EQ(e.logical_offset, i * m.chunk_size);
            // Without compression the stored size is the logical size plus the 16-byte AES-GCM
            // tag. With zstd it depends on the data, so no fixed relation is expected.
            if (m.codec == "none") {
                EXPECT_EQ(e.stored_length, e.logical_length + 16);
            }
            // An inline extent carries a blob id as well, so the presence of an id doesn't tell
            // whether there is a blob to fetch; inline_sealed does.
            ASSERT_TRUE(e.blob_id);
            EXPECT_EQ(e.inline_sealed.has_value(), e.stored_length <= 16'384);
            if (!e.inline_sealed) {
                EXPECT_EQ(sealed.blobs[blob++].blob_id, *e.blob_id);
            }
        }
        EXPECT_TRUE(validate_manifest_shape(m));
        BlobStore store{sealed.blobs, {}};
        const auto opened = open(m, fixture_keys(), store.fetch());
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_EQ(*opened, c.plaintext);
        // Equal counts show that inline extents cause no fetch.
        EXPECT_EQ(store.fetched.size(), c.blob_count);
    }
}

// Decrypts one sealed extent of a seal made under kDek, with a chosen `final` flag.
bool extent_opens(const Manifest& m, const Extent& e, ByteView sealed, bool final) {
    primitives::AesGcm cipher;
    cipher.init(derive_key(kDek, labels::kExtentKey), primitives::AesGcm::Direction::Decrypt);
    Bytes out(sealed.size() - 16);
    return cipher.open(extent_nonce(e.index),
                       extent_ad(m.workspace_id, m.file_version, e.index, e.logical_length, e.stored_length, m.codec,
                                 final),
                       sealed, out.data());
}

TEST(Envelope, OnlyTheLastExtentIsFinal) {
    // The first input splits into two full 1 MiB extents and a tail of 2,848 bytes, which is
    // inline. The second is a single inline extent that is first and last at once.
    for (const Bytes& plaintext : {lcg_bytes(2'100'000, 5), lcg_bytes(900, 6)}) {
        const SealedContent sealed = must_seal(plaintext);
        const Manifest& m = sealed.manifest;
        for (std::size_t i = 0; i < m.extents.size(); ++i) {
            const Extent& e = m.extents[i];
            // Indexing blobs by extent number holds here because the blobs come first and the only
            // inline extent is the last one.
            const Bytes bytes = e.inline_sealed ? *decode(*e.inline_sealed) : sealed.blobs[i].sealed;
            const bool last = i + 1 == m.extents.size();
            EXPECT_TRUE(extent_opens(m, e, bytes, last)) << i;
            // The flag is part of the authenticated data, so an extent sealed as a middle one
            // can't pass as the end of a shortened file, nor the other way round.
            EXPECT_FALSE(extent_opens(m, e, bytes, !last)) << i;
        }
    }
}

// Digests and content ids depend on the workspace keys and the plaintext, so they match across
// versions and equal content can be recognised. What depends on the data key must differ. At
// 40,000 random bytes the content is too large to be inline, so blobs[0] exists on both sides.
TEST(Envelope, TwoFileVersionsShareIdentitiesOnly) {
    const Bytes plaintext = lcg_bytes(40'000, 8);
    const auto first = seal(kVectorWorkspace, "fv-a", plaintext, fixture_keys());
    const auto second = seal(kVectorWorkspace, "fv-b", plaintext, fixture_keys());
    ASSERT_TRUE(first && second);
    const Manifest& a = first->manifest;
    const Manifest& b = second->manifest;
    EXPECT_EQ(a.keyed_digest, b.keyed_digest);
    EXPECT_EQ(a.extents[0].content_id, b.extents[0].content_id);
    EXPECT_NE(a.wrapped_dek, b.wrapped_dek);
    EXPECT_NE(a.extents[0].blob_id, b.extents[0].blob_id);
    EXPECT_NE(first->blobs[0].sealed, second->blobs[0].sealed);
    EXPECT_NE(a.authentication, b.authentication);
    BlobStore store{first->blobs, {}};
    EXPECT_EQ(*open(a, fixture_keys(), store.fetch()), plaintext);
}

TEST(Envelope, FetchIsCalledOncePerBlobInOrder) {
    // Two random 1 MiB extents (blobs), then an inline tail.
    const SealedContent sealed = must_seal(lcg_bytes(2 * 1'048'576 + 100, 9));
    BlobStore store{sealed.blobs, {}};
    ASSERT_TRUE(open(sealed.manifest, fixture_keys(), store.fetch()));
    // The tail of 100 bytes is stored as 116, well within the inline limit, so two ids are
    // expected for three extents.
    EXPECT_EQ(store.fetched, (std::vector<std::string>{*sealed.manifest.extents[0].blob_id,
                                                       *sealed.manifest.extents[1].blob_id}));
}

// The tag must not depend on how the JSON was written. The text is reordered, indented, given an
// unknown member and an explicit null, and has its slashes escaped, yet has to read back to the
// same canonical form.
TEST(Envelope, OpensTextInOtherForms) {
    const SealedContent sealed = must_seal(lcg_bytes(1'048'576 + 10, 10));
    const std::string text = canonical_text(sealed.manifest);
    auto value = nlohmann::json::parse(text);  // sorted members: reordered
    value["extra"] = {{"nested", true}};
    // Extent 0 is a blob, so a null inline member has to mean the same as an absent one.
    value["extents"][0]["inline"] = nullptr;
    std::string slashes = value.dump(1);
    // An escaped solidus means the same text.
    for (std::size_t at = slashes.find('/'); at != std::string::npos; at = slashes.find('/', at + 2))
        slashes.replace(at, 1, "\\/");
    // Makes sure the text held at least one slash, as the escaping would otherwise go untested.
    ASSERT_NE(slashes.find("\\/"), std::string::npos);
    const auto manifest = read_manifest(slashes);
    ASSERT_TRUE(manifest) << manifest.error().message();
    BlobStore store{sealed.blobs, {}};
    const auto opened = open(*manifest, fixture_keys(), store.fetch());
    ASSERT_TRUE(opened) << opened.error().message();
    // The canonical text leaves out the extra member, which is why the added content doesn't
    // disturb the tag.
    EXPECT_EQ(canonical_text(*manifest), text);
}

TEST(Envelope, TamperedManifests) {
    // Two extents: a blob and an inline tail.
    const SealedContent sealed = must_seal(lcg_bytes(1'048'576 + 300, 12));
    // Text of this size is compressed and inline, which the codec and inline edits below rely on.
    const SealedContent small = must_seal(text_bytes(3000));
    using Edit = void (*)(Manifest&);
    // The edit is a plain function pointer, so the lambdas can't capture anything and work on the
    // manifest copy they are given.
    struct Case {
        std::string name;
        const SealedContent* base;
        Edit edit;
        std::string_view message;
    };
    // The messages show where each edit is stopped. Workspace id and file version are bound into
    // the wrapped key, so changing them fails before the tag is looked at. Setting codec none on
    // compressed content fails the shape check, since 3,000 logical bytes would then have to be
    // stored as 3,016. Edits that keep a valid shape, such as a changed content id or a removed
    // inline body, are left for the tag to refuse.
    const Case cases[] = {
        {"workspace id", &sealed, [](Manifest& m) { m.workspace_id += "x"; }, "wrong workspace key or tampered DEK"},
        {"file version", &sealed, [](Manifest& m) { m.file_version = "fv-2"; }, "wrong workspace key or tampered DEK"},
        {"wrapped dek", &sealed, [](Manifest& m) { m.wrapped_dek[3] = m.wrapped_dek[3] == 'A' ? 'B' : 'A'; },
         "wrong workspace key or tampered DEK"},
        {"wrapped dek not base64", &sealed, [](Manifest& m) { m.wrapped_dek += "="; }, "invalid base64 envelope"},
        {"key check", &sealed, [](Manifest& m) { m.key_check = "AAAAAAAAAAAAAAAAAAAAAA=="; },
         "workspace key check failed"},
        {"keyed digest", &sealed, [](Manifest& m) { m.keyed_digest[0] ^= 1; }, "manifest authentication failed"},
        {"content id", &sealed, [](Manifest& m) { m.extents[0].content_id[5] ^= 1; }, "manifest authentication failed"},
        {"blob id", &sealed, [](Manifest& m) { m.extents[0].blob_id->at(5) ^= 1; }, "manifest authentication failed"},
        {"inline blob id removed", &small, [](Manifest& m) { m.extents[0].blob_id.reset(); },
         "manifest authentication failed"},
        {"inline removed", &small, [](Manifest& m) { m.extents[0].inline_sealed.reset(); },
         "manifest authentication failed"},
        {"authentication", &sealed, [](Manifest& m) { m.authentication[20] = m.authentication[20] == 'A' ? 'B' : 'A'; },
         "manifest authentication failed"},
        {"codec", &small, [](Manifest& m) { m.codec = "none"; }, "manifest extent order, size, or final-extent shape is invalid"},
        {"last extent dropped", &sealed, [](Manifest& m) { m.extents.pop_back(); },
         "unsupported or structurally invalid manifest"},
        {"indexes swapped", &sealed, [](Manifest& m) { std::swap(m.extents[0].index, m.extents[1].index); },
         "manifest extent order, size, or final-extent shape is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so one edit can't leak into the next.
        Manifest manifest = c.base->manifest;
        c.edit(manifest);
        BlobStore store{c.base->blobs, {}};
        expect_open_fails(manifest, store, c.message);
        EXPECT_TRUE(store.fetched.empty());  // nothing is fetched before the tag holds
    }
}

// Freshly generated keys would fail the key check as well, so this message also shows that
// unwrapping the data key comes before that check.
TEST(Envelope, WrongKeysFailAtTheDataKey) {
    const SealedContent sealed = must_seal(lcg_bytes(20'000, 13));
    BlobStore store{sealed.blobs, {}};
    expect_open_fails(sealed.manifest, store, "wrong workspace key or tampered DEK", WorkspaceKeys::generate());
    EXPECT_TRUE(store.fetched.empty());
}

TEST(Envelope, BlobStoreAnswers) {
    // Three full random chunks give three blobs of equal length. Returning the second in place of
    // the first therefore passes the length test and must be refused by its identity.
    const SealedContent sealed = must_seal(lcg_bytes(3 * 1'048'576, 14));
    const Bytes& first = sealed.blobs[0].sealed;
    struct Case {
        std::string name;
        std::function<Result<Bytes>(std::string_view)> fetch;
        std::string_view message;
    };
    const Case cases[] = {
        {"one byte short", [&](std::string_view) -> Result<Bytes> { return Bytes(first.begin(), first.end() - 1); },
         "sealed extent identity or length mismatch"},
        {"another blob", [&](std::string_view) -> Result<Bytes> { return sealed.blobs[1].sealed; },
         "sealed extent identity or length mismatch"},
        {"store error", [](std::string_view) -> Result<Bytes> {
             // The store's own error has to reach the caller unchanged, so a missing blob isn't
             // mistaken for damaged content.
             return quenlatch_protocol::fail(ProtocolError::not_found("blob is missing"));
         },
         "blob is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = open(sealed.manifest, fixture_keys(), c.fetch);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), c.message);
    }
}

// A manifest edited below its tag and then re-authenticated with the data key:
// the deeper checks must still hold.
Manifest reauthenticated(Manifest m) {
    m.authentication = authenticate_manifest(m, derive_key(kDek, labels::kManifestKey));
    return m;
}

// Seals `payload` as extent `i` of `m` under the fixture's data key.
std::string seal_extent_payload(Manifest& m, std::size_t i, const Bytes& payload) {
    Extent& e = m.extents[i];
    // Must be set before the bound data is built below, because the stored length is part of it. A
    // payload of 500 bytes gives 516.
    e.stored_length = payload.size() + 16;
    primitives::AesGcm cipher;
    cipher.init(derive_key(kDek, labels::kExtentKey), primitives::AesGcm::Direction::Encrypt);
    Bytes sealed(payload.size() + 16);
    cipher.seal(extent_nonce(e.index),
                extent_ad(m.workspace_id, m.file_version, e.index, e.logical_length, e.stored_length, m.codec,
                          i + 1 == m.extents.size()),
                payload, sealed.data());
    // Returns base64 text and leaves inline_sealed alone; the caller has to store it, as the
    // stored length in the manifest has already changed.
    return encode(sealed);
}

Bytes zstd_frame(const Bytes& data) {
    // ZSTD_compressBound gives the largest size the compressed data can take, so the output fits
    // even when the input doesn't shrink. The buffer is then cut to the size written.
    Bytes out(ZSTD_compressBound(data.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

TEST(Envelope, ChecksBelowTheTag) {
    const SealedContent base = must_seal(text_bytes(3000));
    BlobStore store{base.blobs, {}};
    struct Case {
        std::string name;
        std::function<void(Manifest&)> edit;
        std::string_view message;
    };
    // The content id belongs to one chunk and the keyed digest to the whole file. Altering the
    // digest alone lets the chunk pass and is noticed at the end of opening.
    const Case cases[] = {
        {"chunk identity", [](Manifest& m) { m.extents[0].content_id[0] ^= 1; }, "plaintext content identity mismatch"},
        {"file digest", [](Manifest& m) { m.keyed_digest[0] ^= 1; }, "file length or keyed digest mismatch"},
        {"no sealed bytes", [](Manifest& m) {
             // Both sources are removed. Dropping the inline body alone would leave a blob id and
             // lead to a fetch.
             m.extents[0].inline_sealed.reset();
             m.extents[0].blob_id.reset();
         },
         "extent has no sealed bytes"},
        {"inline not base64", [](Manifest& m) { *m.extents[0].inline_sealed += "="; }, "invalid base64 envelope"},
        {"inline short", [](Manifest& m) { m.extents[0].stored_length += 1; }, "sealed extent identity or length mismatch"},
        {"frame one byte long", [](Manifest& m) {
             // The frame is valid and properly sealed, so decryption succeeds and the length check
             // after decompression is what refuses 3,001 bytes for an extent of 3,000.
             m.extents[0].inline_sealed = seal_extent_payload(m, 0, zstd_frame(text_bytes(3001)));
         },
         "decompressed extent length mismatch: expected 3000, got 3001"},
        {"frame short", [](Manifest& m) {
             // Too little output is refused as well, so a short frame isn't padded or accepted as
             // it is.
             m.extents[0].inline_sealed = seal_extent_payload(m, 0, zstd_frame(text_bytes(2000)));
         },
         "decompressed extent length mismatch: expected 3000, got 2000"},
        {"frame of another text", [](Manifest& m) {
             Bytes other = text_bytes(3000);
             // Length, seal and frame are all in order, leaving the content id as the check that
             // notices one changed character.
             other[10] = '#';
             m.extents[0].inline_sealed = seal_extent_payload(m, 0, zstd_frame(other));
         },
         "plaintext content identity mismatch"},
        {"sealed under another nonce", [](Manifest& m) {
             m.extents[0].index = 0;
             const std::string good = *m.extents[0].inline_sealed;
             Bytes raw = *decode(good);
             // Changing the last sealed byte keeps base64 and length valid, so the failure comes
             // from AES-GCM itself.
             raw.back() ^= 1;
             m.extents[0].inline_sealed = encode(raw);
         },
         "extent authentication failed or wrong key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Manifest manifest = base.manifest;
        c.edit(manifest);
        // Signs after the edit. The other way round, the cases would stop at the manifest tag and
        // never reach the checks named in the table.
        expect_open_fails(reauthenticated(manifest), store, c.message);
    }
}

// A tampered byte anywhere in a manifest's text is caught: it either no
// longer reads, or it does not open. Never is content returned.
TEST(Envelope, EveryTamperedManifestByteIsCaught) {
    for (const Bytes& plaintext : {text_bytes(1'200'000), lcg_bytes(1'048'576 + 300, 15)}) {
        const SealedContent sealed = must_seal(plaintext);
        const std::string text = canonical_text(sealed.manifest);
        BlobStore store{sealed.blobs, {}};
        for (std::size_t position = 0; position < text.size(); ++position) {
            // The three masks change a character slightly, swap the case of an ASCII letter, or
            // turn an ASCII character into a byte outside ASCII.
            for (const std::uint8_t flip : {0x01, 0x20, 0x80}) {
                std::string tampered = text;
                tampered[position] = static_cast<char>(tampered[position] ^ flip);
                const auto manifest = read_manifest(tampered);
                // A refusal by the reader counts as caught; the texts that still parse go on to
                // open, where the store would serve good blobs.
                if (!manifest) continue;
                const auto opened = open(*manifest, fixture_keys(), store.fetch());
                EXPECT_FALSE(opened) << "byte " << position << " flip " << int(flip) << " of " << text;
            }
        }
    }
}

TEST(Envelope, EveryTamperedExtentByteIsCaught) {
    // Codec none with a blob of 16,385 sealed bytes, and codec zstd.
    for (const Bytes& plaintext : {lcg_bytes(16'369, 16), text_bytes(1'100'000)}) {
        const SealedContent sealed = must_seal(plaintext);
        ASSERT_EQ(sealed.blobs.size(), 1u);
        const Bytes& blob = sealed.blobs[0].sealed;
        for (std::size_t position = 0; position < blob.size(); ++position) {
            Bytes tampered = blob;
            tampered[position] ^= 0x01;
            const FetchBlob fetch = [&](std::string_view) -> Result<Bytes> { return tampered; };
            const auto opened = open(sealed.manifest, fixture_keys(), fetch);
            ASSERT_FALSE(opened) << "byte " << position;
            // The length is intact and the message isn't the one for failed decryption, so the
            // identity of the sealed bytes is checked before they are decrypted.
            EXPECT_EQ(opened.error().message(), "sealed extent identity or length mismatch");
        }
    }
}

// Verifying checks what opening checks, on any number of threads, fetching
// every blob once in order; a damaged late extent is refused.
TEST(Envelope, VerifyChecksEveryExtentWithoutKeepingThem) {
    for (const Bytes& plaintext : {lcg_bytes(3'500'000, 7), lcg_bytes(9'000'000, 8)}) {
        const SealedContent sealed = must_seal(plaintext);
        std::vector<std::string> expected;
        for (const auto& extent : sealed.manifest.extents)
            if (extent.blob_id && !extent.inline_sealed) expected.push_back(*extent.blob_id);
        // Makes sure several blobs are in play, so that order and a late failure mean something.
        // The 3,500,000-byte input gives four extents.
        ASSERT_GT(expected.size(), 2u);
        for (const unsigned threads : {1u, 2u, 5u}) {
            BlobStore store{sealed.blobs, {}};
            const auto verified = verify(sealed.manifest, fixture_keys(), store.fetch(), threads);
            ASSERT_TRUE(verified) << verified.error().message();
            // Compares order as well as count: more worker threads must not reorder or repeat
            // fetches.
            EXPECT_EQ(store.fetched, expected) << threads;
        }
        const auto refused = verify(sealed.manifest, fixture_keys(), damaging(sealed, expected.back()), 3);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "sealed extent identity or length mismatch");
    }
}

// The chunks handed over one at a time make the file `open` gives whole; a
// damaged extent ends the call after the chunks before it.
TEST(Envelope, OpensInChunksTheBytesOpenGivesWhole) {
    // The empty input has no extents, so the callback must not run at all and the joined bytes
    // stay empty.
    for (const Bytes& plaintext : {Bytes{}, text_bytes(3000), lcg_bytes(3'500'000, 7)}) {
        const SealedContent sealed = must_seal(plaintext);
        BlobStore store{sealed.blobs, {}};
        Bytes joined;
        std::size_t chunks = 0;
        const auto opened = open_in_chunks(sealed.manifest, fixture_keys(), store.fetch(), [&](ByteView chunk) {
            // The chunk size bounds what a receiver has to hold at a time.
            EXPECT_LE(chunk.size(), sealed.manifest.chunk_size);
            joined.insert(joined.end(), chunk.begin(), chunk.end());
            ++chunks;
            return Result<void>{};
        });
        ASSERT_TRUE(opened) << opened.error().message();
        EXPECT_EQ(joined, plaintext);
        EXPECT_EQ(chunks, sealed.manifest.extents.size());
    }
    const SealedContent sealed = must_seal(lcg_bytes(3'500'000, 8));
    // The last extent holds 354,272 bytes, too many to be inline, so its id names a blob that is
    // really fetched and can be damaged.
    const FetchBlob damaged = damaging(sealed, sealed.manifest.extents.back().blob_id.value());
    std::size_t handed = 0;
    const auto refused = open_in_chunks(sealed.manifest, fixture_keys(), damaged, [&](ByteView) {
        ++handed;
        return Result<void>{};
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "sealed extent identity or length mismatch");
    // Three of four chunks have been handed over before the call fails. A receiver must therefore
    // not treat what it has as the whole file until the call succeeds.
    EXPECT_EQ(handed, sealed.manifest.extents.size() - 1);
}

TEST(Envelope, BoundedDecompression) {
    const Bytes frame = zstd_frame(Bytes(1001, 'a'));
    struct Case {
        std::string name;
        Bytes compressed;
        std::uint64_t expected;
        std::string_view message;  // empty: succeeds
    };
    // Two frames laid end to end count as one stream, and their 600 and 400 bytes add up to the
    // expected 1,000.
    Bytes two_frames = zstd_frame(Bytes(600, 'b'));
    const Bytes second = zstd_frame(Bytes(400, 'c'));
    two_frames.insert(two_frames.end(), second.begin(), second.end());
    // Output stops one byte past the expected length, which is enough to prove a mismatch:
    // 50,000,000 zeros against a limit of 10 report 11. That extra byte is also why UINT64_MAX is
    // refused as an overflow.
    const Case cases[] = {
        {"exact", frame, 1001, ""},
        {"one byte more", frame, 1000, "decompressed extent length mismatch: expected 1000, got 1001"},
        {"far more", zstd_frame(Bytes(50'000'000, 0)), 10, "decompressed extent length mismatch: expected 10, got 11"},
        {"fewer", frame, 1002, "decompressed extent length mismatch: expected 1002, got 1001"},
        {"two frames", two_frames, 1000, ""},
        {"largest length", frame, UINT64_MAX, "extent logical_length overflow"},
        {"truncated", Bytes(frame.begin(), frame.end() - 3), 1001, "zstd decompression failed: incomplete frame"},
        {"not zstd", Bytes(40, 0x55), 40, "zstd decompression failed: Unknown frame descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = decompress_zstd_bounded(c.compressed, c.expected);
        if (c.message.empty()) {
            ASSERT_TRUE(out) << out.error().message();
            EXPECT_EQ(out->size(), c.expected);
        } else {
            ASSERT_FALSE(out);
            EXPECT_EQ(out.error().kind(), ErrorKind::Integrity);
            EXPECT_EQ(out.error().message(), c.message);
        }
    }
}

// Extents are sealed on several threads into the very bytes one thread makes.
TEST(Envelope, ThreadCountDoesNotChangeTheSeal) {
    // Random data followed by compressible text puts both sorts of extent into one file, so
    // threads finish their pieces at uneven speed.
    Bytes mixed = lcg_bytes(8 << 20, 20);
    const Bytes text = text_bytes(24 << 20);
    mixed.insert(mixed.end(), text.begin(), text.end());
    // The 3 MiB input makes three extents, fewer than the eight threads, so some threads have
    // nothing to do.
    for (const Bytes& plaintext : {text_bytes(64 << 20), lcg_bytes(64 << 20, 17), lcg_bytes(3 << 20, 18), mixed}) {
        const SealedContent one = must_seal(plaintext);
        for (unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            auto many = seal_with_dek(kVectorWorkspace, "fv-1", plaintext, fixture_keys(), kDek, SealOptions{threads});
            ASSERT_TRUE(many);
            EXPECT_EQ(canonical_text(many->manifest), canonical_text(one.manifest));
            // Order matters in this comparison, so blobs have to be listed by extent and not by
            // which thread finished first.
            EXPECT_TRUE(many->blobs == one.blobs);
        }
    }
}

// Extent nonces are built from the index alone, and AES-GCM must not repeat a nonce under one key,
// so each seal needs its own data key even for the same file version and content.
TEST(Envelope, SealDrawsAFreshDataKey) {
    const Bytes plaintext = lcg_bytes(5000, 19);
    const auto a = seal(kVectorWorkspace, "fv-1", plaintext, fixture_keys(), SealOptions{4});
    const auto b = seal(kVectorWorkspace, "fv-1", plaintext, fixture_keys());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->manifest.wrapped_dek, b->manifest.wrapped_dek);
    // An empty store is enough, since 5,000 bytes stay inline and nothing is fetched.
    BlobStore none;
    EXPECT_EQ(*open(a->manifest, fixture_keys(), none.fetch()), plaintext);
    EXPECT_EQ(*open(b->manifest, fixture_keys(), none.fetch()), plaintext);
}

}  // namespace
