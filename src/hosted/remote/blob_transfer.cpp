/*
 * Moves blobs between memory and the hosted drive, asking first which ones the service already
 * holds so that only the rest are sent. An upload collapses repeated ids, queries existence in
 * batches, then sends each remaining blob in one PUT or in parts, depending on its size. A
 * download fetches each distinct id once and checks the body against the digest its reply names.
 * Both directions run their blob requests through run_bounded, whose jobs share results under a
 * mutex, and one failed job fails the whole call.
 */
#include <algorithm>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "crypto/primitives.hpp"
#include "hosted/remote/bounded_parallel.hpp"
#include "hosted/remote/http_errors.hpp"
#include "hosted/remote/sync_client.hpp"
#include "protocol/json/base64.hpp"

namespace quenlatch_daemon::remote {

namespace {

constexpr std::size_t kExistsBatch = 500;
constexpr std::size_t kBlobsInFlight = 12;
// This bound holds per blob, since each multipart upload starts its own workers: with 12 large
// blobs in flight, up to 96 part requests can run at once.
constexpr std::size_t kPartsInFlight = 8;

// A deduplicated reply needs no upload_id, hence the optional; put_blob_multipart insists on it
// only once it knows that parts must follow.
struct MultipartCreateResponse {
    bool deduplicated = false;
    std::optional<std::string> upload_id;
};

struct MultipartPartResponse {
    std::uint32_t part_number = 0;
    std::string etag;
};

}  // namespace
}  // namespace quenlatch_daemon::remote

namespace quenlatch_protocol::json {

// The schemas must be specialized in the codec's namespace and before the first from_text that
// uses them, which is why the surrounding namespace closes above and reopens below.
template <>
struct Schema<quenlatch_daemon::remote::BlobsExistsResponse> {
    using T = quenlatch_daemon::remote::BlobsExistsResponse;
    static constexpr std::string_view name = "BlobsExistsResponse";
    static constexpr auto fields = Fields{
        field("existing", &T::existing).with_default(),
        field("missing", &T::missing).with_default(),
        field("sizes", &T::sizes).with_default(),
    };
};

template <>
struct Schema<quenlatch_daemon::remote::MultipartCreateResponse> {
    using T = quenlatch_daemon::remote::MultipartCreateResponse;
    static constexpr std::string_view name = "MultipartCreateResponse";
    static constexpr auto fields = Fields{
        field("deduplicated", &T::deduplicated).with_default(),
        field("upload_id", &T::upload_id),
    };
};

template <>
struct Schema<quenlatch_daemon::remote::MultipartPartResponse> {
    using T = quenlatch_daemon::remote::MultipartPartResponse;
    static constexpr std::string_view name = "MultipartPartResponse";
    static constexpr auto fields = Fields{
        field("part_number", &T::part_number),
        field("etag", &T::etag),
    };
};

}  // namespace quenlatch_protocol::json

namespace quenlatch_daemon::remote {

using quenlatch_protocol::fail;

namespace {

// The "sha-256" digest a reply's Content-Digest names, when it names one.
std::optional<std::string> named_sha256(const quenlatch_http::HttpResponse& response) {
    const auto header = response.header("content-digest");
    if (!header) return std::nullopt;
    const auto at = header->find("sha-256=:");
    if (at == std::string_view::npos) return std::nullopt;
    // The marker is 9 characters long, and base64 contains no colon, so the next colon ends the
    // value: in "sha-256=:abc=:" the text runs from 9 up to 13 and gives "abc=".
    const auto start = at + 9;
    const auto end = header->find(':', start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(header->substr(start, end - start));
}

}  // namespace

Result<BlobsExistsResponse> HostedSyncClient::batch_exists_detailed(std::vector<std::string> ids) const {
    // std::unique drops only adjacent repeats, so the sort has to come first.
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    BlobsExistsResponse merged;
    // 1,201 distinct ids take three requests, of 500, 500 and 201; an empty list sends none and
    // returns an empty reply. The batches go one after another, and the first failure discards
    // what earlier ones gathered.
    for (std::size_t start = 0; start < ids.size(); start += kExistsBatch) {
        const auto end = std::min(ids.size(), start + kExistsBatch);
        nlohmann::json body{{"content_ids", std::vector<std::string>(ids.begin() + start, ids.begin() + end)}};
        QL_TRY(const quenlatch_http::HttpResponse response,
               send_authed("POST", drive_path() + "/blobs/exists", body.dump(), "application/json", {}));
        if (response.status != 200) return fail(map_http_error(response.status, response.body));
        auto reply = quenlatch_protocol::json::from_text<BlobsExistsResponse>(response.body);
        if (!reply) return fail(ProtocolError::integrity("invalid blobs/exists JSON: " + reply.error().message()));
        merged.existing.insert(merged.existing.end(), reply->existing.begin(), reply->existing.end());
        merged.missing.insert(merged.missing.end(), reply->missing.begin(), reply->missing.end());
        for (auto& [id, size] : reply->sizes) merged.sizes[id] = size;
    }
    return merged;
}

// True means that this call stored the blob, false that it was already there. The "if-none-match:
// *" header makes the PUT create-only, so a 412 is the expected answer for an existing blob and
// not an error.
Result<bool> HostedSyncClient::put_blob(const std::string& content_id, const std::string& bytes) const {
    QL_TRY(const quenlatch_http::HttpResponse response,
           send_authed("PUT", drive_path() + "/blobs/" + quenlatch_http::path_segment(content_id), bytes,
                       "application/octet-stream", {{"if-none-match", "*"}}));
    if (response.status == 201) return true;
    if (response.status == 200 || response.status == 412) return false;
    return fail(map_http_error(response.status, response.body));
}

// Opens an upload, sends its parts in parallel, then completes it with the list of their etags.
// False means the service already had the blob, which can show at the opening or, if another
// writer got there meanwhile, at completion.
Result<bool> HostedSyncClient::put_blob_multipart(const std::string& content_id, const std::string& bytes) const {
    const std::string base = drive_path() + "/blobs/" + quenlatch_http::path_segment(content_id) + "/multipart";
    QL_TRY(const quenlatch_http::HttpResponse opened, send_authed("POST", base, std::nullopt, std::nullopt, {}));
    if (opened.status != 200 && opened.status != 201) return fail(map_http_error(opened.status, opened.body));
    auto created = quenlatch_protocol::json::from_text<MultipartCreateResponse>(opened.body);
    if (!created) return fail(ProtocolError::integrity("invalid multipart create JSON: " + created.error().message()));
    if (opened.status == 200 || created->deduplicated) return false;
    if (!created->upload_id) return fail(ProtocolError::integrity("multipart create response missing upload_id"));
    const std::string upload = base + "/" + quenlatch_http::path_segment(*created->upload_id);

    const std::size_t part_size = static_cast<std::size_t>(multipart_part_size);
    // Rounds up, so a body of two and a half parts gives 3; substr cuts the last part short at the
    // end of the bytes.
    const std::size_t part_count = (bytes.size() + part_size - 1) / part_size;
    std::mutex mutex;
    std::vector<MultipartPartResponse> completed;
    auto parts = run_bounded(part_count, kPartsInFlight, [&](std::size_t index) -> Result<void> {
        // Part numbers count from 1 and indexes from 0: index 2 sends part 3, starting at byte 2 *
        // part_size.
        const std::string number = std::to_string(index + 1);
        QL_TRY(const quenlatch_http::HttpResponse response,
               send_authed("PUT", upload + "/parts/" + number, bytes.substr(index * part_size, part_size),
                           "application/octet-stream", {}));
        if (response.status != 200 && response.status != 201) return fail(map_http_error(response.status, response.body));
        auto part = quenlatch_protocol::json::from_text<MultipartPartResponse>(response.body);
        if (!part) return fail(ProtocolError::integrity("invalid multipart part JSON: " + part.error().message()));
        // The lock is taken after the request, so parts travel in parallel and only the append is
        // serialized.
        std::lock_guard lock(mutex);
        completed.push_back(std::move(*part));
        return {};
    });
    if (!parts) {
        // The service may drop what it holds of this upload; the outcome changes nothing.
        (void)send_authed("DELETE", upload, std::nullopt, std::nullopt, {});
        return fail(parts.error());
    }
    // Parts are recorded as they finish, perhaps 2, 1, 3; the completion request lists them in
    // ascending number.
    std::ranges::stable_sort(completed, {}, &MultipartPartResponse::part_number);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& part : completed) list.push_back({{"etag", part.etag}, {"part_number", part.part_number}});
    QL_TRY(const quenlatch_http::HttpResponse done,
           send_authed("POST", upload + "/complete", nlohmann::json{{"parts", list}}.dump(), "application/json", {}));
    if (done.status == 201) return true;
    if (done.status == 200) return false;
    return fail(map_http_error(done.status, done.body));
}

Result<BlobUploadCounts> HostedSyncClient::upload_blobs_parallel(
    std::vector<std::pair<std::string, std::string>> blobs) const {
    BlobUploadCounts counts;
    if (blobs.empty()) return counts;
    // By id; the first bytes given for an id are the ones sent.
    std::map<std::string, std::string> by_id;
    for (auto& [id, bytes] : blobs) by_id.try_emplace(std::move(id), std::move(bytes));
    counts.requested = by_id.size();
    std::vector<std::string> ids;
    for (const auto& [id, bytes] : by_id) ids.push_back(id);
    QL_TRY(const BlobsExistsResponse exists, batch_exists_detailed(ids));
    const std::set<std::string> skip(exists.existing.begin(), exists.existing.end());
    // Starts with the blobs found beforehand and grows below for those another writer stored in
    // between. Five blobs with one id repeated make 4 requested; if 1 exists and 1 of the 3 sent
    // turns out to be present, the result is 2 uploaded and 2 deduplicated.
    counts.deduplicated = skip.size();
    // Pointers to map entries stay valid because by_id is not changed again and outlives the
    // workers, which run_bounded joins before it returns.
    std::vector<const std::pair<const std::string, std::string>*> to_send;
    for (const auto& entry : by_id)
        if (!skip.contains(entry.first)) to_send.push_back(&entry);
    std::mutex mutex;
    QL_CHECK(run_bounded(to_send.size(), kBlobsInFlight, [&](std::size_t index) -> Result<void> {
        const auto& [id, bytes] = *to_send[index];
        const HostedSyncClient copy = *this;
        // A blob of exactly multipart_threshold bytes still goes in a single PUT.
        QL_TRY(const bool stored, bytes.size() > multipart_threshold ? copy.put_blob_multipart(id, bytes)
                                                                     : copy.put_blob(id, bytes));
        std::lock_guard lock(mutex);
        if (stored) {
            ++counts.uploaded;
            counts.uploaded_bytes += bytes.size();
        } else {
            ++counts.deduplicated;
        }
        return {};
    }));
    return counts;
}

// The pairs come back in the order the downloads finish, not in id order, so callers must match
// them by id.
Result<std::vector<std::pair<std::string, std::string>>> HostedSyncClient::download_blobs_parallel(
    std::vector<std::string> ids) const {
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> fetched;
    QL_CHECK(run_bounded(ids.size(), kBlobsInFlight, [&](std::size_t index) -> Result<void> {
        const std::string& id = ids[index];
        QL_TRY(quenlatch_http::HttpResponse response,
               send_authed("GET", drive_path() + "/blobs/" + quenlatch_http::path_segment(id), std::nullopt,
                           std::nullopt, {}));
        // Handled ahead of map_http_error so that the error names the missing id instead of
        // quoting the reply's body.
        if (response.status == 404) return fail(ProtocolError::not_found("hosted blob " + id));
        if (response.status != 200) return fail(map_http_error(response.status, response.body));
        // A digest the drive names must be the digest of what arrived.
        if (const auto named = named_sha256(response)) {
            // The digest is taken before the body is moved into the result, and both sides are
            // compared as base64 text, so the header's value needs no decoding.
            const auto digest = quenlatch_crypto::primitives::sha256({quenlatch_crypto::bytes_of(response.body)});
            if (*named != quenlatch_protocol::base64::encode(digest))
                return fail(ProtocolError::integrity("hosted blob " + id + " does not match its digest"));
        }
        std::lock_guard lock(mutex);
        fetched.emplace_back(id, std::move(response.body));
        return {};
    }));
    return fetched;
}

}  // namespace quenlatch_daemon::remote
