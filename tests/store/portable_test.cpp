// Content for outside storage: portable blobs, and file manifests sealed
// under the workspace key that only the same workspace keys open.

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace store_test {
namespace {

namespace op = quenlatch_protocol::op;

// Seals one large and one small file, then opens the result with the same workspace and with a
// foreign one.
TEST(PortableContent, SealedManifestsOpenOnlyWithTheirKeysAndGiveTheFileBack) {
    TempDir temp;
    Workspace workspace = create_workspace(temp.path() / "ws");
    EXPECT_TRUE(value_of(workspace.portable_blob_lengths()).empty());
    const auto large = random_bytes(200'000, 3);
    commit_at_head(workspace, {op::Write{"large.bin", large, 0644}, op::Write{"small.txt", bytes_of("tiny"), 0644}});
    const auto lengths = value_of(workspace.portable_blob_lengths());
    // Two files were written but one blob is listed: the 200,000 byte file has a portable blob and
    // the four byte file has none.
    ASSERT_EQ(lengths.size(), 1u);
    const quenlatch_store::portable::PortableBlob blob{lengths[0].first, value_of(workspace.portable_blob(lengths[0].first))};
    EXPECT_EQ(blob.second.size(), lengths[0].second);

    const std::string large_version = *value_of(workspace.read_entry("large.bin", std::nullopt)).file_version;
    const auto first = value_of(workspace.seal_hosted_manifest(large_version));
    const auto second = value_of(workspace.seal_hosted_manifest(large_version));
    EXPECT_EQ(first.object_name, "mf-" + large_version);
    EXPECT_NE(first.sealed_text, second.sealed_text);  // a fresh nonce each time
    ASSERT_EQ(first.blobs.size(), 1u);
    EXPECT_EQ(first.blobs[0], blob);
    const auto opened = value_of(workspace.open_hosted_manifest(first.sealed_text));
    // The two sealed texts differ, yet both open to the manifest the workspace holds for that
    // version.
    EXPECT_EQ(opened, value_of(workspace.open_hosted_manifest(second.sealed_text)));
    EXPECT_EQ(opened, value_of(workspace.manifest(large_version)));
    // Closes the circle: the opened manifest alone leads back to the original bytes.
    EXPECT_EQ(value_of(workspace.open_portable_file(opened)), large);

    const std::string small_version = *value_of(workspace.read_entry("small.txt", std::nullopt)).file_version;
    // A small file can still be sealed; its manifest just names no blobs to carry along.
    EXPECT_TRUE(value_of(workspace.seal_hosted_manifest(small_version)).blobs.empty());

    Workspace other = create_workspace(temp.path() / "other");
    // A workspace created separately has keys of its own, so a text sealed elsewhere fails as an
    // integrity error.
    auto foreign = other.open_hosted_manifest(first.sealed_text);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().kind(), ErrorKind::Integrity);
    // The bytes 0xff and 0xfe cannot occur in UTF-8, so this input is refused as text, with its
    // own message.
    EXPECT_ERROR(workspace.open_hosted_manifest("\xff\xfe"), ErrorKind::Integrity,
                 "invalid UTF-8 hosted manifest envelope");
}

}  // namespace
}  // namespace store_test
