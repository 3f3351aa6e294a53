#pragma once

#include <ranges>
#include <string>
#include <string_view>

namespace quenlatch_core::planner {

// The entries of a path-ordered map that lie below `path`: the keys from
// "path/" up to, not including, "path0" ('0' is the byte after '/'). An
// ordered range query, not a scan; nothing lies below the root.
template <class Map>
auto below(Map& map, std::string_view path) {
    if (path.empty()) return std::ranges::subrange(map.end(), map.end());
    std::string bound(path);
    bound.push_back('/');
    const auto first = map.lower_bound(bound);
    bound.back() = '0';
    return std::ranges::subrange(first, map.lower_bound(bound));
}

}  // namespace quenlatch_core::planner
