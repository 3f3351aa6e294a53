#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenlatch_protocol::base64 {

// Standard alphabet with "=" padding.
std::string encode(std::span<const std::uint8_t> bytes);
void encode_to(std::string& out, std::span<const std::uint8_t> bytes);

// Canonical decoding only: padding required and exact, unused low bits zero,
// nothing outside the alphabet. The error text names the first fault.
std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);
// Whole groups of four characters with no padding (a text in the middle of a
// longer one): text.size() / 4 * 3 bytes at `out`. Offsets in the error text
// count from the start of `text`.
std::expected<void, std::string> decode_groups(std::string_view text, std::uint8_t* out);

}  // namespace quenlatch_protocol::base64
