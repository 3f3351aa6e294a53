#pragma once

// A large JSON text read from a file without holding it whole: a window over
// the file, and the members of the text's top-level object (or the elements
// of its top-level array) one at a time, each value either taken whole or,
// for a long array, handed on in batches of whole elements. The toolkit's
// parser reads every piece handed on; this only finds where values end.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/protocol_error.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::Result;

// The file from `offset` on, read in large pieces.
class TextWindow {
public:
    explicit TextWindow(int fd, std::uint64_t offset = 0) : fd_(fd), offset_(offset) {}
    ~TextWindow();
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;

    // Read and not yet consumed.
    std::string_view text() const { return std::string_view(buffer_).substr(begin_); }
    // The file offset of text().
    std::uint64_t offset() const { return offset_; }
    void consume(std::size_t count) {
        begin_ += count;
        offset_ += count;
    }
    // Reads on after text(), which it keeps; false at the end of the file.
    Result<bool> more();

private:
    std::size_t piece_size() const;

    int fd_;
    std::uint64_t offset_;
    std::uint64_t read_offset_ = offset_;
    std::string buffer_;
    std::size_t begin_ = 0;
};

// One past the end of the JSON value `text` starts with, 0 when the text ends
// before it does, or the refusal's wording when it is not a value's start.
Result<std::size_t> value_end(std::string_view text);

class TopLevelReader {
public:
    // `context` opens every refusal's text.
    TopLevelReader(TextWindow& window, std::string context) : window_(window), context_(std::move(context)) {}

    // Enters the top-level object or array.
    Result<void> open();
    bool positional() const { return closer_ == ']'; }
    // Moves to the next member's value and names it (an element's name is
    // empty); false after the last, when only whitespace may follow.
    Result<bool> next(std::string& name);
    // The value's whole text; valid until the window reads on.
    Result<std::string_view> take_value();
    // The value, an array, handed on as arrays of about `batch` bytes of
    // whole elements; `each` may keep the text, leaving another string in its place.
    Result<void> take_elements(std::size_t batch, const std::function<Result<void>(std::string&)>& each);

    quenlatch_protocol::ProtocolError refused(std::string_view message) const;

private:
    // The next character that is not whitespace, left in the window.
    Result<char> peek();
    Result<std::size_t> end_of_value(std::size_t from);

    TextWindow& window_;
    std::string context_;
    char closer_ = '}';
    bool first_ = true;
};

// The top-level text made again from the values kept of its members, so that
// the toolkit checks the whole record: a long value left out is given as an
// empty one of its type.
class TextRebuilder {
public:
    explicit TextRebuilder(bool positional) : closer_(positional ? ']' : '}') { text_ += positional ? '[' : '{'; }
    void add(std::string_view name, std::string_view value);
    std::string finish() && {
        text_ += closer_;
        return std::move(text_);
    }

private:
    char closer_;
    std::string text_;
};

}  // namespace quenlatch_store::backup
