/*
 * Edits TOML by position instead of writing a parsed document back. Reader turns the text into a
 * flat list of statements, each with its full key path and the byte range of its lines.
 * configured_args folds that list into a JSON document and reads the arguments from it, while
 * upsert_entry and remove_entry hand it to entry_span, which finds the one range they may replace
 * or cut. The three public functions parse the whole text first, so a syntax error ends the call
 * before any edit is made. No state is kept between calls.
 */
#include "mcp/agents/codex_toml.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "mcp/agents/jsonc_edit.hpp"

namespace olto_drive::agents::codex {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
// Bounds the recursion of value() so that deeply nested input cannot exhaust the stack. The
// outermost value has depth 0, so depth 64 is still read and depth 65 fails.
constexpr int kMaxDepth = 64;
using KeyPath = std::vector<std::string>;

// One header or key-value line (a value may run over several lines).
struct Statement {
    enum class Kind { Table, ArrayTable, KeyValue } kind;
    KeyPath key;  // the full path: the table's path, then the key's
    // Offset of the first byte of the line, indentation included, so that begin to end covers
    // whole lines and a splice leaves no stray blanks behind.
    std::size_t begin = 0;
    std::size_t end = 0;  // after its line feed
    nlohmann::json value;  // strings, arrays and inline tables; other scalars null
};

// Encodes one code point as one to four bytes. Surrogates and values above 0x10FFFF have no UTF-8
// form and become U+FFFD. For 0xE9 the two-byte branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
// 0xA9.
std::string utf8_of(char32_t code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    std::string out;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    return out;
}

// A forward cursor over text it does not own, so the text must outlive the Reader. Each parsing
// method starts at pos_ and leaves it just after what it consumed; on an error pos_ stays where
// reading stopped, which is the offset fail() reports. The cursor is not rewound, so one Reader
// yields its list once.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Remembers the path of the latest header and puts it before each key that follows: "[a.b]"
    // and then "c = 1" give the paths a, b and a, b, c. Blank and comment lines produce no
    // statement.
    std::expected<std::vector<Statement>, std::string> statements() {
        std::vector<Statement> out;
        KeyPath table;
        while (pos_ < text_.size()) {
            skip_blank();
            if (pos_ >= text_.size()) break;
            if (text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '#') {
                if (!end_of_line()) return fail("expected the end of the line");
                continue;
            }
            Statement statement;
            // Taken before the key is read, while pos_ is still on the statement's first line; a
            // value may move it several lines down.
            statement.begin = line_start();
            if (text_[pos_] == '[') {
                // Both header forms start with '[', so the double bracket has to be tested first.
                const bool array = text_.substr(pos_, 2) == "[[";
                pos_ += array ? 2 : 1;
                auto key = key_path(']');
                if (!key) return std::unexpected(key.error());
                if (text_.substr(pos_, array ? 2 : 1) != (array ? "]]" : "]")) return fail("expected ']'");
                pos_ += array ? 2 : 1;
                table = *key;
                statement.kind = array ? Statement::Kind::ArrayTable : Statement::Kind::Table;
                statement.key = *key;
            } else {
                auto key = key_path('=');
                if (!key) return std::unexpected(key.error());
                if (pos_ >= text_.size() || text_[pos_] != '=') return fail("expected '='");
                ++pos_;
                skip_blank();
                auto value = this->value(0);
                if (!value) return std::unexpected(value.error());
                statement.kind = Statement::Kind::KeyValue;
                statement.key = table;
                statement.key.insert(statement.key.end(), key->begin(), key->end());
                statement.value = std::move(*value);
            }
            // Anything but blanks, a comment or a line ending after a header or value is an error,
            // as in [a] b = 1.
            if (!end_of_line()) return fail("expected the end of the line");
            statement.end = pos_;
            out.push_back(std::move(statement));
        }
        return out;
    }

private:
    // Adds the zero-based byte offset, as in "expected a key at byte 12".
    std::unexpected<std::string> fail(std::string what) const {
        return std::unexpected(what + " at byte " + std::to_string(pos_));
    }
    std::size_t line_start() const {
        // The search starts one byte before pos_, so a line feed at pos_ itself is not taken for
        // the start of the line. At 0 the subtraction would wrap round and search the whole text,
        // hence the separate case.
        const std::size_t newline = pos_ == 0 ? kNone : text_.rfind('\n', pos_ - 1);
        return newline == kNone ? 0 : newline + 1;
    }
    void skip_blank() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    // White space, a comment and the line feed (or the end of the text).
    bool end_of_line() {
        skip_blank();
        if (pos_ < text_.size() && text_[pos_] == '#') {
            const std::size_t end = text_.find('\n', pos_);
            pos_ = end == kNone ? text_.size() : end;
        }
        // A carriage return before the line feed is accepted, so files with CRLF line endings
        // parse too.
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        // The last line may lack a line feed; its statement then ends at the size of the text.
        if (pos_ >= text_.size()) return true;
        if (text_[pos_] != '\n') return false;
        ++pos_;
        return true;
    }
    // Blank space, comments and line feeds inside arrays.
    void skip_space_and_comments() {
        for (;;) {
            skip_blank();
            if (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) {
                ++pos_;
            } else if (pos_ < text_.size() && text_[pos_] == '#') {
                const std::size_t end = text_.find('\n', pos_);
                pos_ = end == kNone ? text_.size() : end;
            } else {
                return;
            }
        }
    }

    // Reads a dotted key into its parts and stops on the stop character without consuming it, so
    // the caller steps over it. Dots inside quotes do not split: a."b.c" has two parts, a and b.c.
    // After a dot the loop demands another part, so a trailing dot is an error.
    std::expected<KeyPath, std::string> key_path(char stop) {
        KeyPath path;
        for (;;) {
            skip_blank();
            if (pos_ >= text_.size()) return fail("unexpected end of a key");
            const char c = text_[pos_];
            if (c == '"' || c == '\'') {
                auto part = string();
                if (!part) return std::unexpected(part.error());
                path.push_back(std::move(*part));
            } else {
                const std::size_t start = pos_;
                // The cast matters: isalnum is undefined for negative values, which a plain char
                // holding a UTF-8 byte can have.
                while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) ||
                                               text_[pos_] == '_' || text_[pos_] == '-'))
                    ++pos_;
                if (pos_ == start) return fail("expected a key");
                path.emplace_back(text_.substr(start, pos_ - start));
            }
            skip_blank();
            if (pos_ < text_.size() && text_[pos_] == '.') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == stop) return path;
            return fail("unexpected character in a key");
        }
    }

    // Expects pos_ on the opening quote and handles the four TOML string forms: double or single
    // quotes, each on one line or tripled. The result is the decoded text without its quotes.
    std::expected<std::string, std::string> string() {
        const char quote = text_[pos_];
        // An empty string such as "" followed by a line feed is not mistaken for a triple quote,
        // because all three characters must match.
        const bool multi = text_.substr(pos_, 3) == std::string(3, quote);
        pos_ += multi ? 3 : 1;
        // TOML drops a line feed that directly follows the opening triple quote.
        if (multi && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        std::string out;
        for (;;) {
            if (pos_ >= text_.size()) return fail("unterminated string");
            const char c = text_[pos_];
            if (multi ? text_.substr(pos_, 3) == std::string(3, quote) : c == quote) {
                pos_ += multi ? 3 : 1;
                return out;
            }
            // Without this stop, a forgotten closing quote would swallow the following lines up to
            // the next quote.
            if (!multi && c == '\n') return fail("line feed in a string");
            // Single-quoted strings are literal, so a backslash there is an ordinary character. In
            // double quotes escape() consumes both characters of an escaped quote, so the closing
            // test above does not see it.
            if (c == '\\' && quote == '"') {
                auto escaped = escape();
                if (!escaped) return std::unexpected(escaped.error());
                out += *escaped;
                continue;
            }
            out.push_back(c);
            ++pos_;
        }
    }

    // Starts on the backslash, moves past the whole escape and returns the text it stands for.
    std::expected<std::string, std::string> escape() {
        if (pos_ + 1 >= text_.size()) return fail("unterminated escape");
        const char c = text_[pos_ + 1];
        pos_ += 2;
        switch (c) {
            case 'b': return "\b";
            case 't': return "\t";
            case 'n': return "\n";
            case 'f': return "\f";
            case 'r': return "\r";
            case '"': return "\"";
            case '\\': return "\\";
            case 'u':
            case 'U': {
                const std::size_t digits = c == 'u' ? 4 : 8;
                if (pos_ + digits > text_.size()) return fail("short unicode escape");
                char32_t code = 0;
                for (std::size_t i = 0; i < digits; ++i) {
                    const char digit = text_[pos_ + i];
                    if (!std::isxdigit(static_cast<unsigned char>(digit))) return fail("bad unicode escape");
                    // Builds the number digit by digit: for 00e9, e gives 14, and 14 * 16 + 9 =
                    // 233, or 0xE9. Eight digits just fill the 32 bits, so the sum cannot
                    // overflow.
                    code = code * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(digit))
                                                                 ? digit - '0'
                                                                 : std::tolower(digit) - 'a' + 10);
                }
                pos_ += digits;
                return utf8_of(code);
            }
            default:
                if (c == '\n' || c == ' ' || c == '\t' || c == '\r') {
                    // A line-ending backslash in a multi-line string: trimmed white space.
                    while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != kNone) ++pos_;
                    return std::string();
                }
                return fail("unknown escape");
        }
    }

    // Parses one value at pos_, recursing for the elements of arrays and inline tables. The caller
    // has already skipped leading blanks.
    std::expected<nlohmann::json, std::string> value(int depth) {
        if (depth > kMaxDepth) return fail("nesting too deep");
        if (pos_ >= text_.size()) return fail("expected a value");
        const char c = text_[pos_];
        if (c == '"' || c == '\'') {
            auto text = string();
            if (!text) return std::unexpected(text.error());
            return nlohmann::json(std::move(*text));
        }
        if (c == '[') {
            ++pos_;
            nlohmann::json array = nlohmann::json::array();
            for (;;) {
                skip_space_and_comments();
                // Tested at the top of each round, which accepts both an empty array and a
                // trailing comma, as in ["a", ].
                if (pos_ < text_.size() && text_[pos_] == ']') {
                    ++pos_;
                    return array;
                }
                auto element = value(depth + 1);
                if (!element) return element;
                array.push_back(std::move(*element));
                skip_space_and_comments();
                if (pos_ < text_.size() && text_[pos_] == ',') ++pos_;
                else if (pos_ >= text_.size() || text_[pos_] != ']') return fail("expected ',' or ']'");
            }
        }
        if (c == '{') {
            ++pos_;
            nlohmann::json table = nlohmann::json::object();
            skip_blank();
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return table;
            }
            for (;;) {
                auto key = key_path('=');
                if (!key) return std::unexpected(key.error());
                // key_path returned successfully, so pos_ is on the '=' it was told to stop at.
                ++pos_;
                skip_blank();
                auto item = value(depth + 1);
                if (!item) return item;
                // Walks down the parts of a dotted key, making tables on the way: { a.b = "x", a.c
                // = "y" } becomes an object a with members b and c.
                nlohmann::json* slot = &table;
                for (std::size_t i = 0; i < key->size(); ++i) {
                    const bool last = i + 1 == key->size();
                    // Only a table made by the dotted keys before may be extended.
                    if (const auto found = slot->find((*key)[i]);
                        found != slot->end() && (last || !found->is_object()))
                        return fail("key defined twice in an inline table");
                    slot = &(*slot)[(*key)[i]];
                    // A member just created by operator[] is null and must become an object before
                    // the next part is looked up in it. A scalar stored earlier as null does not
                    // get here, because the lookup above refuses it.
                    if (!last && slot->is_null()) *slot = nlohmann::json::object();
                }
                *slot = std::move(*item);
                skip_blank();
                // After a comma the loop reads another key, so unlike in arrays a trailing comma
                // is an error.
                if (pos_ < text_.size() && text_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < text_.size() && text_[pos_] == '}') {
                    ++pos_;
                    return table;
                }
                return fail("expected ',' or '}'");
            }
        }
        // Numbers, booleans and dates are stepped over without being checked and come back as
        // null, since callers need just strings and tables. The run ends at a delimiter: in "30 #
        // seconds" it stops at '#' and then backs up over the blank.
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::string_view(",]}#\n\r").find(text_[pos_]) == kNone) ++pos_;
        while (pos_ > start && (text_[pos_ - 1] == ' ' || text_[pos_ - 1] == '\t')) --pos_;
        // Catches a key with nothing after its '=', where the line feed ends the run at once.
        if (pos_ == start) return fail("expected a value");
        return nlohmann::json();
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

const KeyPath kMap = {"mcp_servers"};
const KeyPath kEntry = {"mcp_servers", std::string(kServerName)};

// Compares whole parts, not characters, so a server whose name merely begins with ours does not
// match. A path equal to the prefix counts as a match. The size test must come first, because
// std::equal reads as many parts of path as prefix has.
bool starts_with(const KeyPath& path, const KeyPath& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// The lines of the server's own table (and its sub-tables): from its header
// to the end of its last statement; none when it has no such table.
struct EntrySpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::expected<std::optional<EntrySpan>, std::string> entry_span(const std::vector<Statement>& statements) {
    const auto refuse = [] {
        return std::unexpected<std::string>(
            "the olto-drive server is not written as one [mcp_servers.olto-drive] table; edit it by hand");
    };
    std::optional<EntrySpan> span;
    bool inside = false;
    for (const Statement& statement : statements) {
        if (statement.kind != Statement::Kind::KeyValue) {
            const bool ours = statement.kind == Statement::Kind::Table && starts_with(statement.key, kEntry);
            // A second block of ours after a foreign table is refused, since a single range over
            // both would take the foreign table with it. An [mcp_servers.olto-drive.env] header
            // directly after our own table is fine, as inside is still true.
            if (ours && span && !inside) return refuse();
            // Refuses an array of tables at or below mcp_servers, whichever server it belongs to.
            if (statement.kind == Statement::Kind::ArrayTable && starts_with(statement.key, kMap)) return refuse();
            inside = ours;
        }
        if (inside) {
            if (!span) span = EntrySpan{statement.begin, statement.end};
            // Grows statement by statement, so comments and keys between our header and the last
            // statement fall inside the range and are replaced or removed with it. Blank lines and
            // comments after the last statement stay outside. The continue keeps our own keys from
            // reaching the refusal below.
            span->end = statement.end;
            continue;
        }
        // The server, or "mcp_servers" itself, defined as a value somewhere else.
        if (statement.kind == Statement::Kind::KeyValue &&
            (statement.key == kMap || starts_with(statement.key, kEntry)))
            return refuse();
    }
    return span;
}

// The text must be valid UTF-8, as dump throws otherwise; connect passes its paths through
// utf8::lossy before they get here.
std::string toml_string(std::string_view text) {
    // JSON string escapes are valid TOML basic-string escapes.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false);
}

// Ends with a line feed to match a range that ends after one, so whatever follows the splice still
// starts on its own line. With no arguments the last line is args = [].
std::string entry_table(std::string_view command, const std::vector<std::string>& args) {
    std::string table = "[mcp_servers." + std::string(kServerName) + "]\ncommand = " + toml_string(command) + "\nargs = [";
    for (std::size_t i = 0; i < args.size(); ++i) table += (i == 0 ? "" : ", ") + toml_string(args[i]);
    return table + "]\n";
}

}  // namespace

// More lenient than the editing functions: a server written inline or with dotted keys is still
// found here, because each form folds into the same nested objects.
std::expected<std::optional<std::vector<std::string>>, std::string> configured_args(std::string_view text) {
    auto statements = Reader(text).statements();
    if (!statements) return std::unexpected(statements.error());
    nlohmann::json document = nlohmann::json::object();
    for (const Statement& statement : *statements) {
        nlohmann::json* slot = &document;
        for (const std::string& part : statement.key) {
            // operator[] with a key throws on a string or an array, so the walk stops when a path
            // runs into one.
            if (!slot->is_object() && !slot->is_null()) break;
            slot = &(*slot)[part];
        }
        // A header without keys still creates an empty object, so a bare server table counts as
        // configured.
        if (statement.kind == Statement::Kind::KeyValue) *slot = statement.value;
        else if (slot->is_null()) *slot = nlohmann::json::object();
    }
    const auto map = document.find("mcp_servers");
    if (map == document.end() || !map->is_object()) return std::nullopt;
    const auto entry = map->find(std::string(kServerName));
    if (entry == map->end() || !entry->is_object()) return std::nullopt;
    // A server without an args array yields an empty list, which differs from the none returned
    // for no server. Elements that are not strings are skipped.
    std::vector<std::string> args;
    if (const auto list = entry->find("args"); list != entry->end() && list->is_array())
        for (const auto& element : *list)
            if (element.is_string()) args.push_back(element.get<std::string>());
    return args;
}

// Replaces the server's table in place or appends a new one. The replacement covers the whole
// range, so other keys and sub-tables of our server are dropped. Repeating the call with the same
// arguments on its own output gives identical text, which lets connect skip the write.
std::expected<std::string, std::string> upsert_entry(std::string_view text, std::string_view command,
                                                     const std::vector<std::string>& args) {
    auto statements = Reader(text).statements();
    if (!statements) return std::unexpected(statements.error());
    auto span = entry_span(*statements);
    if (!span) return std::unexpected(span.error());
    const std::string table = entry_table(command, args);
    std::string out(text);
    if (*span) {
        out.replace((*span)->begin, (*span)->end - (*span)->begin, table);
        return out;
    }
    // A text of white space alone is replaced by the table, without a leading blank line.
    if (out.find_first_not_of(" \t\r\n") == std::string::npos) return table;
    // Without a final line feed the new header would be glued to the last line. Appending at the
    // end also matters: a header claims the keys after it, so in the middle it could capture
    // someone else's.
    if (!out.ends_with('\n')) out.push_back('\n');
    return out + "\n" + table;
}

std::expected<std::optional<std::string>, std::string> remove_entry(std::string_view text) {
    auto statements = Reader(text).statements();
    if (!statements) return std::unexpected(statements.error());
    auto span = entry_span(*statements);
    if (!span) return std::unexpected(span.error());
    // None tells disconnect that there is nothing to write.
    if (!*span) return std::nullopt;
    std::size_t begin = (*span)->begin;
    // The blank line that set the table apart goes with it.
    if (begin >= 2 && text[begin - 1] == '\n' && text[begin - 2] == '\n') --begin;
    std::string out(text);
    // The length is counted from the adjusted begin. With "a = 1", a line feed and a blank line
    // before the table, begin moves from 7 to 6 and "a = 1" keeps its own line feed, which undoes
    // what upsert_entry added.
    out.erase(begin, (*span)->end - begin);
    return out;
}

}  // namespace olto_drive::agents::codex
