// Directory listing with cookies derived from entry names alone, so that
// listings keep no server state and a cookie stays valid while the
// directory changes.

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <openssl/evp.h>

#include "nfs-passthrough/passthrough_fs.hpp"

namespace quenlatch_nfs::passthrough {

namespace {

constexpr std::uint64_t kCookieTopBit = 1ULL << 63;


// Bits 62 to 8 of the first 8 bytes of the name's SHA-256, read big-endian.
class CookieBase {
public:
    CookieBase() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free), sha256_(EVP_sha256()) {}

    std::uint64_t operator()(std::string_view name) {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int size = 0;
        EVP_DigestInit_ex(context_.get(), sha256_, nullptr);
        EVP_DigestUpdate(context_.get(), name.data(), name.size());
        EVP_DigestFinal_ex(context_.get(), digest.data(), &size);
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = (value << 8) | digest[i];
        return value & ~kCookieTopBit & ~std::uint64_t{0xFF};
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
    const EVP_MD* sha256_;
};

// Names sorted by base, then by bytes; each gets its run index among equal
// bases (plus one for a zero base) in its low 8 bits, capped at 255.
void assign_cookies(Listing& entries) {
    std::sort(entries.begin(), entries.end(), [](const NamedEntry& a, const NamedEntry& b) {
        return a.cookie != b.cookie ? a.cookie < b.cookie : a.name < b.name;
    });
    std::uint64_t run = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t base = entries[i].cookie & ~std::uint64_t{0xFF};
        run = (i > 0 && (entries[i - 1].cookie & ~std::uint64_t{0xFF}) == base) ? run + 1 : 0;
        entries[i].cookie = base | std::min<std::uint64_t>(run + (base == 0 ? 1 : 0), 255);
    }
}

NfsResult<Listing> read_names(const std::string& path) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) return nfs_fail(map_errno(errno));
    CookieBase cookie_base;
    Listing names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back({cookie_base(name), std::string(name)});
    }
    if (errno != 0) return nfs_fail(map_errno(errno));
    return names;
}

}  // namespace

NfsResult<ReadDirResult> PassthroughFs::readdir(std::uint64_t dir, std::uint64_t cookie, std::size_t max_entries) {
    const auto directory = resolve_dir(dir);
    if (!directory) return nfs_fail(directory.error());
    std::shared_ptr<const Listing> names = listings_.find(dir, directory->meta);
    if (!names) {
        auto read = read_names(directory->path);
        if (!read) return nfs_fail(read.error());
        assign_cookies(*read);
        names = std::make_shared<const Listing>(std::move(*read));
        listings_.store(dir, directory->meta, names);
    }
    auto position = std::upper_bound(names->begin(), names->end(), cookie,
                                     [](std::uint64_t value, const NamedEntry& entry) { return value < entry.cookie; });
    ReadDirResult result;
    result.entries.reserve(std::min<std::size_t>(max_entries, static_cast<std::size_t>(names->end() - position)));
    // Only the returned page is looked at: an entry that vanished since the
    // directory was read is left out.
    for (; position != names->end() && result.entries.size() < max_entries; ++position) {
        std::string path = directory->path + "/" + position->name;
        const auto meta = lstat_path(path);
        if (!meta) continue;
        const std::uint64_t id = file_id(*meta);
        fattr3 attributes = table_.note_path_with_meta(id, path, *meta);
        result.entries.push_back({id, position->name, attributes, position->cookie});
    }
    result.end = position == names->end();
    return result;
}

}  // namespace quenlatch_nfs::passthrough
