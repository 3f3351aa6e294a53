/*
 * Tests that the bucket answers by asking for the manifest object; 404 passes too, since a bucket
 * may hold no snapshot yet.
 */
#include "store/cloud/r2_client.hpp"

namespace quenlatch_store::cloud {

quenlatch_protocol::Result<void> R2Client::check() const {
    QL_TRY(auto response, request("HEAD", R2Object::manifest()));
    // Some servers refuse HEAD with 405 or 501, so the same object is asked for with GET.
    if (response.status == 405 || response.status == 501) {
        QL_TRY(response, request("GET", R2Object::manifest()));
    }
    QL_CHECK(expect(std::move(response), {200, 404}));
    return {};
}

}  // namespace quenlatch_store::cloud
