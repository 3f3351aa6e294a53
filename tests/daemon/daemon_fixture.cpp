/*
 * Gives each test its own directory tree and environment, then runs and talks to the daemon inside
 * it. A test first creates a workspace and stores a credential, and after that either sends
 * commands through the client, which starts a daemon on demand, or spawns one itself as a child
 * process. The child inherits this process's environment, so variables set before the spawn shape
 * its behaviour. The raw connection goes beneath the client and writes and reads length-prefixed
 * frames itself.
 */
#include "daemon_fixture.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "daemon/auth/auth_store.hpp"
#include "daemon/ipc/socket_path.hpp"
#include "daemon/start_signal.hpp"
#include "daemon/workspace_lock.hpp"
#include "protocol/json/codec.hpp"
#include "store/sqlite/workspace.hpp"

extern char** environ;

namespace daemon_test {

namespace {

// The pid keeps parallel test processes apart and the counter separates fixtures within one
// process. A tree left behind by an earlier process with the same pid is cleared first.
fs::path make_root() {
    static int counter = 0;
    // Short, so that the socket path stays far below its limit.
    const fs::path root = fs::path("/tmp") / ("qld-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(root);
    fs::create_directories(root);
    // Set explicitly because the mode from create_directories depends on the umask; the result is
    // 0711, so others can pass through but not list.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return root;
}

}  // namespace

// Members initialise in declaration order, so the paths must stay declared before the environment
// values, which read home_.
DaemonTest::DaemonTest()
    : root_(make_root()),
      home_(root_ / "home"),
      workspace_(root_ / "ws"),
      home_env_("HOME", home_.string()),
      auth_file_env_("OLTO_DRIVE_AUTH_FILE", "1"),
      tick_env_("QL_TEST_TICK_MS", "100"),
      idle_env_("QL_TEST_IDLE_SECONDS", "600"),
      admission_env_("QL_TEST_ADMISSION_MS", "5000") {
    fs::create_directories(home_);
    fs::permissions(home_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

// The body runs before the members are destroyed, so the shutdown request still sees this test's
// HOME and credential settings. The daemon has to go before its directory is removed.
DaemonTest::~DaemonTest() {
    // A daemon a test left running ends with its workspace.
    (void)quenlatch_daemon::run_task(
        quenlatch_daemon::request(workspace_, std::nullopt, quenlatch_protocol::cmd::Shutdown{}, client_options()));
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path DaemonTest::socket() const { return quenlatch_daemon::ipc::socket_path(workspace_); }

// A failed ASSERT here returns from this helper only; the calling test records the failure but
// carries on.
void DaemonTest::create_workspace(const std::string& provider) {
    std::optional<std::string> passphrase;
    if (provider == "passphrase") passphrase = kPassphrase;
    auto created = quenlatch_store::sqlite::Workspace::create(workspace_, provider, passphrase);
    ASSERT_TRUE(created) << created.error().to_string();
}

void DaemonTest::store_credential(const std::string& credential) {
    const quenlatch_daemon::auth::AuthStore store(quenlatch_daemon::SecretText(credential),
                                                  {quenlatch_daemon::auth::CredentialStore::File, nullptr});
    auto stored = store.login();
    ASSERT_TRUE(stored) << stored.error().to_string();
}

// Opens the workspace directly rather than asking a daemon, so tests can compare a reply with it.
// Yields an empty string if the identity cannot be opened.
std::string DaemonTest::workspace_id() const {
    auto identity = quenlatch_store::sqlite::Workspace::open_identity(workspace_, kPassphrase);
    return identity ? identity->id : std::string();
}

quenlatch_daemon::ClientOptions DaemonTest::client_options() const {
    return quenlatch_daemon::ClientOptions{program_};
}

Result<Response> DaemonTest::request(Command command, const std::optional<std::string>& passphrase) const {
    std::optional<quenlatch_daemon::SecretText> secret;
    if (passphrase) secret.emplace(*passphrase);
    return quenlatch_daemon::run_task(
        quenlatch_daemon::request(workspace_, std::move(secret), std::move(command), client_options()));
}

DaemonChild::DaemonChild(const fs::path& workspace, const std::optional<std::string>& passphrase, Input input) {
    std::vector<std::string> arguments{DAEMON_DRIVER, "--workspace", workspace.string(), "daemon"};
    if (passphrase) arguments.emplace_back("--passphrase-stdin");
    std::vector<char*> argv;
    // These pointers refer into the strings of `arguments`, which must not change or grow until
    // the spawn is done.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // ends[0] becomes the child's standard input and ends[1] stays here. Both are close-on-exec,
    // while the duplicate on descriptor 0 is not; otherwise the child would hold its own copy of
    // ends[1] and never see the end of input.
    int ends[2];
    const int made = input == Input::Pipe ? ::pipe2(ends, O_CLOEXEC)
                                          : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    if (made != 0) return;
    log_ = workspace.parent_path() / "direct-daemon.log";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (passphrase) {
        const std::string line = *passphrase + "\n";
        (void)!::write(ends[1], line.data(), line.size());
    }
    // Closing a pipe ends the input right after any passphrase line. A starter socket stays open,
    // since proceed, withdraw and says_serving use it later.
    if (input == Input::Pipe)
        ::close(ends[1]);
    else
        starter_fd_ = ends[1];
}

DaemonChild::~DaemonChild() {
    if (starter_fd_ >= 0) ::close(starter_fd_);
    // An empty status_ means the child has not been reaped, so pid_ still belongs to it. After
    // reaping, the number could name an unrelated process.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void DaemonChild::proceed() {
    const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    quenlatch_daemon::send_proceed(starter_fd_, log);
    ::close(log);
}

// Closes only the sending direction: the daemon reads end of input, while says_serving can still
// receive.
void DaemonChild::withdraw() { ::shutdown(starter_fd_, SHUT_WR); }

bool DaemonChild::says_serving() {
    pollfd readable{starter_fd_, POLLIN, 0};
    // poll also returns 1 when the other end hangs up; recv then gives 0 and the answer is false.
    if (::poll(&readable, 1, 30'000) != 1) return false;
    char byte = 0;
    return ::recv(starter_fd_, &byte, 1, 0) == 1 && byte == quenlatch_daemon::kServingByte;
}

bool DaemonChild::wait_until_listening(const fs::path& socket) {
    // 400 attempts 25 ms apart give about 10 s. Each successful probe is a real connection, closed
    // again on return.
    for (int attempt = 0; attempt < 400; ++attempt) {
        RawClient probe(socket);
        if (probe.connected()) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid can collect an exit only once, so the status is kept for wait_for_exit and
            // the destructor.
            status_ = status;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

std::optional<int> DaemonChild::wait_for_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Follows the shell convention: exit code 1 gives 1, death by SIGKILL (9) gives 137.
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
}

void DaemonChild::signal(int number) {
    if (pid_ > 0 && !status_) ::kill(pid_, number);
}

RawClient::RawClient(const fs::path& socket) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that would
// end the test process.
void RawClient::send_bytes(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

// The length goes first as four bytes, highest first: a 300-byte body is preceded by 00 00 01 2C.
void RawClient::send_frame(const std::string& body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame{static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                      static_cast<char>(length)};
    send_bytes(frame + body);
}

// A stream may deliver a frame in pieces, so it reads on until `size` bytes are in; a close or an
// error partway gives false.
bool RawClient::read_exact(char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd_, data + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> RawClient::read_frame() {
    unsigned char header[4];
    if (!read_exact(reinterpret_cast<char*>(header), 4)) return std::nullopt;
    // Widening to size_t before shifting keeps a first byte of 0x80 or more from overflowing int.
    const std::size_t length =
        (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) | (std::size_t{header[2]} << 8) | header[3];
    std::string body(length, '\0');
    if (!read_exact(body.data(), length)) return std::nullopt;
    return body;
}

// A byte that does arrive is consumed, so read_frame would be out of step afterwards.
bool RawClient::closed_without_reply() {
    char byte = 0;
    // A close with unread input arrives as a reset.
    const ssize_t got = ::recv(fd_, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

std::string RawClient::handshake(const std::string& authorization, std::uint32_t protocol_version,
                                 const std::string& workspace_id) {
    nlohmann::ordered_json body;
    body["protocol_version"] = protocol_version;
    body["schema_version"] = 1;
    body["client"] = "olto-drive";
    body["workspace_id"] = workspace_id;
    body["authorization"] = authorization;
    return body.dump();
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// lstat examines a symbolic link itself, not its target. The mask drops the file type, so a
// socket's 0140600 becomes 0600; 0 also stands for a path that cannot be examined.
unsigned file_mode(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

bool lock_held(const fs::path& workspace) { return quenlatch_daemon::workspace_lock_held(workspace); }

}  // namespace daemon_test
