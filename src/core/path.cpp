#include "core/path.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace quenlatch_core::path {

namespace {

using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kMaxComponentBytes = 255;
constexpr std::size_t kMaxComponents = 64;

constexpr std::string_view kNotRelative = "path must be a relative UTF-8 path";
constexpr std::string_view kTooLong = "path exceeds 4096 bytes";
constexpr std::string_view kEmptyOrDot = "empty and dot path segments are forbidden";
constexpr std::string_view kComponentTooLong = "path component exceeds 255 bytes";
constexpr std::string_view kReserved = "path uses a reserved internal component";
constexpr std::string_view kTooDeep = "path exceeds maximum depth";

std::unexpected<ProtocolError> refuse(std::string_view message) {
    return quenlatch_protocol::fail(ProtocolError::invalid(std::string(message)));
}

const utf8proc_uint8_t* bytes_of(std::string_view text) {
    return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](unsigned char byte) { return byte < 0x80; });
}

// Decodes the code point at the start of `text` (non-empty); returns its
// length in bytes, or 0 when the bytes there are not valid UTF-8.
std::size_t decode(std::string_view text, utf8proc_int32_t& code_point) {
    const auto length = utf8proc_iterate(bytes_of(text), static_cast<utf8proc_ssize_t>(text.size()), &code_point);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// A relative path of valid UTF-8 holding no NUL byte and no backslash. One
// pass; ASCII bytes need no decoding.
bool is_relative_utf8(std::string_view path) {
    if (path.front() == '/') return false;
    for (std::size_t i = 0; i < path.size();) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte < 0x80) {
            if (byte == '\0' || byte == '\\') return false;
            ++i;
            continue;
        }
        utf8proc_int32_t code_point;
        const auto length = decode(path.substr(i), code_point);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

bool is_control(utf8proc_int32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7f && code_point <= 0x9f);
}

// Checked on decoded code points: U+0080..U+009F are two-byte sequences.
bool has_colon_or_control(std::string_view component) {
    for (std::size_t i = 0; i < component.size();) {
        const auto byte = static_cast<unsigned char>(component[i]);
        if (byte < 0x80) {
            if (byte == ':' || is_control(byte)) return true;
            ++i;
            continue;
        }
        utf8proc_int32_t code_point;
        const auto length = decode(component.substr(i), code_point);
        if (length == 0 || is_control(code_point)) return true;
        i += length;
    }
    return false;
}

// ".git" with the ASCII letters in any case.
bool is_git(std::string_view component) {
    constexpr std::string_view git = ".git";
    return std::ranges::equal(component, git, [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// Applied to the normalised, non-empty component.
bool is_reserved(std::string_view component) {
    const char last = component.back();
    return last == ' ' || last == '.' || is_git(component) || component == ".quenlatch" ||
           component == ".quenlatch-drive" || has_colon_or_control(component);
}

// Appends the NFC form of a valid UTF-8 component. ASCII text is already in
// NFC, so it is copied without calling the normaliser.
Result<void> append_nfc(std::string& out, std::string_view component) {
    if (is_ascii(component)) {
        out += component;
        return {};
    }
    utf8proc_uint8_t* normalised = nullptr;
    const auto length = utf8proc_map(bytes_of(component), static_cast<utf8proc_ssize_t>(component.size()),
                                     &normalised, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(normalised, &std::free);
    // The input was validated, so only memory exhaustion is left to fail here.
    if (length < 0) {
        return quenlatch_protocol::fail(
            ProtocolError::internal(std::string("cannot normalise path component: ") + utf8proc_errmsg(length)));
    }
    out.append(reinterpret_cast<const char*>(normalised), static_cast<std::size_t>(length));
    return {};
}

// Whether the byte limits apply: they measure the text a caller passes, not
// a canonical form that normalisation may have made longer.
enum class Limits { Measured, Unmeasured };

// Checks one component and appends its canonical form to `out`.
Result<void> append_component(std::string& out, std::string_view component, Limits limits) {
    if (component.empty() || component == "." || component == "..") return refuse(kEmptyOrDot);
    if (limits == Limits::Measured && component.size() > kMaxComponentBytes) return refuse(kComponentTooLong);
    const std::size_t start = out.size();
    QL_CHECK(append_nfc(out, component));
    if (is_reserved(std::string_view(out).substr(start))) return refuse(kReserved);
    return {};
}

bool is_instruction_component(std::string_view component) {
    static constexpr std::array<std::string_view, 10> exact = {
        "hooks",     "skills",    "AGENTS.md", "CLAUDE.md",    "GEMINI.md",
        "SKILL.md",  ".agents",   ".claude",   ".cursorrules", ".windsurfrules",
    };
    return std::ranges::find(exact, component) != exact.end() || component.ends_with(".instructions.md");
}

Result<std::string> canonical(std::string_view path, Limits limits) {
    if (path.empty() || path == ".") return std::string();
    if (!is_relative_utf8(path)) return refuse(kNotRelative);
    if (limits == Limits::Measured && path.size() > kMaxPathBytes) return refuse(kTooLong);

    std::string result;
    result.reserve(path.size());
    std::size_t count = 0;
    std::size_t begin = 0;
    // Every component is checked before the depth, so the leftmost bad one is reported.
    while (true) {
        const auto slash = path.find('/', begin);
        if (count++ > 0) result += '/';
        QL_CHECK(append_component(result, path.substr(begin, slash - begin), limits));
        if (slash == std::string_view::npos) break;
        begin = slash + 1;
    }
    if (count > kMaxComponents) return refuse(kTooDeep);
    return result;
}

}  // namespace

Result<std::string> canonical_path(std::string_view path) { return canonical(path, Limits::Measured); }

Result<std::string> canonical_path_of_stored(std::string_view path) { return canonical(path, Limits::Unmeasured); }

bool is_instruction_path(std::string_view path) {
    // Empty components are skipped, which also strips leading and trailing "/".
    std::string_view previous;
    for (std::size_t begin = 0; begin <= path.size();) {
        const auto slash = std::min(path.find('/', begin), path.size());
        const auto component = path.substr(begin, slash - begin);
        begin = slash + 1;
        if (component.empty()) continue;
        if (is_instruction_component(component) || (previous == ".cursor" && component == "rules")) return true;
        previous = component;
    }
    return false;
}

std::string_view parent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace quenlatch_core::path
