/*
 * Turns JSON text into a flat array of nodes and words the errors that readers of those nodes
 * raise. Document::parse copies the text and runs a Parser over the copy, which appends a node as
 * each value begins and joins the children of a container through first and next indices. Strings
 * are views, either into the copied text or, when they hold escapes, into a side buffer owned by
 * the document. A Value is a handle of document pointer and node index, so it depends on the
 * Document staying alive and in place. Nodes keep byte offsets, and position_suffix turns these
 * into line and column when an error is built.
 */
#include "document.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include "errors.hpp"
#include "swar.hpp"

namespace quenlatch_protocol::json {
namespace {

// kPlain has the value zero, so a table entry that is not assigned counts as plain.
enum CharClass : std::uint8_t { kPlain, kQuote, kBackslash, kControl, kNonAscii };

// Built at compile time and indexed by the unsigned byte. 0x7F is left plain, since the control
// range here ends at 0x1F.
constexpr std::array<std::uint8_t, 256> make_string_classes() {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = kControl;
    for (int c = 0x80; c < 0x100; ++c) table[c] = kNonAscii;
    table['"'] = kQuote;
    table['\\'] = kBackslash;
    return table;
}
constexpr auto kStringClasses = make_string_classes();

bool is_whitespace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Writes one to four bytes at out and moves it past them; the caller provides the room. U+20AC
// takes the three-byte branch and gives E2 82 AC. Surrogates are not checked here, because
// parse_escape refuses or joins them first.
void append_utf8(char*& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        *out++ = static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code_point >> 6));
        *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code_point >> 12));
        *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code_point >> 18));
        *out++ = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

}  // namespace

// Recursive descent over the text into the document's node array. Errors are
// worded and placed as the shared reader reports them.
class Parser {
public:
    Parser(Document& document, const char* data, std::size_t size) : doc_(document), data_(data), size_(size) {}

    // Accepts one value with optional whitespace around it. The emptiness check must come first,
    // as parse_value reads the byte at pos_ without a bounds check. A parse step that returns
    // false has to fill error_ beforehand, because it is dereferenced here.
    Result<void> run() {
        skip_whitespace();
        if (pos_ == size_) return fail(peek_error("EOF while parsing a value"));
        if (!parse_value(0)) return fail(std::move(*error_));
        skip_whitespace();
        if (pos_ != size_) return fail(peek_error("trailing characters"));
        return {};
    }

private:
    ProtocolError error_at(std::size_t offset, std::string_view message) const {
        return ProtocolError::internal(std::string(message) + doc_.position_suffix(static_cast<std::uint32_t>(offset)));
    }
    // Reported where the reader stands, or on the byte it looked at next.
    ProtocolError error(std::string_view message) const { return error_at(pos_, message); }
    // The clamp keeps the offset within the text when pos_ already stands at the end.
    ProtocolError peek_error(std::string_view message) const { return error_at(std::min(size_, pos_ + 1), message); }

    // Returns false so that a failing step can record its error and leave in one statement.
    bool set_error(ProtocolError error) {
        error_ = std::move(error);
        return false;
    }

    void skip_whitespace() {
        while (pos_ < size_ && is_whitespace(data_[pos_])) ++pos_;
    }

    // Must be called before the value's first byte is consumed, since begin is taken from pos_. It
    // returns an index and not a reference, because adding further nodes can move the array's
    // storage.
    std::uint32_t new_node(Type type) {
        auto& nodes = doc_.nodes_;
        nodes.emplace_back();
        nodes.back().type = type;
        nodes.back().begin = static_cast<std::uint32_t>(pos_);
        return static_cast<std::uint32_t>(nodes.size() - 1);
    }

    // Needs pos_ < size_. The value's own node is the first one appended, ahead of its
    // descendants, and parse_array and parse_object rely on this to know the child's index
    // beforehand. The depth passed in is the number of containers already open around the value.
    bool parse_value(std::size_t depth) {
        switch (data_[pos_]) {
            case '"': {
                const std::uint32_t index = new_node(Type::String);
                std::string_view text;
                if (!parse_string(text)) return false;
                doc_.nodes_[index].string = text;
                doc_.nodes_[index].end = static_cast<std::uint32_t>(pos_);
                return true;
            }
            case '{': return parse_object(depth + 1);
            case '[': return parse_array(depth + 1);
            case 't': return parse_literal("true", Type::Bool, true);
            case 'f': return parse_literal("false", Type::Bool, false);
            case 'n': return parse_literal("null", Type::Null, false);
            default:
                if (data_[pos_] == '-' || is_digit(data_[pos_])) return parse_number();
                return set_error(peek_error("expected value"));
        }
    }

    // The first letter was matched by the switch in parse_value, so comparison starts at the
    // second. What follows the word is left to the caller: in truex the word passes, and run then
    // reports trailing characters.
    bool parse_literal(std::string_view word, Type type, bool value) {
        const std::uint32_t index = new_node(type);
        ++pos_;
        for (std::size_t i = 1; i < word.size(); ++i) {
            if (pos_ == size_) return set_error(error("EOF while parsing a value"));
            if (data_[pos_] != word[i]) {
                // Stepping over the mismatched byte puts the error on it: trux is reported at
                // column 4.
                ++pos_;
                return set_error(error("expected ident"));
            }
            ++pos_;
        }
        doc_.nodes_[index].boolean = value;
        doc_.nodes_[index].end = static_cast<std::uint32_t>(pos_);
        return true;
    }

    // The node starts as Unsigned and is retyped once the whole number has been scanned. So 7
    // stays Unsigned and -7 becomes Signed, while 1.0, 1e2, -0 and integers too large for 64 bits
    // become Float.
    bool parse_number() {
        const std::uint32_t index = new_node(Type::Unsigned);
        const std::size_t start = pos_;
        const bool negative = data_[pos_] == '-';
        if (negative) ++pos_;
        if (pos_ == size_) return set_error(error("EOF while parsing a value"));
        if (!is_digit(data_[pos_])) return set_error(peek_error("invalid number"));

        std::uint64_t magnitude = 0;
        bool overflow = false;
        // A leading zero must stand alone before any fraction or exponent, so 0.5 passes and 01 is
        // refused.
        if (data_[pos_] == '0') {
            ++pos_;
            if (pos_ < size_ && is_digit(data_[pos_])) return set_error(peek_error("invalid number"));
        } else {
            while (pos_ < size_ && is_digit(data_[pos_])) {
                const std::uint64_t digit = static_cast<std::uint64_t>(data_[pos_] - '0');
                // Tests before multiplying whether the next digit still fits. With magnitude
                // 1844674407370955161 a digit 5 gives exactly UINT64_MAX, while a digit 6
                // overflows. After an overflow magnitude has wrapped, but the number is then
                // treated as a float and converted again from its text.
                if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
                magnitude = magnitude * 10 + digit;
                ++pos_;
            }
        }
        bool is_float = overflow;
        if (pos_ < size_ && data_[pos_] == '.') {
            is_float = true;
            ++pos_;
            if (pos_ == size_) return set_error(error("EOF while parsing a value"));
            if (!is_digit(data_[pos_])) return set_error(peek_error("invalid number"));
            while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
        }
        if (pos_ < size_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
            is_float = true;
            ++pos_;
            if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
            if (pos_ == size_) return set_error(error("EOF while parsing a value"));
            if (!is_digit(data_[pos_])) return set_error(peek_error("invalid number"));
            while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
        }

        Node& node = doc_.nodes_[index];
        node.end = static_cast<std::uint32_t>(pos_);
        // The negative range reaches one further than the positive one, so a magnitude of 2^63
        // still fits a signed 64-bit integer.
        constexpr std::uint64_t kMinSignedMagnitude = std::uint64_t{1} << 63;
        if (!is_float && !negative) {
            node.unsigned_value = magnitude;
        } else if (!is_float && magnitude != 0 && magnitude <= kMinSignedMagnitude) {
            // Zero is kept out of this branch so that -0 becomes a float, which can hold the sign.
            node.type = Type::Signed;
            // The subtraction is done unsigned, where wrapping is defined: magnitude 7 becomes
            // 2^64 - 7, which converts to -7. Negating a signed value would overflow for 2^63.
            node.signed_value = static_cast<std::int64_t>(0 - magnitude);
        } else {
            node.type = Type::Float;
            double value = 0;
            auto [ptr, ec] = std::from_chars(data_ + start, data_ + pos_, value);
            (void)ptr;
            // The error code does not tell too large from too small, so the sign of the exponent
            // decides: 1e-400 becomes zero with its sign kept, and 1e400 is refused at its first
            // character.
            if (ec == std::errc::result_out_of_range) {
                const std::string_view text(data_ + start, pos_ - start);
                const auto e = text.find_first_of("eE");
                const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
                if (!tiny) return set_error(error_at(start + 1, "number out of range"));
                value = negative ? -0.0 : 0.0;
            }
            node.float_value = value;
        }
        return true;
    }

    // Validates one UTF-8 sequence starting at pos_; advances past it.
    bool skip_utf8_sequence() {
        const auto byte = static_cast<unsigned char>(data_[pos_]);
        std::size_t length = 0;
        // These bounds apply to the second byte alone; later bytes use 80 to BF. The narrowed
        // cases refuse overlong forms (E0 80), surrogates (ED A0) and code points above U+10FFFF
        // (F4 90).
        unsigned char low = 0x80, high = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF) length = 2;
        else if (byte == 0xE0) length = 3, low = 0xA0;
        else if (byte >= 0xE1 && byte <= 0xEC) length = 3;
        else if (byte == 0xED) length = 3, high = 0x9F;
        else if (byte >= 0xEE && byte <= 0xEF) length = 3;
        else if (byte == 0xF0) length = 4, low = 0x90;
        else if (byte >= 0xF1 && byte <= 0xF3) length = 4;
        else if (byte == 0xF4) length = 4, high = 0x8F;
        else return set_error(error_at(pos_ + 1, "invalid unicode code point"));
        for (std::size_t i = 1; i < length; ++i) {
            // A sequence cut off by the end of the text is reported as end of input, not as a bad
            // code point.
            if (pos_ + i >= size_) return set_error(error_at(size_, "EOF while parsing a string"));
            const auto next = static_cast<unsigned char>(data_[pos_ + i]);
            const unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
            if (next < lo || next > hi) return set_error(error_at(pos_ + i + 1, "invalid unicode code point"));
        }
        // pos_ moves only after the whole sequence has passed, because the offsets above are
        // counted from its first byte.
        pos_ += length;
        return true;
    }

    // Expects pos_ on the opening quote and leaves it after the closing one. Without escapes the
    // result is a view into the document's text and nothing is copied. Used for keys as well as
    // values.
    bool parse_string(std::string_view& out) {
        ++pos_;  // opening quote
        const std::size_t start = pos_;
        while (pos_ < size_) {
            // Straight to the first byte that is not plain ASCII.
            pos_ += swar::plain_run<true>(data_ + pos_, size_ - pos_);
            if (pos_ == size_) break;
            switch (kStringClasses[static_cast<unsigned char>(data_[pos_])]) {
                // Moves on by one so that the loop advances even if the run stopped at a plain
                // byte.
                case kPlain: ++pos_; break;
                case kQuote:
                    out = std::string_view(data_ + start, pos_ - start);
                    ++pos_;
                    return true;
                // The bytes from start up to here are already validated, so the slower path copies
                // them as they are and carries on at the backslash.
                case kBackslash: return parse_escaped_string(start, out);
                case kControl:
                    // Counts the control byte itself in the position. For a raw newline this gives
                    // the next line and column 0.
                    ++pos_;
                    return set_error(error("control character (\\u0000-\\u001F) found while parsing a string"));
                case kNonAscii:
                    if (!skip_utf8_sequence()) return false;
                    break;
            }
        }
        return set_error(error("EOF while parsing a string"));
    }

    // Reads exactly four hex digits of either case: 00e9 gives 233. A bad digit has already been
    // consumed when the error is built, so the position falls on it.
    bool read_hex4(std::uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ == size_) return set_error(error("EOF while parsing a string"));
            const char c = data_[pos_++];
            std::uint32_t digit;
            if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else return set_error(error("invalid escape"));
            value = value * 16 + digit;
        }
        return true;
    }

    // Expects pos_ on the backslash and appends the decoded bytes at out. The caller's buffer has
    // room, since an escape is at least as long as what it decodes to.
    bool parse_escape(char*& out) {
        ++pos_;  // backslash
        if (pos_ == size_) return set_error(error("EOF while parsing a string"));
        const char c = data_[pos_++];
        switch (c) {
            case '"': *out++ = '"'; return true;
            case '\\': *out++ = '\\'; return true;
            case '/': *out++ = '/'; return true;
            case 'b': *out++ = '\b'; return true;
            case 'f': *out++ = '\f'; return true;
            case 'n': *out++ = '\n'; return true;
            case 'r': *out++ = '\r'; return true;
            case 't': *out++ = '\t'; return true;
            case 'u': break;
            default: return set_error(error("invalid escape"));
        }
        std::uint32_t code_point;
        if (!read_hex4(code_point)) return false;
        // The second half of a surrogate pair cannot come first.
        if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
            return set_error(error("lone leading surrogate in hex escape"));
        }
        if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            // The first half must be followed at once by another unicode escape, because alone it
            // is no code point.
            if (pos_ + 1 >= size_ || data_[pos_] != '\\' || data_[pos_ + 1] != 'u') {
                // Counts the unexpected byte in the position, unless the text has ended.
                if (pos_ < size_) ++pos_;
                return set_error(error("unexpected end of hex escape"));
            }
            pos_ += 2;
            std::uint32_t low;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return set_error(error("lone leading surrogate in hex escape"));
            // Each half carries ten bits. D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code_point);
        return true;
    }

    // A string with escapes is decoded into the document's side buffer, which
    // is as long as the text, since decoding never lengthens a string.
    bool parse_escaped_string(std::size_t start, std::string_view& out) {
        // Allocated at the first escape in the document and never grown, so views handed out
        // earlier stay valid. One buffer serves all such strings, each taking the part after the
        // previous one.
        if (!doc_.unescaped_) doc_.unescaped_ = std::make_unique_for_overwrite<char[]>(size_);
        char* const begin = doc_.unescaped_.get() + unescaped_used_;
        // Brings over the part before the first escape, which parse_string has already checked.
        std::memcpy(begin, data_ + start, pos_ - start);
        char* cursor = begin + (pos_ - start);
        while (pos_ < size_) {
            switch (kStringClasses[static_cast<unsigned char>(data_[pos_])]) {
                case kPlain: *cursor++ = data_[pos_++]; break;
                case kQuote:
                    ++pos_;
                    out = std::string_view(begin, static_cast<std::size_t>(cursor - begin));
                    // Claims the bytes just written, so that the next escaped string does not
                    // overwrite them.
                    unescaped_used_ += out.size();
                    return true;
                case kBackslash:
                    if (!parse_escape(cursor)) return false;
                    break;
                case kControl:
                    ++pos_;
                    return set_error(error("control character (\\u0000-\\u001F) found while parsing a string"));
                case kNonAscii: {
                    // The sequence is validated first and then copied whole, so malformed bytes do
                    // not reach the buffer.
                    const std::size_t from = pos_;
                    if (!skip_utf8_sequence()) return false;
                    std::memcpy(cursor, data_ + from, pos_ - from);
                    cursor += pos_ - from;
                    break;
                }
            }
        }
        return set_error(error("EOF while parsing a string"));
    }

    // Bounds the recursion and with it the stack used. The depth includes the container being
    // entered, so the outermost one has depth 1 and at most kMaxDepth - 1 can be nested. It is
    // called before the bracket is consumed, which places the error on the bracket.
    bool enter(std::size_t depth) {
        if (depth >= kMaxDepth) return set_error(peek_error("recursion limit exceeded"));
        return true;
    }

    // Links a finished child into its container's list.
    void link(std::uint32_t container, std::uint32_t& previous, std::uint32_t child) {
        auto& nodes = doc_.nodes_;
        // kNoNode in previous means the container has no child yet. As the caller holds the last
        // child, appending needs no walk along the list.
        if (previous == kNoNode) nodes[container].first = child;
        else nodes[previous].next = child;
        previous = child;
        ++nodes[container].count;
    }

    // Descendants lie between siblings in the node array, which is why links are needed. For
    // [1,[2],3] the outer array is node 0, its children are nodes 1, 2 and 4, and node 3 is the
    // inner 2.
    bool parse_array(std::size_t depth) {
        const std::uint32_t index = new_node(Type::Array);
        if (!enter(depth)) return false;
        ++pos_;
        skip_whitespace();
        std::uint32_t previous = kNoNode;
        if (pos_ < size_ && data_[pos_] == ']') {
            ++pos_;
        } else {
            while (true) {
                // Also catches text that ends right after the opening bracket or a comma, before
                // parse_value would read past the end.
                if (pos_ == size_) return set_error(error("EOF while parsing a list"));
                const auto child = static_cast<std::uint32_t>(doc_.nodes_.size());
                if (!parse_value(depth)) return false;
                link(index, previous, child);
                skip_whitespace();
                if (pos_ == size_) return set_error(error("EOF while parsing a list"));
                if (data_[pos_] == ']') {
                    ++pos_;
                    break;
                }
                if (data_[pos_] != ',') return set_error(peek_error("expected `,` or `]`"));
                ++pos_;
                skip_whitespace();
                // Checked here because parse_value would otherwise report the bracket as a missing
                // value.
                if (pos_ < size_ && data_[pos_] == ']') return set_error(peek_error("trailing comma"));
            }
        }
        doc_.nodes_[index].end = static_cast<std::uint32_t>(pos_);
        return true;
    }

    // A member has no node of its own: the key is stored on the value's node. Repeated keys are
    // not detected here and stay in the list in text order.
    bool parse_object(std::size_t depth) {
        const std::uint32_t index = new_node(Type::Object);
        if (!enter(depth)) return false;
        ++pos_;
        skip_whitespace();
        std::uint32_t previous = kNoNode;
        if (pos_ < size_ && data_[pos_] == '}') {
            ++pos_;
        } else {
            while (true) {
                if (pos_ == size_) return set_error(error("EOF while parsing an object"));
                if (data_[pos_] != '"') return set_error(peek_error("key must be a string"));
                std::string_view key;
                if (!parse_string(key)) return false;
                // Taken before whitespace is skipped, so that duplicate_field can point at the
                // key's closing quote.
                const std::size_t key_end = pos_;
                skip_whitespace();
                if (pos_ == size_) return set_error(error("EOF while parsing an object"));
                if (data_[pos_] != ':') return set_error(peek_error("expected `:`"));
                ++pos_;
                skip_whitespace();
                if (pos_ == size_) return set_error(error("EOF while parsing a value"));
                const auto child = static_cast<std::uint32_t>(doc_.nodes_.size());
                if (!parse_value(depth)) return false;
                // The key can be stored only now, since the child's node does not exist until
                // parse_value has run. It is reached by index, as the node array may have moved
                // meanwhile.
                doc_.nodes_[child].key = key;
                doc_.nodes_[child].key_end = static_cast<std::uint32_t>(key_end);
                link(index, previous, child);
                skip_whitespace();
                if (pos_ == size_) return set_error(error("EOF while parsing an object"));
                if (data_[pos_] == '}') {
                    ++pos_;
                    break;
                }
                if (data_[pos_] != ',') return set_error(peek_error("expected `,` or `}`"));
                ++pos_;
                skip_whitespace();
                if (pos_ < size_ && data_[pos_] == '}') return set_error(peek_error("trailing comma"));
            }
        }
        doc_.nodes_[index].end = static_cast<std::uint32_t>(pos_);
        return true;
    }

    Document& doc_;
    const char* data_;
    std::size_t size_;
    // The next byte to read; it does not pass size_.
    std::size_t pos_ = 0;
    // Bytes of the side buffer already taken by finished strings.
    std::size_t unescaped_used_ = 0;
    // Filled by the step that fails, then moved out by run.
    std::optional<ProtocolError> error_;
};

Result<Document> Document::parse(std::string_view text) {
    // Offsets and node indices are stored in 32 bits with kNoNode reserved for none. A node takes
    // at least one byte of text, so this limit covers the indices too.
    if (text.size() >= kNoNode) return fail(ProtocolError::internal("JSON text exceeds 4 GiB"));
    Document document;
    // The source, size and text must be set before the parser runs, because position_suffix reads
    // all three when an error is built.
    document.source_ = Source::Text;
    document.text_size_ = text.size();
    document.text_ = std::make_unique_for_overwrite<char[]>(text.size() + 1);
    // An empty view may have no data pointer at all.
    if (!text.empty()) std::memcpy(document.text_.get(), text.data(), text.size());
    // The terminator lies outside text_size_, which is why the destructor wipes one byte more.
    document.text_[text.size()] = '\0';
    // Room for an estimated node per 16 bytes, so 1600 bytes reserve 104. Denser text merely makes
    // the array grow.
    document.nodes_.reserve(text.size() / 16 + 4);
    Parser parser(document, document.text_.get(), text.size());
    QL_CHECK(parser.run());
    return document;
}

// Clears both buffers before they are freed, with a call the compiler may not drop as a dead
// store. The lengths must match the allocations in parse and parse_escaped_string. The side buffer
// is absent when no string had escapes.
Document::~Document() {
    if (text_) ::explicit_bzero(text_.get(), text_size_ + 1);
    if (unescaped_) ::explicit_bzero(unescaped_.get(), text_size_);
}

// The outermost value is the first node the parser appends, hence index 0.
Value Document::root() const { return Value(this, 0, source_); }

std::string Document::position_suffix(std::uint32_t offset) const {
    if (source_ != Source::Text) return {};
    std::size_t line = 1, column = 0;
    const std::size_t limit = std::min<std::size_t>(offset, text_size_);
    for (std::size_t i = 0; i < limit; ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Value::Member Value::Iterator::operator*() const {
    return {parent_->document_->node(index_).key, parent_->child(index_)};
}

Value::Iterator& Value::Iterator::operator++() {
    // Follows the sibling link, which jumps over any descendants stored in between.
    index_ = parent_->document_->node(index_).next;
    return *this;
}

// Walks the list from the first child, so the cost grows with position, which must be below the
// element count. An iterator is cheaper for visiting them all.
Value Value::element(std::size_t position) const {
    std::uint32_t index = node().first;
    while (position-- > 0) index = document_->node(index).next;
    return child(index);
}

// Fixes one position for errors raised on the returned value, by default the end of this one. A
// position fixed by an earlier call is kept.
Value Value::buffered() const {
    const std::uint32_t report_at = report_at_ != kNoNode ? report_at_ : node().end;
    return Value(document_, index_, Source::Buffered, report_at);
}

ProtocolError Value::error_at(std::uint32_t offset, std::string message) const {
    if (report_at_ != kNoNode) offset = report_at_;
    return ProtocolError::internal(std::move(message) + document_->position_suffix(offset));
}

// A scalar is described with its content, a container only by its kind.
std::string Value::describe() const {
    switch (type()) {
        case Type::Null: return "null";
        case Type::Bool: return boolean() ? "boolean `true`" : "boolean `false`";
        case Type::Unsigned: return "integer " + backticked(std::to_string(unsigned_value()));
        case Type::Signed: return "integer " + backticked(std::to_string(signed_value()));
        case Type::Float: return "floating point " + backticked(format_float(float_value()));
        case Type::String: return "string " + quoted(string());
        case Type::Array: return "sequence";
        case Type::Object: return "map";
    }
    return "value";
}

// With no fixed position, [1] at the start of the text is reported at column 0 and 12 at column 2.
ProtocolError Value::invalid_type(std::string_view expected) const {
    // A container is refused before it is entered; a scalar after it is read.
    const bool container = is_array() || is_object();
    return error_at(container ? node().begin : node().end, "invalid type: " + describe() + ", expected " + std::string(expected));
}

ProtocolError Value::invalid_value(std::string_view expected) const {
    return error_at(node().end, "invalid value: " + describe() + ", expected " + std::string(expected));
}

ProtocolError Value::custom(std::string_view message) const { return error_at(node().end, std::string(message)); }

ProtocolError Value::missing_field(std::string_view name) const {
    return error_at(node().end, "missing field " + backticked(name));
}

// The position comes from the member's key, but a position fixed on this object overrides it. In
// {"a":1,"a":2} the second key gives column 10.
ProtocolError Value::duplicate_field(std::string_view name, const Value& member) const {
    return error_at(member.node().key_end, "duplicate field " + backticked(name));
}

ProtocolError Value::invalid_length(std::size_t length, std::string_view expected) const {
    // The offset just before the closing bracket: [1,2] ends at 5, so the column is 4. The test
    // keeps an end of zero from wrapping round.
    const std::uint32_t closing = node().end > 0 ? node().end - 1 : 0;
    return error_at(closing, "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

ProtocolError Value::unknown_variant(std::string_view name, std::span<const std::string_view> expected) const {
    if (expected.empty()) return custom("unknown variant " + backticked(name) + ", there are no variants");
    return custom("unknown variant " + backticked(name) + ", expected " + one_of(expected));
}

// The first skip elements are left out of the reported length, and skip must not exceed size().
// The wording and position depend on where the value came from.
ProtocolError Value::too_many_elements(std::size_t expected_count, std::size_t skip) const {
    const std::size_t given = size() - skip;
    if (source_ == Source::Buffered) {
        return invalid_length(given, std::to_string(expected_count) + (expected_count == 1 ? " element" : " elements") + " in sequence");
    }
    if (source_ == Source::Text && report_at_ == kNoNode) {
        // Points at the first surplus element, which must exist for the walk to be valid. With
        // [1,2,3], two expected and none skipped, that is the 3 at column 6.
        return error_at(element(skip + expected_count).node().begin + 1, "trailing characters");
    }
    return invalid_length(given, "fewer elements in array");
}

// Adding one counts the value's first byte, the same placing that peek_error gives during parsing.
ProtocolError Value::syntax_error_at_start(std::string_view message) const {
    return error_at(node().begin + 1, std::string(message));
}

}  // namespace quenlatch_protocol::json
