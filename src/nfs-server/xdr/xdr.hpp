#pragma once

// XDR (RFC 4506) reading and writing. The reader keeps the first failure and
// answers zeros after it, so that a record's fields read one after another and
// the caller looks at `status()` once at the end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol_error.hpp"

namespace quenlatch_nfs::xdr {

using Bytes = std::vector<std::uint8_t>;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

// The failure of a read past the end of a record.
inline constexpr std::string_view kEndOfInput = "failed to fill whole buffer";

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> record) : data_(record) {}

    std::uint32_t u32();
    std::uint64_t u64();
    // Any non-zero word reads as true.
    bool boolean();
    // Variable-length opaque or string: length, bytes, padding (not checked).
    std::string opaque();
    // The same, seen in place: valid while the record lives (no copy of a
    // WRITE's data).
    std::span<const std::uint8_t> opaque_view();
    std::array<std::uint8_t, 8> fixed8();
    std::vector<std::uint32_t> u32_array();
    // An enumeration word below `limit`; another value fails with
    // "Invalid value for <type_name>".
    std::uint32_t enumeration(std::uint32_t limit, std::string_view type_name);

    bool ok() const { return !error_; }
    Result<void> status() const;
    std::size_t remaining() const { return data_.size() - position_; }

private:
    bool take(std::size_t count);
    void fail_end();

    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
    std::optional<ProtocolError> error_;
};

// Appends to one growable buffer; the buffer's size is the running count of
// bytes written, which the listings use to measure a reply as it grows.
class Writer {
public:
    explicit Writer(Bytes& out) : out_(out) {}

    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    void boolean(bool value) { u32(value ? 1 : 0); }
    void opaque(std::span<const std::uint8_t> bytes);
    void opaque(std::string_view bytes);
    void fixed(std::span<const std::uint8_t> bytes);

    Bytes& buffer() { return out_; }
    std::size_t size() const { return out_.size(); }

private:
    Bytes& out_;
};

inline std::size_t padded(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

}  // namespace quenlatch_nfs::xdr
