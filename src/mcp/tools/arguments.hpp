#pragma once

// The request records of the tools, described once as field tables: the
// input schema each tool publishes and the reader of a call's arguments are
// both derived from the same table.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace olto_drive::mcp {

enum class Form : std::uint8_t { RequiredText, OptionalText, OptionalRevision, OptionalCount, Flag };

struct FieldSpec {
    std::string_view name;
    Form form;
    std::string_view description = {};
};

// A record: its name (for messages) and its fields in declaration order.
struct RecordSpec {
    std::string_view name;
    std::span<const FieldSpec> fields;
};

// The JSON Schema (draft 2020-12) of a record; the shared empty-input schema for none.
nlohmann::json input_schema(const RecordSpec* record);

// A call's arguments once read against a record: every field present has
// the value its form allows.
class Arguments {
public:
    explicit Arguments(nlohmann::json values) : values_(std::move(values)) {}
    std::string text(std::string_view name) const;
    std::optional<std::string> optional_text(std::string_view name) const;
    std::optional<std::uint64_t> number(std::string_view name) const;
    bool flag(std::string_view name) const;

private:
    nlohmann::json values_;
};

// Members are visited in ascending key order, unknown ones skipped; the
// first required text field left without a value is "missing field `{}`".
// The error is the reason without the "failed to deserialize parameters: " prefix.
std::expected<Arguments, std::string> read_arguments(const RecordSpec& record, const nlohmann::json& arguments);

}  // namespace olto_drive::mcp
