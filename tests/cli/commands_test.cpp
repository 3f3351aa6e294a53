// The daemon-backed commands and the tree edits, run as the real program in
// a private HOME against a workspace made with `init` and `auth login`; the
// daemon is started on demand by the first command.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "daemon/workspace_lock.hpp"

namespace {

using namespace cli_test;

// The steps run in order against one workspace, and later goldens depend on the edits before them.
// The edits commit revisions 1 to 5 (mkdir, write, mv, write, rm), so status must report head
// revision 5 and a revision count of 6, with genesis included. Adding or moving an edit shifts
// these numbers and the log check at the end.
TEST_F(Commands, EditsAndReadsPrintTheirJson) {
    // An empty golden marks an edit whose reply is only searched for the committed status; any
    // other golden must match the whole masked output.
    struct Step {
        std::vector<std::string> words;
        std::string golden;
    };
    // The node version follows the file through the rename: the first write gives 1, and after the
    // mv both cat and ls show 2. Modes are printed in decimal, so 420 is octal 0644 and 493 is
    // octal 0755. The status golden splices in the real workspace path, because masking only
    // covers hashes, ids and times.
    const std::vector<Step> steps = {
        {{"mkdir", "docs"}, ""},
        {{"write", "docs/a.txt", "--file", file("hello.txt"), "--session", "s1", "--task", "t1"},
         R"({
  "type": "receipt",
  "data": {
    "operation_id": "<uuid>",
    "outcome": {
      "status": "committed",
      "revision": {
        "sequence": "2",
        "hash": "<hash>",
        "parent_hash": "<hash>",
        "tree_hash": "<hash>",
        "timestamp": "<time>",
        "operation_id": "<uuid>",
        "actor": {
          "actor": "default-agent",
          "session": "s1",
          "task": "t1",
          "summary": "local workspace update"
        },
        "changes": [
          {
            "operation": "write",
            "after": {
              "path": "docs/a.txt",
              "node_id": "<id>",
              "version": "<id>",
              "node_version": 1,
              "kind": "file",
              "mode": 420,
              "length": "6",
              "content_id": "<hash>",
              "file_version": "<uuid>"
            }
          }
        ]
      }
    },
    "catalog_watermark": "5"
  }
}
)"},
        {{"mv", "docs/a.txt", "docs/b.txt"}, ""},
        {{"write", "gone.txt", "--file", file("hello.txt")}, ""},
        {{"rm", "gone.txt"}, ""},
        {{"cat", "docs/b.txt"}, R"({
  "content": "hello\n",
  "entry": {
    "content_id": "<hash>",
    "file_version": "<uuid>",
    "kind": "file",
    "length": "6",
    "mode": 420,
    "node_id": "<id>",
    "node_version": 2,
    "path": "docs/b.txt",
    "version": "<id>"
  }
}
)"},
        {{"ls", "docs"}, R"({
  "type": "entries",
  "data": [
    {
      "path": "docs",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "directory",
      "mode": 493,
      "length": "0"
    },
    {
      "path": "docs/b.txt",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 2,
      "kind": "file",
      "mode": 420,
      "length": "6",
      "content_id": "<hash>",
      "file_version": "<uuid>"
    }
  ]
}
)"},
        {{"status"}, R"({
  "type": "status",
  "data": {
    "workspace_id": "<uuid>",
    "root": ")" + workspace().string() + R"(",
    "head_revision": "5",
    "head_hash": "<hash>",
    "tree_hash": "<hash>",
    "catalog_watermark": "8",
    "authority_epoch": "1",
    "authority": "local",
    "key_provider": "0600-file",
    "open_conflicts": "0",
    "revision_count": "6",
    "schema_version": 1
  }
}
)"},
    };
    for (const Step& step : steps) {
        const Finished done = run(step.words);
        // A failed step ends the test here, since each later step reads or changes what the
        // earlier ones left behind.
        ASSERT_EQ(done.status, 0) << step.words.front() << ": " << done.err;
        EXPECT_EQ(done.err, "");
        // Masking must replace 64-digit hashes before 32-digit ids, otherwise one hash would turn
        // into two ids and the goldens would not match.
        if (step.golden.empty())
            EXPECT_TRUE(done.out.find("\"status\": \"committed\"") != std::string::npos) << done.out;
        else
            EXPECT_EQ(masked(done.out), step.golden) << step.words.front();
    }

    // Newest first, one revision per edit after genesis.
    const Finished log = run({"log", "--limit", "2"});
    ASSERT_EQ(log.status, 0) << log.err;
    // The prefix pins the order as well as the content: revision 5, the rm, has to be the first
    // entry of the list.
    EXPECT_TRUE(log.out.starts_with("{\n  \"type\": \"revisions\",\n  \"data\": [\n    {\n      \"sequence\": \"5\""))
        << log.out;
    EXPECT_NE(log.out.find("\"sequence\": \"4\""), std::string::npos);
    // With a limit of 2 the list ends at revision 4, so finding 3 would mean the limit was
    // ignored.
    EXPECT_EQ(log.out.find("\"sequence\": \"3\""), std::string::npos);
}

// The lock on the workspace serves as the sign of a running daemon. It is free at the start
// although the fixture has already run init and auth login, so those two leave no daemon behind.
TEST_F(Commands, TheFirstCommandStartsTheDaemonAndLaterOnesReuseIt) {
    EXPECT_FALSE(quenlatch_daemon::workspace_lock_held(workspace()));
    ASSERT_EQ(run({"status"}).status, 0);
    ASSERT_TRUE(quenlatch_daemon::workspace_lock_held(workspace()));
    // The lock file holds the daemon's process id as text. It is kept so that the next command can
    // be shown to reach the same process.
    const std::string first_pid = read_text(workspace() / "daemon.lock");

    ASSERT_EQ(run({"ls"}).status, 0);
    EXPECT_EQ(read_text(workspace() / "daemon.lock"), first_pid);
    // Signal 0 delivers nothing; kill only reports whether the process exists and may be
    // signalled. This rules out a lock file that kept its text after the daemon had gone.
    EXPECT_EQ(::kill(std::stoi(first_pid), 0), 0);

    const Finished stopped = run({"shutdown"});
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(stopped.out, "{\n  \"type\": \"empty\"\n}\n");
    // There is no wait or retry before this check, so shutdown may only return once the daemon has
    // released the lock.
    EXPECT_FALSE(quenlatch_daemon::workspace_lock_held(workspace()));
    // With no daemon, shutdown starts none and still succeeds.
    EXPECT_EQ(run({"shutdown"}).out, "{\n  \"type\": \"empty\"\n}\n");
    EXPECT_FALSE(quenlatch_daemon::workspace_lock_held(workspace()));
}

// With the credential in its owner-only file, a command neither asks the
// keyring nor loads its libraries, also without OLTO_DRIVE_AUTH_FILE.
TEST_F(Commands, AFileCredentialLeavesTheKeyringAlone) {
    // This run brings the daemon up first, so the traced command below finds one running and does
    // not have to start it.
    ASSERT_EQ(run({"status"}).status, 0);
    // The environment is spelled out instead of taken from the fixture, which leaves
    // OLTO_DRIVE_AUTH_FILE out. LD_DEBUG=libs makes the dynamic loader write each library search
    // to standard error, so that stream shows which libraries the command looked for. The loader
    // output is also why standard error is not expected to be empty here.
    const Finished status = run_program({"--workspace", workspace().string(), "status"},
                                        {"HOME=" + (root_ / "home").string(), "LD_DEBUG=libs"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.err.find("libc.so"), std::string::npos);  // the loader did report
    EXPECT_EQ(status.err.find("libsecret"), std::string::npos) << status.err;
}

// Files above the inline limit of one commit go as an upload first.
TEST_F(Commands, LargeFilesTravelAsUploads) {
    // The first two sizes are 256 KiB exactly and one byte more, so an off-by-one at that boundary
    // shows up; the third is far above it. The replies must look the same whichever way the bytes
    // travelled.
    for (const std::size_t size : {262'144u, 262'145u, 2'500'000u}) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are
        // flushed before the program opens the file. A named stream still open at that point could
        // leave part of them in its buffer.
        std::ofstream(root_ / "large.txt", std::ios::trunc) << std::string(size, 'a');
        const std::string path = "f" + std::to_string(size);
        const Finished written = run({"write", path, "--file", file("large.txt")});
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_NE(written.out.find("\"length\": \"" + std::to_string(size) + "\""), std::string::npos) << size;
        const Finished read = run({"cat", path});
        ASSERT_EQ(read.status, 0) << read.err;
        // The quotes on both sides make this an exact match: content that was cut short, or had a
        // part sent twice, would not be found.
        EXPECT_NE(read.out.find("\"content\": \"" + std::string(size, 'a') + "\""), std::string::npos) << size;
    }
    // The file still holds the last size of the loop, 2,500,000 bytes. Chunks of 1,000,000 give
    // two full parts and one of 500,000, hence a part count of 3. Reordering the sizes above would
    // change this golden.
    const Finished uploaded = run({"upload", file("large.txt"), "--chunk-size", "1000000"});
    ASSERT_EQ(uploaded.status, 0) << uploaded.err;
    EXPECT_EQ(masked(uploaded.out), R"({
  "upload_id": "<uuid>",
  "length": 2500000,
  "keyed_digest": "<hash>",
  "part_count": 3,
  "sealed": true
}
)");
}

// A checkout prints where it wrote; undo prints the receipt of the forward
// revision that brings the removed file back.
TEST_F(Commands, CheckoutAndUndoPrintTheirReplies) {
    // The write becomes revision 1 and the rm revision 2. Checking out revision 1 therefore has to
    // bring back a file that the head no longer has.
    ASSERT_EQ(run({"write", "a.txt", "--file", file("hello.txt")}).status, 0);
    ASSERT_EQ(run({"rm", "a.txt"}).status, 0);
    const Finished old = run({"checkout", file("old"), "--revision", "1"});
    ASSERT_EQ(old.status, 0) << old.err;
    EXPECT_EQ(old.out,
              "{\n  \"type\": \"text\",\n  \"data\": \"checked out revision 1 to " + file("old") + "\"\n}\n");
    EXPECT_EQ(read_text(root_ / "old" / "a.txt"), "hello\n");

    const Finished undone = run({"undo", "--revision", "2", "--summary", "bring it back"});
    ASSERT_EQ(undone.status, 0) << undone.err;
    // An undo names its operation after the revision it reverses, here 2, where the write golden
    // above shows a plain uuid.
    EXPECT_NE(undone.out.find("\"operation_id\": \"undo-r2-"), std::string::npos) << undone.out;
    EXPECT_NE(undone.out.find("\"summary\": \"bring it back\""), std::string::npos) << undone.out;
    // The file is readable at the head again, so the undo changed the current tree and did not
    // just print a receipt.
    EXPECT_EQ(run({"cat", "a.txt"}).status, 0);

    // The history is now write, rm and undo, which makes 3 the highest revision that can be
    // undone. The range starts at 1, so genesis is left out of it.
    const Finished refused = run({"undo", "--revision", "9"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "workspace is unavailable: invalid_request: invalid request: cannot undo revision 9; valid range is "
              "1..=3\n");
    // The first checkout left a.txt in this directory, so it is neither new nor empty, and the
    // second checkout has to refuse it instead of mixing two trees.
    const Finished occupied = run({"checkout", file("old")});
    EXPECT_EQ(occupied.status, 1);
    EXPECT_EQ(occupied.err,
              "workspace is unavailable: invalid_request: invalid request: checkout destination must be a new or "
              "empty directory\n");
}

// A revision the workspace does not have yet is no tree to read: a checkout
// of one would publish against a base that later writes never touched.
TEST_F(Commands, RevisionsAboveTheHeadAreRefused) {
    // One write puts the head at revision 1, which makes 2 the lowest number that has to be
    // refused.
    ASSERT_EQ(run({"write", "a.txt", "--file", file("hello.txt")}).status, 0);
    const std::string refused =
        "workspace is unavailable: invalid_request: invalid request: revision 2 is newer than the head revision 1\n";
    // Each way of reading an older tree is tried with the same revision, and all four must give
    // the same text.
    const std::vector<std::vector<std::string>> reads = {
        {"checkout", file("ahead"), "--revision", "2"},
        {"export", file("exported"), "--revision", "2"},
        {"cat", "a.txt", "--revision", "2"},
        {"ls", "--revision", "2"},
    };
    for (const auto& words : reads) {
        const Finished read = run(words);
        EXPECT_EQ(read.status, 1) << words.front();
        EXPECT_EQ(read.out, "");
        EXPECT_EQ(read.err, refused);
    }
    // The refusal has to come before the destination is created, or a failed command would leave
    // an empty directory behind.
    EXPECT_FALSE(std::filesystem::exists(root_ / "ahead"));
    EXPECT_FALSE(std::filesystem::exists(root_ / "exported"));
    // The head's own number is still accepted, so the limit is "newer than the head" and not
    // "equal or newer".
    EXPECT_EQ(run({"cat", "a.txt", "--revision", "1"}).status, 0);
}

// Output that cannot be written fails the command; a backup whose one
// credential could not be shown is removed, since nothing could open it.
TEST_F(Commands, OutputThatCannotBeWrittenFailsTheCommand) {
    // Each entry pairs a way in which standard output fails with the system error the program must
    // report for it.
    const struct {
        Output output;
        std::string error;
    } outputs[] = {
        {Output::Full, "write standard output: No space left on device (os error 28)"},
        {Output::Closed, "write standard output: Bad file descriptor (os error 9)"},
        {Output::BrokenPipe, "write standard output: Broken pipe (os error 32)"},
    };
    for (const auto& [output, error] : outputs) {
        for (const std::string command : {"status", "ls"}) {
            const Finished answered = run({command}, "", output);
            EXPECT_EQ(answered.status, 1) << command;
            EXPECT_EQ(answered.err, error + "\n") << command;
        }

        // The same path is used in each round, so a backup left by one round would be in the way
        // of the next.
        const std::string backup = file("lost.qlb");
        const Finished backed_up = run({"backup", backup}, "", output);
        EXPECT_EQ(backed_up.status, 1);
        // The message must name both the write error and the removal, so the user knows that no
        // backup exists at that path.
        EXPECT_EQ(backed_up.err,
                  error + "; removed the backup " + backup + ", whose recovery credential could not be shown\n");
        EXPECT_FALSE(std::filesystem::exists(backup));

        // Help text is held to the same rule as a command's reply: a failed write gives exit
        // status 1, not a silent success.
        const Finished help = run_program({"--help"}, environment(), "", output);
        EXPECT_EQ(help.status, 1);
        EXPECT_EQ(help.err, error + "\n");
    }
    // The search goes by part of the name, so a temporary or companion file left beside the
    // removed backup would be caught too.
    for (const auto& entry : std::filesystem::directory_iterator(root_))
        EXPECT_EQ(entry.path().filename().string().find("lost"), std::string::npos) << entry.path();
    // Clients that failed on their own output must leave the workspace usable for the next
    // command.
    EXPECT_EQ(run({"status"}).status, 0);
}

// Secrets are short: an input without end is refused once it passes the
// limit, instead of being read until memory runs out.
TEST_F(Commands, SecretInputsHaveALimit) {
    // At 200,000 bytes this input is finite but about three times the limit of 65536; /dev/zero in
    // the first case really has no end.
    const std::string endless(200000, 'a');
    // The cases cover a file, two kinds of secret on standard input, and the passphrase, which has
    // its own wording. The test makes no backup.qlb, so the restore case also fixes an order: the
    // credential is read and refused before a missing backup is reported.
    const struct {
        std::vector<std::string> words;
        std::string input;
        std::string error;
    } cases[] = {
        {{"restore", file("backup.qlb"), file("restored"), "--recovery-file", "/dev/zero"}, "",
         "read recovery credential from its explicit file: secret input must be at most 65536 bytes"},
        {{"recovery", "import", "--recovery-stdin"}, endless, "secret input must be at most 65536 bytes"},
        {{"cloud", "connect", "--account-id", "account", "--bucket", "bucket", "--credentials-stdin"}, endless,
         "secret input must be at most 65536 bytes"},
        {{"--passphrase-stdin", "status"}, endless, "passphrase must be at most 65536 bytes"},
    };
    for (const auto& c : cases) {
        const Finished refused = run(c.words, c.input);
        EXPECT_EQ(refused.status, 1) << c.error;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, c.error + "\n");
    }
    // The restore failed on its credential, so its destination must not have been created.
    EXPECT_FALSE(std::filesystem::exists(root_ / "restored"));
}

// A commit held back as a conflict is a result, printed with exit status 0.
TEST_F(Commands, HeldBackCommitsPrintTheirConflict) {
    ASSERT_EQ(run({"write", "a.txt", "--file", file("hello.txt")}).status, 0);
    // Each write breaks a different condition. The first demands that the head is exactly revision
    // 0 while it is already 1; the second depends on a.txt being absent although it was just
    // written.
    const std::vector<std::vector<std::string>> conflicting = {
        {"write", "b.txt", "--file", file("hello.txt"), "--base", "0", "--exact-head"},
        {"write", "c.txt", "--file", file("hello.txt"), "--depends", "a.txt=absent"},
    };
    for (const auto& words : conflicting) {
        const Finished held = run(words);
        EXPECT_EQ(held.status, 0) << held.err;
        EXPECT_NE(held.out.find("\"status\": \"conflict\""), std::string::npos) << held.out;
    }
    // Exit status 0 does not mean that the write took effect: neither path may show up in the
    // tree.
    const Finished listed = run({"ls"});
    EXPECT_EQ(listed.out.find("b.txt"), std::string::npos);
    EXPECT_EQ(listed.out.find("c.txt"), std::string::npos);
}

TEST_F(Commands, FailuresPrintOneLineAndExitOne) {
    // This write serves two cases below: it gives cat a file that is not UTF-8, and it sets the
    // head to revision 1, the number the refused revisions are compared with.
    ASSERT_EQ(run({"write", "bin", "--file", file("binary.bin")}).status, 0);
    struct Case {
        std::vector<std::string> words;
        std::string input;
        std::string error;
    };
    const std::string missing = file("missing.txt");
    // None of these commands may commit, or the head revision quoted in the texts would move on. A
    // bad path in --depends and a bad path to write break the same rule, but only the second text
    // carries the workspace prefix. The passphrase with a NUL inside is built with an explicit
    // length of 10, since a plain literal would end at the NUL.
    const std::vector<Case> cases = {
        {{"write", "x", "--file", file("hello.txt"), "--depends", "a.txt"}, "",
         "dependency must be path=version or path=absent"},
        {{"write", "x", "--file", file("hello.txt"), "--depends", "../a=3"}, "",
         "invalid request: empty and dot path segments are forbidden"},
        {{"write", "../x", "--file", file("hello.txt")}, "",
         "workspace is unavailable: invalid_request: invalid request: empty and dot path segments are forbidden"},
        {{"write", "x", "--file", missing}, "", "read " + missing + ": No such file or directory"},
        {{"write", "x", "--file", file("hello.txt"), "--base", "99"}, "",
         "workspace is unavailable: invalid_request: invalid request: base revision 99 is newer than the head "
         "revision 1"},
        {{"ls", "--revision", "99"}, "",
         "workspace is unavailable: invalid_request: invalid request: revision 99 is newer than the head revision 1"},
        {{"ls", "../x"}, "", "workspace is unavailable: invalid_request: invalid request: empty and dot path segments "
                             "are forbidden"},
        {{"auth", "login", "--passphrase-stdin"}, "caf\xe9 latin-1 credential\n", "passphrase must be UTF-8 text"},
        {{"cat", "bin"}, "", "cat only prints UTF-8; use checkout/export for binary files"},
        {{"upload", file("hello.txt"), "--chunk-size", "0"}, "", "chunk size must be between 1 byte and 1 MiB"},
        {{"--passphrase-stdin", "status"}, std::string("pass\0word\n", 10), "passphrase must not contain NUL bytes"},
        {{"--passphrase-stdin", "status"}, "not the credential\n",
         "permission denied: unauthorized: local owner authorization required; run olto-drive auth login "
         "--passphrase-stdin"},
    };
    for (const Case& c : cases) {
        const Finished failed = run(c.words, c.input);
        EXPECT_EQ(failed.status, 1) << c.error;
        EXPECT_EQ(failed.out, "");
        // Comparing the whole stream rejects any extra line, such as a usage hint or a second
        // error.
        EXPECT_EQ(failed.err, c.error + "\n");
    }
    // The refused --depends stopped the commit: nothing named x was written,
    // and the refused login left the stored credential in place.
    const Finished listed = run({"ls"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.find("\"path\": \"x\""), std::string::npos);
}

// A path in decomposed form names the same entry as its composed form, for
// small (inline) and large (uploaded) writes alike.
TEST_F(Commands, DecomposedPathsWriteAndRead) {
    std::ofstream(root_ / "large.txt") << std::string(300'000, 'b');
    ASSERT_EQ(run({"mkdir", "caf\x65\xcc\x81"}).status, 0);
    // Both sources go to the same path, so the second pass replaces the small file with the large
    // one and also covers an overwrite.
    for (const char* source : {"hello.txt", "large.txt"}) {
        const Finished written = run({"write", "caf\x65\xcc\x81/A\xcc\x8a.txt", "--file", file(source)});
        ASSERT_EQ(written.status, 0) << source << ": " << written.err;
        // The write used the decomposed spelling of both the directory and the file, while this
        // read uses the composed one.
        const Finished read = run({"cat", "caf\xc3\xa9/\xc3\x85.txt"});
        EXPECT_EQ(read.status, 0) << read.err;
    }
    // The new name is given decomposed here and composed in the rm that follows, so the rm
    // succeeds only if both spellings lead to one entry.
    EXPECT_EQ(run({"mv", "caf\x65\xcc\x81/A\xcc\x8a.txt", "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab.txt"}).status, 0);
    EXPECT_EQ(run({"rm", "\xed\x95\x9c.txt"}).status, 0);
}

TEST_F(Commands, AnEmptyFileUploads) {
    // Opening the stream is what creates the file; nothing is written to it.
    std::ofstream(root_ / "empty.txt").flush();
    const Finished uploaded = run({"upload", file("empty.txt")});
    ASSERT_EQ(uploaded.status, 0) << uploaded.err;
    EXPECT_NE(uploaded.out.find("\"length\": 0,"), std::string::npos) << uploaded.out;
    // An upload without any bytes must still be completed, not left open waiting for a first part.
    EXPECT_NE(uploaded.out.find("\"sealed\": true"), std::string::npos) << uploaded.out;
}

// A file whose reply could not travel in one frame is refused by name before
// the daemon reads it; the connection and the daemon carry on.
TEST_F(Commands, CatOfAFileTooLargeForOneReplySaysWhatToUse) {
    // 8 MiB is read; a byte more is refused, naming the limit.
    std::ofstream(root_ / "limit.txt") << std::string(8'388'608, 'c');
    // Writing a file of this size is allowed, and so is the larger write below; the limit is only
    // on what cat returns in one reply.
    ASSERT_EQ(run({"write", "limit.txt", "--file", file("limit.txt")}).status, 0);
    EXPECT_EQ(run({"cat", "limit.txt"}).status, 0);
    std::ofstream(root_ / "big.txt") << std::string(8'388'609, 'c');
    ASSERT_EQ(run({"write", "big.txt", "--file", file("big.txt")}).status, 0);
    const Finished read = run({"cat", "big.txt"});
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.err,
              "workspace is unavailable: invalid_request: invalid request: file of 8388609 bytes is too large to "
              "read in one reply: reads are limited to 8388608 bytes (8 MiB); read large files with checkout or "
              "export\n");
    // A further command shows that the refusal did not take the daemon down.
    EXPECT_EQ(run({"status"}).status, 0);
}

// These runs pass their own --workspace. A path that does not exist and a directory that holds no
// workspace must give the same text, so neither command sets up a workspace on the way.
TEST_F(Commands, WorkspacesThatCannotBeReachedFailWithOneLine) {
    const Finished no_workspace =
        cli_test::run_program({"--workspace", file("none"), "status"}, environment());
    EXPECT_EQ(no_workspace.status, 1);
    EXPECT_EQ(no_workspace.out, "");
    EXPECT_EQ(no_workspace.err, "no workspace at " + file("none") + "\n");
    fs::create_directories(file("empty"));
    const Finished empty = cli_test::run_program({"--workspace", file("empty"), "ls"}, environment());
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "no workspace at " + file("empty") + "\n");

    // The path begins with ~ and the environment passed here has no HOME, so there is nothing to
    // expand it with. The program must say so instead of using the path literally.
    const Finished no_home = cli_test::run_program({"--workspace", "~/ws", "status"}, {"OLTO_DRIVE_AUTH_FILE=1"});
    EXPECT_EQ(no_home.status, 1);
    EXPECT_EQ(no_home.err, "HOME is not set\n");
}

}  // namespace
