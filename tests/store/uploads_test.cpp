/*
 * Takes a workspace's uploads from reservation to committed file and checks the errors answered on
 * the way. An upload reserves a length and perhaps a digest, takes numbered parts, and is sealed
 * into a manifest with a file version; a commit then names the upload id to put that content at a
 * path. The tests drive the workspace's own calls, and use SQL on the same connection to see which
 * rows wait between parts, which are gone after sealing, and what a damaged row leads to. Each
 * test starts from a newly created workspace, so counts over whole tables can be exact.
 */
#include <gtest/gtest.h>

#include <random>

#include "crypto/envelope/manifest.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Bytes;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Grant;

Bytes filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on each run and a
// failing case can be repeated. The cast keeps the low 8 bits of each 32-bit output.
Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

constexpr std::size_t kMiB = 1'048'576;

class UploadsTest : public ::testing::Test {
protected:
    std::string begin(std::uint64_t length, std::optional<std::string> digest = std::nullopt) {
        return value_of(workspace.begin_upload(length, std::move(digest))).upload_id;
    }

    // The order of these two members matters: the workspace is created from the directory's path,
    // so dir must be initialised first, and members are destroyed in reverse, so the workspace
    // goes before its directory does.
    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
};

TEST_F(UploadsTest, PartsInAnyOrderSealAndCommitAsWriteUpload) {
    const std::string id = begin(5);
    // Part 1 arrives before part 0 and is counted alone, so the count is of parts held and not of
    // the highest index. Sending part 0 twice leaves it at 2: a replay is accepted when its bytes
    // are the same and adds nothing.
    EXPECT_EQ(value_of(workspace.upload_part(id, 1, filled(2, 'b'))).part_count, 1u);
    ASSERT_OK(workspace.upload_part(id, 0, filled(3, 'a')));
    EXPECT_EQ(value_of(workspace.upload_part(id, 0, filled(3, 'a'))).part_count, 2u);  // identical replay
    EXPECT_ERROR(workspace.upload_part(id, 0, filled(3, 'z')), ErrorKind::Conflict,
                 "upload part replay contains different bytes");

    const auto sealed = value_of(workspace.seal_upload(id));
    EXPECT_TRUE(sealed.sealed);
    // Sealing again is idempotent: it answers with an equal status although the part rows are
    // already gone, as the next line shows.
    EXPECT_EQ(value_of(workspace.seal_upload(id)), sealed);
    EXPECT_EQ(query_integer(workspace.connection(), "SELECT count(*) FROM upload_parts"), 0);
    const Bytes whole{'a', 'a', 'a', 'b', 'b'};
    EXPECT_EQ(value_of(workspace.upload_bytes(id)), whole);
    EXPECT_ERROR(workspace.upload_part(id, 2, filled(1, 'c')), ErrorKind::Conflict, "upload is already sealed");

    CommitRequest request;
    request.operation_id = "op-1";
    request.actor = {"default-agent", "s", "t", "upload"};
    request.operations.push_back(op::WriteUpload{"big.bin", id, 0644});
    ASSERT_OK(workspace.commit(request, Grant::agent("default-agent")));
    EXPECT_EQ(value_of(workspace.read("big.bin", std::nullopt)).bytes, whole);
}

// Content sealed as its parts arrive reads back whole, whatever the part
// size, order and codec; a part that completes its chunks is never stored,
// and a file whose first chunk chose the other codec than the whole file's
// rule is sealed again without leaving blobs behind.
TEST_F(UploadsTest, SealsChunksAsThePartsArrive) {
    struct Case {
        std::string name;
        Bytes content;
        std::size_t part_size;
        bool reversed = false;   // the parts sent last to first
        bool reopened = false;   // the workspace opened again before the last part
        std::string codec;
    };
    // These two contents make the first chunk a bad sample of the file. The first has 149,796
    // zeros (1,048,576 / 7, rounded down) before random bytes, the second 1 MiB of random bytes
    // before 3 MiB of zeros, so the codec picked early has to be overruled in opposite directions.
    Bytes mostly_random = random_bytes(4 * kMiB, 3);
    std::fill_n(mostly_random.begin(), kMiB / 7, 0);  // the first chunk alone would compress
    Bytes random_then_zeros = random_bytes(4 * kMiB, 4);
    std::fill(random_then_zeros.begin() + kMiB, random_then_zeros.end(), 0);
    const std::vector<Case> cases = {
        {"zeros in 1 MiB parts, 4 MiB chunks", filled(9 * kMiB + 5, 0), kMiB, false, false, "zstd"},
        {"random in 1 MiB parts", random_bytes(5 * kMiB + 3, 1), kMiB, false, false, "none"},
        {"random in parts that straddle chunks", random_bytes(2 * kMiB + 11, 2), 700'001, false, false, "none"},
        {"parts last to first", random_bytes(3 * kMiB, 5), kMiB, true, false, "none"},
        {"text parts last to first, kept compressed", filled(3 * kMiB, 't'), kMiB, true, false, "zstd"},
        {"opened again in the middle", filled(6 * kMiB, 'x'), kMiB, false, true, "zstd"},
        {"first chunk compresses, the file does not", mostly_random, kMiB, false, false, "none"},
        {"first chunk does not compress, the file does", random_then_zeros, kMiB, false, false, "zstd"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string id = begin(test.content.size());
        // Rounds up so that a short last part is counted: 9 MiB + 5 bytes in 1 MiB parts gives 10
        // parts, the last of 5 bytes, and 2,097,163 bytes in parts of 700,001 gives 3, the last of
        // 697,161.
        const std::size_t parts = (test.content.size() + test.part_size - 1) / test.part_size;
        for (std::size_t step = 0; step < parts; ++step) {
            // For three parts sent in reverse, steps 0, 1, 2 give indexes 2, 1, 0. The offset
            // follows from the index and not from the step, so each part carries the same bytes in
            // either order.
            const std::size_t index = test.reversed ? parts - 1 - step : step;
            // Replacing the workspace drops whatever the old one held in memory, so the last part
            // has to be joined to state read back from the database.
            if (test.reopened && step + 1 == parts) workspace = value_of(Workspace::open(dir.path(), std::nullopt));
            const std::size_t offset = index * test.part_size;
            const Bytes part(test.content.begin() + static_cast<std::ptrdiff_t>(offset),
                             test.content.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(offset + test.part_size, test.content.size())));
            ASSERT_OK(workspace.upload_part(id, static_cast<std::uint32_t>(index), part));
        }
        // Sent in order, each part leaves no stored bytes behind, even before the seal. Reversed
        // parts may have to wait for earlier ones, so they are left out of this check.
        if (!test.reversed) {
            EXPECT_EQ(query_integer(workspace.connection(), "SELECT count(*) FROM upload_parts WHERE length(sealed) > 0"),
                      0);
        }
        const auto sealed = value_of(workspace.seal_upload(id));
        EXPECT_EQ(sealed.keyed_digest, workspace.keys().content_id(test.content));
        EXPECT_EQ(value_of(workspace.upload_bytes(id)), test.content);
        auto row = value_of(workspace.connection().prepare("SELECT manifest FROM uploads WHERE id = ?1"));
        ASSERT_OK(row.bind(1, id));
        ASSERT_OK(row.require_row());
        const auto manifest = value_of(quenlatch_crypto::envelope::read_manifest(value_of(row.text(0))));
        EXPECT_EQ(manifest.codec, test.codec);
        // Recomputes each extent's id from the plain content at its logical range, so an extent
        // with the wrong offset, length or bytes shows up even where the whole file reads back
        // well.
        for (const auto& extent : manifest.extents) {
            EXPECT_EQ(extent.content_id,
                      workspace.keys().content_id(quenlatch_store::sqlite::ByteView(test.content).subspan(extent.logical_offset,
                                                                                 extent.logical_length)));
        }
        // The workspace is shared by all the cases, so an empty table here also means that no
        // earlier case left rows in it.
        for (const auto table : {"upload_parts", "upload_extents", "upload_seals"})
            EXPECT_EQ(query_integer(workspace.connection(), std::string("SELECT count(*) FROM ") + table), 0) << table;
        // The seal itself creates the file version that the upload row points to; no commit has
        // been made in this test.
        EXPECT_EQ(query_integer(workspace.connection(), "SELECT count(*) FROM file_versions WHERE id = (SELECT "
                                                        "file_version FROM uploads WHERE id = '" + id + "')"),
                  1);
    }
    // Only the blobs the manifests name are left.
    std::size_t named = 0;
    // Adds one for each extent that is not sealed inline, over the file versions of all the cases.
    // The sum counts extents and not distinct blobs, so it equals the blob count only if each such
    // extent has a blob of its own and no abandoned one remains.
    auto statement = value_of(workspace.connection().prepare("SELECT manifest FROM file_versions"));
    while (value_of(statement.step())) {
        const auto manifest = value_of(quenlatch_crypto::envelope::read_manifest(value_of(statement.text(0))));
        for (const auto& extent : manifest.extents) named += extent.inline_sealed ? 0 : 1;
    }
    EXPECT_EQ(query_integer(workspace.connection(), "SELECT count(*) FROM blobs"), static_cast<std::int64_t>(named));
}

// Parts that tile their chunks wait as pieces of the chunk's zstd frame; a
// piece opens only after the pieces before it, so a workspace opened again
// between them, parts out of order and a piece moved to another place each
// take their own road: the file reads back whole, or the seal refuses.
TEST_F(UploadsTest, PartsWaitAsPiecesOfTheirChunksFrame) {
    // Words in a random order: compressible, and no two chunks alike.
    std::mt19937 generator(7);
    const std::vector<std::string> words = {"alpha ", "bravo ", "charlie ", "delta ", "echo\n", "foxtrot "};
    Bytes content;
    while (content.size() < 8 * kMiB) {
        const std::string& word = words[generator() % words.size()];
        content.insert(content.end(), word.begin(), word.end());
    }
    // The loop stops with 8 MiB to 8 MiB + 7 bytes, because the longest word has 8 letters
    // counting its space. The resize therefore always grows the content, adding 2 to 9 zero bytes,
    // and makes a ninth part of just 9 bytes.
    content.resize(8 * kMiB + 9);
    const auto part = [&](std::size_t index) {
        const std::size_t offset = index * kMiB;
        return Bytes(content.begin() + static_cast<std::ptrdiff_t>(offset),
                     content.begin() + static_cast<std::ptrdiff_t>(std::min(offset + kMiB, content.size())));
    };
    const auto send = [&](const std::string& id, std::initializer_list<std::size_t> indexes) {
        for (const std::size_t index : indexes)
            ASSERT_OK(workspace.upload_part(id, static_cast<std::uint32_t>(index), part(index)));
    };
    const auto reads_back = [&](const std::string& id) {
        const auto sealed = value_of(workspace.seal_upload(id));
        EXPECT_EQ(sealed.keyed_digest, workspace.keys().content_id(content));
        EXPECT_EQ(value_of(workspace.upload_bytes(id)), content);
    };
    // Reads the size of a waiting part as stored, which tells a compressed piece from the 1 MiB
    // that was sent.
    const auto stored_length = [&](const std::string& id, int index) {
        return query_integer(workspace.connection(), "SELECT length(sealed) FROM upload_parts WHERE upload_id = '" +
                                                         id + "' AND part_index = " + std::to_string(index));
    };

    {
        SCOPED_TRACE("opened again between the pieces of a chunk");
        const std::string id = begin(content.size());
        send(id, {0, 1, 2, 3, 4, 5});
        EXPECT_LT(stored_length(id, 5), static_cast<std::int64_t>(kMiB / 2));  // a piece of compressed text
        workspace = value_of(Workspace::open(dir.path(), std::nullopt));
        send(id, {6, 7, 8});
        reads_back(id);
    }
    {
        SCOPED_TRACE("a part out of order ends the frame; the chunk is compressed whole");
        const std::string id = begin(content.size());
        send(id, {0, 1, 3});
        // A seal refused for a missing part leaves the upload open: the parts already sent are
        // kept, the rest are still accepted, and the second seal succeeds.
        EXPECT_ERROR(workspace.seal_upload(id), ErrorKind::Invalid, "missing upload part 2");
        send(id, {2, 4, 5, 6, 7, 8});
        reads_back(id);
    }
    {
        SCOPED_TRACE("a piece moved to another place");
        const std::string id = begin(content.size());
        send(id, {0, 1, 3});
        // Puts part 0's stored bytes in part 1's row and leaves its other columns alone. Part 2 is
        // missing too, yet the expected error is the one for the moved piece, so the damage is met
        // before the gap is reported.
        ASSERT_OK(workspace.connection().execute(
            "UPDATE upload_parts SET sealed = (SELECT sealed FROM upload_parts WHERE upload_id = '" + id +
            "' AND part_index = 0) WHERE upload_id = '" + id + "' AND part_index = 1"));
        EXPECT_ERROR(workspace.seal_upload(id), ErrorKind::Integrity, "upload part length mismatch");
    }
}

// An empty file is an upload of no parts, as an empty inline write is valid.
TEST_F(UploadsTest, AnEmptyUploadSealsAndCommits) {
    // No upload_part call is made, and none could be: a part must hold at least one byte.
    const std::string id = begin(0);
    const auto sealed = value_of(workspace.seal_upload(id));
    EXPECT_TRUE(sealed.sealed);
    EXPECT_EQ(sealed.length, 0u);
    CommitRequest request;
    request.operation_id = "op-empty";
    request.actor = {"default-agent", "s", "t", "upload"};
    request.operations.push_back(op::WriteUpload{"empty.bin", id, 0644});
    ASSERT_OK(workspace.commit(request, Grant::agent("default-agent")));
    EXPECT_EQ(value_of(workspace.read("empty.bin", std::nullopt)).bytes, Bytes{});
}

TEST_F(UploadsTest, AnUnknownUploadIsNotFoundByName) {
    const std::string unknown = "00000000-0000-4000-8000-000000000000";
    EXPECT_ERROR(workspace.upload_part(unknown, 0, filled(1, 1)), ErrorKind::NotFound, "upload " + unknown);
    EXPECT_ERROR(workspace.seal_upload(unknown), ErrorKind::NotFound, "upload " + unknown);
    EXPECT_ERROR(workspace.upload_status(unknown), ErrorKind::NotFound, "upload " + unknown);
}

TEST_F(UploadsTest, Refusals) {
    // The limit is inclusive: 2^32 bytes can be reserved and one more is refused. Only the length
    // is declared here, so no such content has to be built.
    EXPECT_ERROR(workspace.begin_upload(4'294'967'297, std::nullopt), ErrorKind::Invalid,
                 "upload exceeds the 4 GiB local limit");
    ASSERT_OK(workspace.begin_upload(4'294'967'296, std::nullopt));
    const std::string empty = begin(0);
    EXPECT_ERROR(workspace.upload_part(empty, 0, Bytes{}), ErrorKind::Invalid, "upload part must contain 1..=1 MiB");
    EXPECT_ERROR(workspace.upload_part(empty, 0, filled(1'048'577, 1)), ErrorKind::Invalid,
                 "upload part must contain 1..=1 MiB");

    // The two parts add up to the reserved 4 bytes, so the total gives no reason to refuse and
    // only the hole at index 1 can.
    const std::string gap = begin(4);
    ASSERT_OK(workspace.upload_part(gap, 0, filled(2, 1)));
    ASSERT_OK(workspace.upload_part(gap, 2, filled(2, 1)));
    EXPECT_ERROR(workspace.seal_upload(gap), ErrorKind::Invalid, "missing upload part 1");

    // 3 + 2 + 2 matches the reserved 7 bytes. Only the last part may be shorter, and part 1, with
    // 2 bytes against 3, is not the last.
    const std::string uneven = begin(7);
    ASSERT_OK(workspace.upload_part(uneven, 0, filled(3, 1)));
    ASSERT_OK(workspace.upload_part(uneven, 1, filled(2, 1)));
    ASSERT_OK(workspace.upload_part(uneven, 2, filled(2, 1)));
    EXPECT_ERROR(workspace.seal_upload(uneven), ErrorKind::Invalid,
                 "non-final upload parts must have a consistent size");

    const std::string short_one = begin(10);
    ASSERT_OK(workspace.upload_part(short_one, 0, filled(2, 1)));
    EXPECT_ERROR(workspace.seal_upload(short_one), ErrorKind::Invalid, "upload length does not match reservation");

    // A digest that cannot match is accepted at the start and compared only when the upload is
    // sealed.
    const std::string wrong_digest = begin(2, "not-the-digest");
    ASSERT_OK(workspace.upload_part(wrong_digest, 0, filled(2, 1)));
    EXPECT_ERROR(workspace.seal_upload(wrong_digest), ErrorKind::Integrity, "upload whole-content digest mismatch");

    const std::string tampered = begin(2);
    ASSERT_OK(workspace.upload_part(tampered, 0, filled(2, 1)));
    // Without a WHERE clause this changes the part rows of every upload still open in this test,
    // so a new case that depends on its parts has to come before it. The lines below need only
    // that gap is unsealed.
    ASSERT_OK(workspace.connection().execute("UPDATE upload_parts SET length = 3"));
    EXPECT_ERROR(workspace.seal_upload(tampered), ErrorKind::Integrity, "upload part length mismatch");

    EXPECT_ERROR(workspace.upload_bytes(gap), ErrorKind::Conflict, "upload is not sealed");
    CommitRequest request;
    request.operation_id = "op-1";
    request.actor = {"default-agent", "s", "t", "upload"};
    request.operations.push_back(op::WriteUpload{"x.bin", gap, 0644});
    EXPECT_ERROR(workspace.commit(request, Grant::agent("default-agent")), ErrorKind::Conflict,
                 "upload is not sealed");
    // None of the refused seals above, nor the refused commit, left a file version behind.
    EXPECT_EQ(query_integer(workspace.connection(), "SELECT count(*) FROM file_versions"), 0);
}

}  // namespace
}  // namespace store_test
