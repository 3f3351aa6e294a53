// The socket path both sides derive from the workspace path, and the lock
// file that tells whether a daemon owns the workspace.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon/ipc/siphash.hpp"
#include "daemon/ipc/socket_path.hpp"
#include "daemon/owned_socket.hpp"
#include "daemon/workspace_lock.hpp"
#include "daemon_fixture.hpp"

namespace daemon_test {
namespace {

using quenlatch_daemon::ipc::socket_name;
using quenlatch_daemon::ipc::socket_path;

// An independent SipHash-1-3 to hold the daemon's own implementation against.
std::uint64_t openssl_siphash13(const std::string& bytes) {
    static const std::array<unsigned char, 16> kZeroKey{};
    // OSSL_PARAM entries keep pointers to these variables, so they must live until the EVP_Q_mac
    // call. The rounds and size are set because OpenSSL's defaults are SipHash-2-4 and 16 bytes.
    unsigned int compression_rounds = 1, finalization_rounds = 3;
    std::size_t size = 8;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &compression_rounds),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &finalization_rounds),
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_end(),
    };
    std::array<unsigned char, 8> out{};
    std::size_t out_size = 0;
    EXPECT_NE(::EVP_Q_mac(nullptr, "SIPHASH", nullptr, nullptr, params, kZeroKey.data(), kZeroKey.size(),
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data(),
                          out.size(), &out_size),
              nullptr);
    // The bytes come out lowest first: 01 02 followed by zeros reads as 0x0201.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < out.size(); ++i) value |= std::uint64_t{out[i]} << (8 * i);
    return value;
}

// The name's SipHash-1-3 against OpenSSL's, which named the sockets before:
// every length of the last partial word, and whole words.
TEST(SocketName, HashMatchesOpenSslSipHash13) {
    // Each round hashes before it appends, so lengths 0 to 300 are covered. That passes 255, where
    // the length byte SipHash mixes into its last word wraps around.
    std::string bytes;
    for (int size = 0; size <= 300; ++size) {
        EXPECT_EQ(quenlatch_daemon::ipc::siphash13(bytes), openssl_siphash13(bytes)) << size << " bytes";
        // The first byte is 200 and the second 237; the third, 274, wraps to 18. Bytes above 127
        // would give a different hash if a signed char were sign-extended into the word.
        bytes += static_cast<char>(size * 37 + 200);  // high bytes too
    }
}

TEST(SocketName, HashesThePathComponents) {
    struct Case {
        const char* path;
        const char* name;
    };
    // The hash part of these names was computed with `openssl mac SIPHASH`
    // (c-rounds 1, d-rounds 3, zero key) over the fed bytes.
    const Case cases[] = {
        {"/w", "ql-5ce13067ede91b2b0000.sock"},
        {"/w/", "ql-5ce13067ede91b2b0000.sock"},
        {"//w", "ql-5ce13067ede91b2b0000.sock"},
        {"/w/.", "ql-5ce13067ede91b2b0000.sock"},
        {"/Users/me/work/ws", "ql-d98c827fdf5072040000.sock"},
        {"/Users/me/./work//ws/", "ql-d98c827fdf5072040000.sock"},
    };
    for (const auto& c : cases) EXPECT_EQ(socket_name(c.path), c.name) << c.path;
    // ".." is a component like any other; a leading "." of a relative path is fed.
    EXPECT_NE(socket_name("/a/../b"), socket_name("/b"));
    EXPECT_NE(socket_name("./w"), socket_name("w"));
    // Both paths join to "abc", so the boundaries between components must reach the hash too.
    EXPECT_NE(socket_name("/ab/c"), socket_name("/a/bc"));
}

class SocketPathTest : public ::testing::Test {
protected:
    std::string fallback() const { return "/tmp/olto-drive-" + std::to_string(::getuid()); }
    // Unset for every test, so that the runtime directory of whoever runs the tests cannot decide
    // the result.
    ScopedEnv no_runtime_directory_{"XDG_RUNTIME_DIR", std::nullopt};
};

// Another user may have made "/tmp/olto-drive-<uid>" first: the user's own
// runtime directory comes before it, when it is private.
TEST_F(SocketPathTest, FallsBackToThePrivateRuntimeDirectoryBeforeTheTemporaryOne) {
    // The pid keeps test processes running side by side apart; a directory left under the same
    // name is cleared first.
    const auto runtime = std::filesystem::path("/tmp") / ("qlr-" + std::to_string(::getpid()));
    std::filesystem::remove_all(runtime);
    std::filesystem::create_directory(runtime);
    const std::string name = socket_name("/w");
    // 61 characters of home, 28 of directories and 28 of name make 117, too long for a socket
    // under the home, so the choice falls to the runtime directory.
    ScopedEnv home("HOME", "/" + std::string(60, 'h'));
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.string());
    // Mode 0700 is taken. With 0711 others may only pass through, yet that already sends the path
    // to the temporary directory.
    const struct {
        std::filesystem::perms mode;
        std::filesystem::path expected;
    } cases[] = {
        {std::filesystem::perms::owner_all, runtime / "olto-drive" / name},
        {std::filesystem::perms::owner_all | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
         std::filesystem::path(fallback()) / name},
    };
    for (const auto& c : cases) {
        std::filesystem::permissions(runtime, c.mode);
        EXPECT_EQ(socket_path("/w"), c.expected);
    }
    {
        // A relative runtime directory is passed over, as the path would otherwise depend on each
        // process's working directory.
        ScopedEnv relative("XDG_RUNTIME_DIR", "run/user");
        EXPECT_EQ(socket_path("/w"), std::filesystem::path(fallback()) / name);
    }
    // The last case left 0711 behind; the directory must be private again before the path is
    // derived from it.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const auto socket = socket_path("/w");
    ASSERT_TRUE(quenlatch_daemon::ipc::prepare_socket_directory(socket));
    EXPECT_EQ(file_mode(socket.parent_path()), 0700u);
    std::filesystem::remove_all(runtime);
}

TEST_F(SocketPathTest, LivesUnderTheHomeUntilThePathGrowsTooLong) {
    const std::string name = socket_name("/w");
    // home + "/.local/state/quenlatch/run/" + 28 characters of name.
    const std::string home_99 = "/" + std::string(42, 'h');
    // The home above has 43 characters, and 43 + 28 + 28 = 99 still fits. One more makes 100, the
    // first length that falls back.
    const std::string home_100 = "/" + std::string(43, 'h');
    {
        ScopedEnv home("HOME", home_99);
        const auto path = socket_path("/w");
        EXPECT_EQ(path.native().size(), 99u);
        EXPECT_EQ(path, std::filesystem::path(home_99) / ".local/state/quenlatch/run" / name);
    }
    {
        ScopedEnv home("HOME", home_100);
        EXPECT_EQ(socket_path("/w"), std::filesystem::path(fallback()) / name);
    }
    {
        // An empty HOME: the user database's home directory.
        ScopedEnv home("HOME", "");
        const passwd* entry = ::getpwuid(::getuid());
        ASSERT_NE(entry, nullptr);
        const auto expected = std::filesystem::path(entry->pw_dir) / ".local/state/quenlatch/run" / name;
        // The account's real home may have any length, so the expectation applies the same limit
        // of 100.
        EXPECT_EQ(socket_path("/w"),
                  expected.native().size() < 100 ? expected : std::filesystem::path(fallback()) / name);
    }
}

TEST_F(SocketPathTest, PreparingTheDirectoryMakesIt0700AndRefusesAnyOther) {
    using quenlatch_daemon::ipc::prepare_socket_directory;
    const auto root = std::filesystem::path("/tmp") / ("qls-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    // Neither root nor "run" exists yet, so preparing has to create the parents as well.
    const auto socket = root / "run" / "ql-x.sock";
    const auto directory = socket.parent_path();
    EXPECT_FALSE(std::filesystem::exists(directory)) << "deriving the path creates nothing";
    {
        // Made 0700 whatever the umask says.
        const mode_t previous = ::umask(0);
        // The umask belongs to the whole process. It is put back before the ASSERT, which would
        // return on failure and leave 0 for the tests that follow.
        const auto prepared = prepare_socket_directory(socket);
        ::umask(previous);
        ASSERT_TRUE(prepared) << prepared.error().to_string();
    }
    EXPECT_EQ(file_mode(directory), 0700u);
    // A directory that already has the right mode and owner is accepted again.
    ASSERT_TRUE(prepare_socket_directory(socket));

    // Gives "accepted" on success, so a missing refusal shows as a plain mismatch of text.
    const auto refusal = [&] {
        const auto prepared = prepare_socket_directory(socket);
        return prepared ? std::string("accepted") : prepared.error().to_string();
    };
    // One found with a looser mode is refused and left as it is.
    std::filesystem::permissions(directory, std::filesystem::perms::all);
    EXPECT_EQ(refusal(), "workspace is unavailable: socket directory " + directory.string() + " must have mode 0700");
    EXPECT_EQ(file_mode(directory), 0777u);
    // Only root can give a directory away. The mode goes back to 0700 first, so that the owner is
    // the one thing left to refuse.
    if (::geteuid() == 0) {
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
        ASSERT_EQ(::chown(directory.c_str(), 65534, 65534), 0);
        EXPECT_EQ(refusal(), "workspace is unavailable: socket directory " + directory.string() +
                                 " belongs to another user");
    }
    // A link in place of the directory is refused, not followed.
    std::filesystem::remove(directory);
    std::filesystem::create_directory_symlink("/tmp", directory);
    EXPECT_EQ(refusal(), "workspace is unavailable: socket directory " + directory.string() + " is a symbolic link");
    // Removes the link itself and leaves the /tmp it points to alone.
    std::filesystem::remove_all(root);
}

TEST(WorkspaceLockTest, IsExclusiveAndHoldsThePid) {
    using quenlatch_daemon::WorkspaceLock;
    const auto workspace = std::filesystem::path("/tmp") / ("qlk-" + std::to_string(::getpid()));
    std::filesystem::create_directories(workspace);
    // `acquire`, and the daemon's two steps: the pid is written when claimed,
    // before the sync.
    const auto claim_then_sync = [](const std::filesystem::path& directory) {
        // Returning the lock hands it to the caller, so the workspace stays held after this
        // function ends.
        auto lock = WorkspaceLock::claim(directory);
        if (lock) {
            EXPECT_EQ(read_text(directory / "daemon.lock"), std::to_string(::getpid()) + "\n");
            const auto synced = lock->sync();
            EXPECT_TRUE(synced) << synced.error().to_string();
        }
        return lock;
    };
    for (const bool in_two_steps : {false, true}) {
        SCOPED_TRACE(in_two_steps ? "claim, then sync" : "acquire");
        { std::ofstream(workspace / "daemon.lock") << "stale content that is longer\n"; }
        {
            auto first = in_two_steps ? claim_then_sync(workspace) : WorkspaceLock::acquire(workspace);
            ASSERT_TRUE(first) << first.error().to_string();
            // The stale text is longer than a pid, so an exact match shows that the old content
            // was cut off and not just overwritten at the start.
            EXPECT_EQ(read_text(workspace / "daemon.lock"), std::to_string(::getpid()) + "\n");
            // The second attempt comes from the same process. POSIX record locks, which belong to
            // a process, would let it through, so the lock must conflict between two openings of
            // the file.
            for (const auto& second : {WorkspaceLock::acquire, WorkspaceLock::claim}) {
                const auto refused = second(workspace);
                ASSERT_FALSE(refused);
                EXPECT_EQ(refused.error().to_string(),
                          "workspace is unavailable: workspace is exclusively owned by the daemon or an embedded client");
            }
            // A refused attempt must leave the holder's pid in place.
            EXPECT_EQ(read_text(workspace / "daemon.lock"), std::to_string(::getpid()) + "\n");
            EXPECT_TRUE(quenlatch_daemon::workspace_lock_held(workspace));
        }
        // Leaving the block releases the lock but keeps the file, so the file's existence says
        // nothing about an owner; only the lock does.
        EXPECT_FALSE(quenlatch_daemon::workspace_lock_held(workspace));
        EXPECT_TRUE(std::filesystem::exists(workspace / "daemon.lock"));
    }
    std::filesystem::remove_all(workspace);
}

// Plain files stand in for sockets here, as the identity is that of the file at the path, whatever
// its type.
TEST(OwnedSocketTest, RemovesOnlyTheFileItBound) {
    const auto directory = std::filesystem::path("/tmp") / ("qlo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const auto path = directory / "socket";
    { std::ofstream(path) << "first"; }
    const auto identity = quenlatch_daemon::socket_identity(path);
    ASSERT_TRUE(identity);
    // Replaced meanwhile (the first file kept aside, so the inode differs): left alone.
    std::filesystem::rename(path, directory / "aside");
    { std::ofstream(path) << "second"; }
    quenlatch_daemon::remove_owned_socket(path, identity);
    EXPECT_TRUE(std::filesystem::exists(path));
    // Its own, or no identity recorded: removed.
    quenlatch_daemon::remove_owned_socket(path, quenlatch_daemon::socket_identity(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    { std::ofstream(path) << "third"; }
    // Without an identity there is nothing to compare, and whatever file is at the path goes.
    quenlatch_daemon::remove_owned_socket(path, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace daemon_test
