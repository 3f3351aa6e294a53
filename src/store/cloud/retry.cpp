/*
 * Repeats a request while the store answers 503, pausing 250 ms, then 500 ms and so on; the 503 of
 * the last attempt is returned as an ordinary response.
 */
#include <chrono>
#include <thread>

#include "store/cloud/r2_client.hpp"

namespace quenlatch_store::cloud {

quenlatch_protocol::Result<R2Response> R2Client::request_retrying(std::string_view method, const R2Object& target,
                                                                  std::optional<std::string> body,
                                                                  std::optional<ExtraHeader> extra_header) const {
    std::chrono::milliseconds pause{250};
    for (int attempt = 1;; ++attempt) {
        // An error from request() itself returns at once. Body and header are not moved, as later
        // attempts need them.
        QL_TRY(auto response, request(method, target, body, extra_header));
        if (response.status != 503 || attempt == kRequestAttempts) return response;
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }
}

}  // namespace quenlatch_store::cloud
