#pragma once

// Counters of the hosted service's records, sent as a JSON number or as a
// string of decimal digits; written as a number.

#include <cstdint>

#include "protocol/json/codec.hpp"

namespace quenlatch_daemon::remote {

struct u64_as_string_wire {
    template <class W>
    static void write(W& w, std::uint64_t value) {
        w.unsigned_number(value);
    }
    static quenlatch_protocol::Result<std::uint64_t> read(const quenlatch_protocol::json::Value& v);
};

}  // namespace quenlatch_daemon::remote
