#pragma once

// What every text must satisfy as an object-store listing, shared by the
// libFuzzer target and the replay of its corpus: reading it never crashes
// and refuses only as damaged; every LastModified the collection accepts is
// a real instant within years 0000 to 9999 that reads back the same once
// written in UTC; and the collection's choice keeps its counts (each key
// once) and lets go only blobs listed as a whole day old wherever listed.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "store/cloud/listing.hpp"
#include "store/cloud/orphan_collection.hpp"
#include "store/gc/timestamps.hpp"

namespace listing_fuzz {

namespace cloud = quenlatch_store::cloud;
namespace gc = quenlatch_store::gc;

inline constexpr std::string_view kBlobPrefix = "p/blobs/";
inline constexpr std::int64_t kDay = 86'400;
// 0000-01-01T00:00:00+23:59 and 9999-12-31T23:59:60-23:59.
inline constexpr std::int64_t kEarliest = -62'167'219'200 - kDay;
inline constexpr std::int64_t kLatest = 253'402'300'800 + kDay;

inline std::optional<std::string> check_time(const std::string& text) {
    const auto instant = gc::parse_rfc3339(text);
    if (!instant) return std::nullopt;
    if (instant->seconds < kEarliest || instant->seconds > kLatest || instant->nanoseconds >= 1'000'000'000)
        return "accepted out of range: " + text;
    const std::time_t seconds = instant->seconds;
    std::tm parts{};
    char utc[40];
    if (gmtime_r(&seconds, &parts) == nullptr ||
        std::strftime(utc, sizeof utc, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return "no calendar time for: " + text;
    std::string again = utc;
    if (again.size() != 20) return std::nullopt;  // before year 1000: strftime does not pad the year
    const auto read_back = gc::parse_rfc3339(again);
    if (!read_back || read_back->seconds != instant->seconds)
        return "reads back otherwise in UTC: " + text + " as " + again;
    return std::nullopt;
}

inline std::optional<std::string> check_listing(std::string_view input) {
    const auto page = cloud::parse_list_objects_v2(input);
    if (!page) {
        if (page.error().kind() != quenlatch_protocol::ErrorKind::Integrity)
            return "listing refused with a non-integrity error: " + page.error().message();
        return std::nullopt;
    }
    std::set<std::string> referenced;
    std::size_t blobs = 0;
    for (const auto& object : page->objects) {
        if (object.last_modified)
            if (auto broken = check_time(*object.last_modified)) return broken;
        // Every other blob is named, so both branches are walked.
        if (object.key.starts_with(kBlobPrefix) && blobs++ % 2 == 0)
            referenced.insert(object.key.substr(kBlobPrefix.size()));
    }
    const gc::Instant now{1'800'000'000, 0};
    const auto selection = cloud::orphan_blob_ids(page->objects, kBlobPrefix, referenced, now,
                                                  std::chrono::seconds(kDay));
    std::set<std::string> named;
    for (const auto& object : page->objects)
        if (object.key.starts_with(kBlobPrefix) && object.key.size() > kBlobPrefix.size() &&
            referenced.contains(object.key.substr(kBlobPrefix.size())))
            named.insert(object.key);
    if (selection.scanned != named.size() + selection.skipped_within_grace + selection.ids.size())
        return std::string("counts do not add up");
    for (const auto& object : page->objects) {
        if (!object.key.starts_with(kBlobPrefix)) continue;
        const std::string id = object.key.substr(kBlobPrefix.size());
        if (std::ranges::find(selection.ids, id) == selection.ids.end() || referenced.contains(id)) continue;
        const auto modified = object.last_modified ? gc::parse_rfc3339(*object.last_modified) : std::nullopt;
        if (!modified || *modified > gc::seconds_before(now, kDay)) return "let go a blob younger than a day: " + id;
    }
    return std::nullopt;
}

}  // namespace listing_fuzz
