/*
 * Downloads a blob and hands its bytes on only after they pass verification. get_verified_blob
 * fetches the object, accepts status 200 alone and gives the body to verify_blob, which compares
 * length and then keyed content id.
 */
#include "store/cloud/blob_identity.hpp"

namespace quenlatch_store::cloud {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

Result<void> verify_blob(const quenlatch_crypto::keys::WorkspaceKeys& keys, std::string_view object_key,
                         std::string_view blob_id, std::optional<std::uint64_t> expected_length,
                         std::string_view bytes) {
    // The cheap length test comes first and gives the clearer message for a cut-off object.
    // Without an expected length the id alone decides.
    if (expected_length && *expected_length != bytes.size()) {
        return fail(ProtocolError::integrity("cloud storage object " + std::string(object_key) + " has " +
                                             std::to_string(bytes.size()) + " bytes, expected " +
                                             std::to_string(*expected_length)));
    }
    // The id is computed again with the workspace's keys, so the same bytes under another
    // workspace's keys would not match.
    if (keys.content_id(quenlatch_crypto::bytes_of(bytes)) != blob_id) {
        return fail(ProtocolError::integrity("cloud storage object " + std::string(object_key) +
                                             " does not match its id"));
    }
    return {};
}

Result<std::string> get_verified_blob(const R2Client& client, const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                      const std::string& blob_id, std::optional<std::uint64_t> expected_length) {
    auto target = R2Object::blob(blob_id);
    QL_TRY(auto response, client.request("GET", target));
    QL_TRY(auto accepted, R2Client::expect(std::move(response), {200}));
    std::string bytes = std::move(accepted.body);
    // The bytes are returned only past this check; the full object key is passed along just for
    // the error text.
    QL_CHECK(verify_blob(keys, client.object_key(target), blob_id, expected_length, bytes));
    return bytes;
}

}  // namespace quenlatch_store::cloud
