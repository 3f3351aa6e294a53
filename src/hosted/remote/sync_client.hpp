#pragma once

// The one client of the hosted drive's edge: every request carries a drive
// token and the program's version, and a 401 is retried once with a freshly
// obtained token. Copies share the token cache and the connection pool.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosted/remote/commit_envelope.hpp"
#include "hosted/remote/hosted_config.hpp"
#include "hosted/remote/token_manager.hpp"
#include "http/http_client.hpp"
#include "protocol/daemon/reports.hpp"
#include "protocol/records/commit_outcome.hpp"

namespace quenlatch_daemon::remote {

inline constexpr std::uint64_t kMultipartThreshold = 5'242'880;
inline constexpr std::size_t kCommitBodyLimit = 262'144;

struct BlobUploadCounts {
    std::uint64_t requested = 0;
    std::uint64_t deduplicated = 0;
    std::uint64_t uploaded = 0;
    std::uint64_t uploaded_bytes = 0;
    bool operator==(const BlobUploadCounts&) const = default;
};

struct BlobsExistsResponse {
    std::vector<std::string> existing;
    std::vector<std::string> missing;
    std::map<std::string, std::uint64_t> sizes;
};

class HostedSyncClient {
public:
    // With the process's HTTP client unless a test gives one of its own.
    static Result<HostedSyncClient> from_config(HostedDriveConfig config, account::AccountStore account,
                                                std::shared_ptr<quenlatch_http::HttpClient> http = nullptr);

    // The status and whole body of any reply; an error only when no token was
    // obtained or the request was not sent or not answered in full.
    Result<quenlatch_http::HttpResponse> send_authed(std::string_view method, std::string_view path,
                                                     std::optional<std::string> body,
                                                     std::optional<std::string> content_type,
                                                     const quenlatch_http::Headers& extra_headers) const;

    Result<quenlatch_protocol::Receipt> commit(const quenlatch_protocol::CommitRequest& request,
                                               const ContentIdentities& identities) const;
    Result<quenlatch_protocol::WorkspaceStatus> status() const;

    Result<BlobUploadCounts> upload_blobs_parallel(std::vector<std::pair<std::string, std::string>> blobs) const;
    Result<BlobsExistsResponse> batch_exists_detailed(std::vector<std::string> ids) const;
    // True when the drive stored the blob anew, false when it held it already.
    Result<bool> put_blob(const std::string& content_id, const std::string& bytes) const;
    Result<bool> put_blob_multipart(const std::string& content_id, const std::string& bytes) const;
    // Each distinct id with the bytes the drive sent, in the order they finished.
    Result<std::vector<std::pair<std::string, std::string>>> download_blobs_parallel(std::vector<std::string> ids) const;

    const HostedDriveConfig& config() const { return config_; }
    const DriveTokenManager& token_manager() const { return token_manager_; }
    std::uint64_t multipart_threshold = kMultipartThreshold;
    std::uint64_t multipart_part_size = kMultipartThreshold;

    // "/v1/drives/{drive_id}" with the id escaped as one segment.
    std::string drive_path() const;

private:
    HostedSyncClient(HostedDriveConfig config, DriveTokenManager token_manager,
                     std::shared_ptr<quenlatch_http::HttpClient> http)
        : config_(std::move(config)), token_manager_(std::move(token_manager)), http_(std::move(http)) {}

    HostedDriveConfig config_;
    DriveTokenManager token_manager_;
    std::shared_ptr<quenlatch_http::HttpClient> http_;
};

}  // namespace quenlatch_daemon::remote
