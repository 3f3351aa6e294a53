// Portable backups and plaintext export on real workspaces: a full round
// trip, damaged and wrongly opened backups that leave nothing behind, and
// exports that never leave their destination.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <array>
#include <chrono>
#include <fstream>
#include <thread>

#include "crypto/keys/recovery_credential.hpp"
#include "platform/file_descriptor.hpp"
#include "store/backup/backup.hpp"
#include "store/backup/export_container.hpp"
#include "store/backup/json_stream.hpp"
#include "store/backup/hand_off_ring.hpp"
#include "store/backup/plaintext_export.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/history/verify.hpp"
#include "test_support.hpp"
#include "support/file_text.hpp"

namespace store_test {
namespace {

using test_support::read_file_text;
using test_support::write_file_text;

namespace op = quenlatch_protocol::op;
namespace backup = quenlatch_store::backup;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Grant;
using quenlatch_protocol::Operation;

// Gives each test a workspace at "ws" inside a temporary directory of its own. Backups, restores
// and exports go beside it, so a test can list that directory to see what was left behind.
class Backup : public ::testing::Test {
protected:
    // All of this is one commit, revision 1: nested files, a symlink and a larger file, so that a
    // tree comparison covers the entry kinds.
    void SetUp() override {
        commit({op::CreateDir{"docs", 0755}, op::CreateDir{"notes", 0755}, op::Write{"docs/a.md", bytes_of("alpha\n"), 0644},
                op::Symlink{"link", "docs/a.md"},
                op::Write{"big.bin", quenlatch_protocol::Bytes(200'000, 'b'), 0644}});
    }

    // Commits on top of the current head unless a base is given; an older base is how a test
    // provokes a conflict. Each request gets a fresh operation id, so that no commit can be taken
    // for a repeat of an earlier one.
    quenlatch_protocol::Receipt commit(std::vector<Operation> operations, std::optional<std::uint64_t> base = {}) {
        CommitRequest request;
        request.base_revision = base.value_or(head());
        request.operation_id = value_of(quenlatch_store::sqlite::random_uuid());
        request.actor = {"local-owner", "s", "t", "test"};
        request.operations = std::move(operations);
        return value_of(workspace.commit(std::move(request), Grant::local_owner()));
    }
    std::uint64_t head() { return value_of(workspace.status()).head_revision; }

    // The destination's parent, "restored", does not exist yet either. A refused restore must
    // remove it as well, which is why tests look for the parent and not just for "ws".
    backup::RestoreRequest request_for(const fs::path& bundle, const std::string& credential) {
        backup::RestoreRequest request;
        request.destination = temp.path() / "restored" / "ws";
        request.bundle = bundle;
        request.recovery_credential = credential;
        return request;
    }

    TempDir temp;
    Workspace workspace = create_workspace(temp.path() / "ws");
};

TEST_F(Backup, RoundTripKeepsHistoryConflictsHandoffsAndEveryByte) {
    // A hundred writes over seven names give every path a long history: n1 is written at i = 1, 8,
    // 15 and so on up to 99. With the setup as revision 1, n1 first appears at revision 3, so the
    // later write based on revision 2 has missed all of its versions.
    for (int i = 0; i < 100; ++i)
        commit({op::Write{"notes/n" + std::to_string(i % 7) + ".txt", bytes_of("note " + std::to_string(i)), 0644}});
    // Written against an old head over a changed path: held as a conflict.
    commit({op::Write{"notes/n1.txt", bytes_of("late")}}, std::uint64_t{2});
    // Put straight into the table, and before the status is taken, so that the comparison includes
    // it. A single row lets the query at the end return just its value.
    sqlite_shell(database_of(workspace.root()),
                 "INSERT INTO handoffs(id, value) VALUES('h1', '{\"objective\":\"carry on\"}');");
    const auto before = value_of(workspace.status());
    ASSERT_GE(before.head_revision, 100u);
    ASSERT_EQ(before.open_conflicts, 1u);

    const fs::path bundle = temp.path() / "ws.qlb";
    const auto receipt = value_of(backup::backup(workspace, bundle));
    EXPECT_EQ(receipt.head_hash, before.head_hash);
    ASSERT_TRUE(receipt.recovery_credential.has_value());
    EXPECT_EQ(receipt.recovery_credential->size(), 44u);
    // The finished bundle must be the only trace of the backup, with no temporary name left next
    // to it.
    for (const auto& item : fs::directory_iterator(temp.path()))
        EXPECT_EQ(item.path().filename().string().find(".tmp-"), std::string::npos) << item.path();

    const auto request = request_for(bundle, *receipt.recovery_credential);
    const auto restored = value_of(backup::restore(request));
    EXPECT_EQ(restored.status.head_hash, before.head_hash);
    EXPECT_EQ(restored.status.tree_hash, before.tree_hash);
    EXPECT_EQ(restored.status.catalog_watermark, before.catalog_watermark);
    EXPECT_EQ(restored.status.open_conflicts, 1u);
    EXPECT_EQ(restored.status.authority_epoch, 2u);
    // The one warning is due to the missing expected receipt; the second restore below supplies it
    // and gets none.
    EXPECT_EQ(restored.warnings.size(), 1u);

    // Opened anew from disk, so that the checks rest on what was stored and not on what restore
    // reported.
    Workspace reopened = value_of(Workspace::open(request.destination, std::nullopt));
    ASSERT_OK(quenlatch_store::sqlite::verify_revision_chain(reopened.connection()));
    for (const std::uint64_t revision : {std::uint64_t{1}, std::uint64_t{50}, before.head_revision})
        EXPECT_EQ(tree_view(reopened, revision), tree_view(workspace, revision)) << revision;
    EXPECT_EQ(sqlite_query(database_of(request.destination), "SELECT value FROM handoffs;"),
              "{\"objective\":\"carry on\"}");

    // The backup's own receipt as the one kept apart: no warning.
    const fs::path kept = temp.path() / "receipt.json";
    write_file_text(kept, quenlatch_protocol::json::to_compact(receipt));
    auto again = request_for(bundle, *receipt.recovery_credential);
    // A new destination is needed because the first now exists. Once this restore has succeeded,
    // repeating the same request is refused for the same reason.
    again.destination = temp.path() / "second";
    again.expected_receipt = kept;
    EXPECT_EQ(value_of(backup::restore(again)).warnings, std::vector<std::string>{});
    EXPECT_ERROR(backup::restore(again), ErrorKind::Invalid,
                 "restore destination must not exist; refusing to merge into a live workspace");
}

// Files and tables far larger than the pieces the backup is written in.
TEST_F(Backup, ALargeWorkspaceIsWrittenInPiecesAndComesBackWhole) {
    // A xorshift generator with a fixed seed: the bytes are the same on every run yet hardly
    // compress. The seed must not be zero, since shifting and xoring zero yields zero for ever.
    std::uint64_t state = 88172645463325252u;
    for (int i = 0; i < 24; ++i) {
        quenlatch_protocol::Bytes random(400'000);
        for (auto& byte : random) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            byte = static_cast<std::uint8_t>(state);
        }
        // The first 200,000 bytes stay raw and go into a .bin file; the rest are mapped to letters
        // for a .txt file. Each round therefore makes two commits, 48 in all.
        const auto half = random.begin() + 200'000;
        commit({op::Write{"r" + std::to_string(i) + ".bin", {random.begin(), half}, 0644}});
        // Text that does not compress, so that the bundle holds many pieces.
        std::transform(half, random.end(), half, [](std::uint8_t byte) { return static_cast<std::uint8_t>('a' + byte % 26); });
        commit({op::Write{"t" + std::to_string(i) + ".txt", {half, random.end()}, 0644}});
    }
    // Sixty short rewrites over eleven paths add many revisions and versions to the few large
    // files, so tables grow as well as blobs.
    for (int i = 0; i < 60; ++i)
        commit({op::Write{"notes/n" + std::to_string(i % 11) + ".txt", bytes_of(std::string(4000, 'a' + i % 26)), 0644}});
    const auto before = value_of(workspace.status());

    const fs::path bundle = temp.path() / "ws.qlb";
    const auto receipt = value_of(backup::backup(workspace, bundle));
    // More 4 MiB pieces than restore's decrypting hand-off holds at once.
    ASSERT_GT(fs::file_size(bundle), std::uintmax_t{17} << 20);
    const auto request = request_for(bundle, *receipt.recovery_credential);
    const auto restored = value_of(backup::restore(request));
    EXPECT_EQ(restored.status.head_hash, before.head_hash);
    EXPECT_EQ(restored.status.tree_hash, before.tree_hash);
    Workspace reopened = value_of(Workspace::open(request.destination, std::nullopt));
    // With the setup as revision 1, the large files fill revisions 2 to 49 and the notes 50 to
    // 109. The samples thus fall on the first large file, late among them, among the notes and at
    // the head.
    for (const std::uint64_t revision : {std::uint64_t{2}, std::uint64_t{40}, std::uint64_t{90}, before.head_revision})
        EXPECT_EQ(tree_view(reopened, revision), tree_view(workspace, revision)) << revision;

    // Restore reads the bundle piece by piece: damage in a late piece is
    // still found before anything is kept, and nothing is left behind.
    const std::string good = read_file_text(bundle);
    for (const double where : {0.55, 0.97}) {
        std::string damaged = good;
        const auto offset = static_cast<std::size_t>(where * static_cast<double>(damaged.size()));
        // Writing A, or B where an A already stands, makes sure that the byte really changes.
        damaged[offset] = damaged[offset] == 'A' ? 'B' : 'A';
        write_file_text(temp.path() / "damaged.qlb", damaged);
        auto again = request_for(temp.path() / "damaged.qlb", *receipt.recovery_credential);
        again.destination = temp.path() / "again" / "ws";
        const auto refused = backup::restore(again);
        ASSERT_FALSE(refused.has_value()) << offset;
        EXPECT_EQ(refused.error().kind(), ErrorKind::Integrity) << offset << ": " << refused.error().message();
        // Restore had to create this parent directory too, so its absence shows that the whole
        // path was cleaned up.
        EXPECT_FALSE(fs::exists(temp.path() / "again")) << offset;
    }

    // The read-back checks many stored versions at once: one damaged blob
    // among them, whichever checks it, fails the restore and leaves nothing.
    struct Damage {
        std::string sql;
        std::string message;
    };
    // The first statement gives the twenty-first blob the sealed bytes of the first: well-formed,
    // but belonging to another blob. The second removes the fourth blob from the end, so that a
    // stored version points at nothing.
    const Damage damages[] = {
        {"UPDATE blobs SET sealed = (SELECT sealed FROM blobs ORDER BY id LIMIT 1) WHERE id = (SELECT id FROM blobs "
         "ORDER BY id LIMIT 1 OFFSET 20)",
         "sealed extent identity or length mismatch"},
        {"DELETE FROM blobs WHERE id = (SELECT id FROM blobs ORDER BY id DESC LIMIT 1 OFFSET 3)", "encrypted blob"},
    };
    for (const Damage& damage : damages) {
        auto again = request;
        again.destination = temp.path() / "again" / "ws";
        // The hydrator runs once the rows are in the new database and before they are read back.
        // Damage done here is therefore out of reach of the bundle's own authentication, and only
        // the read-back can find it.
        const auto refused = backup::restore_with_hydrator(again, [&](Workspace& restoring) -> quenlatch_protocol::Result<std::uint64_t> {
            QL_CHECK(restoring.connection().execute(damage.sql));
            return std::uint64_t{0};
        });
        ASSERT_FALSE(refused.has_value()) << damage.sql;
        EXPECT_EQ(refused.error().message(), damage.message);
        EXPECT_FALSE(fs::exists(temp.path() / "again")) << damage.sql;
    }
}

// A row that cannot be carried, met after the first pieces were written,
// fails the backup and leaves neither the file nor its temporary.
TEST_F(Backup, AFailureWhileWritingLeavesNoFile) {
    for (int i = 0; i < 12; ++i)
        commit({op::Write{"big" + std::to_string(i) + ".bin", quenlatch_protocol::Bytes(200'000, 'a' + i), 0644}});
    // The byte C3 opens a two-byte character and 28 cannot continue it, so the text is not UTF-8.
    // The cast keeps the bytes as they are, which gets them into a text column.
    sqlite_shell(database_of(workspace.root()), "INSERT INTO handoffs(id, value) VALUES('h1', CAST(X'C328' AS TEXT));");
    const auto failed = backup::backup(workspace, temp.path() / "ws.qlb");
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().message().find("stored text is not valid UTF-8"), std::string::npos)
        << failed.error().message();
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), {}), 1);  // ws alone
}

// The bundle is sealed on a thread of its own: a destination that fails
// after the first pieces fails the backup with its own error, whichever
// thread meets it, and the rows stop being written.
TEST_F(Backup, AWriteThatFailsMidwayFailsTheSealWithItsOwnError) {
    // Counts rows that were written and drained. The increment sits in the loop header, so a row
    // whose drain fails is not counted.
    int rows_written = 0;
    // Ignores which table it is asked for and offers 64 rows of 300,000 characters, about 19 MB,
    // far more than the pieces that get through before the failure.
    const backup::RowsWriter rows = [&](backup::Rows backup::BackupBundle::*, quenlatch_protocol::json::Writer& writer,
                                        const backup::Drain& drain) -> quenlatch_protocol::Result<void> {
        writer.begin_array();
        for (int i = 0; i < 64; ++i, ++rows_written) {
            writer.value(std::string(300'000, static_cast<char>('a' + i % 26)));
            // Hands the text written so far on to the sealing side. This is also where a failure
            // over there comes back and ends the rows.
            QL_CHECK(drain());
        }
        writer.end_array();
        return {};
    };
    // Stands in for the destination file: it takes two pieces and fails on the third call only.
    int pieces = 0;
    const auto refused = backup::seal_export(
        workspace.keys(), quenlatch_crypto::keys::recovery_credential(), backup::ExportManifest{}, rows,
        [&](std::string_view) -> quenlatch_protocol::Result<void> {
            if (++pieces == 3) return quenlatch_protocol::fail(quenlatch_protocol::ProtocolError::internal("disk full"));
            return {};
        });
    ASSERT_FALSE(refused.has_value());
    // The sink's own message must arrive unchanged, not replaced by a general one about a stopped
    // thread.
    EXPECT_EQ(refused.error().message(), "disk full");
    // Fewer than 64 means that the writer stopped within the first table instead of finishing it
    // for nothing.
    EXPECT_LT(rows_written, 64);
}

TEST_F(Backup, ADamagedBundleOrAWrongCredentialIsRefusedAndLeavesNothing) {
    const fs::path bundle = temp.path() / "ws.qlb";
    const auto receipt = value_of(backup::backup(workspace, bundle));
    const std::string good = read_file_text(bundle);
    const fs::path damaged = temp.path() / "damaged.qlb";
    // The fractions spread the damage from the very first byte to almost the last, so that header,
    // payload and end are all tried.
    for (const double where : {0.0, 0.01, 0.05, 0.3, 0.5, 0.9, 0.999}) {
        std::string bytes = good;
        // The minimum keeps the offset on an existing byte, even if a fraction of 1 were added to
        // the list.
        const std::size_t offset = std::min(bytes.size() - 1, static_cast<std::size_t>(where * bytes.size()));
        // Flipping one bit always changes the byte, whatever its value, and is the smallest damage
        // there can be.
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
        write_file_text(damaged, bytes);
        const auto restored = backup::restore(request_for(damaged, *receipt.recovery_credential));
        ASSERT_FALSE(restored.has_value()) << "offset " << offset;
        EXPECT_EQ(restored.error().kind(), ErrorKind::Integrity) << offset << ": " << restored.error().message();
        EXPECT_FALSE(fs::exists(temp.path() / "restored")) << offset;
    }
    // A newly made credential is well formed but did not seal this bundle. The refusal is of the
    // same kind as for damage.
    const auto wrong = backup::restore(request_for(bundle, quenlatch_crypto::keys::recovery_credential()));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().kind(), ErrorKind::Integrity);
    EXPECT_FALSE(fs::exists(temp.path() / "restored"));
}

// A restore killed midway leaves its hidden staging directory: the keys go
// in last, so until then it holds nothing that opens, and the next restore
// to the same destination removes it unless a running restore holds it.
TEST_F(Backup, ARestoreWritesItsKeysLastAndClearsWhatAKilledOneLeft) {
    const fs::path bundle = temp.path() / "ws.qlb";
    const auto receipt = value_of(backup::backup(workspace, bundle));
    const backup::RestoreRequest request = request_for(bundle, *receipt.recovery_credential);
    const fs::path parent = request.destination.parent_path();
    // A staging name is a dot, the destination's name, ".restore-" and a suffix. The first two
    // directories belong to "ws" and differ only in the lock taken below; the third belongs to a
    // destination called "other" and must be left alone.
    const fs::path abandoned = parent / ".ws.restore-0123456789abcdef";
    const fs::path running = parent / ".ws.restore-fedcba9876543210";
    const fs::path unrelated = parent / ".other.restore-0123456789abcdef";
    for (const fs::path& left : {abandoned, running, unrelated}) {
        fs::create_directories(left / "blobs");
        write_file_text(left / "workspace.sqlite", "left behind");
    }
    // Plays the running restore. An flock belongs to the open file description, so it also holds
    // against another open of the directory within this same process. The descriptor lives until
    // the end of the test and keeps the lock that long.
    const quenlatch_platform::FileDescriptor held(::open(running.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

    // Starts as true so that the check below also fails if the hydrator is never called.
    bool keys_while_reading = true;
    value_of(backup::restore_with_hydrator(request, [&](quenlatch_store::sqlite::Workspace& restoring) {
        keys_while_reading = fs::exists(restoring.root() / "keys");
        return quenlatch_protocol::Result<std::uint64_t>(std::uint64_t{0});
    }));
    EXPECT_FALSE(keys_while_reading);
    EXPECT_TRUE(fs::exists(request.destination / "keys" / (receipt.workspace_id + ".keys")));
    // Only the unlocked directory of the same destination goes; the locked one and the one for
    // another name keep their files.
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(running / "workspace.sqlite"));
    EXPECT_TRUE(fs::exists(unrelated / "workspace.sqlite"));
    EXPECT_EQ(value_of(quenlatch_store::sqlite::Workspace::open(request.destination, std::nullopt)).status()->head_hash,
              receipt.head_hash);
}

// Where a value of the bundle's text ends, as the reader finds it in a
// window that may stop anywhere (0: the value goes on past the window).
TEST(BackupText, ValuesEndAfterTheirClosingQuoteWhateverIsEscaped) {
    const std::pair<std::string_view, std::size_t> cases[] = {
        {R"("abc",)", 5},
        {R"("a\"b")", 6},
        {R"("a\\"x)", 5},
        {R"("a\)", 0},
        {R"("a\")", 0},
        {R"("abc)", 0},
        {R"(["x\"]", "\\", 1] )", 17},
        {R"({"k":"v\\\""},)", 13},
        {R"(12, 3)", 2},
    };
    for (const auto& [text, end] : cases) EXPECT_EQ(value_of(backup::value_end(text)), end) << text;
}

// Both consumers see every piece whole and in order however far behind one
// of them is: a buffer is never filled again before both took it.
TEST(BackupHandOff, EachConsumerTakesEveryBufferInOrderAndAStopReachesTheProducer) {
    // True sets the ring up for two consumers, numbered 0 and 1.
    backup::HandOffRing hand_off(true);
    std::array<std::vector<quenlatch_protocol::Bytes>, 2> seen;
    const auto consume = [&](int which, std::chrono::microseconds pause) {
        hand_off.consume(which, [&, which, pause](std::span<const std::uint8_t> piece) {
            std::this_thread::sleep_for(pause);
            // Copies the piece, because its buffer is filled again once both consumers have taken
            // it.
            seen[which].emplace_back(piece.begin(), piece.end());
            return true;
        });
    };
    std::vector<quenlatch_protocol::Bytes> expected;
    {
        // Both threads are joined at the end of this block, so the vectors are compared only after
        // the last piece was taken. The 300 microsecond pause keeps one consumer well behind the
        // other.
        std::jthread fast([&] { consume(0, std::chrono::microseconds(0)); });
        std::jthread slow([&] { consume(1, std::chrono::microseconds(300)); });
        for (int i = 0; i < 30; ++i) {
            // Sizes run from 1000 to 2073 bytes and each piece is filled with its own number, so a
            // lost, repeated, cut or swapped piece shows in the comparison.
            expected.emplace_back(static_cast<std::size_t>(1000 + i * 37), static_cast<std::uint8_t>(i));
            // The buffer must be asked for again each time, since pass_on gives the last one away.
            hand_off.filling().assign(expected.back().begin(), expected.back().end());
            ASSERT_TRUE(hand_off.pass_on());
        }
        // Tells the consumers that no more pieces come; without it their loops would not end and
        // the joins would wait for ever.
        hand_off.finish();
    }
    EXPECT_EQ(seen[0], expected);
    EXPECT_EQ(seen[1], expected);

    // A ring for a single consumer, which here is number 1.
    backup::HandOffRing stopping(false);
    // Returning false is how a consumer asks for a stop. The thread is declared after the ring, so
    // it is joined before the ring is destroyed.
    std::jthread refusing([&] { stopping.consume(1, [](std::span<const std::uint8_t>) { return false; }); });
    stopping.filling().assign(10, 1);
    bool passed = true;
    // The refusal may come only after some pieces were accepted, as the ring has room ahead of its
    // consumer. The loop therefore allows several tries and ends at the first one turned down.
    for (int i = 0; i < 10 && passed; ++i) passed = stopping.pass_on();
    EXPECT_FALSE(passed);
    stopping.finish();
}

TEST_F(Backup, NeverReplacesAnExistingFileAndLeavesNoTemporary) {
    const fs::path taken = temp.path() / "taken.qlb";
    write_file_text(taken, "mine");
    EXPECT_ERROR(backup::backup(workspace, taken), ErrorKind::Invalid,
                 "backup destination already exists; refusing to overwrite");
    EXPECT_EQ(read_file_text(taken), "mine");
    // Backup does not create missing parent directories. This is reported as Unavailable, apart
    // from the Invalid given for a name already taken.
    const auto missing = backup::backup(workspace, temp.path() / "no" / "such" / "ws.qlb");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ErrorKind::Unavailable);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), {}), 2);  // ws and taken.qlb
}

TEST_F(Backup, PlaintextExportOfAnOldRevisionEqualsItsTree) {
    // Moves the head away from revision 1 by changing one file and deleting another, so exporting
    // the head by mistake would not match.
    commit({op::Write{"docs/a.md", bytes_of("changed\n"), 0644}, op::Delete{"big.bin", false}});
    const fs::path destination = temp.path() / "out" / "deep";
    EXPECT_EQ(value_of(backup::export_revision(workspace, destination, std::uint64_t{1})), 1u);
    EXPECT_EQ(folder_view(destination), tree_view(workspace, 1));
    // The link is exported as a link, not as a copy of the file it points to.
    EXPECT_TRUE(fs::is_symlink(destination / "link"));

    // The first export has filled the directory, so a second one, of the head this time, is
    // refused.
    EXPECT_ERROR(backup::export_revision(workspace, destination, std::nullopt), ErrorKind::Invalid,
                 "export destination must be new or empty");
}

TEST_F(Backup, PlaintextExportNeverWritesThroughALink) {
    // A stored tree where a link stands where a directory's children go.
    commit({op::Symlink{"trap", "docs"}});
    // The revision at which "trap" exists. The row inserted below uses it as both first and last
    // revision, so trap/x belongs to this one alone.
    const std::uint64_t at = head();
    commit({op::Write{"later.txt", bytes_of("later")}});
    // Seen only at the older revision, so the head's checks still pass.
    sqlite_shell(database_of(workspace.root()),
                 "INSERT INTO entries SELECT 'trap/x', node_id || 'x', version || 'x', node_version, kind, mode, "
                 "length, content_id, file_version, symlink, " + std::to_string(at) + ", " + std::to_string(at) +
                 " FROM entries WHERE path = 'docs/a.md' AND valid_to IS NULL;");
    const fs::path destination = temp.path() / "out";
    EXPECT_ERROR(backup::export_revision(workspace, destination, at), ErrorKind::Invalid,
                 "checkout would traverse a symlink");
    // The link itself was exported before the refusal. Had the export followed it, trap/x would
    // have landed in docs as "x", which the next check rules out.
    EXPECT_TRUE(fs::is_symlink(destination / "trap"));
    EXPECT_FALSE(fs::exists(destination / "docs" / "x"));
}

}  // namespace
}  // namespace store_test
