/*
 * Defines a few small records and the schemas that tell the JSON toolkit how to write and read
 * them. Between them they cover strings, 64-bit numbers carried as text, bytes as base64, both
 * treatments of an absent optional, defaults, an enum and a tagged union. Each struct is plain
 * data with memberwise equality, which lets a test compare a record with what was read back; its
 * Schema specialization lists the members in the order they are written.
 */
#pragma once

// Small records in the shapes the system's records take, to exercise the toolkit.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/json/codec.hpp"

namespace test_records {

using quenlatch_protocol::Bytes;

enum class Mode { CheckTouched, ExactHead };

struct Pin {
    std::string node_id;
    std::uint64_t version = 0;
    bool operator==(const Pin&) const = default;
};

struct Item {
    std::string path;
    std::uint64_t length = 0;  // carried as a decimal string
    std::uint32_t mode = 0;
    Mode commit_mode = Mode::CheckTouched;
    std::optional<std::string> note;          // left out when absent
    std::optional<Pin> pin;                   // written as null when absent
    std::vector<std::string> tags;            // defaults to empty
    Bytes payload;
    bool operator==(const Item&) const = default;
};

struct Write {
    std::string path;
    Bytes bytes;
    // The same 420 that the schema supplies for a left-out mode, so a Write built in code equals
    // one read without that member.
    std::uint32_t mode = 420;
    bool operator==(const Write&) const = default;
};
struct Delete {
    std::string path;
    bool recursive = false;
    bool operator==(const Delete&) const = default;
};
using Step = std::variant<Write, Delete>;

}  // namespace test_records

namespace quenlatch_protocol::json {

// The names stand in the order of the enumerators: ExactHead, the second, is written as
// "exact_head". Reordering one list without the other would change the meaning of written records.
template <>
struct EnumNames<test_records::Mode> {
    static constexpr std::array<std::string_view, 2> names = {"check_touched", "exact_head"};
};

template <>
struct Schema<test_records::Pin> {
    using T = test_records::Pin;
    static constexpr std::string_view name = "Pin";
    static constexpr auto fields = Fields{
        field("node_id", &T::node_id),
        field<u64_as_string>("version", &T::version),
    };
};

// The order here is the order of the compact and indented forms and of the positional array form,
// so moving a line changes the output.
template <>
struct Schema<test_records::Item> {
    using T = test_records::Item;
    static constexpr std::string_view name = "Item";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field<u64_as_string>("length", &T::length),
        field("mode", &T::mode),
        field("commit_mode", &T::commit_mode),
        field("note", &T::note),
        field("pin", &T::pin).null_when_absent(),
        field("tags", &T::tags).with_default(),
        field<bytes_as_base64>("payload", &T::payload).with_default(),
    };
};

template <>
struct Schema<test_records::Write> {
    using T = test_records::Write;
    // The name is qualified by the union, while the tag is the text that selects this alternative.
    static constexpr std::string_view name = "Step::Write";
    static constexpr std::string_view tag = "write";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field<bytes_as_base64>("bytes", &T::bytes),
        field("mode", &T::mode).defaults_to([] { return std::uint32_t{420}; }),
    };
};

template <>
struct Schema<test_records::Delete> {
    using T = test_records::Delete;
    static constexpr std::string_view name = "Step::Delete";
    static constexpr std::string_view tag = "delete";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field("recursive", &T::recursive).with_default(),
    };
};

// The member "op" carries the tag, "write" or "delete", that tells which alternative of Step the
// other members belong to.
template <>
struct TaggedUnion<test_records::Step> {
    static constexpr std::string_view tag_field = "op";
    static constexpr std::string_view name = "Step";
};

}  // namespace quenlatch_protocol::json
