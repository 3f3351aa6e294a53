/*
 * Edits JSON that may hold comments and trailing commas by splicing the text rather than writing a
 * parsed document back. Scanner walks the text once and records byte offsets of the members of one
 * object; the insert, replace and remove steps then cut and paste at those offsets in a copy.
 * Offsets refer to the unedited text, so where two edits are made, the later position is edited
 * first. Every splice of existing text ends in checked(), which parses both versions and compares
 * them as values, so a wrong splice becomes an error and not a damaged file.
 */
#include "mcp/agents/jsonc_edit.hpp"

#include <vector>

#include "protocol/json/codec.hpp"

namespace olto_drive::agents {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
// value() and object() call each other for nested data, so this bounds the stack depth. The root
// object is depth 0 and its member values depth 1; a value at depth 129 is refused.
constexpr int kMaxDepth = 128;

// One member of an object: where its key and value lie, and its comma.
struct Member {
    // Decoded, so a key written with escapes still compares equal to its plain spelling; key_begin
    // points at the opening quote in the raw text.
    std::string key;
    std::size_t key_begin = 0;
    std::size_t value_begin = 0;
    // One past the last byte of the value, so in `{"a":1}` value_begin is 5 and value_end is 6.
    std::size_t value_end = 0;
    // kNone when no comma follows, which can only be so for the last member: object() demands a
    // comma or the closing brace after each value.
    std::size_t comma = kNone;
};

// Offsets are absolute in the scanned text and stop being valid for a string once it has been
// edited.
struct ObjectSpan {
    std::size_t open = 0;
    std::size_t close = 0;  // the closing brace
    std::vector<Member> members;
};

// A scanner of JSON with comments and trailing commas that records where
// things are instead of building values.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // Leaves the position on the first byte that is neither white space nor comment, or at the end
    // of the text. An unterminated block comment swallows the rest, and the caller then reports
    // the missing token.
    void skip_trivia() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "//") {
                const std::size_t end = text_.find('\n', pos_);
                // Stops on the line break itself; the next turn of the loop takes it as white
                // space.
                pos_ = end == kNone ? text_.size() : end;
            } else if (text_.substr(pos_, 2) == "/*") {
                const std::size_t end = text_.find("*/", pos_ + 2);
                pos_ = end == kNone ? text_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // The end of the value starting at the current position.
    std::expected<std::size_t, std::string> value(int depth) {
        if (depth > kMaxDepth) return fail("nesting too deep");
        if (pos_ >= text_.size()) return fail("unexpected end of text");
        const char c = text_[pos_];
        if (c == '{') {
            auto object = this->object(depth);
            if (!object) return std::unexpected(object.error());
            return object->close + 1;
        }
        if (c == '[') {
            ++pos_;
            for (;;) {
                skip_trivia();
                // Tested before each element, so this accepts both an empty array and a comma
                // right before the bracket.
                if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_;
                auto element = value(depth + 1);
                if (!element) return element;
                skip_trivia();
                if (pos_ < text_.size() && text_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_;
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            auto text = string();
            if (!text) return std::unexpected(text.error());
            return pos_;
        }
        // Numbers, true, false and null are taken as a run of bytes up to a delimiter and are not
        // validated here: `tru` passes as a three-byte value. Rejecting such words is left to the
        // real parse in checked().
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::string_view(",:]} \t\r\n/{[\"").find(text_[pos_]) == kNone) ++pos_;
        if (pos_ == start) return fail("unexpected character");
        return pos_;
    }

    // Expects the position on the opening quote and leaves it after the closing one. The loop only
    // finds the end, stepping over a backslash together with the byte it escapes; decoding is done
    // by the JSON parser on the quoted slice.
    std::expected<std::string, std::string> string() {
        const std::size_t start = pos_++;
        while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
        // A backslash as the last byte moves the position one past the end, hence the comparison
        // with >= and not ==.
        if (pos_ >= text_.size()) return fail("unterminated string");
        ++pos_;
        auto decoded = quenlatch_protocol::json::parse_value(text_.substr(start, pos_ - start));
        if (!decoded || !decoded->is_string()) return fail("invalid string");
        return decoded->get<std::string>();
    }

    // Expects the position on the opening brace and leaves it after the closing one. Only the
    // direct members are recorded; nested objects are scanned for their end and their spans
    // dropped, which is why object_at() scans a nested object again.
    std::expected<ObjectSpan, std::string> object(int depth) {
        ObjectSpan span;
        span.open = pos_++;
        for (;;) {
            skip_trivia();
            if (pos_ >= text_.size()) return fail("unterminated object");
            // Reached after a comma as well as after the opening brace, so a trailing comma is
            // accepted.
            if (text_[pos_] == '}') {
                span.close = pos_++;
                return span;
            }
            if (text_[pos_] != '"') return fail("expected a member name");
            Member member;
            member.key_begin = pos_;
            auto key = string();
            if (!key) return std::unexpected(key.error());
            member.key = std::move(*key);
            skip_trivia();
            if (pos_ >= text_.size() || text_[pos_] != ':') return fail("expected ':'");
            ++pos_;
            skip_trivia();
            member.value_begin = pos_;
            auto end = value(depth + 1);
            if (!end) return std::unexpected(end.error());
            member.value_end = *end;
            skip_trivia();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                // The comma may stand after comments or on a later line, so its place is kept
                // apart from value_end.
                member.comma = pos_++;
            } else if (pos_ >= text_.size() || text_[pos_] != '}') {
                return fail("expected ',' or '}'");
            }
            span.members.push_back(std::move(member));
        }
    }

    std::size_t position() const { return pos_; }
    void seek(std::size_t pos) { pos_ = pos; }

private:
    std::unexpected<std::string> fail(std::string what) const {
        return std::unexpected(what + " at byte " + std::to_string(pos_));
    }
    // Not owned: the text must outlive the scanner.
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The root object of a document; an error when the text holds anything else.
std::expected<ObjectSpan, std::string> root_object(std::string_view text) {
    Scanner scanner(text);
    scanner.skip_trivia();
    if (scanner.position() >= text.size() || text[scanner.position()] != '{')
        return std::unexpected("expected top-level JSON object");
    auto root = scanner.object(0);
    if (!root) return root;
    scanner.skip_trivia();
    // Trailing white space and comments are allowed, but a second value or stray bracket is not.
    if (scanner.position() != text.size()) return std::unexpected("text after the top-level object");
    return root;
}

std::expected<ObjectSpan, std::string> object_at(std::string_view text, std::size_t open) {
    Scanner scanner(text);
    // Seeking in the whole text, and not scanning a substring, keeps the offsets absolute, so they
    // can be used together with those of the root. `open` must be the index of a `{`.
    scanner.seek(open);
    return scanner.object(0);
}

// Returns the first match when a key occurs twice. The pointer refers into object.members, so the
// span has to outlive it.
const Member* find_member(const ObjectSpan& object, std::string_view key) {
    for (const Member& member : object.members)
        if (member.key == key) return &member;
    return nullptr;
}

std::size_t line_start(std::string_view text, std::size_t at) {
    // The search begins one byte before `at`, so a line break at `at` itself counts as the end of
    // its line. In "ab\ncd" position 4 gives 3; position 0 is handled apart because at - 1 would
    // wrap around.
    const std::size_t newline = at == 0 ? kNone : text.rfind('\n', at - 1);
    return newline == kNone ? 0 : newline + 1;
}

// The white space that opens the line holding `at` (empty when text comes before `at`).
std::string_view indentation_at(std::string_view text, std::size_t at) {
    const std::size_t start = line_start(text, at);
    const std::string_view lead = text.substr(start, at - start);
    // With other text before `at`, the blanks that precede that text are returned: for the brace
    // in `  "servers": {` this is two spaces, which is the indentation its closing brace needs.
    return lead.find_first_not_of(" \t") == kNone ? lead : lead.substr(0, lead.find_first_not_of(" \t"));
}

// unit_char and unit are the arguments for the JSON dump, which indents with one character
// repeated; member_indent is the full text placed before a member.
struct Layout {
    std::string member_indent;
    char unit_char = ' ';
    int unit = 2;
};

// How the members of an object are indented: as its first member is, else
// one unit deeper than the line of its brace.
Layout layout_of(std::string_view text, const ObjectSpan& object) {
    const std::string brace_indent(indentation_at(text, object.open));
    Layout layout;
    if (!object.members.empty()) {
        const std::size_t first = object.members.front().key_begin;
        const std::size_t start = line_start(text, first);
        const std::string_view lead = text.substr(start, first - start);
        // The first member is a usable model only when it opens its line and is indented deeper
        // than the brace, by the same leading characters. In `{"a": 1}` the brace stands in the
        // lead, so the fallback of two spaces applies.
        if (lead.find_first_not_of(" \t") == kNone && lead.size() > brace_indent.size() &&
            lead.starts_with(brace_indent)) {
            layout.member_indent = std::string(lead);
            // With the brace's line indented by 2 spaces and the first member by 6, the step is 4
            // spaces and nested levels of a new value also grow by 4; one tab gives a unit of one
            // tab.
            const std::string_view step = lead.substr(brace_indent.size());
            layout.unit_char = step.front();
            layout.unit = static_cast<int>(step.size());
            return layout;
        }
    }
    layout.member_indent = brace_indent + "  ";
    return layout;
}

// `"key": value` with the value pretty-printed in the object's own indentation.
std::string member_text(std::string_view key, const nlohmann::json& value, const Layout& layout) {
    std::string rendered = value.dump(layout.unit, layout.unit_char, false);
    std::string out = nlohmann::json(std::string(key)).dump(-1, ' ', false) + ": ";
    // dump() indents as if the value stood at column 0, so each line after the first gets the
    // member's indentation added. Line breaks inside strings are escaped in JSON, so this touches
    // layout only.
    for (const char c : rendered) {
        out.push_back(c);
        if (c == '\n') out += layout.member_indent;
    }
    return out;
}

// Looks at the half-open range from `from` to `to`. A line feed does not count as blank, while a
// carriage return does, so that CRLF lines are treated like LF ones.
bool blank_from(std::string_view text, std::size_t from, std::size_t to) {
    return text.substr(from, to - from).find_first_not_of(" \t\r") == kNone;
}

// Past the comments that follow a member on its line, a block comment that
// runs on over later lines included: a member inserted there is not commented out.
std::size_t past_trailing_comments(std::string_view text, std::size_t from) {
    // `at` runs ahead over blanks while `end` moves only past a finished comment, so blanks with
    // no comment after them are not skipped.
    std::size_t at = from;
    std::size_t end = from;
    for (;;) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (text.substr(at, 2) == "//") {
            const std::size_t newline = text.find('\n', at);
            return newline == kNone ? text.size() : newline;
        }
        if (text.substr(at, 2) != "/*") return end;
        const std::size_t close = text.find("*/", at + 2);
        if (close == kNone) return end;
        at = end = close + 2;
    }
}

// Adds a member at the end of an object, keeping the object's comma style.
std::string insert_member(std::string_view text, const ObjectSpan& object, std::string_view key,
                          const nlohmann::json& value) {
    const Layout layout = layout_of(text, object);
    const std::string member = member_text(key, value, layout);
    std::string out(text);
    if (object.members.empty()) {
        // A line break between the braces fails this test. The member then goes straight after the
        // opening brace, and whatever stood there follows it: `{`, line break, `}` keeps its own
        // break before the closing brace, and comments survive.
        if (blank_from(text, object.open + 1, object.close)) {
            out.replace(object.open + 1, object.close - object.open - 1,
                        "\n" + layout.member_indent + member + "\n" + std::string(indentation_at(text, object.open)));
        } else {
            out.insert(object.open + 1, "\n" + layout.member_indent + member);
        }
        return out;
    }
    const Member& last = object.members.back();
    const bool trailing_comma = last.comma != kNone;
    // The search starts behind the comma if there is one, so a note such as `"a": 1, // why` stays
    // on the line of its member.
    const std::size_t after = past_trailing_comments(text, trailing_comma ? last.comma + 1 : last.value_end);
    out.insert(after, "\n" + layout.member_indent + member + (trailing_comma ? "," : ""));
    // Done second because value_end lies at or before `after`; adding the comma first would shift
    // that position. For `{"a":1}` both are 6: the new member goes in at 6, then the comma at 6
    // ahead of it.
    if (!trailing_comma) out.insert(last.value_end, ",");
    return out;
}

// The text without one member, its line and its comma; the comma before it
// goes too when it was the last member.
std::string remove_member(std::string_view text, const ObjectSpan& object, std::size_t index) {
    const Member& member = object.members[index];
    std::size_t begin = member.key_begin;
    // A member that opens its line takes its indentation along; one that shares the line with
    // earlier text is cut from its key only.
    if (blank_from(text, line_start(text, begin), begin)) begin = line_start(text, begin);
    std::size_t end = member.comma != kNone ? member.comma + 1 : member.value_end;
    const std::size_t newline = text.find('\n', end);
    // The line break goes only if nothing is left on the line. When a comment follows the member,
    // the comment and its line stay.
    if (newline != kNone && newline < object.close && blank_from(text, end, newline) && begin == line_start(text, begin))
        end = newline + 1;
    // A member on a line of its own that the object's closing brace follows
    // (as one added to a one-line object is): the line break before it goes.
    else if (begin == line_start(text, begin) && begin > object.open + 1 && text[begin - 1] == '\n' &&
             (newline == kNone || newline > object.close))
        begin -= begin > object.open + 2 && text[begin - 2] == '\r' ? 2 : 1;
    std::string out(text);
    // The only member, with nothing but white space around it: the object becomes "{}".
    const auto space = [&](std::size_t from, std::size_t to) {
        return text.substr(from, to - from).find_first_not_of(" \t\r\n") == kNone;
    };
    if (object.members.size() == 1 && space(object.open + 1, begin) && space(end, object.close)) {
        out.erase(object.open + 1, object.close - object.open - 1);
        return out;
    }
    out.erase(begin, end - begin);
    // The comma before lies ahead of `begin`, so its offset still holds after the first erase.
    // Removing b from `{"a":1,"b":2}` erases bytes 7 to 11, giving `{"a":1,}`, then byte 6, giving
    // `{"a":1}`.
    if (member.comma == kNone && index > 0) out.erase(object.members[index - 1].comma, 1);
    return out;
}

// The comments and trailing commas of a text blanked out, strings left alone.
std::string strip_comments_and_trailing_commas(std::string_view text) {
    std::string stripped;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '"') {
            const std::size_t start = i++;
            while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            // Clamped because an unterminated string, or one ending in a backslash, runs past the
            // end; the parser then gets the text as it is and reports it.
            i = std::min(i + 1, text.size());
            stripped.append(text.substr(start, i - start));
        } else if (text.substr(i, 2) == "//") {
            const std::size_t end = text.find('\n', i);
            i = end == kNone ? text.size() : end;
        } else if (text.substr(i, 2) == "/*") {
            const std::size_t end = text.find("*/", i + 2);
            i = end == kNone ? text.size() : end + 2;
        } else {
            stripped.push_back(text[i++]);
        }
    }
    std::string out;
    for (std::size_t i = 0; i < stripped.size(); ++i) {
        if (stripped[i] == '"') {
            const std::size_t start = i++;
            while (i < stripped.size() && stripped[i] != '"') i += stripped[i] == '\\' ? 2 : 1;
            // `i` is on the closing quote here, and the loop's own increment steps over it.
            out.append(stripped, start, std::min(i + 1, stripped.size()) - start);
            continue;
        }
        if (stripped[i] == ',') {
            const std::size_t next = stripped.find_first_not_of(" \t\n\r", i + 1);
            if (next != std::string::npos && (stripped[next] == ']' || stripped[next] == '}')) continue;
        }
        out.push_back(stripped[i]);
    }
    return out;
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_json_lenient(std::string_view text) {
    // Strict parsing comes first, so standard JSON never passes through the stripping.
    if (auto standard = quenlatch_protocol::json::parse_value(text)) return *standard;
    auto relaxed = quenlatch_protocol::json::parse_value(strip_comments_and_trailing_commas(text));
    // The message describes the stripped text, so any position in it may differ from the one in
    // the file.
    if (!relaxed) return std::unexpected(relaxed.error().message());
    return *relaxed;
}

namespace {

// The edited text, once it reads back as the old document with exactly the
// intended change: a splice that would lose or alter anything else is refused.
template <class Change>
std::expected<std::string, std::string> checked(std::string_view before, std::string edited, Change change) {
    auto old_value = parse_json_lenient(before);
    auto new_value = parse_json_lenient(edited);
    if (!old_value) return std::unexpected(old_value.error());
    if (!new_value) return std::unexpected("the edited text would not read back: " + new_value.error());
    // Applies the intended change to the parsed old document, a second route to the result that
    // does not depend on offsets. The comparison is of values, so layout and comments have no part
    // in it.
    change(*old_value);
    if (*old_value != *new_value) return std::unexpected("the edit would change more than the olto-drive entry");
    return edited;
}

}  // namespace

std::expected<std::string, std::string> upsert_json_entry(std::string_view text, std::string_view map_key,
                                                          const nlohmann::json& entry) {
    // A braced list of pairs that begin with a string becomes an object in nlohmann::json, so this
    // is {"olto-drive": entry}, not an array.
    const nlohmann::json servers = {{std::string(kServerName), entry}};
    if (text.find_first_not_of(" \t\r\n") == kNone) return nlohmann::json{{std::string(map_key), servers}}.dump(2) + "\n";
    auto root = root_object(text);
    if (!root) return std::unexpected(root.error());
    // Three cases follow: no such member, a member that is not an object, and an object that may
    // already hold the entry. `map` points into `root`, which has to stay alive until the splice
    // is done.
    const Member* map = find_member(*root, map_key);
    std::string edited;
    if (map == nullptr) {
        edited = insert_member(text, *root, map_key, servers);
    } else if (text[map->value_begin] != '{') {
        // Only the value is replaced, so the key, its comma and the comments around it remain. The
        // member belongs to the root, hence the root's layout.
        const Layout layout = layout_of(text, *root);
        std::string value = servers.dump(layout.unit, layout.unit_char, false);
        std::string indented;
        for (const char c : value) {
            indented.push_back(c);
            if (c == '\n') indented += layout.member_indent;
        }
        edited = std::string(text.substr(0, map->value_begin)) + indented + std::string(text.substr(map->value_end));
    } else {
        auto object = object_at(text, map->value_begin);
        if (!object) return std::unexpected(object.error());
        if (const Member* old = find_member(*object, kServerName)) {
            const Layout layout = layout_of(text, *object);
            const std::string member = member_text(kServerName, entry, layout);
            // Runs from the old key to the end of the old value, so the entry keeps its place and
            // its comma. Comments inside the old value go with it.
            edited = std::string(text.substr(0, old->key_begin)) + member + std::string(text.substr(old->value_end));
        } else {
            edited = insert_member(text, *object, kServerName, entry);
        }
    }
    return checked(text, std::move(edited), [&](nlohmann::json& root) {
        // Follows the three cases above: operator[] adds a null when the key is absent, and null
        // or any other value that is not an object becomes an empty object before the entry is
        // set.
        nlohmann::json& servers = root[std::string(map_key)];
        if (!servers.is_object()) servers = nlohmann::json::object();
        servers[std::string(kServerName)] = entry;
    });
}

// An empty optional means there was nothing to remove and the file needs no write; an error means
// the text could not be scanned or the edit failed its check.
std::expected<std::optional<std::string>, std::string> remove_json_entry(std::string_view text,
                                                                         std::string_view map_key) {
    if (text.find_first_not_of(" \t\r\n") == kNone) return std::nullopt;
    auto root = root_object(text);
    if (!root) return std::unexpected(root.error());
    const Member* map = find_member(*root, map_key);
    if (map == nullptr || text[map->value_begin] != '{') return std::nullopt;
    auto object = object_at(text, map->value_begin);
    if (!object) return std::unexpected(object.error());
    for (std::size_t i = 0; i < object->members.size(); ++i)
        if (object->members[i].key == kServerName)
            return checked(text, remove_member(text, *object, i), [&](nlohmann::json& root) {
                // Only the entry is erased from the expected value: the surrounding map stays,
                // even when that leaves it as `{}`.
                root[std::string(map_key)].erase(std::string(kServerName));
            });
    return std::nullopt;
}

}  // namespace olto_drive::agents
