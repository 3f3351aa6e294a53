// Conflicts, staged candidates and handoffs through the built program: a
// held-back write is listed, inspected, resolved or discarded; a staged
// candidate is published; handoffs are written and listed.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "store/sqlite/workspace.hpp"

namespace {

namespace fs = std::filesystem;
namespace op = quenlatch_protocol::op;
using cli_test::Finished;
using cli_test::masked;
using quenlatch_protocol::CommitRequest;

// Each test starts from a workspace whose a.txt holds "one\n" at revision 1, with one.txt and
// two.txt ready as local inputs. The helpers run the program and judge its exit status, output and
// error text.
class Review : public cli_test::ProgramWorkspace {
protected:
    Review() : ProgramWorkspace("qlv-") {}
    void SetUp() override {
        // These are fatal assertions: when one fails, GoogleTest skips the test body, which would
        // otherwise count revisions from a wrong start.
        ASSERT_EQ(run({"init"}).status, 0);
        ASSERT_EQ(run({"auth", "login", "--passphrase-stdin"}, "local owner credential\n").status, 0);
        put("one.txt", "one\n");
        put("two.txt", "two\n");
        ASSERT_EQ(run({"write", "a.txt", "--file", file("one.txt")}).status, 0);  // revision 1
    }

    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before a following run reads it.
    void put(const char* name, const std::string& text) const { std::ofstream(file(name)) << text; }
    // A failed run is recorded without stopping here, since a function that returns a value cannot
    // use the ASSERT macros. Parsing then throws if the output is not JSON, which GoogleTest
    // reports too.
    nlohmann::json json_of(const Finished& finished) const {
        EXPECT_EQ(finished.status, 0) << finished.err;
        return nlohmann::json::parse(finished.out);
    }
    // A write of a.txt against revision 1, which a later writer has passed: held back.
    std::string held_write(const char* name) const {
        // A held-back write still exits with status 0, so the outcome is told from the printed
        // status. The test must first have changed a.txt after revision 1; while the head is 1,
        // the same command commits.
        const Finished held = run({"write", "a.txt", "--file", file(name), "--base", "1"});
        const auto printed = json_of(held);
        EXPECT_EQ(printed["data"]["outcome"]["status"], "conflict") << held.out;
        return printed["data"]["outcome"]["conflict"]["conflict_id"].get<std::string>();
    }
    std::string head() const { return json_of(run({"status"}))["data"]["head_revision"].get<std::string>(); }
    // Errors are compared whole: one extra line on standard error, or anything on standard output,
    // fails the test.
    void expect_failure(const std::vector<std::string>& words, const std::string& error) const {
        const Finished failed = run(words);
        EXPECT_EQ(failed.status, 1) << failed.out;
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, error + "\n");
    }
};

TEST_F(Review, HeldBackWriteIsListedInspectedResolvedOrDiscarded) {
    ASSERT_EQ(run({"write", "a.txt", "--file", file("two.txt"), "--base", "1"}).status, 0);  // revision 2
    put("three.txt", "three\n");
    const std::string resolved = held_write("three.txt");

    const auto listed = json_of(run({"conflicts"}));
    EXPECT_EQ(listed["type"], "conflicts");
    ASSERT_EQ(listed["data"].size(), 1u);
    EXPECT_EQ(listed["data"][0]["conflict_id"], resolved);
    EXPECT_FALSE(listed["data"][0].contains("candidate"));

    // Ids and times differ from run to run and are compared as placeholders; all else must match
    // exactly, key order and spacing included.
    const Finished inspected = run({"conflicts", "--inspect", resolved});
    EXPECT_EQ(masked(inspected.out), R"({
  "conflict_id": "<uuid>",
  "operation_id": "<uuid>",
  "actor": {
    "actor": "default-agent",
    "session": "local-session",
    "task": "local-work",
    "summary": "local workspace update"
  },
  "base_revision": "1",
  "comparison_head": "2",
  "reason": "touched binding a.txt changed since base revision",
  "created_at": "<time>",
  "pinned": true,
  "candidate": {
    "base_revision": "1",
    "mode": "check_touched",
    "operation_id": "<uuid>",
    "actor": {
      "actor": "default-agent",
      "session": "local-session",
      "task": "local-work",
      "summary": "local workspace update"
    },
    "read_dependencies": [],
    "operations": [
      {
        "op": "write",
        "path": "a.txt",
        "bytes": "dGhyZWUK",
        "mode": 420
      }
    ]
  }
}
)");

    put("merged.txt", "merged\n");
    const auto receipt = json_of(run({"resolve", resolved, "--path", "a.txt", "--file", file("merged.txt")}));
    EXPECT_EQ(receipt["data"]["outcome"]["status"], "committed");
    EXPECT_EQ(receipt["data"]["outcome"]["revision"]["sequence"], "3");
    EXPECT_EQ(json_of(run({"cat", "a.txt"}))["content"], "merged\n");

    // The base is again 1 while a.txt last changed in revision 3, so the same content is held back
    // a second time, as a separate conflict.
    const std::string discarded = held_write("three.txt");
    // Both options are given, and the expected output is the discard's alone: --inspect adds
    // nothing about the other conflict.
    const Finished discard = run({"conflicts", "--discard", discarded, "--inspect", resolved});
    EXPECT_EQ(discard.out, "{\n  \"discarded\": \"" + discarded + "\",\n  \"visible_tree_changed\": false\n}\n");
    EXPECT_EQ(head(), "3");

    // Closed conflicts stay in the list, in the order they were opened, though the open count
    // below is 0.
    const auto closed = json_of(run({"conflicts"}))["data"];
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0]["resolved_by"], 3);
    // No revision resolved the discarded conflict; its field holds the largest unsigned 64-bit
    // value, 2^64 - 1, where the resolved one holds 3.
    EXPECT_EQ(closed[1]["resolved_by"], 18446744073709551615ull);
    EXPECT_EQ(json_of(run({"status"}))["data"]["open_conflicts"], "0");

    expect_failure({"conflicts", "--discard", discarded}, "conflict: conflict was already resolved or discarded");
    // Discarding an unknown id gives the same error as discarding a closed one, while --inspect
    // reports the unknown id as not found.
    expect_failure({"conflicts", "--discard", "no-such-conflict"},
                   "conflict: conflict was already resolved or discarded");
    expect_failure({"conflicts", "--inspect", "no-such-conflict"}, "not found: conflict");
    // The daemon's refusals arrive as error frames, printed with their code.
    expect_failure({"resolve", resolved, "--path", "a.txt", "--file", file("merged.txt")},
                   "workspace is unavailable: conflict: conflict: conflict is already resolved");
    expect_failure({"resolve", "no-such-conflict", "--path", "a.txt", "--file", file("merged.txt")},
                   "workspace is unavailable: not_found: not found: conflict");
    // The local file is read before the daemon is asked anything.
    expect_failure({"resolve", resolved, "--path", "a.txt", "--file", file("missing.txt")},
                   "read " + file("missing.txt") + ": No such file or directory (os error 2)");
    expect_failure({"resolve", resolved, "--path", "a.txt"},
                   "resolve requires either --checkout <DIR> or both --path <PATH> and --file <FILE>");
    EXPECT_EQ(head(), "3");
}

// The resolve right is the one stored for the principal and the actor, not
// the one the command line presents for them.
TEST_F(Review, ResolvingNeedsTheStoredResolveRight) {
    ASSERT_EQ(run({"write", "a.txt", "--file", file("two.txt"), "--base", "1"}).status, 0);
    // The text equals what a.txt held at revision 1, and the write is still held back: what counts
    // is that the path changed since the base, not the new content.
    const std::string id = held_write("one.txt");
    // This gives reviewer a stored grant that lacks the resolve right, while stranger is given
    // none here. Both must get the same refusal, and the conflict must stay open.
    ASSERT_EQ(run({"grants", "set", "reviewer", "memory"}).status, 0);
    expect_failure({"resolve", id, "--path", "a.txt", "--file", file("one.txt"), "--actor", "reviewer"},
                   "workspace is unavailable: permission_denied: permission denied: resolve grant required");
    expect_failure({"resolve", id, "--path", "a.txt", "--file", file("one.txt"), "--actor", "stranger"},
                   "workspace is unavailable: permission_denied: permission denied: resolve grant required");
    EXPECT_EQ(json_of(run({"status"}))["data"]["open_conflicts"], "1");
}

TEST_F(Review, OpenConflictsPerActorAreLimited) {
    ASSERT_EQ(run({"write", "a.txt", "--file", file("two.txt"), "--base", "1"}).status, 0);
    {
        // The conflicts are made in the test's own process through the store library. The
        // enclosing block ends this object's life before the program runs again below.
        auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
        ASSERT_TRUE(opened) << opened.error().to_string();
        for (int i = 0; i < 50; ++i) {
            CommitRequest stale;
            stale.base_revision = 1;
            // Ids run from "stale-0" to "stale-49". They must differ, because a repeated operation
            // is answered from its receipt and would open no further conflict.
            stale.operation_id = "stale-" + std::to_string(i);
            // The program uses these values by default, as the inspected conflict above shows, so
            // its later write counts against the same actor's limit.
            stale.actor = {"default-agent", "local-session", "local-work", "local workspace update"};
            stale.operations.push_back(op::Write{"a.txt", {'x', static_cast<std::uint8_t>(i)}, 0644});
            ASSERT_TRUE(opened->commit(stale, quenlatch_protocol::Grant::agent("default-agent")));
        }
    }
    // Fifty conflicts are open, so the next stale write is refused with status 1 instead of being
    // held back as the fifty-first.
    expect_failure({"write", "a.txt", "--file", file("one.txt"), "--base", "1"},
                   "workspace is unavailable: conflict: conflict: conflict_quota_exceeded: resolve or discard an open "
                   "candidate first");
}

// A plaintext copy of the tree at `base`, as a checkout leaves it: the
// marker and the given files.
TEST_F(Review, CheckoutEditsAreStagedAndPublished) {
    // Creates the one directory and no subfolders, so the file keys must be plain names. Each call
    // needs a directory name of its own, as files from an earlier call would remain in it.
    const auto checkout = [&](const char* name, std::uint64_t base, const std::map<std::string, std::string>& files) {
        const fs::path directory = root_ / name;
        fs::create_directories(directory);
        nlohmann::json marker;
        marker["workspace_id"] = json_of(run({"status"}))["data"]["workspace_id"];
        marker["base_revision"] = base;
        marker["actor"] = "default-agent";
        std::ofstream(directory / ".quenlatch-checkout.json") << marker.dump();
        for (const auto& [path, text] : files) std::ofstream(directory / path) << text;
        return directory.string();
    };
    // a.txt repeats revision 1 and b.txt is new, so the stage counts one operation, not two.
    const std::string edited = checkout("edited", 1, {{"a.txt", "one\n"}, {"b.txt", "bee\n"}});
    const Finished staged = run({"stage", "--checkout", edited, "--summary", "staged change"});
    EXPECT_EQ(masked(staged.out),
              "{\n  \"base_revision\": \"1\",\n  \"operations\": 1,\n  \"staged_id\": \"<uuid>\"\n}\n");
    const std::string staged_id = json_of(staged)["staged_id"].get<std::string>();
    EXPECT_EQ(head(), "1");

    // Published with a directory too: the staged candidate wins.
    const Finished published = run({"publish", "--staged", staged_id, "--checkout", file("nowhere")});
    const auto receipt = json_of(published);
    EXPECT_EQ(receipt["data"]["outcome"]["status"], "committed");
    EXPECT_EQ(receipt["data"]["outcome"]["revision"]["actor"]["summary"], "staged change");
    EXPECT_EQ(json_of(run({"cat", "b.txt"}))["content"], "bee\n");
    // Published again: the same operation, answered from its receipt.
    EXPECT_EQ(run({"publish", "--staged", staged_id}).out, published.out);
    EXPECT_EQ(head(), "2");

    // Revision 1 had no b.txt, so leaving it out is no deletion; the single change is a.txt.
    const std::string stale = checkout("stale", 1, {{"a.txt", "stale\n"}});
    const std::string stale_id = json_of(run({"stage", "--checkout", stale}))["staged_id"].get<std::string>();
    // Revision 2 touched just b.txt. This write changes a.txt, the path the staged change touches,
    // and so causes the conflict below.
    ASSERT_EQ(run({"write", "a.txt", "--file", file("two.txt")}).status, 0);  // revision 3
    EXPECT_EQ(json_of(run({"publish", "--staged", stale_id}))["data"]["outcome"]["status"], "conflict");
    EXPECT_EQ(head(), "3");

    // The files equal the tree at revision 3, so there is nothing to stage. Publishing them makes
    // no revision either, which is why the commit after c.txt is added gets number 4.
    const std::string current = checkout("current", 3, {{"a.txt", "two\n"}, {"b.txt", "bee\n"}});
    EXPECT_EQ(json_of(run({"stage", "--checkout", current}))["operations"], 0);
    EXPECT_EQ(run({"publish", "--checkout", current}).out,
              "{\n  \"base_revision\": \"3\",\n  \"status\": \"unchanged\"\n}\n");
    std::ofstream(fs::path(current) / "c.txt") << "sea\n";
    const auto committed = json_of(run({"publish", "--checkout", current, "--summary", "from a checkout"}));
    EXPECT_EQ(committed["data"]["outcome"]["revision"]["sequence"], "4");
    EXPECT_EQ(committed["data"]["outcome"]["revision"]["actor"]["summary"], "from a checkout");

    // A held-back write, resolved by the content of a checkout of the head.
    const std::string conflict = held_write("one.txt");
    // b.txt and c.txt are given as they stand at revision 4, so the checkout differs from its base
    // in a.txt alone.
    const std::string merged = checkout("merged", 4, {{"a.txt", "merged\n"}, {"b.txt", "bee\n"}, {"c.txt", "sea\n"}});
    EXPECT_EQ(json_of(run({"resolve", conflict, "--checkout", merged}))["data"]["outcome"]["status"], "committed");
    EXPECT_EQ(json_of(run({"cat", "a.txt"}))["content"], "merged\n");
    // Only the stale stage's conflict stays open.
    const auto listed = json_of(run({"conflicts"}))["data"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_FALSE(listed[0].contains("resolved_by"));
    EXPECT_EQ(listed[1]["conflict_id"], conflict);
    EXPECT_EQ(listed[1]["resolved_by"], 5);

    expect_failure({"publish"}, "publish needs --checkout DIRECTORY or --staged ID");
    const Finished unknown = run({"publish", "--staged", "no-such-stage"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("not found: staged change set no-such-stage"), std::string::npos) << unknown.err;
}

TEST_F(Review, HandoffsAreWrittenAndListed) {
    ASSERT_EQ(run({"write", "a.txt", "--file", file("two.txt"), "--base", "1"}).status, 0);
    // Left open so that each handoff below lists its id, although the handoff command names no
    // conflict.
    const std::string open = held_write("one.txt");
    std::vector<std::string> ids;
    for (const char* objective : {"first", "second", "third"}) {
        const auto made = json_of(run({"handoff", objective, "--base", "1", "--result", "2"}));
        EXPECT_EQ(made["type"], "handoff");
        EXPECT_EQ(made["data"]["base_revision"], "1");
        EXPECT_EQ(made["data"]["result_revision"], 2);
        EXPECT_EQ(made["data"]["conflicts"], nlohmann::json::array({open}));
        EXPECT_EQ(made["data"]["validation"], "not run");
        ids.push_back(made["data"]["handoff_id"].get<std::string>());
    }
    // The newest handoff comes first, so a limit of 2 drops "first", the oldest.
    const auto newest = json_of(run({"handoffs", "--limit", "2"}));
    EXPECT_EQ(newest["type"], "handoffs");
    ASSERT_EQ(newest["data"].size(), 2u);
    EXPECT_EQ(newest["data"][0]["objective"], "third");
    EXPECT_EQ(newest["data"][1]["objective"], "second");
    EXPECT_EQ(json_of(run({"handoffs"}))["data"].size(), 3u);
    // A lookup by id is not cut by the limit: even 0 returns the one handoff.
    const auto one = json_of(run({"handoffs", "--id", ids[0], "--limit", "0"}))["data"];
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["objective"], "first");
    // An unknown id gives an empty list and status 0, unlike conflicts --inspect, which fails.
    EXPECT_TRUE(json_of(run({"handoffs", "--id", "no-such-handoff"}))["data"].empty());
}

}  // namespace
