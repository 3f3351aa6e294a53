// The shared helpers of the command arms and the passphrase line reader,
// against the real environment, file system and pipes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/entry/process_entry.hpp"
#include "cli/run/helpers.hpp"
#include "crypto/keys/key_files.hpp"
#include "support/scoped_env.hpp"

namespace {

namespace fs = std::filesystem;
using quenlatch_protocol::Binding;
using quenlatch_protocol::Condition;

// Calls the path, dependency, private file, workspace and passphrase helpers directly and compares
// their results or exact error texts. The tests share no fixture, so each sets up its own process
// state: HOME through a scoped override, the umask by hand, a directory under /tmp, or one pipe
// per case. Within a test the order matters, because later checks rely on what earlier steps left
// in place.
TEST(Helpers, ExpandHomeAndAbsolute) {
    const fs::path current = fs::current_path();
    {
        const test_support::ScopedEnv home("HOME", "/home/someone");
        // Only a bare tilde or one followed by a slash means HOME, so "~user/ws" is an ordinary
        // relative name. Dot segments stay in the result, and empty input gives the current
        // directory without a trailing slash.
        const std::vector<std::pair<std::string, fs::path>> expanded = {
            {"~", "/home/someone"},
            {"~/ws/inner", "/home/someone/ws/inner"},
            {"~user/ws", current / "~user/ws"},
            {"/abs/./x", "/abs/./x"},
            {"../up", current / "../up"},
            {"", current},
        };
        for (const auto& [given, wanted] : expanded) {
            const auto resolved = olto_drive::expand_home(given);
            ASSERT_TRUE(resolved) << given;
            EXPECT_EQ(*resolved, wanted) << given;
    }
    }
    // With HOME unset only the tilde form fails; "rel" needs nothing but the current directory.
    const test_support::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(olto_drive::expand_home("~/ws").error().message(), "HOME is not set");
    EXPECT_EQ(olto_drive::expand_home("rel"), current / "rel");
    EXPECT_EQ(olto_drive::dirs_config(), std::nullopt);
}

TEST(Helpers, DependenciesReadPathEqualsVersion) {
    // The first equals sign splits the text, so "dir/b=v=2" is path "dir/b" with version "v=2".
    // Only the exact word "absent" means no binding; "c=" is a binding with an empty version.
    const auto read = olto_drive::dependencies({"a.txt=absent", "dir/b=v=2", "c=", "d=absentee"});
    ASSERT_TRUE(read) << read.error().message();
    const std::vector<Condition> wanted = {
        {"a.txt", std::nullopt},
        {"dir/b", Binding{"", "v=2"}},
        {"c", Binding{"", ""}},
        {"d", Binding{"", "absentee"}},
    };
    EXPECT_EQ(*read, wanted);

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"no-equals", "dependency must be path=version or path=absent"},
        {"../x=1", "invalid request: empty and dot path segments are forbidden"},
    };
    for (const auto& [text, message] : refused) {
        // A valid entry comes first to show that one bad entry refuses the whole list.
        const auto failed = olto_drive::dependencies({"ok=1", text});
        ASSERT_FALSE(failed) << text;
        EXPECT_EQ(failed.error().message(), message);
    }

    // Applied without a check, a malformed dependency leaves none at all.
    olto_drive::cli::CommitArgs args;
    args.dependencies = {"ok=1", "broken"};
    args.exact_head = true;
    args.operation_id = "";
    quenlatch_protocol::CommitRequest request;
    request.operation_id = "before";
    // An old entry shows that the dependencies are replaced, not appended to.
    request.read_dependencies = {{"old", std::nullopt}};
    olto_drive::apply_commit_args(request, args);
    EXPECT_TRUE(request.read_dependencies.empty());
    EXPECT_EQ(request.operation_id, "");
    EXPECT_EQ(request.mode, quenlatch_protocol::CommitMode::ExactHead);
}

TEST(Helpers, PrivateFilesReplaceTheTargetWithModeSixHundred) {
    const fs::path root = fs::path("/tmp") / ("qlh-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path target = root / "nested/report.json";
    // With a zero umask, mode 0600 can only come from the write itself. The mask belongs to the
    // whole process, hence the restore.
    const mode_t previous = ::umask(0);
    ASSERT_TRUE(quenlatch_crypto::keys::write_private_file(target, "first"));
    ASSERT_TRUE(quenlatch_crypto::keys::write_private_file(target, "second"));
    ::umask(previous);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // One entry after two writes means no temporary file stays beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

    EXPECT_EQ(olto_drive::require_workspace(root).error().message(), "no workspace at " + root.string());
    // A directory of that name is enough: the check does not open it as a database.
    fs::create_directory(root / "workspace.sqlite");
    EXPECT_TRUE(olto_drive::require_workspace(root));
    fs::remove_all(root);
}

TEST(PassphraseLine, StripsLineEndsAndKeepsTheRestOfTheInput) {
    struct Case {
        std::string input;
        std::optional<std::string> passphrase;  // none: refused
        std::string left;
    };
    const std::vector<Case> cases = {
        {"secret\r\nnext", "secret", "next"},
        {"secret\r\r\n", "secret", ""},
        {" spaced \n", " spaced ", ""},
        {"no line end", "no line end", ""},
        {"", "", ""},
        {"\n", "", ""},
        {std::string("nu\0l\n", 5), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // These short inputs fit in the pipe's buffer, so writing before anyone reads does not
        // block. Closing the write end lets "no line end" finish at end of input instead of
        // waiting for more.
        ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        ::close(fds[1]);
        const auto line = olto_drive::cli::read_passphrase_line(fds[0]);
        if (c.passphrase) {
            ASSERT_TRUE(line) << c.input;
            EXPECT_EQ(line->view(), *c.passphrase);
        } else {
            ASSERT_FALSE(line);
            EXPECT_EQ(line.error().message(), "passphrase must not contain NUL bytes");
        }
        std::string rest(64, '\0');
        // Whatever is still in the pipe was not consumed: "secret\r\nnext" must leave "next",
        // which a reader that buffers ahead would have swallowed.
        const ssize_t got = ::read(fds[0], rest.data(), rest.size());
        rest.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        if (c.passphrase) {
            EXPECT_EQ(rest, c.left);
        }
        ::close(fds[0]);
    }
}

}  // namespace
