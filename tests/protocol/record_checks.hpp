#pragma once

// Helpers for the shared records' tests: every written form read back, and
// reading refusals from each source.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <tuple>

#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"

namespace record_checks {

namespace json = quenlatch_protocol::json;

// Each member's value in declaration order, absent optionals as null.
template <class T>
void write_elements(json::Writer& w, const T& record) {
    json::apply(
        [&](const auto&... f) {
            const auto element = [&](const auto& field) {
                using Codec = typename std::remove_cvref_t<decltype(field)>::codec;
                const auto& value = record.*(field.member);
                if constexpr (json::is_optional<std::remove_cvref_t<decltype(value)>>::value) {
                    if (value) Codec::write(w, *value);
                    else w.null();
                } else {
                    Codec::write(w, value);
                }
            };
            (element(f), ...);
        },
        json::Schema<T>::fields);
}

// The positional array form that readers take and no writer makes; a tagged
// union's starts with its tag.
template <class T>
std::string array_form(const T& record) {
    std::string out;
    json::Writer w(out);
    w.begin_array();
    if constexpr (json::IsTaggedUnion<T>) {
        std::visit(
            [&]<class A>(const A& alternative) {
                w.string(json::Schema<A>::tag);
                write_elements(w, alternative);
            },
            record);
    } else {
        write_elements(w, record);
    }
    w.end_array();
    return out;
}

// Reads `text` as content buffered before its type was known.
template <class T>
quenlatch_protocol::Result<T> from_buffered(std::string_view text) {
    QL_TRY(const auto document, json::Document::parse(text));
    return json::read<T>(document.root().buffered());
}

template <class T>
void expect_reads_as(const quenlatch_protocol::Result<T>& result, const T& record, std::string_view input) {
    if (!result) {
        ADD_FAILURE() << result.error().message() << "\n  reading: " << input;
        return;
    }
    EXPECT_TRUE(*result == record) << "read differently: " << input;
}

// Compact, indented and value forms, the array form as text and as value,
// and buffered content, all read back equal.
template <class T>
void expect_round_trips(const T& record) {
    const std::string compact = json::to_compact(record);
    expect_reads_as(json::from_text<T>(compact), record, compact);
    expect_reads_as(json::from_text<T>(json::to_indented(record)), record, json::to_indented(record));
    expect_reads_as(json::from_text<T>(json::to_indented(record, 3)), record, json::to_indented(record, 3));
    expect_reads_as(json::from_value<T>(json::to_value(record)), record, json::dump(json::to_value(record)));
    expect_reads_as(from_buffered<T>(compact), record, compact);
    const std::string array = array_form(record);
    expect_reads_as(json::from_text<T>(array), record, array);
    expect_reads_as(json::from_value<T>(nlohmann::json::parse(array)), record, array);
    expect_reads_as(from_buffered<T>(array), record, array);
}

inline std::string strip_position(const std::string& message) {
    static const std::regex kPosition(" at line [0-9]+ column [0-9]+$");
    return std::regex_replace(message, kPosition, "");
}

// The refusal's message read from text (position removed: the toolkit's own
// tests fix positions), or "<accepted>".
template <class T>
std::string text_error(std::string_view text) {
    auto result = json::from_text<T>(text);
    if (result) return "<accepted>";
    EXPECT_NE(strip_position(result.error().message()), result.error().message()) << "no position: " << text;
    return strip_position(result.error().message());
}

template <class T>
std::string value_error(std::string_view text) {
    auto result = json::from_value<T>(nlohmann::json::parse(text));
    return result ? "<accepted>" : result.error().message();
}

template <class T>
std::string buffered_error(std::string_view text) {
    auto result = from_buffered<T>(text);
    return result ? "<accepted>" : strip_position(result.error().message());
}

struct Refusal {
    std::string input;
    std::string message;
};

// Every case refused with its message from text, and, where the source does
// not change the wording, from a parsed value and from buffered content too.
template <class T>
void expect_refusals(std::initializer_list<Refusal> cases, bool same_from_every_source = true) {
    for (const auto& [input, message] : cases) {
        EXPECT_EQ(text_error<T>(input), message) << input;
        if (!same_from_every_source) continue;
        EXPECT_EQ(value_error<T>(input), message) << input;
        EXPECT_EQ(buffered_error<T>(input), message) << input;
    }
}

}  // namespace record_checks
