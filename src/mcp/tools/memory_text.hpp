#pragma once

// The texts of agent memory: a fact document with its front matter, and the
// project's MEMORY.md index with one entry line per fact.

#include <string>
#include <string_view>

namespace olto_drive::mcp {

// Line feeds and carriage returns each become one space.
std::string flatten_description(std::string_view description);
// The key without every trailing ".md".
std::string fact_name(std::string_view key);
std::string fact_document(std::string_view name, std::string_view description, std::string_view memory_type,
                          std::string_view content);
// The index with the fact's entry moved to the end (older lines naming it dropped).
std::string upsert_index(std::string_view index, std::string_view name, std::string_view description);

}  // namespace olto_drive::mcp
