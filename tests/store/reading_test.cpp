/*
 * Checks what a workspace gives back when its paths are listed or its content is read, at the head
 * and at an earlier revision. The fixture commits two revisions to a new database before each
 * test, and the tests compare listings and bytes with what those commits wrote. The refusal test
 * also damages stored rows through the workspace's own connection, to tell missing data from
 * unreadable data by the kind of error. The listing tests rely on the setup leaving exactly eight
 * entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Bytes;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Grant;

Bytes text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The seed is fixed, so the content is the same in each run; the cast keeps the low byte of each
// number drawn.
Bytes random_bytes(std::size_t size) {
    std::mt19937 generator(7);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

// Revision 1: dirs, files and a link; revision 2 changes "docs/a.md".
class ReadingTest : public ::testing::Test {
protected:
    // "docs.txt" and "docsx" begin like "docs" but lie beside it, which catches a listing that
    // matches by bare prefix. The parent directories come before the files in them.
    void SetUp() override {
        commit("op-1", 0,
               {op::CreateDir{"docs", 0755}, op::Write{"docs/a.md", text_bytes("first"), 0644},
                op::CreateDir{"docs/deep", 0755}, op::Write{"docs/deep/b.md", text_bytes("b"), 0644},
                op::Write{"docs.txt", text_bytes("sibling"), 0644}, op::Write{"docsx", text_bytes("x"), 0644},
                op::Symlink{"link", "docs/a.md"}, op::Write{"big.bin", large, 0644}});
        commit("op-2", 1, {op::Write{"docs/a.md", text_bytes("second"), 0644}});
    }

    void commit(std::string id, std::uint64_t base, std::vector<quenlatch_protocol::Operation> operations) {
        CommitRequest request;
        request.base_revision = base;
        request.operation_id = std::move(id);
        request.actor = {"local-owner", "s", "t", "setup"};
        request.operations = std::move(operations);
        value_of(workspace.commit(std::move(request), Grant::local_owner()));
    }

    std::vector<std::string> listed(std::string_view path) {
        std::vector<std::string> paths;
        for (const auto& entry : value_of(workspace.list(path, std::nullopt))) paths.push_back(entry.path);
        return paths;
    }

    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
    // Initialized before SetUp runs, which writes it as "big.bin", and kept so that the test can
    // compare what it reads.
    Bytes large = random_bytes(100'000);
};

// The directory itself is part of its listing. Both "." and the empty path mean the whole tree,
// and a path that does not exist gives an empty list, not an error.
TEST_F(ReadingTest, ListKeepsThePathAndItsDescendantsOnly) {
    EXPECT_EQ(listed("docs"), (std::vector<std::string>{"docs", "docs/a.md", "docs/deep", "docs/deep/b.md"}));
    EXPECT_EQ(listed("."), listed(""));
    EXPECT_EQ(listed("").size(), 8u);
    EXPECT_TRUE(listed("nowhere").empty());
}

// Written out of order, with names that share their first eight bytes or
// end within them: the listing comes in byte order of the paths.
TEST_F(ReadingTest, ListIsInByteOrderOfThePaths) {
    // Five of the names share the eight bytes "abcdefgh" and differ only after them, so an order
    // decided on eight bytes alone would leave them unsorted. The name starting with byte 0xc3
    // must follow "zz", which holds only if bytes compare as unsigned.
    const std::vector<std::string> names = {"abcdefghi", "abcdefgh-", "abcdefg", "ab", "\xc3\xa9t\xc3\xa9", "abcdefgh.a",
                                            "abcdefgg", "abcdefgh", "a", "zz", "abcdefgh0"};
    std::vector<quenlatch_protocol::Operation> writes;
    for (const auto& name : names) writes.push_back(op::Write{name, text_bytes("x"), 0644});
    commit("op-3", 2, std::move(writes));
    const std::vector<std::string> paths = listed("");
    std::vector<std::string> in_byte_order = paths;
    std::sort(in_byte_order.begin(), in_byte_order.end());
    EXPECT_EQ(paths, in_byte_order);
    // Eight entries from the setup and the eleven names written here make nineteen, so none was
    // dropped while sorting.
    EXPECT_EQ(paths.size(), 8u + names.size());
}

TEST_F(ReadingTest, ReadAnswersTheVersionOfTheRevision) {
    EXPECT_EQ(value_of(workspace.read("docs/a.md", 1)).bytes, text_bytes("first"));
    EXPECT_EQ(value_of(workspace.read("docs/a.md", std::nullopt)).bytes, text_bytes("second"));
    // A link is not followed: reading it gives its target path, not the content of "docs/a.md".
    EXPECT_EQ(value_of(workspace.read("link", std::nullopt)).bytes, text_bytes("docs/a.md"));
    EXPECT_EQ(value_of(workspace.read("big.bin", std::nullopt)).bytes, large);
}

TEST_F(ReadingTest, ReadRefusals) {
    EXPECT_ERROR(workspace.read("docs", std::nullopt), ErrorKind::Invalid, "cannot read a directory as bytes");
    EXPECT_ERROR(workspace.read("nowhere", std::nullopt), ErrorKind::NotFound, "nowhere");
    EXPECT_ERROR(workspace.manifest("no-such-version"), ErrorKind::NotFound, "file version");

    // With the blob rows gone "big.bin" has a version but no content to fetch, which counts as not
    // found.
    ASSERT_OK(workspace.connection().execute("DELETE FROM blobs"));
    EXPECT_ERROR(workspace.read("big.bin", std::nullopt), ErrorKind::NotFound, "encrypted blob");

    // A lone brace is cut-off JSON. A manifest that is present but does not parse is an integrity
    // error, unlike the missing blob above.
    ASSERT_OK(workspace.connection().execute("UPDATE file_versions SET manifest = '{'"));
    const auto broken = workspace.read("docs/a.md", std::nullopt);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind(), ErrorKind::Integrity);
    EXPECT_TRUE(broken.error().message().starts_with("stored JSON invalid: ")) << broken.error().message();
}

}  // namespace
}  // namespace store_test
