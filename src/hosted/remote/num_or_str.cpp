/*
 * Accepts a counter as an unsigned JSON number or as decimal text, so 42 and "42" both read as 42;
 * other types, such as a boolean or null, are refused.
 */
#include "hosted/remote/num_or_str.hpp"

namespace quenlatch_daemon::remote {

namespace json = quenlatch_protocol::json;

quenlatch_protocol::Result<std::uint64_t> u64_as_string_wire::read(const json::Value& v) {
    if (v.type() == json::Type::Unsigned) return v.unsigned_value();
    if (v.is_string()) {
        auto parsed = json::parse_u64(v.string());
        if (!parsed) return quenlatch_protocol::fail(v.custom(parsed.error()));
        return *parsed;
    }
    return quenlatch_protocol::fail(v.custom("data did not match any variant of untagged enum NumOrStr"));
}

}  // namespace quenlatch_daemon::remote
