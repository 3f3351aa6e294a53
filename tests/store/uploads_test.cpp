#include <gtest/gtest.h>

#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Bytes;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Grant;

Bytes filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

class UploadsTest : public ::testing::Test {
protected:
    std::string begin(std::uint64_t length, std::optional<std::string> digest = std::nullopt) {
        return value_of(workspace.begin_upload(length, std::move(digest))).upload_id;
    }

    TempDir dir;
    Workspace workspace = create_workspace(dir.path());
};

TEST_F(UploadsTest, PartsInAnyOrderSealAndCommitAsWriteUpload) {
    const std::string id = begin(5);
    EXPECT_EQ(value_of(workspace.upload_part(id, 1, filled(2, 'b'))).part_count, 1u);
    ASSERT_OK(workspace.upload_part(id, 0, filled(3, 'a')));
    EXPECT_EQ(value_of(workspace.upload_part(id, 0, filled(3, 'a'))).part_count, 2u);  // identical replay
    EXPECT_ERROR(workspace.upload_part(id, 0, filled(3, 'z')), ErrorKind::Conflict,
                 "upload part replay contains different bytes");

    const auto sealed = value_of(workspace.seal_upload(id));
    EXPECT_TRUE(sealed.sealed);
    EXPECT_EQ(value_of(workspace.seal_upload(id)), sealed);
    EXPECT_EQ(query_integer(workspace.connection(), "SELECT count(*) FROM upload_parts"), 0);
    const Bytes whole{'a', 'a', 'a', 'b', 'b'};
    EXPECT_EQ(value_of(workspace.upload_bytes(id)), whole);
    EXPECT_ERROR(workspace.upload_part(id, 2, filled(1, 'c')), ErrorKind::Conflict, "upload is already sealed");

    CommitRequest request;
    request.operation_id = "op-1";
    request.actor = {"default-agent", "s", "t", "upload"};
    request.operations.push_back(op::WriteUpload{"big.bin", id, 0644});
    ASSERT_OK(workspace.commit(request, Grant::agent("default-agent")));
    EXPECT_EQ(value_of(workspace.read("big.bin", std::nullopt)).bytes, whole);
}

TEST_F(UploadsTest, Refusals) {
    EXPECT_ERROR(workspace.begin_upload(4'294'967'297, std::nullopt), ErrorKind::Invalid,
                 "upload exceeds the 4 GiB local limit");
    ASSERT_OK(workspace.begin_upload(4'294'967'296, std::nullopt));
    const std::string empty = begin(0);
    EXPECT_ERROR(workspace.upload_part(empty, 0, Bytes{}), ErrorKind::Invalid, "upload part must contain 1..=1 MiB");
    EXPECT_ERROR(workspace.upload_part(empty, 0, filled(1'048'577, 1)), ErrorKind::Invalid,
                 "upload part must contain 1..=1 MiB");
    EXPECT_ERROR(workspace.seal_upload(empty), ErrorKind::Invalid, "upload part size must contain 1..=1 MiB");

    const std::string gap = begin(4);
    ASSERT_OK(workspace.upload_part(gap, 0, filled(2, 1)));
    ASSERT_OK(workspace.upload_part(gap, 2, filled(2, 1)));
    EXPECT_ERROR(workspace.seal_upload(gap), ErrorKind::Invalid, "missing upload part 1");

    const std::string uneven = begin(7);
    ASSERT_OK(workspace.upload_part(uneven, 0, filled(3, 1)));
    ASSERT_OK(workspace.upload_part(uneven, 1, filled(2, 1)));
    ASSERT_OK(workspace.upload_part(uneven, 2, filled(2, 1)));
    EXPECT_ERROR(workspace.seal_upload(uneven), ErrorKind::Invalid,
                 "non-final upload parts must have a consistent size");

    const std::string short_one = begin(10);
    ASSERT_OK(workspace.upload_part(short_one, 0, filled(2, 1)));
    EXPECT_ERROR(workspace.seal_upload(short_one), ErrorKind::Invalid, "upload length does not match reservation");

    const std::string wrong_digest = begin(2, "not-the-digest");
    ASSERT_OK(workspace.upload_part(wrong_digest, 0, filled(2, 1)));
    EXPECT_ERROR(workspace.seal_upload(wrong_digest), ErrorKind::Integrity, "upload whole-content digest mismatch");

    const std::string tampered = begin(2);
    ASSERT_OK(workspace.upload_part(tampered, 0, filled(2, 1)));
    ASSERT_OK(workspace.connection().execute("UPDATE upload_parts SET length = 3"));
    EXPECT_ERROR(workspace.seal_upload(tampered), ErrorKind::Integrity, "upload part length mismatch");

    EXPECT_ERROR(workspace.upload_bytes(gap), ErrorKind::Conflict, "upload is not sealed");
    CommitRequest request;
    request.operation_id = "op-1";
    request.actor = {"default-agent", "s", "t", "upload"};
    request.operations.push_back(op::WriteUpload{"x.bin", gap, 0644});
    EXPECT_ERROR(workspace.commit(request, Grant::agent("default-agent")), ErrorKind::Conflict,
                 "upload is not sealed");
    EXPECT_EQ(query_integer(workspace.connection(), "SELECT count(*) FROM file_versions"), 0);
}

}  // namespace
}  // namespace store_test
