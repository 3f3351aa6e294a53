/*
 * Finds where JSON values end in a file too large to hold, so that callers get one member, or one
 * batch of array elements, at a time. TextWindow keeps the bytes read but not yet consumed.
 * TopLevelReader walks the outer brackets, commas and names over it, and calls value_end to
 * measure a value, reading on and measuring again while the text is too short. The calls go
 * open(), then next(), then take_value() or take_elements() for the value next() stopped at, until
 * next() answers false. TextRebuilder goes the other way and joins kept values into one text.
 */
#include "store/backup/json_stream.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "crypto/secure.hpp"
#include "platform/file_descriptor.hpp"
#include "protocol/json/document.hpp"
#include "protocol/json/writer.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// The most that one more() asks for, 4 MiB (4,194,304 bytes), and also the request when the file's
// size can't be told.
constexpr std::size_t kReadPiece = std::size_t{4} << 20;

bool is_whitespace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// One past the closing quotation mark of the string whose contents start at
// `at`, or 0 when the text ends first. Long runs without escapes (Base64)
// are passed at memchr's speed.
std::size_t string_end(std::string_view text, std::size_t at) {
    // With contents a\"b" the first quote found is at 2 and the backslash at 1, so the search
    // moves to 3, finds the quote at 4 and answers 5.
    const char* data = text.data();
    const char* quote = nullptr;
    while (at < text.size()) {
        // The quote found is kept while the escapes before it are stepped over; it is looked for
        // again only once an escape has carried `at` past it, which means that quote was the
        // escaped one.
        if (quote == nullptr || quote < data + at) {
            quote = static_cast<const char*>(std::memchr(data + at, '"', text.size() - at));
            if (quote == nullptr) return 0;
        }
        const char* escape = static_cast<const char*>(std::memchr(data + at, '\\', static_cast<std::size_t>(quote - data) - at));
        if (escape == nullptr) return static_cast<std::size_t>(quote - data) + 1;
        at = static_cast<std::size_t>(escape - data) + 2;  // an escape never ends the string
    }
    return 0;
}

}  // namespace

// A small file is read in one piece of its own size, not a whole large one.
std::size_t TextWindow::piece_size() const {
    struct stat status{};
    // Something other than a regular file has no useful size, so a full piece is asked for.
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return kReadPiece;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // A 6 MiB file is thus read as 4 MiB, 2 MiB and then a single byte, whose read of nothing
    // reports the end.
    if (size <= read_offset_) return 1;  // enough to see the end, or what was added since
    return static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, size - read_offset_));
}

// A plain memset just before the memory is freed could be optimised away; explicit_bzero is not.
TextWindow::~TextWindow() { ::explicit_bzero(buffer_.data(), buffer_.size()); }

// Dropping the consumed front moves the remaining bytes, so a view taken from text() earlier is no
// longer valid after this call, while positions counted from the start of text() still are.
Result<bool> TextWindow::more() {
    if (begin_ > 0) {
        buffer_.erase(0, begin_);
        begin_ = 0;
    }
    const std::size_t kept = buffer_.size();
    const std::size_t wanted = piece_size();
    ssize_t count = 0;
    // Grows the buffer without first zeroing the new part; the length the lambda returns becomes
    // the string's size, so a short or failed read leaves just the bytes that are really there.
    buffer_.resize_and_overwrite(kept + wanted, [&](char* data, std::size_t) {
        // The explicit offset makes the read independent of the descriptor's own position.
        do count = ::pread(fd_, data + kept, wanted, static_cast<off_t>(read_offset_));
        while (count < 0 && errno == EINTR);
        return kept + static_cast<std::size_t>(count < 0 ? 0 : count);
    });
    if (count < 0) return fail(quenlatch_platform::errno_error(errno));
    read_offset_ += static_cast<std::uint64_t>(count);
    return count > 0;
}

// Counts brackets without matching their kinds, since the parser judges the piece later. For
// {"a":[1]}, the depth goes 1, 2, 1, 0 and the answer is 9. The text must start at the value
// itself, without whitespace before it.
Result<std::size_t> value_end(std::string_view text) {
    std::size_t depth = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = string_end(text, at + 1);
            // The closing quote has not been read yet; 0 makes the caller read on and measure
            // again.
            if (at == 0) return 0;
            if (depth == 0) return at;
        } else if (c == '{' || c == '[') {
            if (++depth >= quenlatch_protocol::json::kMaxDepth) return fail(ProtocolError::integrity("recursion limit exceeded"));
            ++at;
        } else if (c == '}' || c == ']') {
            if (depth == 0) return fail(ProtocolError::integrity("expected value"));
            ++at;
            if (--depth == 0) return at;
        } else if (depth == 0) {
            // A number or literal ends where a delimiter starts.
            while (at < text.size() && !is_whitespace(text[at]) && text[at] != ',' && text[at] != ']' &&
                   text[at] != '}')
                ++at;
            if (at == 0) return fail(ProtocolError::integrity("expected value"));
            // A number touching the end of the text may go on in the next piece, 12 becoming 123,
            // so it counts as ended only when a delimiter is seen.
            return at < text.size() ? at : 0;
        } else {
            ++at;
        }
    }
    return 0;
}

// The byte named is the first one not consumed, so for a fault inside a long value it is where
// that value or batch starts.
ProtocolError TopLevelReader::refused(std::string_view message) const {
    return ProtocolError::integrity(context_ + std::string(message) + " at byte " + std::to_string(window_.offset()));
}

Result<char> TopLevelReader::peek() {
    while (true) {
        const std::string_view text = window_.text();
        std::size_t at = 0;
        while (at < text.size() && is_whitespace(text[at])) ++at;
        // Whitespace is consumed even when nothing follows it yet, so a long run of it doesn't
        // pile up in the window.
        window_.consume(at);
        if (at < text.size()) return text[at];
        QL_TRY(const bool read, window_.more());
        if (!read) return fail(refused("EOF while parsing a value"));
    }
}

Result<std::size_t> TopLevelReader::end_of_value(std::size_t from) {
    while (true) {
        // After more() the value is measured again from `from`, which still points at the same
        // byte because nothing was consumed in between.
        auto end = value_end(window_.text().substr(from));
        if (!end) return fail(refused(end.error().message()));
        if (*end > 0) return from + *end;
        QL_TRY(const bool read, window_.more());
        if (!read) return fail(refused("EOF while parsing a value"));
    }
}

Result<void> TopLevelReader::open() {
    QL_TRY(const char c, peek());
    if (c != '{' && c != '[') return fail(refused("expected an object or an array"));
    closer_ = c == '{' ? '}' : ']';
    window_.consume(1);
    return {};
}

// The previous value must have been taken already, as the next character is expected to be a comma
// or the closing bracket.
Result<bool> TopLevelReader::next(std::string& name) {
    QL_TRY(char c, peek());
    if (c == closer_) {
        window_.consume(1);
        // Only whitespace may follow the closing bracket.
        while (true) {
            const std::string_view text = window_.text();
            for (const char rest : text)
                if (!is_whitespace(rest)) return fail(refused("trailing characters"));
            window_.consume(text.size());
            QL_TRY(const bool read, window_.more());
            if (!read) return false;
        }
    }
    if (!first_) {
        if (c != ',') return fail(refused(positional() ? "expected `,` or `]`" : "expected `,` or `}`"));
        window_.consume(1);
        QL_TRY(c, peek());
        // A closing bracket right after the opening one is an empty container and was handled
        // above; after a comma it is refused.
        if (c == closer_) return fail(refused("trailing comma"));
    }
    first_ = false;
    name.clear();
    if (positional()) return true;
    if (c != '"') return fail(refused("key must be a string"));
    QL_TRY(const std::size_t end, end_of_value(0));
    // The name goes through the parser so that its escapes are resolved, and is copied out before
    // the window moves on.
    auto key = quenlatch_protocol::json::Document::parse(window_.text().substr(0, end));
    if (!key) return fail(refused(key.error().message()));
    name = key->root().string();
    window_.consume(end);
    QL_TRY(c, peek());
    if (c != ':') return fail(refused("expected `:`"));
    window_.consume(1);
    // Brings the value's first character to the front of the window, where value_end needs it.
    QL_CHECK(peek());
    return true;
}

Result<std::string_view> TopLevelReader::take_value() {
    QL_TRY(const std::size_t end, end_of_value(0));
    const std::string_view value = window_.text().substr(0, end);
    // Consuming only moves the start mark, so the view stays readable until more() drops those
    // bytes.
    window_.consume(end);
    return value;
}

// With a batch of 4, [10,20,30] is handed on as [10,20] and then [30]: the first batch closes once
// its elements reach 5 bytes. One element longer than `batch` still goes out whole.
Result<void> TopLevelReader::take_elements(std::size_t batch, const std::function<Result<void>(std::string&)>& each) {
    QL_TRY(char c, peek());
    if (c != '[') return fail(refused("expected an array"));
    window_.consume(1);
    QL_TRY(c, peek());
    // For an empty array `each` is not called at all.
    if (c == ']') {
        window_.consume(1);
        return {};
    }
    // The first character at or after `at` that is not whitespace.
    const auto skip_whitespace = [&](std::size_t at) -> Result<std::size_t> {
        while (true) {
            while (at < window_.text().size() && is_whitespace(window_.text()[at])) ++at;
            if (at < window_.text().size()) return at;
            QL_TRY(const bool read, window_.more());
            if (!read) return fail(refused("EOF while parsing a list"));
        }
    };
    std::string elements;
    quenlatch_crypto::WipeOnExit wipe(elements);
    bool closed = false;
    while (!closed) {
        // Whole elements from the window's start until about `batch` bytes.
        std::size_t at = 0;
        // Both positions count from the window's start and survive reading on, because nothing is
        // consumed until the batch is complete.
        std::size_t last_end = 0;
        while (true) {
            QL_TRY(last_end, end_of_value(at));
            QL_TRY(at, skip_whitespace(last_end));
            const char after = window_.text()[at++];
            if (after == ']') {
                closed = true;
                break;
            }
            if (after != ',') return fail(refused("expected `,` or `]`"));
            QL_TRY(at, skip_whitespace(at));
            if (window_.text()[at] == ']') return fail(refused("trailing comma"));
            if (last_end >= batch) break;
        }
        // Room for the elements and the two brackets added around them.
        elements.reserve(last_end + 2);
        // Assigning starts the text afresh, whatever string `each` left in its place.
        elements.assign(1, '[');
        elements.append(window_.text().substr(0, last_end));
        elements.push_back(']');
        window_.consume(at);
        QL_CHECK(each(elements));
    }
    return {};
}

void TextRebuilder::add(std::string_view name, std::string_view value) {
    // The text starts with its opening bracket, so a length above 1 means a member is already
    // there and needs a comma.
    if (text_.size() > 1) text_ += ',';
    if (closer_ == '}') {
        quenlatch_protocol::json::append_escaped(text_, name);
        text_ += ':';
    }
    // The value goes in as raw JSON: "a" with 1 and "b" with [] make {"a":1,"b":[]}.
    text_ += value;
}

}  // namespace quenlatch_store::backup
