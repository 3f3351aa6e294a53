#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "document.hpp"

namespace quenlatch_protocol::json {

enum class Style : std::uint8_t { Compact, Indented };

// Writes JSON text straight into a buffer: compact (the wire, stored rows and
// hash inputs) or indented by two spaces (what the command line prints).
class Writer {
public:
    explicit Writer(std::string& out, Style style = Style::Compact, int level = 0)
        : out_(out), style_(style), level_(level) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void key(std::string_view name);
    // A name that needs no escaping (a record's field names, checked when
    // the record's codec is compiled).
    void plain_key(std::string_view name);

    void string(std::string_view text);
    // A string whose characters never need escaping (Base64, digits), which
    // `fill(std::string&)` appends straight into the output.
    template <class Fill>
    void unescaped_string(Fill&& fill) {
        before_value();
        out_.push_back('"');
        fill(out_);
        out_.push_back('"');
    }
    void unsigned_number(std::uint64_t value);
    void signed_number(std::int64_t value);
    // Non-finite values have no JSON form and are written as null.
    void float_number(double value);
    // A 32-bit value, in the shortest digits that read back as that float.
    void float32_number(float value);
    void boolean(bool value);
    void null();
    // A free-form value, members in the value's own (sorted) order.
    void value(const nlohmann::json& value);
    // A value that `write(std::string&)` appends, as another writer of this
    // style writes it at this depth (its level set to the depth).
    template <class Write>
    void written_value(Write&& write) {
        before_value();
        write(out_);
    }

    std::string& buffer() { return out_; }

private:
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void new_line(std::size_t depth);

    std::string& out_;
    Style style_;
    int level_;
    std::size_t depth_ = 0;
    bool after_key_ = false;
    std::bitset<kMaxDepth + 2> has_items_;
};

// Writes what a record's value form prints as (`dump(to_value(x))`) without
// building the value: the record codecs emit every object's members sorted by
// name, and 32-bit floats are widened as the value holds them.
class SortedWriter : public Writer {
public:
    using Writer::Writer;
    static constexpr bool sorts_members = true;

    void float32_number(float value) { float_number(static_cast<double>(value)); }
};

template <class W>
concept SortsMembers = requires { requires W::sorts_members; };

// The escaping of every JSON string this system writes.
void append_escaped(std::string& out, std::string_view text);

}  // namespace quenlatch_protocol::json
