// The sync state and the offline queue files: their forms, their binding to
// one drive, an unreadable queue kept aside, and a queue that outlives an
// outage and drains when the service answers again.

#include <gtest/gtest.h>

#include <fstream>

#include "hosted/remote/num_or_str.hpp"
#include "hosted/remote/offline_queue.hpp"
#include "hosted/remote/sync_client.hpp"
#include "hosted/remote/sync_state.hpp"
#include "hosted_fixture.hpp"
#include "protocol/json/value_bridge.hpp"
#include "support/file_text.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file_text;
using test_support::write_file_text;
using quenlatch_daemon::remote::HostedSyncState;
using quenlatch_daemon::remote::OfflineCommitQueue;
using quenlatch_daemon::remote::QueuedCommit;
using quenlatch_protocol::ErrorKind;

// Exercises two files a workspace keeps for syncing: hosted-sync-state.json, with revision marks
// and operation ids, and offline-commits.json, with commits waiting to be delivered. Each is
// opened for a drive id and refuses a file bound to another drive. Between the two, a small
// Counter schema tries the wire form that takes a 64-bit number or a string. The last test puts
// the queue to use: peek, commit, then pop, so that an entry leaves only once the service has
// accepted it. The entries made here set just an operation id, by which the queue tells duplicates
// apart.
QueuedCommit entry(const std::string& operation_id) {
    QueuedCommit queued;
    queued.request.operation_id = operation_id;
    return queued;
}

TEST(HostedSyncState, FormsLimitsAndTheDriveItBelongsTo) {
    const fs::path workspace = hosted_test::private_directory("ws");
    // With no file on disk, load gives a zeroed state, not an error.
    auto fresh = HostedSyncState::load(workspace, "d1");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->last_pushed_local_revision, 0u);
    EXPECT_TRUE(fresh->synced_operation_ids.empty());

    // The first mark is the highest unsigned 64-bit value. It has to survive load and save
    // exactly, which a detour through a double or a signed integer would not allow. The text also
    // leaves out the operation ids and the drive id, and neither is required.
    write_file_text(workspace / "hosted-sync-state.json",
          R"({"last_pushed_local_revision": 18446744073709551615, "last_synced_remote_revision": 2})");
    auto state = HostedSyncState::load(workspace, "d1");
    ASSERT_TRUE(state) << state.error().message();
    EXPECT_EQ(state->last_pushed_local_revision, 18446744073709551615ull);
    ASSERT_TRUE(state->save(workspace));
    // The loaded file named no drive. Loading it for d1 and saving writes the binding, and that is
    // what makes the load for d2 below a Conflict.
    EXPECT_EQ(read_file_text(workspace / "hosted-sync-state.json"),
              "{\n  \"last_pushed_local_revision\": 18446744073709551615,\n  \"last_synced_remote_revision\": 2,\n"
              "  \"synced_operation_ids\": [],\n  \"drive_id\": \"d1\"\n}");
    auto other = HostedSyncState::load(workspace, "d2");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind(), ErrorKind::Conflict);
    EXPECT_TRUE(other.error().message().starts_with("hosted-sync-state.json belongs to hosted drive d1, not d2"));

    // Both marks must be present, and as JSON numbers: the string "1" is refused here, unlike in
    // the number-or-string form tested further down.
    for (const char* text : {R"({"last_pushed_local_revision": "1", "last_synced_remote_revision": 2})",
                             R"({"last_pushed_local_revision": 1})"}) {
        write_file_text(workspace / "hosted-sync-state.json", text);
        auto refused = HostedSyncState::load(workspace, "d1");
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error().kind(), ErrorKind::Invalid);
        EXPECT_TRUE(refused.error().message().starts_with("invalid hosted-sync-state.json: ")) << refused.error().message();
    }

    HostedSyncState remembered;
    // The list holds 1000 ids, oldest first. Adding op-5 again does not lengthen it, while op-new
    // would be the 1001st, so op-0 drops off the front and op-1 becomes the oldest.
    for (int i = 0; i < 1000; ++i) remembered.remember_operation_id("op-" + std::to_string(i));
    remembered.remember_operation_id("op-5");
    EXPECT_EQ(remembered.synced_operation_ids.size(), 1000u);
    EXPECT_EQ(remembered.synced_operation_ids.front(), "op-0");
    remembered.remember_operation_id("op-new");
    EXPECT_EQ(remembered.synced_operation_ids.size(), 1000u);
    EXPECT_EQ(remembered.synced_operation_ids.front(), "op-1");
    EXPECT_EQ(remembered.synced_operation_ids.back(), "op-new");
    fs::remove_all(workspace);
}

// Unsettled revisions outlive a save and go path by path.
TEST(HostedSyncState, UnsettledRevisionsStayUntilEveryPathIsWrittenAgain) {
    const fs::path workspace = hosted_test::private_directory("ws");
    HostedSyncState state = *HostedSyncState::load(workspace, "d1");
    quenlatch_daemon::remote::hold_unsettled(state.diverged, {"op-1", 4, 9, std::nullopt, "differs", {"a", "b/c"}});
    quenlatch_daemon::remote::hold_unsettled(state.refused_by_drive, {"op-2", "refused", {"a"}});
    // The same operation id updates the entry already held, so the list keeps one op-2, with the
    // later reason.
    quenlatch_daemon::remote::hold_unsettled(state.refused_by_drive, {"op-2", "refused again", {"d"}});
    ASSERT_TRUE(state.save(workspace));
    auto loaded = HostedSyncState::load(workspace, "d1");
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(*loaded, state);
    ASSERT_EQ(loaded->refused_by_drive.size(), 1u);
    EXPECT_EQ(loaded->refused_by_drive[0].reason, "refused again");

    // Paths are compared whole: settling b does nothing for b/c. op-1 was held for a and b/c, so a
    // goes and b/c keeps the entry until the next call. For op-2, a and d cover the paths of both
    // calls that held it.
    loaded->settle({"a", "d", "b"});
    EXPECT_TRUE(loaded->refused_by_drive.empty());
    ASSERT_EQ(loaded->diverged.size(), 1u);
    EXPECT_EQ(loaded->diverged[0].paths, std::vector<std::string>{"b/c"});
    loaded->settle({"b/c"});
    EXPECT_TRUE(loaded->diverged.empty());
    fs::remove_all(workspace);
}

// A single field is enough to run u64_as_string_wire through the JSON reader.
struct Counter {
    std::uint64_t value = 0;
};

}  // namespace

namespace quenlatch_protocol::json {
// A specialisation has to be declared in a namespace that encloses the template, so the unnamed
// namespace is closed before it and opened again after.
template <>
struct Schema<Counter> {
    static constexpr std::string_view name = "Counter";
    static constexpr auto fields = Fields{field<quenlatch_daemon::remote::u64_as_string_wire>("value", &Counter::value)};
};
}  // namespace quenlatch_protocol::json

namespace {

TEST(NumberOrString, BothFormsAndTheirRefusals) {
    // The value is pasted in as raw JSON, so each case brings its own quotes: 42 is read as a
    // number, "42" as a string.
    const auto read = [](const std::string& value) {
        return quenlatch_protocol::json::from_text<Counter>("{\"value\":" + value + "}");
    };
    // In a string, a leading plus sign and leading zeros are accepted, and the highest 64-bit
    // value fits in either form.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"42", 42}, {"\"42\"", 42}, {"\"+42\"", 42}, {"\"0042\"", 42},
             {"\"18446744073709551615\"", 18446744073709551615ull}, {"18446744073709551615", 18446744073709551615ull}}) {
        auto counter = read(text);
        ASSERT_TRUE(counter) << text;
        EXPECT_EQ(counter->value, expected);
    }
    // A string that fails names its own fault: 18446744073709551616 is one past the highest value,
    // and a space or a minus sign is an invalid digit. Anything that is neither a string nor an
    // unsigned integer gets the general message. That includes 4.0 and 1e3, whole in value but
    // written with a point or an exponent.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"\"18446744073709551616\"", "number too large to fit in target type"},
             {"\"\"", "cannot parse integer from empty string"},
             {"\" 42\"", "invalid digit found in string"},
             {"\"-1\"", "invalid digit found in string"},
             {"\"+\"", "invalid digit found in string"},
             {"-1", "data did not match any variant of untagged enum NumOrStr"},
             {"4.0", "data did not match any variant of untagged enum NumOrStr"},
             {"1e3", "data did not match any variant of untagged enum NumOrStr"},
             {"true", "data did not match any variant of untagged enum NumOrStr"}}) {
        auto refused = read(text);
        ASSERT_FALSE(refused) << text;
        EXPECT_TRUE(refused.error().message().starts_with(message)) << text << ": " << refused.error().message();
    }
}

TEST(OfflineQueue, FormsDuplicatesAndOrder) {
    const fs::path workspace = hosted_test::private_directory("ws");
    auto queue = OfflineCommitQueue::open(workspace, "d1");
    ASSERT_TRUE(queue);
    // Popping from an empty queue succeeds with nothing, and the file then holds an empty list.
    EXPECT_EQ(*queue->pop_front_envelope(), std::nullopt);
    EXPECT_EQ(read_file_text(workspace / "offline-commits.json"), "[]");
    // The second "a" is already queued: the push succeeds, but adds no entry and leaves the first
    // one in its place.
    for (const char* id : {"a", "b", "c", "a"}) ASSERT_TRUE(queue->push_envelope(entry(id)));
    EXPECT_EQ(queue->operation_ids(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ((*queue->pop_front_envelope())->request.operation_id, "a");
    EXPECT_EQ(queue->operation_ids(), (std::vector<std::string>{"b", "c"}));
    const std::string text = read_file_text(workspace / "offline-commits.json");
    // An entry without content identities leaves that key out, while the drive id is stored with
    // what is queued.
    EXPECT_EQ(text.find("content_identities"), std::string::npos);
    EXPECT_NE(text.find("\"drive_id\":\"d1\""), std::string::npos);

    // Kept across a restart; bare commit requests are read too.
    EXPECT_EQ(OfflineCommitQueue::open(workspace, "d1")->operation_ids(), (std::vector<std::string>{"b", "c"}));
    write_file_text(workspace / "offline-commits.json",
          "[" + quenlatch_protocol::json::to_compact(entry("x").request) + "," +
              quenlatch_protocol::json::to_compact(entry("y").request) + "]");
    EXPECT_EQ(OfflineCommitQueue::open(workspace, "d1")->operation_ids(), (std::vector<std::string>{"x", "y"}));
    fs::remove_all(workspace);
}

TEST(OfflineQueue, UnreadableQueueIsKeptAsideAndOtherDrivesAreRefused) {
    const fs::path workspace = hosted_test::private_directory("ws");
    // The third text starts with a good entry. One bad entry sets the whole file aside, so the
    // readable part is not loaded on its own.
    for (const std::string& text : {std::string("not json"), std::string("{\"request\":{}}"),
                                    "[" + quenlatch_protocol::json::to_compact(entry("ok")) + ",{\"no\":1}]"}) {
        write_file_text(workspace / "offline-commits.json", text);
        auto refused = OfflineCommitQueue::open(workspace, "d1");
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error().kind(), ErrorKind::Integrity);
        EXPECT_TRUE(refused.error().message().starts_with(
            "offline commit queue offline-commits.json could not be read and was kept as offline-commits.json.unreadable-"))
            << refused.error().message();
        EXPECT_FALSE(fs::exists(workspace / "offline-commits.json"));
        std::size_t kept = 0;
        // The new name has a varying end, so the file is looked for by content. Copies from
        // earlier rounds are still there but hold other texts, so one match means this text was
        // kept unchanged.
        for (const auto& file : fs::directory_iterator(workspace))
            if (read_file_text(file.path()) == text) ++kept;
        EXPECT_EQ(kept, 1u) << text;
        // The unreadable file has moved away, so the next open starts with an empty queue and does
        // not fail again.
        EXPECT_EQ(OfflineCommitQueue::open(workspace, "d1")->len(), 0u);
    }

    auto queue = OfflineCommitQueue::open(workspace, "d1");
    ASSERT_TRUE(queue->push_envelope(entry("for-d1")));
    auto other = OfflineCommitQueue::open(workspace, "d2");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind(), ErrorKind::Conflict);
    EXPECT_TRUE(other.error().message().starts_with("offline-commits.json belongs to hosted drive d1, not d2"));
    // Without a drive id to compare, the binding is not checked, and the entry for d1 is there.
    EXPECT_EQ(OfflineCommitQueue::open(workspace, std::nullopt)->len(), 1u);

    // A removal that cannot be written keeps the entry queued.
    fs::remove(workspace / "offline-commits.json");
    // A directory that is not empty now stands at the file's path, so the queue cannot be written
    // there. The queue object was opened before this and still holds its entry in memory.
    fs::create_directories(workspace / "offline-commits.json/occupied");
    auto popped = queue->pop_front_envelope();
    ASSERT_FALSE(popped);
    // Had the entry left memory although the write failed, this queue would go on without a commit
    // that was never delivered.
    EXPECT_EQ(queue->operation_ids(), (std::vector<std::string>{"for-d1"}));
    fs::remove_all(workspace);
}

class OfflineQueueService : public hosted_test::WithFakeService {};

TEST_F(OfflineQueueService, QueueOutlivesAnOutageAndDrainsWhenTheServiceAnswers) {
    sign_in();
    const fs::path workspace = root / "ws";
    auto config = drive();
    config.edge_url = "https://127.0.0.1:1";  // nothing listens there
    {
        auto offline = quenlatch_daemon::remote::HostedSyncClient::from_config(config, account());
        ASSERT_TRUE(offline);
        // The failed commit is only reported as Unavailable; putting it in the queue is the
        // caller's step, done below.
        auto failed = offline->commit(entry("op-1").request, {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind(), ErrorKind::Unavailable);
        // The client and this queue end with the block, so the later open has nothing but the file
        // to go by.
        auto queue = OfflineCommitQueue::open(workspace, config.drive_id);
        ASSERT_TRUE(queue->push_envelope(entry("op-1")));
        ASSERT_TRUE(queue->push_envelope(entry("op-2")));
    }
    // Another process, later, with the service back.
    quenlatch_protocol::Receipt receipt;
    receipt.outcome = quenlatch_protocol::CommitOutcome::Committed{};
    // The fake service needs a receipt to answer with; this one says Committed, so the online
    // commits succeed.
    service->set_state({{"receipt", quenlatch_protocol::json::to_value(receipt)}});
    auto online = quenlatch_daemon::remote::HostedSyncClient::from_config(drive(), account());
    // The id has to match the drive_id the entries were queued under, or the open would be refused
    // as a Conflict.
    auto queue = OfflineCommitQueue::open(workspace, "drive-1");
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->len(), 2u);
    // peek_front leaves the entry queued, and the pop comes only after the commit has succeeded.
    // Popping first would lose the commit if the service failed; in this order, a stop between the
    // two steps leaves it queued to be sent again.
    while (auto front = queue->peek_front()) {
        ASSERT_TRUE(online->commit(front->request, front->content_identities));
        ASSERT_TRUE(queue->pop_front_envelope());
    }
    const auto delivered = service->facts()["commits"];
    ASSERT_EQ(delivered.size(), 2u);
    // The commits arrive in the order they were queued, op-1 first.
    EXPECT_EQ(delivered[0]["request"]["operation_id"], "op-1");
    // A drained queue leaves its file behind as an empty list.
    EXPECT_EQ(read_file_text(workspace / "offline-commits.json"), "[]");
}

}  // namespace
