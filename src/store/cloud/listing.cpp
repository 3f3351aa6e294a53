/*
 * Turns the XML text of a bucket listing into a ListObjectsPage by plain text search, without a
 * general XML parser. parse_list_objects_v2 walks the Contents elements in order, cuts the wanted
 * tags out of each with extract_xml_tag, then reads the paging tags from the whole text. Text
 * values are trimmed first and unescaped afterwards, so an escaped character cannot be taken for
 * markup.
 */
#include "store/cloud/listing.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace quenlatch_store::cloud {

using quenlatch_protocol::ProtocolError;

namespace {

std::string_view trim_ascii(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Gives 0 for anything that is not wholly a decimal number in range: " +12 " reads as 12, while
// "12x", "-5", an empty text and an overflowing value give 0.
std::uint64_t read_size(std::string_view text) {
    text = trim_ascii(text);
    // from_chars does not accept a leading plus sign, so it is removed beforehand.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

std::optional<std::string> unescaped_tag(std::string_view text, std::string_view name) {
    auto tag = extract_xml_tag(text, name);
    if (!tag) return std::nullopt;
    return xml_unescape(trim_ascii(*tag));
}

// Folds only the ASCII letters of text, so lower must already be in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

// Finds the first opening tag spelled exactly so, without attributes, and the first closing tag
// after it. The result is a view into text and lives only as long as text does.
std::optional<std::string_view> extract_xml_tag(std::string_view text, std::string_view name) {
    std::string open = "<" + std::string(name) + ">";
    std::string close = "</" + std::string(name) + ">";
    auto start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    start += open.size();
    auto end = text.find(close, start);
    if (end == std::string_view::npos) return std::nullopt;
    return text.substr(start, end - start);
}

// Works in one pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;" and not
// "<". An ampersand that starts none of the five entities is copied unchanged.
std::string xml_unescape(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {{
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    }};
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        if (text[at] == '&') {
            for (auto [entity, character] : kEntities) {
                if (text.substr(at).starts_with(entity)) {
                    out += character;
                    at += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[at++];
    }
    return out;
}

quenlatch_protocol::Result<ListObjectsPage> parse_list_objects_v2(std::string_view xml) {
    ListObjectsPage page;
    for (std::size_t at = xml.find("<Contents>"); at != std::string_view::npos; at = xml.find("<Contents>", at)) {
        auto end = xml.find("</Contents>", at);
        // An element without its end means the answer was cut off, so the whole page fails rather
        // than passing as a shorter listing.
        if (end == std::string_view::npos) {
            return quenlatch_protocol::fail(
                ProtocolError::integrity("truncated <Contents> element in cloud storage listing"));
        }
        // 10 is the length of "<Contents>" and 11 that of "</Contents>": the element lies between
        // the two tags, and the next search starts just after the closing one.
        auto element = xml.substr(at + 10, end - at - 10);
        at = end + 11;
        auto key = unescaped_tag(element, "Key");
        // An element without a key names no object and is left out.
        if (!key) continue;
        auto size = extract_xml_tag(element, "Size");
        page.objects.push_back({std::move(*key), unescaped_tag(element, "LastModified"), size ? read_size(*size) : 0});
    }
    auto truncated = extract_xml_tag(xml, "IsTruncated");
    // A missing tag counts as not truncated.
    page.is_truncated = truncated && equals_ignoring_case(trim_ascii(*truncated), "true");
    page.next_continuation_token = unescaped_tag(xml, "NextContinuationToken");
    return page;
}

}  // namespace quenlatch_store::cloud
