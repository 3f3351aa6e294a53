/*
 * Adds the sanitizer option variables set in this process to a child's environment list, leaving
 * entries already given as they are.
 */
#include "support/sanitizer_env.hpp"

#include <algorithm>
#include <cstdlib>

namespace test_support {

std::vector<std::string> with_sanitizer_options(std::vector<std::string> environment) {
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        if (value == nullptr) continue;
        // With "=" included, a longer name that starts the same is not a match.
        const std::string prefix = std::string(name) + "=";
        const bool given = std::any_of(environment.begin(), environment.end(),
                                       [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (!given) environment.push_back(prefix + value);
    }
    return environment;
}

}  // namespace test_support
