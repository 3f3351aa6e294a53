/*
 * Derives index material by string work alone, keeping no state between calls. is_indexable_path
 * decides from the path only. parse_document first takes project and title from the path, then
 * lets front matter change the title and set the memory type, and keeps what follows the block as
 * the body. chunk_text and simple_stem are independent of it: one cuts a text into windows counted
 * in characters, the other shortens a single token.
 */
#include "store/search/documents.hpp"

#include <algorithm>

#include "store/search/unicode_class.hpp"

namespace quenlatch_store::search {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is lowered, so `suffix` must already be lower case.
bool ends_with_ascii_lowered(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::ranges::equal(text.substr(text.size() - suffix.size()), suffix,
                              [](char a, char b) { return ascii_lower(a) == b; });
}

// The folder below "memory" is the project, otherwise the first folder is: "memory/olto/a.md"
// gives "olto" and "notes/x/a.md" gives "notes". With no second slash "memory/a.md" gives
// "memory", and a bare "a.md" gives an empty project.
std::string project_of(std::string_view path) {
    const auto first_slash = path.find('/');
    if (first_slash == std::string_view::npos) return {};
    const std::string_view first = path.substr(0, first_slash);
    const std::string_view rest = path.substr(first_slash + 1);
    const auto second_slash = rest.find('/');
    if (second_slash == std::string_view::npos || first != "memory") return std::string(first);
    return std::string(rest.substr(0, second_slash));
}

// "notes/a.md.md" gives "a"; the match is case-sensitive, and other extensions stay in the title.
std::string title_of(std::string_view path) {
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    while (name.ends_with(".md")) name.remove_suffix(3);
    return std::string(name);
}

std::string_view strip_char(std::string_view text, char quote) {
    while (!text.empty() && text.front() == quote) text.remove_prefix(1);
    while (!text.empty() && text.back() == quote) text.remove_suffix(1);
    return text;
}

// The value after `key` when the trimmed line starts with it.
bool front_matter_value(std::string_view line, std::string_view key, std::string_view& value) {
    if (!line.starts_with(key)) return false;
    value = strip_char(strip_char(unicode::trim_white_space(line.substr(key.size())), '"'), '\'');
    return true;
}

void read_front_matter(std::string_view block, ParsedDocument& document, bool& typed) {
    while (!block.empty()) {
        const auto feed = block.find('\n');
        std::string_view line = block.substr(0, feed);
        block = feed == std::string_view::npos ? std::string_view{} : block.substr(feed + 1);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        line = unicode::trim_white_space(line);
        std::string_view value;
        if (front_matter_value(line, "name:", value)) {
            // A name replaces the title, while a description is appended to whatever the title is
            // by then: "name: A" followed by "description: B" gives "A B".
            if (!value.empty()) document.title = std::string(value);
        } else if (front_matter_value(line, "description:", value)) {
            if (!value.empty()) document.title = document.title + " " + std::string(value);
        } else if (front_matter_value(line, "type:", value)) {
            if (!value.empty()) {
                document.memory_type = std::string(value);
                typed = true;
            }
        }
    }
}

}  // namespace

bool is_indexable_path(std::string_view path) {
    if (path.size() < 3) return false;
    for (const std::string_view extension : {".md", ".markdown", ".txt", ".rst"})
        if (ends_with_ascii_lowered(path, extension)) return true;
    return path.starts_with("memory/");
}

ParsedDocument parse_document(std::string_view path, std::string_view text) {
    ParsedDocument document;
    document.project = project_of(path);
    document.title = title_of(path);
    bool typed = false;
    std::string_view body = text;
    if (text.starts_with("---\n")) {
        // The search starts past the opening marker, so that marker's newline cannot also begin
        // the closing one and `close - 4` cannot wrap below zero. "---\n---\n" is therefore no
        // block and stays in the body.
        const auto close = text.find("\n---\n", 4);
        if (close != std::string_view::npos) {
            read_front_matter(text.substr(4, close - 4), document, typed);
            body = text.substr(close + 5);
        }
    }
    if (!typed && path.starts_with("memory/")) document.memory_type = "project";
    document.body = std::string(body);
    return document;
}

std::vector<std::string> chunk_text(std::string_view text) {
    if (text.empty()) return {std::string()};
    // Byte offset of every character, and of the end.
    std::vector<std::size_t> offsets;
    offsets.reserve(text.size() + 1);
    for (std::size_t at = 0; at < text.size();) {
        offsets.push_back(at);
        char32_t ignored = 0;
        at += unicode::decode(text, at, ignored);
    }
    const std::size_t count = offsets.size();
    offsets.push_back(text.size());

    std::vector<std::string> chunks;
    // Each window starts 512 - 96 = 416 characters after the one before: 1000 characters give [0,
    // 512), [416, 928) and [832, 1000). Sixteen windows reach 15 * 416 + 512 = 6752 characters,
    // and text past that is in no chunk.
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(start + kChunkCharacters, count);
        chunks.emplace_back(text.substr(offsets[start], offsets[end] - offsets[start]));
        if (start + kChunkCharacters >= count || chunks.size() == kMaxChunks) break;
        start = end - kChunkOverlap;
    }
    return chunks;
}

// Every cut leaves at least four bytes. The order matters: "ness" and "es" are tried before "s",
// so "kindness" gives "kind" and "indexes" gives "index", while "notes" is too short for the "es"
// rule and gives "note".
std::string_view simple_stem(std::string_view token) {
    const std::size_t length = token.size();
    const auto cut = [&](std::size_t suffix) { return token.substr(0, length - suffix); };
    if (length >= 9 && token.ends_with("ation")) return cut(5);
    if (length >= 7 && token.ends_with("ing")) return cut(3);
    if (length >= 6 && (token.ends_with("ed") || token.ends_with("es") || token.ends_with("ly"))) return cut(2);
    if (length >= 8 && (token.ends_with("ment") || token.ends_with("ness"))) return cut(4);
    if (length >= 5 && token.ends_with("s")) return cut(1);
    return token;
}

}  // namespace quenlatch_store::search
