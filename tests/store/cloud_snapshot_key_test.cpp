// The snapshot's key envelope: Argon2id over the credential and a salt.

#include <gtest/gtest.h>

#include "crypto/primitives.hpp"
#include "crypto/sealed.hpp"
#include "store/cloud/snapshot_key.hpp"

namespace {

using namespace quenlatch_store::cloud;
using quenlatch_crypto::keys::WorkspaceKeys;

TEST(CloudSnapshotKey, EnvelopeOpensOnlyWithItsCredentialAndSalt) {
    auto keys = WorkspaceKeys::generate();
    auto salt = new_snapshot_salt();
    auto other_salt = new_snapshot_salt();
    ASSERT_TRUE(salt && other_salt);
    EXPECT_NE(*salt, *other_salt);

    auto envelope = seal_snapshot_keys(keys, "correct horse battery staple", *salt);
    ASSERT_TRUE(envelope) << envelope.error().to_string();
    auto opened = open_snapshot_keys(*envelope, "correct horse battery staple", *salt);
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(opened->kek(), keys.kek());

    EXPECT_FALSE(open_snapshot_keys(*envelope, "correct horse battery stapl", *salt));
    EXPECT_FALSE(open_snapshot_keys(*envelope, "correct horse battery staple", *other_salt));
}

TEST(CloudSnapshotKey, RecoveryTextIsSaltedAndNotAPlainHash) {
    SnapshotSalt salt{};
    salt.fill(7);
    auto text = snapshot_recovery_text("passphrase", salt);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 44u);
    EXPECT_EQ(snapshot_recovery_text("passphrase", salt)->view(), text->view());
    auto plain = quenlatch_crypto::encode(
        quenlatch_crypto::primitives::sha256({quenlatch_crypto::bytes_of("passphrase")}));
    EXPECT_NE(text->view(), plain);
    salt[0] = 8;
    EXPECT_NE(snapshot_recovery_text("passphrase", salt)->view(), text->view());
}

}  // namespace
