#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec.hpp"
#include "document.hpp"

namespace quenlatch_protocol::json {

// A writer target that builds an in-memory value; objects hold their members
// sorted by name, so whatever is printed from it has sorted keys.
class ValueBuilder {
public:
    void begin_object() { open(nlohmann::json::object()); }
    void end_object() { stack_.pop_back(); }
    void begin_array() { open(nlohmann::json::array()); }
    void end_array() { stack_.pop_back(); }
    void key(std::string_view name) { pending_key_.assign(name); }

    void string(std::string_view text) { put(std::string(text)); }
    template <class Fill>
    void unescaped_string(Fill&& fill) {
        std::string text;
        fill(text);
        put(std::move(text));
    }
    void unsigned_number(std::uint64_t value) { put(value); }
    void signed_number(std::int64_t value) { put(value); }
    void float_number(double value) { put(value); }
    // Values hold 64-bit numbers: a 32-bit one is widened, and later printed
    // with the digits of the widened value.
    void float32_number(float value) { put(static_cast<double>(value)); }
    void boolean(bool value) { put(value); }
    void null() { put(nullptr); }
    void value(const nlohmann::json& value) { put(value); }

    nlohmann::json take() { return std::move(root_); }

private:
    nlohmann::json* put(nlohmann::json value);
    void open(nlohmann::json container) { stack_.push_back(put(std::move(container))); }

    nlohmann::json root_;
    std::vector<nlohmann::json*> stack_;
    std::string pending_key_;
};

// A free-form value read out of a document; a repeated member keeps its last value.
nlohmann::json to_json(const Value& value);

// A record's in-memory form.
template <class T>
nlohmann::json to_value(const T& value) {
    ValueBuilder builder;
    Codec<T>::write(builder, value);
    return builder.take();
}

}  // namespace quenlatch_protocol::json
