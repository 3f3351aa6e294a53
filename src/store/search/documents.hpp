#pragma once

// Which workspace files are memory documents, what the index records of
// each (project, memory type, title, body), and how its text is cut for
// embedding. Pure functions over canonical paths and valid UTF-8 texts.

#include <string>
#include <string_view>
#include <vector>

namespace quenlatch_store::search {

struct ParsedDocument {
    std::string project;
    std::string memory_type;
    std::string title;
    std::string body;

    bool operator==(const ParsedDocument&) const = default;
};

inline constexpr std::size_t kChunkCharacters = 512;
inline constexpr std::size_t kChunkOverlap = 96;
inline constexpr std::size_t kMaxChunks = 16;

// Markdown or plain text anywhere (by extension, ASCII case ignored), or
// anything under "memory/".
bool is_indexable_path(std::string_view path);

// Project and title from the path; title and memory type from an optional
// front-matter block ("---\n" ... "\n---\n"), whose rest is the body.
ParsedDocument parse_document(std::string_view path, std::string_view text);

// Windows of 512 characters overlapping by 96, at most 16; never empty.
std::vector<std::string> chunk_text(std::string_view text);

// Removes at most one English suffix; a prefix of `token`, nothing copied.
std::string_view simple_stem(std::string_view token);

}  // namespace quenlatch_store::search
