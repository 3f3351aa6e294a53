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

}  // namespace quenlatch_protocol::base64
