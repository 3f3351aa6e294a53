/*
 * Converts between nlohmann::json values and this library's own forms, in both directions.
 * ValueBuilder assembles a value from the same calls a Writer takes, Writer::value walks a value
 * and prints it, to_json copies document nodes into a value, and Document::from_value lays a value
 * out as nodes so that readers can treat it like parsed text. The walks are recursive, one call
 * per nested value.
 */
#include "value_bridge.hpp"

#include "writer.hpp"

namespace quenlatch_protocol::json {

// Stores a value where the innermost open container expects it and returns its address, which
// open() pushes on stack_. Those addresses stay valid because a container receives nothing new
// while one of its children is open, so an array can reallocate only after the child has been
// popped. With nothing open, the value replaces the root.
nlohmann::json* ValueBuilder::put(nlohmann::json value) {
    if (stack_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    nlohmann::json& top = *stack_.back();
    if (top.is_object()) {
        // key() must have run before this. A repeated name finds the existing slot and overwrites
        // it.
        nlohmann::json& slot = top[pending_key_];
        slot = std::move(value);
        return &slot;
    }
    top.push_back(std::move(value));
    return &top.back();
}

void Writer::value(const nlohmann::json& value) {
    using Kind = nlohmann::json::value_t;
    switch (value.type()) {
        case Kind::null:
        case Kind::discarded: null(); break;
        case Kind::boolean: boolean(value.get<bool>()); break;
        case Kind::number_unsigned: unsigned_number(value.get<std::uint64_t>()); break;
        case Kind::number_integer: signed_number(value.get<std::int64_t>()); break;
        case Kind::number_float: float_number(value.get<double>()); break;
        case Kind::string: string(value.get_ref<const std::string&>()); break;
        // Binary data has no JSON form, so it prints as null, and ValueImporter maps it to a Null
        // node likewise.
        case Kind::binary: null(); break;
        case Kind::array:
            begin_array();
            // The parameter hides the method of the same name, hence the explicit this.
            for (const auto& element : value) this->value(element);
            end_array();
            break;
        case Kind::object:
            begin_object();
            for (const auto& [name, member] : value.items()) {
                key(name);
                this->value(member);
            }
            end_object();
            break;
    }
}

nlohmann::json to_json(const Value& value) {
    switch (value.type()) {
        case Type::Null: return nullptr;
        case Type::Bool: return value.boolean();
        case Type::Unsigned: return value.unsigned_value();
        case Type::Signed: return value.signed_value();
        case Type::Float: return value.float_value();
        // The text is copied, so the result does not depend on the document's storage.
        case Type::String: return std::string(value.string());
        case Type::Array: {
            auto out = nlohmann::json::array();
            for (auto element : value) out.push_back(to_json(element.value));
            return out;
        }
        case Type::Object: {
            auto out = nlohmann::json::object();
            for (auto member : value) out[std::string(member.key)] = to_json(member.value);
            return out;
        }
    }
    return nullptr;
}

// Lays a parsed value out as document nodes, with no text behind them.
class ValueImporter {
public:
    explicit ValueImporter(Document& document) : doc_(document) {}

    // Appends the value and everything below it, parents before children, and returns the value's
    // index. For [1,[2],3] the array is node 0, 1 is node 1, [2] is node 2, its 2 is node 3 and 3
    // is node 4. Siblings need not be adjacent, so they are chained through next: 1 to 2 to 4.
    std::uint32_t add(const nlohmann::json& value, std::string_view key) {
        using Kind = nlohmann::json::value_t;
        const auto index = static_cast<std::uint32_t>(doc_.nodes_.size());
        doc_.nodes_.emplace_back();
        doc_.nodes_[index].key = key;
        // Filled in locally and stored by index at the end, because adding children grows nodes_
        // and can move its elements, which would leave a reference dangling.
        Node node;
        switch (value.type()) {
            case Kind::null:
            case Kind::discarded:
            case Kind::binary: node.type = Type::Null; break;
            case Kind::boolean:
                node.type = Type::Bool;
                node.boolean = value.get<bool>();
                break;
            case Kind::number_unsigned:
                node.type = Type::Unsigned;
                node.unsigned_value = value.get<std::uint64_t>();
                break;
            case Kind::number_integer: {
                const auto number = value.get<std::int64_t>();
                // Signed is kept for negative numbers: a 5 held as a signed integer becomes
                // Unsigned, so readers see one form for it.
                node.type = number < 0 ? Type::Signed : Type::Unsigned;
                if (number < 0) node.signed_value = number;
                else node.unsigned_value = static_cast<std::uint64_t>(number);
                break;
            }
            case Kind::number_float:
                node.type = Type::Float;
                node.float_value = value.get<double>();
                break;
            case Kind::string:
                node.type = Type::String;
                node.string = value.get_ref<const std::string&>();
                break;
            case Kind::array:
            case Kind::object: {
                node.type = value.is_array() ? Type::Array : Type::Object;
                std::uint32_t previous = kNoNode;
                for (const auto& [name, member] : value.items()) {
                    // Member names are copied into a deque, whose existing elements stay put as it
                    // grows, so earlier key views remain valid. For arrays, items() supplies the
                    // index as the name, which is dropped.
                    const std::string_view member_key =
                        value.is_object() ? std::string_view(doc_.owned_strings_.emplace_back(name)) : std::string_view();
                    const std::uint32_t child = add(member, member_key);
                    if (previous == kNoNode) node.first = child;
                    else doc_.nodes_[previous].next = child;
                    previous = child;
                    ++node.count;
                }
                break;
            }
        }
        node.key = key;
        doc_.nodes_[index] = node;
        return index;
    }

private:
    Document& doc_;
};

// The outermost value becomes node 0 with an empty key. Node offsets stay zero, as there is no
// text to point into.
Document Document::from_value(const nlohmann::json& value) {
    Document document;
    document.source_ = Source::Value;
    // Strings are viewed in place: the document must not outlive the value.
    ValueImporter(document).add(value, {});
    return document;
}

}  // namespace quenlatch_protocol::json
