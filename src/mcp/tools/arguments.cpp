/*
 * Derives two things from one field table: the JSON Schema a tool publishes and the check of a
 * call's arguments. property_schema and check both switch on the field's form, so a new form needs
 * a case in each or the two drift apart. read_arguments returns an Arguments object only after the
 * checks have passed, and the getters rely on that: they convert without testing the type, so the
 * getter used must suit the form of the field.
 */
#include "mcp/tools/arguments.hpp"


namespace olto_drive::mcp {

namespace {

constexpr std::string_view kDraft202012 = "https://json-schema.org/draft/2020-12/schema";

nlohmann::json property_schema(const FieldSpec& field) {
    nlohmann::json property = nlohmann::json::object();
    const auto optional_of = [](std::string_view type) { return nlohmann::json::array({type, "null"}); };
    switch (field.form) {
        case Form::RequiredText:
            property["type"] = "string";
            break;
        case Form::OptionalText:
            property["type"] = optional_of("string");
            property["default"] = nullptr;
            break;
        case Form::OptionalRevision:
        case Form::OptionalCount:
            // Both number forms are checked and read alike, as unsigned integers; only the
            // published format differs.
            property["type"] = optional_of("integer");
            property["format"] = field.form == Form::OptionalRevision ? "uint64" : "uint";
            property["minimum"] = 0;
            property["default"] = nullptr;
            break;
        case Form::Flag:
            property["type"] = "boolean";
            property["default"] = false;
            break;
    }
    if (!field.description.empty()) property["description"] = field.description;
    return property;
}

// Words a value for an error message: 5 becomes "integer `5`" and the text hi becomes "string
// "hi"", while arrays and objects are named by kind without their content.
std::string type_name(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::string: return "string " + value.dump();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::array: return "sequence";
        default: return "map";
    }
}

std::string mismatch(const nlohmann::json& value, std::string_view expected) {
    // is_number_integer also holds for unsigned numbers, hence the second test. For a count, -3
    // gives "invalid value: integer `-3`, expected u64", while true gives "invalid type: boolean
    // `true`, expected u64".
    const bool negative = value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
    return std::string(negative ? "invalid value: " : "invalid type: ") + type_name(value) + ", expected " +
           std::string(expected);
}

// Empty when the value fits the form (null meaning absent where allowed).
std::optional<std::string> check(const FieldSpec& field, const nlohmann::json& value) {
    switch (field.form) {
        case Form::RequiredText:
            if (!value.is_string()) return mismatch(value, "a string");
            return std::nullopt;
        case Form::OptionalText:
            if (!value.is_null() && !value.is_string()) return mismatch(value, "a string");
            return std::nullopt;
        case Form::OptionalRevision:
        case Form::OptionalCount:
            if (!value.is_null() && !value.is_number_unsigned()) return mismatch(value, "u64");
            return std::nullopt;
        case Form::Flag:
            // Null is refused here, unlike in the optional forms; a flag has to be left out to
            // take its default.
            if (!value.is_boolean()) return mismatch(value, "a boolean");
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

nlohmann::json input_schema(const RecordSpec* record) {
    if (record == nullptr) return {{"type", "object"}, {"properties", nlohmann::json::object()}};
    nlohmann::json schema = {{"$schema", kDraft202012}, {"type", "object"}};
    nlohmann::json required = nlohmann::json::array();
    for (const FieldSpec& field : record->fields) {
        schema["properties"][std::string(field.name)] = property_schema(field);
        if (field.form == Form::RequiredText) required.push_back(field.name);
    }
    // A record without required text gets no "required" key at all, not an empty list.
    if (!required.empty()) schema["required"] = std::move(required);
    return schema;
}

// Null arguments are read as an empty object, so they fail only when the record has a required
// text field.
std::expected<Arguments, std::string> read_arguments(const RecordSpec& record, const nlohmann::json& arguments) {
    if (!arguments.is_null() && !arguments.is_object()) return std::unexpected(mismatch(arguments, "a map"));
    nlohmann::json values = nlohmann::json::object();
    if (arguments.is_object()) {
        // nlohmann objects iterate in ascending key order.
        for (const auto& [key, value] : arguments.items()) {
            for (const FieldSpec& field : record.fields) {
                if (field.name != key) continue;
                if (auto wrong = check(field, value)) return std::unexpected(*wrong);
                // A null that passed the check is not stored, so the getters see it as absent.
                if (!value.is_null()) values[key] = value;
            }
        }
    }
    // Reached only when each known member fits its form, so a wrong type is reported before a
    // missing field. With a and b both required and only b sent, as 5, the error is about the type
    // of b.
    for (const FieldSpec& field : record.fields)
        if (field.form == Form::RequiredText && !values.contains(std::string(field.name)))
            return std::unexpected("missing field `" + std::string(field.name) + "`");
    return Arguments(std::move(values));
}

// Meant for required text, whose presence read_arguments has ensured; for an absent name at()
// throws.
std::string Arguments::text(std::string_view name) const { return values_.at(std::string(name)).get<std::string>(); }

std::optional<std::string> Arguments::optional_text(std::string_view name) const {
    const auto it = values_.find(std::string(name));
    if (it == values_.end()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::uint64_t> Arguments::number(std::string_view name) const {
    const auto it = values_.find(std::string(name));
    if (it == values_.end()) return std::nullopt;
    return it->get<std::uint64_t>();
}

// An absent flag reads as false, the default the schema publishes.
bool Arguments::flag(std::string_view name) const {
    const auto it = values_.find(std::string(name));
    return it != values_.end() && it->get<bool>();
}

}  // namespace olto_drive::mcp
