#include "store/cloud/orphan_collection.hpp"

#include <cstdio>
#include <ctime>
#include <optional>

namespace quenlatch_store::cloud {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

// "YYYY-MM-DDTHH:MM:SS" and anything after it (fractions, "Z"), read as UTC.
std::optional<std::chrono::system_clock::time_point> parse_utc(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::tm parts{};
    if (std::sscanf(text->c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6) {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    std::time_t seconds = timegm(&parts);
    if (seconds == -1) return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

}  // namespace

std::vector<std::string> orphan_blob_ids(const std::vector<ListedObject>& listed, std::string_view blob_prefix,
                                         const std::set<std::string>& referenced,
                                         std::chrono::system_clock::time_point now, std::chrono::seconds window) {
    std::vector<std::string> orphans;
    for (const auto& object : listed) {
        if (!object.key.starts_with(blob_prefix)) continue;
        std::string id = object.key.substr(blob_prefix.size());
        if (id.empty() || referenced.contains(id)) continue;
        auto modified = parse_utc(object.last_modified);
        if (!modified || now - *modified < window) continue;
        orphans.push_back(std::move(id));
    }
    return orphans;
}

Result<std::uint64_t> collect_orphan_blobs(const R2Client& client, const ReferencedBlobs& referenced,
                                           std::chrono::seconds window) {
    QL_TRY(auto snapshot, client.request("GET", R2Object::manifest()));
    if (snapshot.status == 404) return 0;  // no snapshot names anything yet: nothing is known to be orphaned
    QL_TRY(auto current, R2Client::expect(std::move(snapshot), {200}));
    QL_TRY(auto kept, referenced(current.body));
    QL_TRY(auto listed, client.list_blobs());

    // A publish that finished while the listing was read may name blobs the
    // first read did not: its snapshot must be the one collected against.
    QL_TRY(auto again, client.head(R2Object::manifest()));
    if (!again || !current.etag || again->etag != current.etag) {
        return fail(ProtocolError::conflict("cloud storage snapshot changed during sync; local work is preserved"));
    }
    auto orphans = orphan_blob_ids(listed, client.object_key(R2Object::blob("")), kept,
                                   std::chrono::system_clock::now(), window);
    for (const auto& id : orphans) QL_CHECK(client.remove(R2Object::blob(id)));
    return orphans.size();
}

}  // namespace quenlatch_store::cloud
