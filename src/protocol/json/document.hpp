#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "protocol/protocol_error.hpp"

namespace quenlatch_protocol::json {

enum class Type : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

// Where the value being read came from. It decides the wording of a few
// errors and whether messages carry a position.
enum class Source : std::uint8_t {
    Text,      // JSON text: messages end with " at line N column M"
    Value,     // an already parsed in-memory value: no positions
    Buffered,  // a payload held in memory before its type was known (tagged unions)
};

inline constexpr std::uint32_t kNoNode = 0xffffffffu;
inline constexpr std::size_t kMaxDepth = 128;  // entering this level is refused

struct Node {
    Type type = Type::Null;
    bool boolean = false;
    std::uint32_t begin = 0;    // first byte of the value in the text
    std::uint32_t end = 0;      // one past its last byte
    std::uint32_t key_end = 0;  // object members: one past the key's closing quote
    std::uint32_t next = kNoNode;
    std::uint32_t first = kNoNode;  // first element or member
    std::uint32_t count = 0;        // elements or members
    std::string_view key;           // object members: the decoded name
    std::string_view string;
    union {
        std::uint64_t unsigned_value;
        std::int64_t signed_value;
        double float_value = 0;
    };
};

class Value;

// A parsed JSON document. Members keep their order and repetitions, numbers
// keep their exact integer form, and every node remembers where it stood.
class Document {
public:
    Document() = default;
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;
    // The copies of the text are wiped when released: a text may carry a
    // secret (a handshake's credential).
    ~Document();

    static Result<Document> parse(std::string_view text);
    static Document from_value(const nlohmann::json& value);

    Value root() const;
    Source source() const { return source_; }
    const Node& node(std::uint32_t index) const { return nodes_[index]; }

    // " at line N column M" for a byte offset, or nothing without a text.
    std::string position_suffix(std::uint32_t offset) const;

private:
    friend class Parser;
    friend class ValueImporter;

    Source source_ = Source::Text;
    std::unique_ptr<char[]> text_;
    std::size_t text_size_ = 0;
    std::unique_ptr<char[]> unescaped_;  // decoded strings that held escapes
    std::deque<std::string> owned_strings_;
    std::vector<Node> nodes_;
};

// A cursor on one node of a document, with the error helpers every reader uses.
class Value {
public:
    Value(const Document* document, std::uint32_t index, Source source, std::uint32_t report_at = kNoNode)
        : document_(document), index_(index), source_(source), report_at_(report_at) {}

    Type type() const { return node().type; }
    bool is_null() const { return type() == Type::Null; }
    bool is_string() const { return type() == Type::String; }
    bool is_array() const { return type() == Type::Array; }
    bool is_object() const { return type() == Type::Object; }
    bool boolean() const { return node().boolean; }
    std::uint64_t unsigned_value() const { return node().unsigned_value; }
    std::int64_t signed_value() const { return node().signed_value; }
    double float_value() const { return node().float_value; }
    std::string_view string() const { return node().string; }
    std::size_t size() const { return node().count; }
    Source source() const { return source_; }

    struct Member;

    class Iterator {
    public:
        Iterator(const Value* parent, std::uint32_t index) : parent_(parent), index_(index) {}
        Member operator*() const;
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        const Value* parent_;
        std::uint32_t index_;
    };
    // Elements of an array (their keys are empty) or members of an object.
    Iterator begin() const { return {this, node().first}; }
    Iterator end() const { return {this, kNoNode}; }
    Value element(std::size_t position) const;

    // Read the same node as buffered content: errors below it report this node's end.
    Value buffered() const;

    // Errors, worded as the shared reader words them.
    ProtocolError invalid_type(std::string_view expected) const;
    ProtocolError invalid_value(std::string_view expected) const;
    ProtocolError custom(std::string_view message) const;
    ProtocolError missing_field(std::string_view name) const;
    ProtocolError duplicate_field(std::string_view name, const Value& member) const;
    ProtocolError invalid_length(std::size_t length, std::string_view expected) const;
    ProtocolError unknown_variant(std::string_view name, std::span<const std::string_view> expected) const;
    // An array longer than its record, in the wording of the source; `skip`
    // leading elements (a tag) are not counted.
    ProtocolError too_many_elements(std::size_t expected_count, std::size_t skip = 0) const;
    // A syntax-level refusal reported where the value starts ("expected value").
    ProtocolError syntax_error_at_start(std::string_view message) const;
    // How this value is named in "invalid type" messages: "null", "integer `5`", "map", ...
    std::string describe() const;

private:
    const Node& node() const { return document_->node(index_); }
    Value child(std::uint32_t index) const { return {document_, index, source_, report_at_}; }
    ProtocolError error_at(std::uint32_t offset, std::string message) const;

    const Document* document_;
    std::uint32_t index_;
    Source source_;
    std::uint32_t report_at_;
};

struct Value::Member {
    std::string_view key;
    Value value;
};

}  // namespace quenlatch_protocol::json
