/*
 * Turns a user's box name into the names used on disk. checked_box_name cleans and limits the
 * display name, slugify reduces it to lowercase ASCII, and unique_slug and unique_mount_path add a
 * counter until nothing clashes. box_dir checks a stored slug again before building a path from
 * it, which deletion relies on.
 */
#include <algorithm>
#include <system_error>

#include "boxes/catalogue.hpp"
#include "boxes/registry.hpp"

namespace quenlatch_store::boxes {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// Long enough for any name a person gives a box; short enough that its slug,
// with a counter and the folder names under it, stays within one file name.
constexpr std::size_t kMaxNameBytes = 200;

}  // namespace

// Runs of other characters become one dash, with none at either end: "My  Box!" gives "my-box". A
// name without ASCII letters or digits gives "box".
std::string slugify(std::string_view name) {
    std::string slug;
    bool dash = false;
    for (const char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug.push_back(c);
            dash = false;
        } else if (c >= 'A' && c <= 'Z') {
            slug.push_back(static_cast<char>(c - 'A' + 'a'));
            // Skips the later bytes of a UTF-8 character, whose first byte was handled as a
            // separator: "Café Notes" gives "caf-notes".
            dash = false;
        } else if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) {
            // A continuation byte belongs to a character already counted.
        } else if (!slug.empty() && !dash) {
            slug.push_back('-');
            dash = true;
        }
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug.empty() ? "box" : slug;
}

// Resolves links and dots, which needs the path to exist; otherwise the path comes back unchanged.
fs::path normalize_path(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

Result<std::string> checked_box_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos)
        return fail(ProtocolError::invalid("box name cannot contain NUL bytes"));
    std::string trimmed = box_templates::trim(name);
    if (trimmed.empty()) return fail(ProtocolError::invalid("box name cannot be empty"));
    // Measured in bytes after trimming, so 200 bytes pass and 201 fail, and accented letters count
    // more than once.
    if (trimmed.size() > kMaxNameBytes)
        return fail(ProtocolError::invalid("box name is too long (" + std::to_string(trimmed.size()) +
                                           " bytes; at most " + std::to_string(kMaxNameBytes) + ")"));
    // The cast matters: where char is signed, UTF-8 bytes are negative and would wrongly test
    // below 0x20.
    if (std::ranges::any_of(trimmed, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return fail(ProtocolError::invalid("box name cannot contain control characters"));
    return trimmed;
}

// Tries "docs", "docs-2", "docs-3" and so on.
std::string BoxRegistry::unique_slug(std::string_view name) const {
    const std::string base = slugify(name);
    std::string candidate = base;
    for (int n = 2;; ++n) {
        const bool registered = std::ranges::any_of(
            boxes_, [&](const BoxEntry& entry) { return entry.slug == candidate || entry.id == candidate; });
        std::error_code error;
        // The disk is checked too, because deleting a box without purging leaves its folder
        // behind, and a new box must not take it over.
        if (!registered && !fs::exists(boxes_root() / candidate, error)) return candidate;
        candidate = base + "-" + std::to_string(n);
    }
}

// Compares with registered boxes only; it does not look at the disk.
fs::path BoxRegistry::unique_mount_path(std::string_view slug) const {
    const std::string base = "OltoDrive-" + std::string(slug);
    fs::path candidate = home_ / base;
    for (int n = 2; std::ranges::any_of(boxes_, [&](const BoxEntry& entry) { return entry.mount_path == candidate.string(); });
         ++n)
        candidate = home_ / (base + "-" + std::to_string(n));
    return candidate;
}

Result<fs::path> BoxRegistry::box_dir(const BoxEntry& entry) const {
    const std::string& slug = entry.slug;
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    const bool plain = !slug.empty() && slug != "." && slug != ".." && slug.size() <= 255 &&
                       slug.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
    if (!plain)
        return fail(ProtocolError::invalid("box slug '" + slug +
                                           "' is not one plain name inside the boxes directory " +
                                           boxes_root().string()));
    return boxes_root() / slug;
}

Result<fs::path> BoxRegistry::box_bin_dir(const BoxEntry& entry) const {
    QL_TRY(const fs::path folder, box_dir(entry));
    return folder / "bin";
}

}  // namespace quenlatch_store::boxes
