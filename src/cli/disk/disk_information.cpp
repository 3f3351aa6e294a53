/*
 * Reports on the local disk as JSON: the state of the file system that holds a path, and the bytes
 * that lie under the path itself. Both reports climb to the nearest existing ancestor and turn
 * block counts into bytes; the full one also looks up the mount and walks the folder. Sums and
 * products stop at the largest 64-bit value instead of wrapping, and a failed lookup or walk is
 * returned as an error, not as a partial report.
 */
#include "cli/disk/disk_information.hpp"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <system_error>

#include "platform/file_descriptor.hpp"
#include "platform/file_systems.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive {

namespace fs = std::filesystem;
using quenlatch_platform::errno_error;
using quenlatch_protocol::fail;

namespace {

// lstat looks at the name itself, so a dangling symbolic link counts as readable; any failure, a
// denied search permission included, counts as not readable.
bool metadata_readable(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string text_of(const fs::path& path) { return quenlatch_protocol::utf8::lossy(path.native()); }

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::uint64_t>::max();
    return sum;
}

struct ByteCounts {
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    std::uint64_t available = 0;
};

Result<ByteCounts> byte_counts(const fs::path& existing) {
    QL_TRY(const auto blocks, quenlatch_platform::file_system_blocks(existing));
    return ByteCounts{saturating_product(blocks.block_size, blocks.total),
                      saturating_product(blocks.block_size, blocks.free),
                      saturating_product(blocks.block_size, blocks.available)};
}

}  // namespace

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    // With 4096-byte blocks, 2^52 blocks make 2^64 bytes, one more than fits, and give the
    // maximum.
    if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
    return product;
}

double used_percent(std::uint64_t total, std::uint64_t free) {
    if (total == 0) return 0.0;
    // Clamping free to total keeps the unsigned subtraction from wrapping. With total 3 and free
    // 1, 66.67 is scaled to 666.7, rounded to 667 and returned as 66.7.
    const double used = static_cast<double>(total - std::min(free, total)) * 100.0 / static_cast<double>(total);
    return std::round(used * 10.0) / 10.0;
}

fs::path nearest_existing(const fs::path& path) {
    fs::path candidate = path;
    while (!metadata_readable(candidate)) {
        // A relative path runs out of parents and ends at the root, not at the working directory:
        // with neither present, `a/b` becomes `a`, then `/`.
        if (!candidate.has_relative_path() || !candidate.has_parent_path() || candidate.parent_path() == candidate)
            return "/";
        candidate = candidate.parent_path();
    }
    return candidate;
}

Result<std::uint64_t> directory_size(const fs::path& directory) {
    std::uint64_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; it != end; it.increment(error)) {
        if (error) break;
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        if (fs::is_regular_file(status)) {
            const std::uintmax_t length = it->file_size(error);
            if (error) break;
            total = saturating_sum(total, length);
        } else if (fs::is_directory(status)) {
            QL_TRY(const std::uint64_t inner, directory_size(it->path()));
            total = saturating_sum(total, inner);
        }
    }
    // A directory that cannot be opened gives an end iterator, and so does a failed increment, so
    // the loop just stops and the error shows only here.
    if (error) return fail(errno_error(error.value()));
    return total;
}

Result<nlohmann::json> disk_information(const fs::path& path) {
    const bool exists = metadata_readable(path);
    const fs::path existing = nearest_existing(path);
    QL_TRY(const ByteCounts counts, byte_counts(existing));
    QL_TRY(const auto mounted, quenlatch_platform::file_system_of(existing));
    std::uint64_t managed = 0;
    // For a missing path the size stays 0: walking `existing` would count an ancestor's files,
    // perhaps those of the whole root.
    if (exists) {
        QL_TRY(managed, directory_size(existing));
    }
    nlohmann::json report;
    report["available_bytes"] = std::to_string(counts.available);
    report["device"] = quenlatch_protocol::utf8::lossy(mounted.source);
    report["filesystem"] = quenlatch_protocol::utf8::lossy(mounted.type);
    report["free_bytes"] = std::to_string(counts.free);
    report["managed_bytes"] = std::to_string(managed);
    report["mount_point"] = quenlatch_protocol::utf8::lossy(mounted.mount_point);
    report["path"] = text_of(existing);
    report["total_bytes"] = std::to_string(counts.total);
    report["used_percent"] = used_percent(counts.total, counts.free);
    report["volume_name"] = quenlatch_protocol::utf8::lossy(quenlatch_platform::volume_name(mounted));
    return report;
}

Result<nlohmann::json> disk_information_fast(const fs::path& path) {
    QL_TRY(const ByteCounts counts, byte_counts(nearest_existing(path)));
    nlohmann::json figures;
    figures["available_bytes"] = counts.available;
    figures["total_bytes"] = counts.total;
    return figures;
}

}  // namespace olto_drive
