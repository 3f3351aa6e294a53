/*
 * Supplies the plumbing the store's tests share. A child process is spawned with its input and
 * output on pipes, and run() wraps it for one-shot commands, which the sqlite3 shell helpers build
 * on. A plaintext folder and a workspace tree are both rendered into the same path-to-string map,
 * so a test can compare them with plain equality. Commits are made on top of the head that was
 * current just before. Problems surface as gtest failures, as exceptions from value_of or, when a
 * pipe or temporary directory can't be set up, as an abort.
 */
#include "test_support.hpp"

#include <fstream>

#include "store/checkout/checkout.hpp"
#include "store/sqlite/tree/tree.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>

extern char** environ;

namespace store_test {

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string,
    // and it holds the real directory name after the call.
    std::string pattern = (fs::temp_directory_path() / "olto-store-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    // With the error_code overload, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& input) {
    int in_pipe[2], out_pipe[2];
    // O_CLOEXEC keeps the raw pipe ends out of the child; the dup2 copies on 0, 1 and 2 lose that
    // flag and survive. Without it the child would hold the write end of its own input and never
    // see that input end.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 2);
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn call. args[0] must be a path,
    // because posix_spawn does not search PATH.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copies of the child's ends. If it kept the write end of the output
    // pipe, reading would never reach the end of output.
    close(in_pipe[0]);
    close(out_pipe[1]);
    // Small inputs only: the whole text fits the pipe.
    if (!input.empty() && write(in_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        std::abort();
    // Closing this end is what tells the child that its input is complete.
    close(in_pipe[1]);
    output_fd_ = out_pipe[0];
}

ChildProcess::~ChildProcess() { wait(); }

// Serves lines from unread_ and reads more only when no newline is buffered. After reading
// "ab\ncd" it answers "ab" and keeps "cd". A last line without a newline is not answered here; it
// stays in unread_ for wait() to return.
std::optional<std::string> ChildProcess::read_line() {
    for (;;) {
        const auto end = unread_.find('\n');
        if (end != std::string::npos) {
            std::string line = unread_.substr(0, end);
            unread_.erase(0, end + 1);
            return line;
        }
        char buffer[4096];
        const ssize_t n = read(output_fd_, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        unread_.append(buffer, static_cast<std::size_t>(n));
    }
}

void ChildProcess::kill() {
    // Once the child has been waited for, its process id may belong to another process, hence the
    // check on waited_. The killed child still has to be reaped by wait().
    if (pid_ > 0 && !waited_) ::kill(pid_, SIGKILL);
}

// Can be called repeatedly: the first call collects the result and later ones, such as the
// destructor's, answer the stored one.
ProcessResult ChildProcess::wait() {
    if (waited_) return result_;
    waited_ = true;
    result_.output = std::move(unread_);
    char buffer[4096];
    // Output is drained before waitpid, since a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(output_fd_, buffer, sizeof buffer)) > 0;) result_.output.append(buffer, n);
    close(output_fd_);
    int status = 0;
    // A child that never started or was ended by a signal keeps the default exit code of -1.
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
    return result_;
}

ProcessResult run(const std::vector<std::string>& argv, const std::string& input) {
    return ChildProcess(argv, input).wait();
}

void sqlite_shell(const fs::path& database, const std::string& sql) {
    // -bail stops the shell at the first failing statement, so the exit code reports it.
    const auto result = run({"/usr/bin/sqlite3", "-bail", database.string()}, sql);
    ASSERT_EQ(result.exit_code, 0) << result.output;
}

std::string sqlite_query(const fs::path& database, const std::string& sql) {
    auto result = run({"/usr/bin/sqlite3", "-bail", database.string()}, sql);
    // ASSERT_EQ needs a function returning void, so this one records the failure with EXPECT_EQ
    // and goes on.
    EXPECT_EQ(result.exit_code, 0) << result.output;
    while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
    return result.output;
}

fs::path database_of(const fs::path& workspace) { return workspace / "workspace.sqlite"; }

void copy_database(Connection& connection, const fs::path& database, const fs::path& directory) {
    // Recent commits may still sit in the write-ahead log. The checkpoint moves them into the main
    // file, the only one copied below.
    value_of(connection.execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    fs::copy_file(database, database_of(directory));
}

Workspace create_workspace(const fs::path& directory) {
    return value_of(Workspace::create(directory, "file", std::nullopt));
}

quenlatch_protocol::Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

quenlatch_protocol::CommitRequest write_request(std::string op_id, std::string path, std::string_view content,
                                                std::uint64_t base, std::string actor) {
    quenlatch_protocol::CommitRequest request;
    request.base_revision = base;
    request.operation_id = std::move(op_id);
    request.actor = quenlatch_protocol::Actor{std::move(actor), "session", "task", "summary"};
    request.operations.push_back(quenlatch_protocol::op::Write{std::move(path), bytes_of(content), 0644});
    return request;
}

std::int64_t query_integer(Connection& connection, const std::string& sql) {
    auto statement = value_of(connection.prepare(sql));
    if (!value_of(statement.step())) ADD_FAILURE() << "no row for " << sql;
    return value_of(statement.integer(0));
}

namespace {

void view_folder(const fs::path& root, const fs::path& directory, FlatTree& view, bool shallow) {
    for (const auto& item : fs::directory_iterator(directory)) {
        const std::string name = item.path().filename();
        // Skipping comes before the descent, so a skipped directory takes its whole subtree with
        // it.
        if (quenlatch_store::sqlite::is_unpublished_name(name)) continue;
        const std::string path = item.path().lexically_relative(root).generic_string();
        // symlink_status does not follow links, so a link to a directory is recorded as a link and
        // not walked.
        const auto status = fs::symlink_status(item.path());
        if (fs::is_symlink(status)) {
            view[path] = "link:" + fs::read_symlink(item.path()).string();
        } else if (fs::is_directory(status)) {
            view[path] = "dir";
            view_folder(root, item.path(), view, shallow);
        } else {
            // Only the nine permission bits count, and they are printed in decimal: 0644 appears
            // as "file:420:". tree_view prints its modes in decimal too.
            const auto mode = static_cast<unsigned>(status.permissions()) & 0777;
            std::string content = std::to_string(fs::file_size(item.path()));
            if (!shallow) {
                std::ifstream in(item.path(), std::ios::binary);
                content.assign(std::istreambuf_iterator<char>(in), {});
            }
            view[path] = "file:" + std::to_string(mode) + ":" + content;
        }
    }
}

}  // namespace

FlatTree folder_view(const fs::path& folder, bool shallow) {
    FlatTree view;
    view_folder(folder, folder, view, shallow);
    return view;
}

FlatTree tree_view(Workspace& workspace, std::optional<std::uint64_t> revision, bool shallow) {
    if (!revision) revision = value_of(workspace.status()).head_revision;
    FlatTree view;
    const auto tree = value_of(quenlatch_store::sqlite::entries_at(workspace.connection(), *revision));
    for (const auto& [path, entry] : tree) {
        // The entry with an empty path is left out because folder_view lists only what lies inside
        // its root.
        if (path.empty()) continue;
        switch (entry.kind) {
            case quenlatch_protocol::EntryKind::Directory: view[path] = "dir"; break;
            case quenlatch_protocol::EntryKind::Symlink: view[path] = "link:" + entry.symlink.value_or(""); break;
            case quenlatch_protocol::EntryKind::File: {
                if (shallow) {
                    view[path] = "file:" + std::to_string(entry.mode) + ":" + std::to_string(entry.length);
                    break;
                }
                const auto content = value_of(workspace.read(path, *revision));
                view[path] = "file:" + std::to_string(entry.mode) + ":" +
                             std::string(content.bytes.begin(), content.bytes.end());
            }
        }
    }
    return view;
}

std::uint64_t commit_at_head(Workspace& workspace, std::vector<quenlatch_protocol::Operation> operations) {
    // The counter is shared by the whole test process, so operation ids (test-op-1, test-op-2 and
    // so on) do not repeat, even across workspaces.
    static int counter = 0;
    quenlatch_protocol::CommitRequest request;
    request.base_revision = value_of(workspace.status()).head_revision;
    request.operation_id = "test-op-" + std::to_string(++counter);
    request.actor = {"local-owner", "s", "t", "setup"};
    request.operations = std::move(operations);
    const auto receipt = value_of(workspace.commit(std::move(request), quenlatch_protocol::Grant::local_owner()));
    const auto* committed = std::get_if<quenlatch_protocol::CommitOutcome::Committed>(&receipt.outcome);
    if (committed == nullptr) throw std::runtime_error("commit was held back");
    return committed->revision.sequence;
}

quenlatch_protocol::Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    quenlatch_protocol::Bytes bytes(size);
    // Keeps the low eight bits of each output. The C++ standard fixes the mt19937 sequence, so a
    // seed gives the same bytes on any platform.
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

}  // namespace store_test
