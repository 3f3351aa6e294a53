#pragma once

// A child given an environment of its own still runs under the sanitizer
// settings of the test that starts it, so that its reports go where the run
// collects them.

#include <string>
#include <vector>

namespace test_support {

// `environment` with the test process's sanitizer option variables added
// (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS, TSAN_OPTIONS), unless it sets
// them itself.
std::vector<std::string> with_sanitizer_options(std::vector<std::string> environment);

}  // namespace test_support
