#pragma once

// The object-store client of one workspace: signed S3 requests (path-style,
// region "auto", service "s3") over the process-wide HTTP client.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/secret_text.hpp"
#include "http/http_client.hpp"
#include "protocol/protocol_error.hpp"
#include "store/backup/export_container.hpp"
#include "store/cloud/listing.hpp"
#include "store/cloud/r2_config.hpp"

namespace quenlatch_store::cloud {

// The caller names the kind: a blob is always under "/blobs/", whatever its id.
struct R2Object {
    enum class Kind { Manifest, Blob };
    Kind kind;
    std::string id;

    static R2Object manifest() { return {Kind::Manifest, {}}; }
    static R2Object blob(std::string id) { return {Kind::Blob, std::move(id)}; }
};

struct R2Response {
    std::uint16_t status = 0;
    std::optional<std::string> etag;
    std::optional<std::uint64_t> content_length;
    std::string body;
};

struct R2Credentials {
    quenlatch_crypto::SecretText access_key_id;
    quenlatch_crypto::SecretText secret_access_key;
};

using ExtraHeader = std::pair<std::string, std::string>;

// The current snapshot object and the ETag it was read with.
struct RemoteSnapshot {
    quenlatch_store::backup::EncryptedExport container;
    std::optional<std::string> etag;
};

// Objects under the blob prefix; `complete` when no page was left unread.
struct BlobListing {
    std::vector<ListedObject> objects;
    bool complete = false;
};

// The process-wide HTTP client of the object store, or the text of why it could not be built.
std::expected<std::shared_ptr<quenlatch_http::HttpClient>, std::string> shared_http_client();

class R2Client {
public:
    // Refuses a base URL that is neither HTTPS nor loopback before any credential is sent.
    static quenlatch_protocol::Result<R2Client> with_credentials(R2Config config, R2Credentials credentials);

    const R2Config& config() const { return config_; }
    std::string base_url() const { return base_url_; }
    std::string object_key(const R2Object& target) const;

    // The answer of any status; fails only when no whole answer arrived.
    quenlatch_protocol::Result<R2Response> request(std::string_view method, const R2Object& target,
                                                   std::optional<std::string> body = std::nullopt,
                                                   std::optional<ExtraHeader> extra_header = std::nullopt) const;
    // The response when its status is accepted, else the error for that status.
    static quenlatch_protocol::Result<R2Response> expect(R2Response response,
                                                         std::initializer_list<std::uint16_t> accepted);

    quenlatch_protocol::Result<std::string> get(const R2Object& target) const;
    quenlatch_protocol::Result<R2Response> put(const R2Object& target, std::string body,
                                               std::optional<ExtraHeader> extra_header = std::nullopt) const;
    // Present: its head; absent: nothing.
    quenlatch_protocol::Result<std::optional<R2Response>> head(const R2Object& target) const;
    // Deleting what is already gone is not an error.
    quenlatch_protocol::Result<void> remove(const R2Object& target) const;

    // The settings and credentials work against the bucket: the snapshot
    // object's HEAD (a GET where HEAD is not allowed) answers 200 or 404.
    quenlatch_protocol::Result<void> check() const;

    // The current snapshot, or nothing when the bucket holds none; a body that
    // is not an export is an Integrity error. Nothing is opened here.
    quenlatch_protocol::Result<std::optional<RemoteSnapshot>> snapshot() const;

    quenlatch_protocol::Result<ListObjectsPage> list_objects_v2_page(
        std::string_view prefix, const std::optional<std::string>& continuation_token) const;
    // Every object under the blob prefix, following continuation tokens.
    quenlatch_protocol::Result<std::vector<ListedObject>> list_blobs() const;
    // The same, stopping after `page_limit` pages.
    quenlatch_protocol::Result<BlobListing> list_blobs_within(std::size_t page_limit) const;

private:
    R2Client(R2Config config, std::shared_ptr<const R2Credentials> credentials,
             std::shared_ptr<quenlatch_http::HttpClient> client);
    quenlatch_protocol::Result<R2Response> send(std::string_view method, const std::string& path,
                                                const std::string& query, std::optional<std::string> body,
                                                std::optional<ExtraHeader> extra_header) const;

    R2Config config_;
    std::string base_url_;
    std::shared_ptr<const R2Credentials> credentials_;
    std::shared_ptr<quenlatch_http::HttpClient> client_;
};

}  // namespace quenlatch_store::cloud
