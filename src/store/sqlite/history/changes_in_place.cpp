/*
 * Reads a revision row's stored JSON by matching it, byte for byte, against the one form expected,
 * moving a cursor forward and never back. The small readers are chained with &&, so the first
 * mismatch ends the whole read with false, and whatever was filled in by then has no meaning. What
 * they hand out are views into the caller's text, so that text must outlive the results. Both
 * entry points also require that the text ends where the last bracket closes.
 */
#include "store/sqlite/history/changes_in_place.hpp"

#include <limits>

#include "protocol/json/swar.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_store::sqlite {
namespace {

namespace swar = quenlatch_protocol::json::swar;
using quenlatch_protocol::EntryKind;

// Below 2^64 whatever the digits; longer numbers are left to the full reader.
constexpr std::size_t kMaxDigits = 19;

// Keeps pos_ at or below text_.size(), which compare and substr need, since they throw for a start
// beyond the end.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    std::size_t position() const { return pos_; }
    bool at_end() const { return pos_ == text_.size(); }
    std::string_view since(std::size_t start) const { return text_.substr(start, pos_ - start); }

    bool literal(std::string_view expected) {
        // compare looks at no more than what is left, so a text that ends early is simply unequal;
        // pos_ moves only on a match.
        if (text_.compare(pos_, expected.size(), expected) != 0) return false;
        pos_ += expected.size();
        return true;
    }

    // A string as the writer leaves it: no escape and no control character
    // (it would have escaped them), and well-formed UTF-8 (the reader's rule).
    bool string(std::string_view& out) {
        if (!literal("\"")) return false;
        const std::size_t start = pos_;
        bool ascii = true;
        for (;;) {
            // Takes eight bytes at a time while none needs a closer look. A flagged word, or a
            // tail shorter than eight bytes, is stepped through below one byte at a time, with the
            // word loop tried again after each.
            while (pos_ + 8 <= text_.size()) {
                const std::uint64_t word = swar::load(text_.data() + pos_);
                if (swar::has_special(word)) break;
                ascii = ascii && !swar::has_non_ascii(word);
                pos_ += 8;
            }
            // The text ended before the closing quote.
            if (pos_ == text_.size()) return false;
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') break;
            if (c == '\\' || c < 0x20) return false;
            ascii = ascii && c < 0x80;
            ++pos_;
        }
        out = text_.substr(start, pos_ - start);
        ++pos_;
        // The UTF-8 check costs a second pass, so it runs only when some byte was 0x80 or above.
        return ascii || quenlatch_protocol::utf8::is_valid(out);
    }

    // An unsigned number as the writer leaves it: no sign, no leading zero.
    bool number(std::uint64_t& value) {
        const std::size_t start = pos_;
        value = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
            ++pos_;
            // The 20th digit is already added in when this stops the read. The value may have
            // wrapped, which is harmless for an unsigned type and is not used after false.
            if (pos_ - start > kMaxDigits) return false;
        }
        const std::size_t digits = pos_ - start;
        // "0" passes as a single digit, "07" fails on its leading zero, and no digits at all fails
        // both tests.
        return digits == 1 || (digits > 1 && text_[start] != '0');
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool kind(Cursor& in, EntryKind& out) {
    std::string_view name;
    if (!in.string(name)) return false;
    const auto& names = quenlatch_protocol::json::EnumNames<EntryKind>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            // The index becomes the enumerator, so the names must stand in the order of the
            // enumerators' values.
            out = static_cast<EntryKind>(i);
            return true;
        }
    }
    return false;
}

// A member the entry may leave out, present only with a string.
bool optional_string(Cursor& in, std::string_view key, std::string_view& out) {
    // Cleared first, because the caller's view may hold an earlier value. An absent member and an
    // empty string then look the same. Once the key has matched, anything but a string fails the
    // read.
    out = {};
    return !in.literal(key) || in.string(out);
}

// The members of Entry, in the order its schema writes them.
bool entry(Cursor& in, EntryInPlace& out) {
    const std::size_t start = in.position();
    std::string_view ignored;
    std::uint64_t node_version = 0, mode = 0, length = 0;
    // Members that EntryInPlace has no field for are still checked for form, since a text that
    // departs from it anywhere must be declined. The length is a number inside quotes, hence the
    // quote matched on either side. The mode is held to 32 bits here so that the cast below loses
    // nothing.
    if (!(in.literal("{\"path\":") && in.string(out.path) && in.literal(",\"node_id\":") && in.string(ignored) &&
          in.literal(",\"version\":") && in.string(ignored) && in.literal(",\"node_version\":") &&
          in.number(node_version) && in.literal(",\"kind\":") && kind(in, out.kind) && in.literal(",\"mode\":") &&
          in.number(mode) && mode <= std::numeric_limits<std::uint32_t>::max() && in.literal(",\"length\":\"") &&
          in.number(length) && in.literal("\"") && optional_string(in, ",\"content_id\":", out.content_id) &&
          optional_string(in, ",\"file_version\":", ignored) && optional_string(in, ",\"symlink\":", out.symlink) &&
          in.literal("}")))
        return false;
    out.mode = static_cast<std::uint32_t>(mode);
    // Runs from the opening brace to the closing one, as start was taken before the first literal.
    out.json = in.since(start);
    return true;
}

// An absent entry is left out, as the writer leaves it.
bool optional_entry(Cursor& in, std::string_view key, std::optional<EntryInPlace>& out) {
    out.reset();
    if (!in.literal(key)) return true;
    // The optional is engaged before the entry is read, so after a failure it holds a half-filled
    // entry.
    return entry(in, out.emplace());
}

bool change(Cursor& in, ChangeInPlace& out) {
    return in.literal("{\"operation\":") && in.string(out.operation) && optional_entry(in, ",\"before\":", out.before) &&
           optional_entry(in, ",\"after\":", out.after) && in.literal("}");
}

}  // namespace

// "[]" gives no changes. After a comma another change must follow, so "[{...},]" is declined.
bool read_changes_in_place(std::string_view text, std::vector<ChangeInPlace>& changes) {
    changes.clear();
    Cursor in(text);
    if (!in.literal("[")) return false;
    if (!in.literal("]")) {
        do {
            if (!change(in, changes.emplace_back())) return false;
        } while (in.literal(","));
        if (!in.literal("]")) return false;
    }
    return in.at_end();
}

// The four members are all required, though each may be an empty string.
bool read_actor_in_place(std::string_view text, ActorInPlace& actor) {
    Cursor in(text);
    return in.literal("{\"actor\":") && in.string(actor.actor) && in.literal(",\"session\":") &&
           in.string(actor.session) && in.literal(",\"task\":") && in.string(actor.task) &&
           in.literal(",\"summary\":") && in.string(actor.summary) && in.literal("}") && in.at_end();
}

}  // namespace quenlatch_store::sqlite
