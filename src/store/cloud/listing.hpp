/*
 * Holds one page of a bucket listing as plain values; when is_truncated is set,
 * next_continuation_token is what asks for the following page.
 */
#pragma once

// Reading an S3 ListObjectsV2 answer: only the elements the listing needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol_error.hpp"

namespace quenlatch_store::cloud {

struct ListedObject {
    std::string key;
    // Kept as the listing's text and not parsed here; empty when the tag is missing.
    std::optional<std::string> last_modified;
    // Also 0 when the listed size is missing or unreadable.
    std::uint64_t size = 0;
};

struct ListObjectsPage {
    std::vector<ListedObject> objects;
    std::optional<std::string> next_continuation_token;
    bool is_truncated = false;
};

quenlatch_protocol::Result<ListObjectsPage> parse_list_objects_v2(std::string_view xml);
std::optional<std::string_view> extract_xml_tag(std::string_view text, std::string_view name);
std::string xml_unescape(std::string_view text);

}  // namespace quenlatch_store::cloud
