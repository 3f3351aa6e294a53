// The recovery commands run as the real program: new keys and envelopes,
// the envelope's public fields, and keys brought back from a key typed on
// standard input, up to reading a workspace whose key file was lost.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/keys/key_provider.hpp"
#include "crypto/recovery/envelope.hpp"
#include "program_workspace.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::Finished;
using nlohmann::ordered_json;

constexpr const char* kCredential = "local owner credential";
// The whole of standard error, final line feed included, since tests compare it for equality. One
// text covers both a wrong key and an altered envelope.
constexpr const char* kTampered = "integrity check failed: wrong recovery credential or tampered sealed record\n";

// A file that cannot be opened reads as an empty string, so two equal reads do not by themselves
// prove that either file exists.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parameter must stay ordered_json: it keeps the order in which the text was parsed, while
// plain nlohmann::json sorts its keys and would hide a change in the printed order.
std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// The mask drops the file type, so a regular file whose st_mode is 0100600 answers 0600. A path
// that cannot be examined answers 0, which fails the comparisons with 0600.
unsigned mode_of(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Sorted because directory_iterator gives no particular order. A directory that does not exist
// makes the iterator throw, which fails the calling test.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Starts each test with an initialized workspace whose id is known, and adds ways to run the
// program against other directories under the same private HOME. The base class removes the whole
// root afterwards, so directories made beside the workspace need no cleanup of their own.
class Recovery : public cli_test::ProgramWorkspace {
protected:
    Recovery() : ProgramWorkspace("qlr-") {}
    // A failed ASSERT here makes GoogleTest skip the test body, so tests can rely on the workspace
    // and its keys being there.
    void SetUp() override {
        const Finished init = run({"init"});
        ASSERT_EQ(init.status, 0) << init.err;
        workspace_id_ = nlohmann::json::parse(init.out)["status"]["workspace_id"];
    }

    // The printed object, in printed order; the run must have succeeded.
    ordered_json printed(const std::vector<std::string>& words, const std::string& input = {}) const {
        // EXPECT is used because ASSERT needs a function returning void. Standard error must be
        // empty even on success, so a mere warning fails the test. Output of a failed run is not
        // parsed, which keeps a parse exception from hiding the program's own message.
        const Finished finished = run(words, input);
        EXPECT_EQ(finished.status, 0) << finished.err;
        EXPECT_EQ(finished.err, "");
        return finished.status == 0 ? ordered_json::parse(finished.out) : ordered_json::object();
    }
    const std::string& workspace_id() const { return workspace_id_; }
    fs::path envelope_file() const { return workspace() / "recovery-envelope.json"; }

    // The counterpart of run() for a directory other than the fixture's workspace. The destructor
    // sends its shutdown to workspace() alone, so a command that leaves a daemon running does not
    // belong here.
    Finished run_in(const fs::path& directory, std::vector<std::string> words, const std::string& input = {}) const {
        words.insert(words.begin(), {"--workspace", directory.string()});
        return cli_test::run_program(words, environment(), input);
    }
    // `import` in a directory of its own, which holds no workspace.
    Finished import_elsewhere(const std::string& key, const fs::path& envelope) const {
        // Each call takes a new name, elsewhere-1, then elsewhere-2, because an import is refused
        // where a key file already exists. Reusing a directory would let one import decide the
        // outcome of the next.
        return run_in(root_ / ("elsewhere-" + std::to_string(++imports_)),
                      {"recovery", "import", "--recovery-stdin", "--envelope", envelope.string()}, key);
    }

    std::string workspace_id_;
    // Mutable so that the const import_elsewhere can still number its directories.
    mutable int imports_ = 0;
};

TEST_F(Recovery, ShowWithoutEnvelopeNamesTheWorkspaceAndWritesNothing) {
    const ordered_json shown = printed({"recovery", "show"});
    EXPECT_EQ(keys_of(shown), (std::vector<std::string>{"configured", "note", "workspace_id"}));
    EXPECT_EQ(shown["configured"], false);
    EXPECT_EQ(shown["note"], "No recovery envelope saved yet. Run `olto-drive recovery show --reveal` or "
                             "`olto-drive recovery export`.");
    EXPECT_EQ(shown["workspace_id"], workspace_id());
    // A plain show must stay a read: creating an envelope here would mean making a key that the
    // user was never shown.
    EXPECT_FALSE(fs::exists(envelope_file()));
}

TEST_F(Recovery, EachRevealReplacesTheEnvelopeWithOneOnlyTheNewKeyOpens) {
    const ordered_json first = printed({"recovery", "show", "--reveal"});
    EXPECT_EQ(keys_of(first), (std::vector<std::string>{"configured", "envelope_path", "fingerprint", "kdf",
                                                         "mnemonic_24_words", "recovery_key", "warning",
                                                         "workspace_id"}));
    EXPECT_EQ(first["configured"], true);
    EXPECT_EQ(first["envelope_path"], envelope_file().string());
    EXPECT_EQ(first["kdf"], "argon2id+hkdf-sha256");
    EXPECT_EQ(first["workspace_id"], workspace_id());
    EXPECT_EQ(first["warning"], "Store this recovery key in 1Password, iCloud Keychain, or a printed backup. "
                                "Quenlatch cannot recover it for you.");
    EXPECT_EQ(mode_of(envelope_file()), 0600u);

    // The second reveal overwrites the file made by the first, so from here on envelope_file()
    // belongs to the second key.
    const ordered_json second = printed({"recovery", "show", "--reveal"});
    EXPECT_NE(second["recovery_key"], first["recovery_key"]);
    EXPECT_NE(second["fingerprint"], first["fingerprint"]);

    // Without --reveal: the file's public fields, never the key.
    const ordered_json shown = printed({"recovery", "show"});
    EXPECT_EQ(keys_of(shown),
              (std::vector<std::string>{"configured", "envelope_path", "fingerprint", "kdf", "note", "workspace_id"}));
    EXPECT_EQ(shown["fingerprint"], second["fingerprint"]);
    EXPECT_EQ(shown["note"], "Pass --reveal or run `olto-drive recovery export` to generate a new recovery key for "
                             "backup.");

    // The old key is given in its key form and the new one as 24 words, so the two checks also
    // cover both accepted spellings. The exact error shows that the old key was read properly and
    // failed at opening the envelope, not earlier at parsing.
    EXPECT_EQ(import_elsewhere(first["recovery_key"], envelope_file()).err, kTampered);
    const Finished imported = import_elsewhere(second["mnemonic_24_words"], envelope_file());
    EXPECT_EQ(imported.status, 0) << imported.err;
}

TEST_F(Recovery, ExportWritesTheSameEnvelopeToTheWorkspaceAndARelativeOutput) {
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    // The child inherits the working directory, and the relative --output is resolved against it.
    // The directory is shared by the whole test process, so it is put back right after the run.
    // The workspace path is absolute and not affected.
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere);
    const ordered_json exported = printed({"recovery", "export", "--output", "copies/envelope.json"});
    fs::current_path(before);

    // The test creates elsewhere but not copies, so the export has to make the parent directory
    // itself. The path it reports is absolute although a relative one was given.
    const fs::path output = elsewhere / "copies/envelope.json";
    EXPECT_EQ(keys_of(exported), (std::vector<std::string>{"envelope", "envelope_path", "fingerprint", "kdf",
                                                            "mnemonic_24_words", "recovery_key", "workspace_id"}));
    EXPECT_EQ(exported["envelope_path"], output.string());
    EXPECT_EQ(read_text(output), read_text(envelope_file()));
    EXPECT_EQ(mode_of(output), 0600u);
    EXPECT_EQ(mode_of(envelope_file()), 0600u);
    // Printed with sorted keys; on disk in declaration order, with no final line feed.
    EXPECT_EQ(keys_of(exported["envelope"]),
              (std::vector<std::string>{"envelope", "fingerprint", "kdf", "salt", "version", "workspace_id"}));
    const std::string text = read_text(envelope_file());
    EXPECT_EQ(keys_of(ordered_json::parse(text)),
              (std::vector<std::string>{"version", "kdf", "workspace_id", "fingerprint", "salt", "envelope"}));
    EXPECT_EQ(text.back(), '}');
    // Plain json compares objects without regard to key order, so this checks that the printed and
    // the stored envelope hold the same values even though their orders differ.
    EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json(exported["envelope"]));
    // Looks for temporaries left behind by the writing of the envelope; a name containing "tmp"
    // anywhere fails.
    for (const std::string& name : names_in(workspace())) EXPECT_EQ(name.find("tmp"), std::string::npos) << name;
}

TEST_F(Recovery, AFailingOutputLeavesTheEarlierEnvelopeWorking) {
    const ordered_json earlier = printed({"recovery", "show", "--reveal"});
    const std::string earlier_text = read_text(envelope_file());
    std::ofstream(root_ / "plain-file") << "not a directory";
    // Two ways for the output to fail: a path below a regular file, where no directory can be
    // made, and a path that is itself an existing directory. In both cases the workspace's
    // envelope must not have been replaced before the failure is noticed.
    for (const fs::path& output : {root_ / "plain-file/envelope.json", workspace() / "blobs"}) {
        const Finished failed = run({"recovery", "export", "--output", output.string()});
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.out, "");
        // The wording is left open, but the error has to be exactly one line.
        EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
        EXPECT_EQ(read_text(envelope_file()), earlier_text) << output;
    }
    // Shows that blobs is still a directory and that no temporary was left in it by the attempt to
    // write there.
    EXPECT_EQ(names_in(workspace() / "blobs"), std::vector<std::string>{});
    const Finished imported = import_elsewhere(earlier["recovery_key"], envelope_file());
    EXPECT_EQ(imported.status, 0) << imported.err;
}

// A key is shown before its envelope is put in place: one that could not be
// printed must not become the only key that opens the workspace's envelope.
TEST_F(Recovery, AKeyThatCannotBePrintedReplacesNoEnvelope) {
    const ordered_json earlier = printed({"recovery", "show", "--reveal"});
    const std::string earlier_text = read_text(envelope_file());
    // Each output is tried with each command, six runs in all, against the same earlier envelope.
    // The broken pipe must come back as an ordinary error with status 1, so the program may not
    // simply die of SIGPIPE.
    const struct {
        cli_test::Output output;
        std::string error;
    } outputs[] = {
        {cli_test::Output::Full, "write standard output: No space left on device (os error 28)\n"},
        {cli_test::Output::Closed, "write standard output: Bad file descriptor (os error 9)\n"},
        {cli_test::Output::BrokenPipe, "write standard output: Broken pipe (os error 32)\n"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"recovery", "show", "--reveal"},
        {"recovery", "export", "--output", file("copy.json")},
    };
    for (const auto& [output, error] : outputs) {
        for (const auto& words : commands) {
            const Finished failed = run(words, "", output);
            EXPECT_EQ(failed.status, 1) << words[1];
            EXPECT_EQ(failed.err, error);
            EXPECT_EQ(read_text(envelope_file()), earlier_text);
            // The copy asked for with --output is held to the same rule as the workspace's
            // envelope: neither may appear before the key has been printed.
            EXPECT_FALSE(fs::exists(file("copy.json")));
        }
    }
    for (const std::string& name : names_in(workspace())) EXPECT_EQ(name.find("tmp"), std::string::npos) << name;
    EXPECT_EQ(import_elsewhere(earlier["recovery_key"], envelope_file()).status, 0);
}

// Killed while its key waits to be printed, an export leaves the earlier
// envelope in place and no file half made beside it.
TEST_F(Recovery, AnExportKilledBeforeItsKeyIsPrintedLeavesTheEarlierEnvelope) {
    // The key itself is not needed; the run is there to leave an envelope that the killed export
    // could damage.
    printed({"recovery", "show", "--reveal"});
    const std::string earlier_text = read_text(envelope_file());
    // A pipe already full: the export blocks on its first write to it.
    int ends[2];
    // Non-blocking so that the filling loop below ends with an error once the pipe is full,
    // instead of hanging the test. Close-on-exec keeps these two descriptors from surviving into
    // the child, which must not hold the read end itself.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string page(4096, 'x');
    // A write of 4096 bytes to a Linux pipe is all or nothing, so the loop stops when no whole
    // page fits. A pipe of the default 65536 bytes takes 16 of them.
    while (::write(ends[1], page.data(), page.size()) > 0) {
    }
    // Clears O_NONBLOCK again. The flag belongs to the open pipe end and is shared with the child,
    // whose write would otherwise fail at once instead of waiting.
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
    // The read end stays open in the test until the child is dead: closing it sooner would turn
    // the blocked write into a broken pipe error.
    const pid_t child = cli_test::start_program(
        {"--workspace", workspace().string(), "recovery", "export", "--output", file("copy.json")}, environment(),
        ends[1]);
    ::close(ends[1]);
    // The start of /proc/<pid>/syscall for a process waiting in write on descriptor 1: the call
    // number in decimal, then the first argument in hexadecimal. On x86-64, where write is number
    // 1, this is "1 0x1 ". A process that is not blocked shows "running" instead.
    const std::string writing_output = std::to_string(SYS_write) + " 0x1 ";
    const auto blocked_on_output = [&] {
        std::ifstream in("/proc/" + std::to_string(child) + "/syscall");
        std::string line;
        std::getline(in, line);
        return line.starts_with(writing_output);
    };
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Ends when the child is blocked, has exited, or has used up two minutes. waitpid with WNOHANG
    // answers 0 while the child still runs. The check after the loop tells the wanted ending from
    // the other two.
    while (!blocked_on_output() && ::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(blocked_on_output());
    // The root is searched as well as the workspace because copy.json would be made there, and so
    // would a temporary beside it.
    const auto expect_untouched = [&] {
        EXPECT_EQ(read_text(envelope_file()), earlier_text);
        EXPECT_FALSE(fs::exists(file("copy.json")));
        for (const fs::path& directory : {workspace(), root_})
            for (const std::string& name : names_in(directory))
                EXPECT_EQ(name.find("tmp"), std::string::npos) << name;
    };
    // Checked while the export waits and again after SIGKILL. That signal cannot be caught, so the
    // program gets no chance to tidy up and whatever it had already written would still be found.
    expect_untouched();
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ::close(ends[0]);
    expect_untouched();
}

TEST_F(Recovery, WordsBringBackAWorkspaceWhoseKeyFileWasLost) {
    ASSERT_EQ(run({"auth", "login", "--passphrase-stdin"}, std::string(kCredential) + "\n").status, 0);
    std::ofstream(root_ / "note.txt") << "kept across the loss of the keys\n";
    ASSERT_EQ(run({"write", "note.txt", "--file", file("note.txt")}).status, 0);
    const ordered_json exported = printed({"recovery", "export", "--output", file("kept/envelope.json")});
    // The daemon is stopped before the keys are removed, so the later commands cannot be answered
    // by a process started while the keys were still there.
    ASSERT_EQ(run({"shutdown"}).status, 0);
    fs::remove_all(workspace() / "keys");
    fs::remove(envelope_file());
    // The control for the final read: without its keys the workspace cannot show the note, so the
    // success at the end is owed to the import.
    EXPECT_EQ(run({"cat", "note.txt"}).status, 1);

    // Typed as people type: spread over lines, in capitals.
    std::string words = exported["mnemonic_24_words"];
    // Turns "word next" into "WORD\nNEXT". The cast to unsigned char is needed because toupper is
    // undefined for negative values of char.
    for (char& c : words) c = c == ' ' ? '\n' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const ordered_json imported = printed(
        {"recovery", "import", "--recovery-stdin", "--envelope", file("kept/envelope.json")}, "\n  " + words + "\n\n");
    EXPECT_EQ(keys_of(imported), (std::vector<std::string>{"fingerprint", "imported", "key_provider", "workspace_id"}));
    EXPECT_EQ(imported["fingerprint"], exported["fingerprint"]);
    EXPECT_EQ(imported["imported"], true);
    EXPECT_EQ(imported["key_provider"], "0600-file");
    EXPECT_EQ(imported["workspace_id"], exported["workspace_id"]);
    const std::string id = exported["workspace_id"];
    // The whole keys directory was removed, so the import has to create it again and put exactly
    // one file in it.
    EXPECT_EQ(names_in(workspace() / "keys"), std::vector<std::string>{id + ".keys"});
    EXPECT_EQ(mode_of(workspace() / "keys" / (id + ".keys")), 0600u);

    const Finished read = run({"cat", "note.txt"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(nlohmann::json::parse(read.out)["content"], "kept across the loss of the keys\n");
}

TEST_F(Recovery, ImportRefusalsComeInTheOrderOfTheSteps) {
    const ordered_json revealed = printed({"recovery", "show", "--reveal"});
    const std::string key = revealed["recovery_key"];
    // Valid JSON that lacks the other fields of an envelope, so the refusal comes from reading it
    // as an envelope and not from opening the file.
    std::ofstream(root_ / "broken.json") << "{\"version\": 1}";
    // Just a path at this point: the test does not create the directory, and it holds no envelope
    // that an import could fall back on.
    const fs::path empty_dir = root_ / "empty";
    // Several rows could be refused for more than one reason, and the expected text says which
    // check comes first. The last row runs where a key file already exists, yet the unknown
    // provider is reported and not the conflict. The conflict row gives no --envelope and still
    // gets that far, because the workspace's own envelope is used.
    const struct {
        std::vector<std::string> words;
        std::string input;
        std::string error;
    } cases[] = {
        {{"recovery", "import"},
         key,
         "pass --recovery-stdin and pipe the qlrk-... key or 24-word phrase on stdin (never pass recovery keys in "
         "argv)\n"},
        {{"recovery", "import", "--recovery-stdin"}, "", "invalid request: recovery key cannot be empty\n"},
        {{"recovery", "import", "--recovery-stdin"}, "\xff\xfe", "stream did not contain valid UTF-8\n"},
        {{"recovery", "import", "--recovery-stdin", "--envelope", file("broken.json")},
         key,
         "read recovery envelope " + file("broken.json") + "\n"},
        {{"recovery", "import", "--recovery-stdin", "--envelope", file("missing.json")},
         key,
         "No such file or directory (os error 2)\n"},
        // The keys init stored are still there.
        {{"recovery", "import", "--recovery-stdin"},
         "\n  " + key + "  \n",
         "conflict: workspace key file already exists; pass --overwrite or use a new directory\n"},
        {{"recovery", "import", "--recovery-stdin", "--key-provider", "vault"},
         key,
         "invalid request: unsupported key provider 'vault' (expected file, keychain, or passphrase)\n"},
    };
    for (const auto& [words, input, error] : cases) {
        const Finished finished = run(words, input);
        EXPECT_EQ(finished.status, 1) << error;
        EXPECT_EQ(finished.out, "");
        EXPECT_EQ(finished.err, error);
    }
    // With no envelope to name the workspace, the id must come from the command line. An empty id
    // counts as given and is refused by the key derivation, with a different message from leaving
    // the option out.
    const struct {
        std::vector<std::string> words;
        std::string error;
    } without_envelope[] = {
        {{"recovery", "import", "--recovery-stdin"},
         "provide --envelope <PATH> or --workspace-id <ID> to import recovered keys\n"},
        {{"recovery", "import", "--recovery-stdin", "--workspace-id", ""},
         "invalid request: workspace_id is required for workspace key derivation\n"},
    };
    for (const auto& [words, error] : without_envelope) {
        const Finished finished = run_in(empty_dir, words, key);
        EXPECT_EQ(finished.status, 1) << error;
        EXPECT_EQ(finished.err, error);
    }
    // A refused import must not leave even an empty keys directory behind.
    EXPECT_FALSE(fs::exists(empty_dir / "keys"));
}

TEST_F(Recovery, ImportWithAnEnvelopeIgnoresTheGivenIdAndOverwritesOnlyWhenAsked) {
    const ordered_json revealed = printed({"recovery", "show", "--reveal"});
    const std::vector<std::string> words = {"recovery", "import", "--recovery-stdin", "--workspace-id", "other-id"};
    // This refusal already shows that the given id is ignored: no keys are stored under other-id,
    // so an import that used it would have met no conflict.
    EXPECT_EQ(run(words, revealed["recovery_key"]).status, 1);
    std::vector<std::string> overwrite = words;
    overwrite.push_back("--overwrite");
    const ordered_json imported = printed(overwrite, revealed["recovery_key"]);
    EXPECT_EQ(imported["workspace_id"], workspace_id());
    EXPECT_FALSE(fs::exists(workspace() / "keys/other-id.keys"));
}

TEST_F(Recovery, KeysDerivedFromTheKeyAndAnIdAreStoredUnderEitherProvider) {
    const std::string key = printed({"recovery", "show", "--reveal"})["recovery_key"];
    // The expected keys are computed directly with the library from the same key and id, which
    // gives the program's stored files something independent of its output to be compared with.
    const auto parsed = quenlatch_crypto::recovery::RecoveryKey::parse(key);
    const auto expected = quenlatch_crypto::recovery::derive_workspace_keys_from_recovery(*parsed, "new-id");
    ASSERT_TRUE(expected);
    const fs::path fresh = root_ / "fresh";

    const Finished to_file_run = run_in(fresh, {"recovery", "import", "--recovery-stdin", "--workspace-id", "new-id"}, key);
    ASSERT_EQ(to_file_run.status, 0) << to_file_run.err;
    const ordered_json to_file = ordered_json::parse(to_file_run.out);
    EXPECT_EQ(to_file["workspace_id"], "new-id");
    EXPECT_EQ(to_file["fingerprint"], parsed->fingerprint());
    // Loads what the program wrote through the provider class itself, so the file's format and
    // name are checked along with the keys.
    const auto stored = quenlatch_crypto::keys::FileKeyProvider(fresh / "keys").load("new-id");
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_EQ(stored->kek(), expected->kek());
    EXPECT_EQ(stored->digest_key(), expected->digest_key());

    const std::string passphrase = "a passphrase of some length";
    // Both secrets share standard input: the passphrase on the first line, the recovery key on the
    // second. No --overwrite is needed although new-id.keys exists by now, because this provider
    // stores its keys under another file name.
    const Finished to_passphrase_run =
        run_in(fresh, {"--passphrase-stdin", "recovery", "import", "--recovery-stdin", "--workspace-id", "new-id",
                       "--key-provider", "passphrase"},
               passphrase + "\n" + key + "\n");
    ASSERT_EQ(to_passphrase_run.status, 0) << to_passphrase_run.err;
    const ordered_json to_passphrase = ordered_json::parse(to_passphrase_run.out);
    EXPECT_EQ(to_passphrase["key_provider"], "passphrase-argon2id");
    const auto unlocked = quenlatch_crypto::keys::PassphraseProvider(fresh / "keys", passphrase).load("new-id");
    ASSERT_TRUE(unlocked) << unlocked.error().message();
    EXPECT_EQ(unlocked->kek(), expected->kek());
    EXPECT_EQ(mode_of(fresh / "keys/new-id.passphrase.keys"), 0600u);
    // The second import adds its file beside the first and leaves that one in place.
    EXPECT_EQ(names_in(fresh / "keys"), (std::vector<std::string>{"new-id.keys", "new-id.passphrase.keys"}));
}

}  // namespace
