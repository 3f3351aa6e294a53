#pragma once

// A benchmark's fixture cannot go on without its setup: a failure ends the
// program with the error's message.

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "protocol/protocol_error.hpp"

namespace bench_support {

template <class T>
T must(quenlatch_protocol::Result<T> result) {
    if (!result) {
        std::fprintf(stderr, "fixture failed: %s\n", result.error().message().c_str());
        std::abort();
    }
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace bench_support
