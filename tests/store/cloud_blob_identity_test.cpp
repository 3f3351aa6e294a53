// A blob read back from s3rver is used only when its bytes are what its id names.

#include <gtest/gtest.h>

#include "s3rver_peer.hpp"
#include "store/cloud/blob_identity.hpp"
#include "support/scoped_env.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

using namespace quenlatch_store::cloud;
using quenlatch_crypto::SecretText;
using quenlatch_crypto::keys::WorkspaceKeys;

TEST(CloudBlobIdentity, TamperedOrShortenedObjectsAreRefusedByName) {
    TempDir directory;
    S3rverPeer peer(directory.path() / "s3rver", "snapshots");
    ASSERT_TRUE(peer.available()) << peer.startup_output();
    // Must be set before the client is built, so that requests go to the local server and not to
    // the account's default host.
    test_support::ScopedEnv endpoint(kObjectStoreUrlVariable, peer.base_url());
    auto client = R2Client::with_credentials(
        R2Config{"account", "snapshots"}, {SecretText(S3rverPeer::kAccessKeyId), SecretText(S3rverPeer::kSecretAccessKey)});
    ASSERT_TRUE(client);
    auto keys = WorkspaceKeys::generate();
    std::string bytes = "sealed extent bytes";
    // The id is derived from the bytes together with the workspace's keys, which is why the last
    // check, with fresh keys, fails for identical bytes.
    std::string id = keys.content_id(quenlatch_crypto::bytes_of(bytes));

    ASSERT_TRUE(client->put(R2Object::blob(id), bytes));
    auto good = get_verified_blob(*client, keys, id, bytes.size());
    ASSERT_TRUE(good) << good.error().to_string();
    EXPECT_EQ(*good, bytes);

    // The stored bytes still match the id; expecting 20 bytes where 19 are stored is what makes
    // this fail. The message names the full object key, so a damaged object can be found.
    auto short_read = get_verified_blob(*client, keys, id, bytes.size() + 1);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error().kind(), quenlatch_protocol::ErrorKind::Integrity);
    EXPECT_NE(short_read.error().message().find("olto-drive/blobs/" + id), std::string::npos);

    // Keeping the length at 19 gets past the size comparison, so it is the content check that has
    // to catch the change.
    ASSERT_TRUE(client->put(R2Object::blob(id), "sealed extent byteZ"));  // same length, other bytes
    auto tampered = get_verified_blob(*client, keys, id, bytes.size());
    ASSERT_FALSE(tampered);
    EXPECT_EQ(tampered.error(), quenlatch_protocol::ProtocolError::integrity(
                                    "cloud storage object olto-drive/blobs/" + id + " does not match its id"));

    // The same bytes under another workspace's keys are another blob.
    EXPECT_FALSE(verify_blob(WorkspaceKeys::generate(), "k", id, std::nullopt, bytes));
}

}  // namespace
}  // namespace store_test
