#pragma once

// Temporary directories, child processes and small database helpers for the store's tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <vector>

#include "platform/memory_secret_store.hpp"
#include "store/sqlite/workspace.hpp"

namespace store_test {

namespace fs = std::filesystem;
using quenlatch_protocol::ErrorKind;
using quenlatch_store::sqlite::Connection;
using quenlatch_store::sqlite::Workspace;

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct ProcessResult {
    int exit_code = -1;
    std::string output;  // standard output and error together
};

// Starts `argv` (no shell), with `input` on its standard input.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& input = {});
    ~ChildProcess();  // waits if still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // The next line of output without its newline; none once the output ends.
    std::optional<std::string> read_line();
    // Ends the child at once, with SIGKILL.
    void kill();
    // Waits for the end; the output answered is what read_line left unread.
    ProcessResult wait();

private:
    int pid_ = -1;
    int output_fd_ = -1;
    std::string unread_;
    bool waited_ = false;
    ProcessResult result_;
};

ProcessResult run(const std::vector<std::string>& argv, const std::string& input = {});

// Runs SQL against a database file with the sqlite3 shell, as an outside
// tool would; fails the test when the shell reports an error.
void sqlite_shell(const fs::path& database, const std::string& sql);
std::string sqlite_query(const fs::path& database, const std::string& sql);

fs::path database_of(const fs::path& workspace);

// Copies a database that `connection` has open (its log checkpointed first)
// into `directory` as "workspace.sqlite".
void copy_database(Connection& connection, const fs::path& database, const fs::path& directory);

// A workspace with the file key provider, or a failed test.
Workspace create_workspace(const fs::path& directory);

std::int64_t query_integer(Connection& connection, const std::string& sql);

// The published view of a plaintext folder (names a copy never publishes
// left out) and of the workspace tree at a revision: path to "dir",
// "link:<target>" or "file:<mode>:<bytes>" (a shallow view: the length
// in place of the bytes, for large trees).
using FlatTree = std::map<std::string, std::string>;
FlatTree folder_view(const fs::path& folder, bool shallow = false);
FlatTree tree_view(Workspace& workspace, std::optional<std::uint64_t> revision = std::nullopt, bool shallow = false);

// Commits `operations` on top of the head as the local owner; answers the new
// revision's number, or fails the test.
std::uint64_t commit_at_head(Workspace& workspace, std::vector<quenlatch_protocol::Operation> operations);

quenlatch_protocol::Bytes bytes_of(std::string_view text);
// Reproducible bytes: the same size and seed give the same bytes.
quenlatch_protocol::Bytes random_bytes(std::size_t size, unsigned seed);

// A request that writes one file with mode 0644 on top of `base`.
quenlatch_protocol::CommitRequest write_request(std::string op_id, std::string path, std::string_view content,
                                                std::uint64_t base = 0, std::string actor = "default-agent");

#define EXPECT_ERROR(expr, expected_kind, expected_message)                              \
    do {                                                                                 \
        const auto ql_result = (expr);                                                   \
        ASSERT_FALSE(ql_result.has_value()) << "expected an error";                     \
        EXPECT_EQ(ql_result.error().kind(), expected_kind) << ql_result.error().message(); \
        EXPECT_EQ(ql_result.error().message(), expected_message);                       \
    } while (false)

#define ASSERT_OK(expr)                                                                  \
    do {                                                                                 \
        const auto ql_result = (expr);                                                   \
        ASSERT_TRUE(ql_result.has_value()) << ql_result.error().message();              \
    } while (false)

// Unwraps a result; an error fails the test through an exception.
template <class T>
T value_of(quenlatch_protocol::Result<T> result) {
    if (!result) throw std::runtime_error("unexpected error: " + result.error().message());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace store_test
