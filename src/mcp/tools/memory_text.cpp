/*
 * Builds the two texts that a memory save writes: the fact document and the updated index. Both
 * are pure string work, with no daemon access. The caller flattens the description first, because
 * an index entry has to stay on one line for upsert_index to find and replace it later.
 */
#include "mcp/tools/memory_text.hpp"

#include <vector>

#include "mcp/tools/render.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive::mcp {

namespace {

// The text without White_Space characters at its end.
std::string_view trim_end(std::string_view text) {
    // Steps back one UTF-8 character at a time, skipping continuation bytes (10xxxxxx) to reach
    // the lead byte. An ideographic space, E3 80 80, is thus removed as a whole.
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        char32_t code_point = 0;
        quenlatch_protocol::utf8::decode(text, start, code_point);
        if (!quenlatch_protocol::utf8::is_white_space(code_point)) break;
        end = start;
    }
    return text.substr(0, end);
}

}  // namespace

std::string flatten_description(std::string_view description) {
    std::string flat(description);
    for (char& c : flat)
        if (c == '\n' || c == '\r') c = ' ';
    return flat;
}

std::string fact_name(std::string_view key) {
    while (key.ends_with(".md")) key.remove_suffix(3);
    return std::string(key);
}

std::string fact_document(std::string_view name, std::string_view description, std::string_view memory_type,
                          std::string_view content) {
    // Name and description go through yaml_string, but the memory type is written as it is, so
    // callers must check it first.
    std::string document = "---\nname: " + yaml_string(name) + "\ndescription: " + yaml_string(description) +
                           "\nmetadata:\n  type: " + std::string(memory_type) + "\n---\n\n";
    document.append(content);
    document.push_back('\n');
    return document;
}

std::string upsert_index(std::string_view index, std::string_view name, std::string_view description) {
    // The closing brackets make the match exact: saving `build` leaves a line with `[[build-ci]]`
    // alone.
    const std::string marker = "[[" + std::string(name) + "]]";
    std::vector<std::string_view> kept;
    while (!index.empty()) {
        const std::size_t end = index.find('\n');
        std::string_view line = index.substr(0, end);
        index = end == std::string_view::npos ? std::string_view() : index.substr(end + 1);
        // A carriage return is dropped only before a line feed; a last line without a line feed
        // keeps its own.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.find(marker) == std::string_view::npos) kept.push_back(line);
    }
    const std::string entry = "- " + marker + " \u2014 " + std::string(description);
    std::string out;
    for (const std::string_view line : kept) {
        out.append(line);
        out.push_back('\n');
    }
    // An empty description would otherwise leave a space after the dash.
    out.append(trim_end(entry));
    out.push_back('\n');
    return out;
}

}  // namespace olto_drive::mcp
