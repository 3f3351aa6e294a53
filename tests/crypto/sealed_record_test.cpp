/*
 * Exercises sealed records, Base64 text holding an encrypted and authenticated secret, and the
 * zstd streams for large payloads. A base key and a use label derive the key a record is sealed
 * under, so opening needs the same pair. Whole-buffer calls are checked against a stored vector,
 * then the streaming writer and reader against the whole-buffer calls, with pieces cut at awkward
 * places. The other tests change keys, labels, bytes or text and expect an Integrity error that
 * separates malformed input from failed authentication.
 */
#include <gtest/gtest.h>

#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "crypto/secret_reader.hpp"
#include "crypto/secret_writer.hpp"
#include "crypto/secure.hpp"
#include "crypto/zstd_stream.hpp"
#include "fixture_data.hpp"

namespace {

using namespace quenlatch_crypto;
using crypto_test::bytes_of_text;
using crypto_test::key32;
using crypto_test::kTampered;
using crypto_test::vectors;
using quenlatch_protocol::ErrorKind;

Key32 base_key() { return key32(vectors()["sealed_record"]["base_key"].get<std::string>()); }

// A failed ASSERT returns from this helper only, so a caller's loop goes on to its next case.
void expect_integrity(const Result<Bytes>& result, std::string_view message) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::Integrity);
    EXPECT_EQ(result.error().message(), message);
}

TEST(SealedRecord, OpensTheIndependentlySealedVector) {
    const auto& vector = vectors()["sealed_record"];
    const std::string label = vector["use_label"];
    // Checks the derived key by itself first, so a wrong derivation is not mistaken for a wrong
    // record layout.
    EXPECT_EQ(cache_key(base_key(), label), key32(vector["cache_key"].get<std::string>()));
    const auto opened = open_secret(vector["text"].get<std::string>(), base_key(), label);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ(*opened, bytes_of_text(vector["plaintext"].get<std::string>()));
}

TEST(SealedRecord, FreshNonceEverySealAndBothOpen) {
    const Bytes plaintext = bytes_of_text("the same secret");
    const auto first = wrap_secret(plaintext, base_key(), labels::kUseLocalBlob);
    const auto second = wrap_secret(plaintext, base_key(), labels::kUseLocalBlob);
    ASSERT_TRUE(first && second);
    // Equal secrets must not give equal records, or a reader of the stored text could see that
    // they match.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(*open_secret(*first, base_key(), labels::kUseLocalBlob), plaintext);
    EXPECT_EQ(*open_secret(*second, base_key(), labels::kUseLocalBlob), plaintext);
}

TEST(SealedRecord, EmptyPlaintextIsFortyCharacters) {
    const auto sealed = wrap_secret({}, base_key(), labels::kUseStagedCandidate);
    ASSERT_TRUE(sealed);
    // A record adds 29 bytes to its plaintext, so an empty one is 29 bytes: ten Base64 groups, 40
    // characters.
    EXPECT_EQ(sealed->size(), 40u);
    EXPECT_EQ(open_secret(*sealed, base_key(), labels::kUseStagedCandidate)->size(), 0u);
}

TEST(SealedRecord, RecordSizeFollowsPlaintext) {
    for (std::size_t n : {1u, 2u, 3u, 100u, 1000u}) {
        const auto sealed = wrap_secret(Bytes(n, 7), base_key(), labels::kUseUploadPart);
        ASSERT_TRUE(sealed);
        // Adding 2 before dividing by 3 rounds up to whole Base64 groups. For n = 1, 32 / 3 gives
        // 10 groups or 40 characters; for n = 2, 33 / 3 gives 11 groups or 44.
        EXPECT_EQ(sealed->size(), 4 * ((29 + n + 2) / 3)) << n;
    }
}

// Text taken out between pieces of any size, a piece ending in the middle of
// a Base64 group or of the slice the writer encrypts at once, still opens.
TEST(SealedRecord, WrittenInPiecesItOpensWhole) {
    // Covers no write at all, an empty write, tiny writes, a write one byte past 1 MiB, and a
    // second write that ends exactly on 1 MiB with more to follow.
    const std::vector<std::vector<std::size_t>> layouts = {
        {}, {0}, {1}, {1, 1, 1, 1}, {2, 0, 5, 3}, {(1u << 20) + 1, 2}, {7, (1u << 20) - 7, (1u << 20) + 5, 1}};
    for (const auto& layout : layouts) {
        Bytes plaintext;
        // The step adds the current size before moving the index on, so each pass resizes to the
        // running sum: {2, 0, 5, 3} gives 2, 2, 7 and 10.
        for (std::size_t i = 0, total = 0; i < layout.size(); total += layout[i], ++i) plaintext.resize(total + layout[i]);
        // The i / 7 term keeps the pattern from repeating every 256 bytes, so pieces swapped or
        // shifted by that much would show.
        for (std::size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
        std::string out;
        std::string text;
        // The writer holds on to out and appends to it, and out is emptied between writes. It must
        // therefore keep an unfinished Base64 group in its own state and never look back at text
        // already handed over.
        SecretWriter writer(out);
        ASSERT_TRUE(writer.begin(base_key(), labels::kUseBackupPayload));
        std::size_t offset = 0;
        for (const std::size_t size : layout) {
            ASSERT_TRUE(writer.write(ByteView(plaintext).subspan(offset, size)));
            offset += size;
            text += out;
            out.clear();
        }
        ASSERT_TRUE(writer.finish());
        // finish still produces text, the last group and the tag, so out has to be collected once
        // more after it.
        text += out;
        EXPECT_EQ(text.size(), 4 * ((29 + plaintext.size() + 2) / 3)) << layout.size();
        const auto opened = open_secret(text, base_key(), labels::kUseBackupPayload);
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        EXPECT_TRUE(*opened == plaintext) << layout.size();
    }
}

// The reader takes the text in pieces of any size, across the header, the
// Base64 groups and the tag, and gives the plaintext only a tag that holds.
TEST(SealedRecord, ReadInPiecesItOpensWholeOrNotAtAll) {
    Bytes plaintext(100'000);
    for (std::size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
    const auto sealed = wrap_secret(plaintext, base_key(), labels::kUseBackupPayload);
    ASSERT_TRUE(sealed);
    // Errors from the reader come back as the result. The collected bytes are returned only once
    // finish has succeeded, so a partly filled buffer is dropped along with the error.
    const auto read = [&](const std::string& text, std::size_t piece) -> quenlatch_protocol::Result<Bytes> {
        Bytes opened;
        SecretReader reader(base_key(), labels::kUseBackupPayload, [&](ByteView bytes) -> quenlatch_protocol::Result<void> {
            opened.insert(opened.end(), bytes.begin(), bytes.end());
            return {};
        });
        for (std::size_t at = 0; at < text.size(); at += piece)
            QL_CHECK(reader.write(std::string_view(text).substr(at, piece)));
        QL_CHECK(reader.finish());
        return opened;
    };
    // The odd sizes cut Base64 groups at changing places, while 4096 keeps them aligned. The text
    // is 133,372 characters, so 40,001 gives three full pieces and a short last one.
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 17u, 4096u, 40'001u}) {
        const auto opened = read(*sealed, piece);
        ASSERT_TRUE(opened.has_value()) << piece << ": " << opened.error().message();
        EXPECT_TRUE(*opened == plaintext) << piece;
    }
    // A changed character late in the text (the ciphertext, then the tag) or a cut tail.
    for (const std::size_t from_end : {std::size_t{200}, std::size_t{10}}) {
        std::string damaged = *sealed;
        char& c = damaged[damaged.size() - from_end];
        c = c == 'A' ? 'B' : 'A';
        expect_integrity(read(damaged, 4096), kTampered);
    }
    // The record is 100,029 bytes, exactly 33,343 groups with no padding. Cutting four characters
    // removes three whole bytes and leaves valid Base64, so only the authentication can notice.
    expect_integrity(read(sealed->substr(0, sealed->size() - 4), 4096), kTampered);
}

// A payload compressed in pieces and decompressed in other pieces comes back
// whole; a cut or damaged frame is an Integrity error, never a short result.
TEST(ZstdStream, PiecesInPiecesOutAndCutFramesAreRefused) {
    std::string text;
    // The numbers repeat after 1000 rows, so the text compresses well below the quarter demanded
    // further down.
    for (std::uint64_t i = 0; text.size() < 3'000'000; ++i) text += "row " + std::to_string(i * 7919 % 1000) + ",";
    quenlatch_crypto::ZstdStreamCompressor compressor;
    std::string frame;
    for (std::size_t at = 0; at < text.size(); at += 100'000)
        ASSERT_TRUE(compressor.write(quenlatch_crypto::bytes_of(std::string_view(text).substr(at, 100'000)), frame));
    // finish closes the frame; without it the decompressor would report an incomplete one.
    ASSERT_TRUE(compressor.finish(frame));
    ASSERT_LT(frame.size(), text.size() / 4);

    // The returns name Result<std::string> outright because a lambda without a declared return
    // type needs the same type from each of them.
    const auto inflate = [](std::string_view compressed, std::size_t piece) {
        std::string out;
        quenlatch_crypto::ZstdStreamDecompressor decompressor([&](quenlatch_crypto::ByteView bytes) -> Result<void> {
            out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return {};
        });
        for (std::size_t at = 0; at < compressed.size(); at += piece)
            if (auto written = decompressor.write(quenlatch_crypto::bytes_of(compressed.substr(at, piece))); !written)
                return Result<std::string>(std::unexpected(written.error()));
        // A cut frame looks like one that has more to come, so only finish can tell that the end
        // is missing.
        if (auto finished = decompressor.finish(); !finished) return Result<std::string>(std::unexpected(finished.error()));
        return Result<std::string>(std::move(out));
    };
    // The frame is under a quarter of 3 MB, so a 1 MiB piece passes it in one write, while 777
    // splits it into many.
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{777}}) EXPECT_EQ(inflate(frame, piece), text);
    const auto cut = inflate(std::string_view(frame).substr(0, frame.size() - 3), 4096);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), quenlatch_protocol::ProtocolError::integrity("zstd decompression failed: incomplete frame"));
    std::string damaged = frame;
    // Breaks the magic number at the start of the frame, so the input is no longer recognised as
    // zstd.
    damaged[0] ^= 0x40;
    const auto refused = inflate(damaged, 4096);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), quenlatch_protocol::ErrorKind::Integrity);
    // With no input the loop makes no write, and finish alone must refuse: nothing at all is not
    // an empty payload.
    EXPECT_FALSE(inflate("", 4096));

    // Random bytes repeated 12 MiB further on (as a manifest recurs in a later
    // table) cost almost nothing the second time, and come back whole.
    std::string far(3 << 20, '\0');
    ASSERT_TRUE(fill_random(std::span(reinterpret_cast<std::uint8_t*>(far.data()), far.size())));
    // The right side is built before far changes, so it ends with a copy of the first 3 MiB. The
    // result is 3 + 9 + 3 = 15 MiB, the second copy starting 12 MiB after the first.
    far += std::string(9 << 20, 'x') + far;
    quenlatch_crypto::ZstdStreamCompressor far_compressor;
    std::string far_frame;
    for (std::size_t at = 0; at < far.size(); at += 1 << 20)
        ASSERT_TRUE(far_compressor.write(quenlatch_crypto::bytes_of(std::string_view(far).substr(at, 1 << 20)), far_frame));
    ASSERT_TRUE(far_compressor.finish(far_frame));
    // Random bytes do not shrink, so the first copy costs about 3 MiB. The bound allows 5% more,
    // 3,303,014 bytes in total. A window too short to reach back 12 MiB would store the second
    // copy as well and need about 6 MiB.
    EXPECT_LT(far_frame.size(), (3 << 20) + (3 << 20) / 20);
    EXPECT_EQ(inflate(far_frame, 1 << 20), far);
}

TEST(SealedRecord, AnotherUseOrAnotherKeyDoesNotOpen) {
    const auto sealed = wrap_secret(bytes_of_text("candidate"), base_key(), labels::kUseConflictCandidate);
    ASSERT_TRUE(sealed);
    // The label goes into the derived key, so a record sealed for one use fails for another
    // exactly as it would under a wrong base key.
    expect_integrity(open_secret(*sealed, base_key(), labels::kUseStagedCandidate), kTampered);
    Key32 other = base_key();
    other[0] ^= 1;
    expect_integrity(open_secret(*sealed, other, labels::kUseConflictCandidate), kTampered);
}

TEST(SealedRecord, MalformedRecords) {
    // 31 bytes: the text ends in "==".
    const auto sealed = wrap_secret(bytes_of_text("xy"), base_key(), labels::kUseLocalBlob);
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(sealed->ends_with("=="));
    Bytes raw = *decode(*sealed);
    Bytes version_two = raw;
    version_two[0] = 2;
    const Bytes short_record(28, 1);
    struct Case {
        std::string name;
        std::string text;
        std::string_view message;
    };
    // These are refused for their form, before authentication matters, and so never with the
    // tampering message. 28 bytes is one short of the smallest record. Base64 is read strictly:
    // lost padding or a line break is an error, not something to repair.
    const Case cases[] = {
        {"version byte 2", encode(version_two), "invalid sealed record"},
        {"28 bytes", encode(short_record), "invalid sealed record"},
        {"padding lost", sealed->substr(0, sealed->find('=')), "invalid base64 envelope"},
        {"line break", sealed->substr(0, 8) + "\n" + sealed->substr(8), "invalid base64 envelope"},
        {"not base64", "!!!!", "invalid base64 envelope"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_integrity(open_secret(c.text, base_key(), labels::kUseLocalBlob), c.message);
    }
}

// Every bit of the nonce, the ciphertext and the tag is covered.
TEST(SealedRecord, EveryFlippedBitIsCaught) {
    const auto sealed = wrap_secret(bytes_of_text("flip me"), base_key(), labels::kUseLocalBlob);
    ASSERT_TRUE(sealed);
    const Bytes raw = *decode(*sealed);
    // Starts at 1 because byte 0 is the version, and a change there gives "invalid sealed record"
    // instead. The record is 7 + 29 = 36 bytes, so 35 positions of 8 bits make 280 attempts.
    for (std::size_t position = 1; position < raw.size(); ++position) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes tampered = raw;
            tampered[position] ^= static_cast<std::uint8_t>(1 << bit);
            SCOPED_TRACE("byte " + std::to_string(position) + " bit " + std::to_string(bit));
            // Encoding the changed bytes again keeps the Base64 canonical, so the failure must
            // come from the authentication.
            expect_integrity(open_secret(encode(tampered), base_key(), labels::kUseLocalBlob), kTampered);
        }
    }
}

TEST(SealedRecord, ConstantTimeEquality) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    // Covers two empty texts, a prefix of a longer text, and a difference in the last and in the
    // first byte. Only the answers are checked; the time taken is not measured.
    const Case cases[] = {
        {"", "", true}, {"ab", "abc", false}, {"abc", "abc", true}, {"abc", "abd", false}, {"xbc", "abc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(constant_time_eq(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(SealedRecord, Base64IsCanonical) {
    EXPECT_EQ(encode({}), "");
    EXPECT_EQ(decode("")->size(), 0u);
    // "ab" is 16 bits, and the third letter holds the last four followed by two unused zero bits:
    // 001000, which is I. J would be 001001 and decode to the same two bytes, so accepting it
    // would give one record several texts.
    EXPECT_EQ(encode(bytes_of_text("ab")), "YWI=");
    EXPECT_FALSE(decode("YWJ="));  // unused low bits set
    EXPECT_FALSE(decode("YWI"));   // padding missing
    // White space is not trimmed, even at the edges; a caller must pass the exact text.
    EXPECT_FALSE(decode(" YWI="));
}

}  // namespace
