/*
 * Implements big-endian XDR over a borrowed record and an appended buffer. Every read first asks
 * take whether enough bytes remain, then advances the position itself. Once an error is set, take
 * refuses all further reads, so later fields come back as zero or empty and the first error
 * survives.
 */
#include "nfs-server/xdr/xdr.hpp"

#include <cstring>

namespace quenlatch_nfs::xdr {

using quenlatch_protocol::fail;

void Reader::fail_end() {
    if (!error_) error_.emplace(ProtocolError::invalid(std::string(kEndOfInput)));
    // Moving to the end makes remaining() report 0 after a short read.
    position_ = data_.size();
}

// Only checks; the caller moves position_.
bool Reader::take(std::size_t count) {
    if (error_) return false;
    if (count > remaining()) {
        fail_end();
        return false;
    }
    return true;
}

Result<void> Reader::status() const {
    if (error_) return fail(*error_);
    return {};
}

std::uint32_t Reader::u32() {
    if (!take(4)) return 0;
    const auto* p = data_.data() + position_;
    position_ += 4;
    // The bytes 00 01 86 A3 give 100003.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t Reader::u64() {
    // The high half is read in its own statement because the operands of | have no fixed order of
    // evaluation.
    const std::uint64_t high = u32();
    return (high << 32) | u32();
}

bool Reader::boolean() { return u32() != 0; }

std::string Reader::opaque() {
    const auto bytes = opaque_view();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> Reader::opaque_view() {
    const std::uint32_t length = u32();
    // The length is checked against what remains before anything is reserved.
    if (!take(padded(length))) return {};
    // The view excludes the padding but the position skips it: length 5 needs 8 bytes, returns 5
    // and advances 8.
    const auto bytes = data_.subspan(position_, length);
    position_ += padded(length);
    return bytes;
}

std::array<std::uint8_t, 8> Reader::fixed8() {
    std::array<std::uint8_t, 8> bytes{};
    if (!take(8)) return bytes;
    std::memcpy(bytes.data(), data_.data() + position_, 8);
    position_ += 8;
    return bytes;
}

std::vector<std::uint32_t> Reader::u32_array() {
    const std::uint32_t count = u32();
    // Refuses a count the record cannot hold before reserving memory for it. The count is widened
    // first so that the product does not wrap at 32 bits.
    if (!take(std::size_t{count} * 4)) return {};
    std::vector<std::uint32_t> values;
    values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) values.push_back(u32());
    return values;
}

std::uint32_t Reader::enumeration(std::uint32_t limit, std::string_view type_name) {
    const std::uint32_t value = u32();
    // After a short read the value is 0 and the end-of-input error is kept.
    if (error_ || value < limit) return value;
    error_.emplace(ProtocolError::invalid("Invalid value for " + std::string(type_name)));
    return 0;
}

void Writer::u32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    // Appending may reallocate the buffer, so pointers into it do not survive a write.
    out_.insert(out_.end(), bytes, bytes + 4);
}

void Writer::u64(std::uint64_t value) {
    u32(static_cast<std::uint32_t>(value >> 32));
    u32(static_cast<std::uint32_t>(value));
}

void Writer::opaque(std::span<const std::uint8_t> bytes) {
    // The length field is 32 bits wide, so the data must be shorter than 4 GiB.
    u32(static_cast<std::uint32_t>(bytes.size()));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    // Fills up to a multiple of four with zeros: 5 bytes get 3 more, 8 get none.
    out_.resize(out_.size() + (padded(bytes.size()) - bytes.size()), 0);
}

void Writer::opaque(std::string_view bytes) {
    opaque(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Writes neither length nor padding, so the caller must pass a multiple of 4 bytes to keep the
// following fields aligned.
void Writer::fixed(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

}  // namespace quenlatch_nfs::xdr
