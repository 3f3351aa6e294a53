/*
 * Implements the file system interface without any storage, building its answers from constants
 * and the arguments of the call. A lookup gives an id, id_to_fh turns it into the handle a client
 * holds, and fh_to_id turns that back into the id for the next call. Changes such as writes and
 * removes report success but leave nothing behind, so no call affects a later one.
 */
#pragma once

// A file system with fixed answers for calls through the RPC layer: the reply
// layout tests and the RPC fuzz target both serve it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "nfs-server/file_system.hpp"

namespace nfs_server_test {

using namespace quenlatch_nfs;

constexpr std::uint64_t kRoot = 1;
// All eight bytes differ, so a swapped or lost byte changes the value.
constexpr std::uint64_t kFile = 0x0102030405060708ULL;
constexpr std::uint32_t kUid = 501;

inline fattr3 fixed_attributes(std::uint64_t id) {
    // Any id other than kRoot is described as a regular file, even one no lookup returns. The size
    // of 5 matches "hello", and the three times differ only in their nanoseconds, so mixing them
    // up shows.
    fattr3 a;
    a.type = id == kRoot ? ftype3::NF3DIR : ftype3::NF3REG;
    a.mode = 0644;
    a.nlink = 1;
    a.uid = kUid;
    a.gid = 20;
    a.size = 5;
    a.used = 5;
    a.fileid = id;
    a.atime = {1700000000, 1};
    a.mtime = {1700000000, 5};
    a.ctime = {1700000000, 9};
    return a;
}

// Answers every call the same way; "a" is the only name, holding "hello".
class FixedFs final : public NFSFileSystem {
public:
    // Changes only what capabilities() reports. The methods that modify don't look at it and
    // answer as before.
    bool read_only = false;

    Capabilities capabilities() const override { return read_only ? Capabilities::ReadOnly : Capabilities::ReadWrite; }
    std::uint64_t root_dir() const override { return kRoot; }
    NfsResult<std::uint64_t> lookup(std::uint64_t, std::string_view name) override {
        if (name == "a") return kFile;
        return nfs_fail(nfsstat3::NFS3ERR_NOENT);
    }
    NfsResult<fattr3> getattr(std::uint64_t id) override { return fixed_attributes(id); }
    NfsResult<fattr3> setattr(std::uint64_t id, const sattr3&) override { return fixed_attributes(id); }
    // Offset and count are ignored: a read at offset 1000 also returns the same five bytes.
    NfsResult<bool> read(std::uint64_t, std::uint64_t, std::uint32_t, std::string& data) override {
        data = "hello";
        return true;
    }
    NfsResult<WriteOutcome> write_stable(std::uint64_t id, std::uint64_t, std::span<const std::uint8_t>,
                                         bool stable) override {
        // Hands back the caller's own stable flag. The data is dropped and the reported size stays
        // 5.
        return WriteOutcome{fixed_attributes(id), stable};
    }
    NfsResult<void> commit(std::uint64_t, std::uint64_t, std::uint32_t) override { return {}; }
    NfsResult<Created> create_with_cred(std::uint64_t, std::string_view, const sattr3&, const UnixCred&) override {
        return Created{kFile, fixed_attributes(kFile)};
    }
    NfsResult<std::uint64_t> create_exclusive_with_cred(std::uint64_t, std::string_view, const Verifier&,
                                                        const UnixCred&) override {
        return kFile;
    }
    NfsResult<Created> mkdir_with_cred(std::uint64_t, std::string_view, const UnixCred&) override {
        return nfs_fail(nfsstat3::NFS3ERR_EXIST);
    }
    NfsResult<void> remove(std::uint64_t, std::string_view) override { return {}; }
    NfsResult<void> rename(std::uint64_t, std::string_view, std::uint64_t, std::string_view) override { return {}; }
    NfsResult<ReadDirResult> readdir(std::uint64_t, std::uint64_t cookie, std::size_t) override {
        ReadDirResult result;
        // Only a listing from the start gets the entry. Resuming with its cookie 0x100, or any
        // other nonzero one, gives an empty last page, so paging ends.
        if (cookie == 0) result.entries.push_back({kFile, "a", fixed_attributes(kFile), 0x100});
        result.end = true;
        return result;
    }
    NfsResult<Created> symlink(std::uint64_t, std::string_view, std::string_view, const sattr3&) override {
        return nfs_fail(nfsstat3::NFS3ERR_ACCES);
    }
    NfsResult<std::string> readlink(std::uint64_t) override { return std::string("target"); }
    NfsResult<fattr3> link(std::uint64_t id, std::uint64_t, std::string_view) override { return fixed_attributes(id); }
    NfsResult<fsinfo3> fsinfo(std::uint64_t id) override {
        fsinfo3 info;
        info.obj_attributes = fixed_attributes(id);
        info.rtmax = info.wtmax = 1048576;
        info.rtpref = 126976;
        info.maxfilesize = 137438953472ULL;
        info.time_delta = {0, 1000000};
        info.properties = 0x1b;
        return info;
    }
    nfs_fh3 id_to_fh(std::uint64_t id) const override {
        nfs_fh3 handle(8, '\0');
        // The lowest byte goes first: kFile becomes 08 07 06 05 04 03 02 01.
        for (int i = 0; i < 8; ++i) handle[i] = static_cast<char>(id >> (8 * i));
        return handle;
    }
    NfsResult<std::uint64_t> fh_to_id(const nfs_fh3& handle) const override {
        // The length is checked before the bytes are indexed. Any eight bytes are accepted,
        // whether or not they name kRoot or kFile.
        if (handle.size() != 8) return nfs_fail(nfsstat3::NFS3ERR_BADHANDLE);
        std::uint64_t id = 0;
        // Starts at the highest byte to undo id_to_fh. Without the cast to an unsigned byte, 0x80
        // could be sign-extended where char is signed and overwrite the upper bits.
        for (int i = 7; i >= 0; --i) id = (id << 8) | static_cast<std::uint8_t>(handle[i]);
        return id;
    }
    NfsResult<std::uint64_t> path_to_id(std::string_view path) override {
        if (path == "/") return kRoot;
        return nfs_fail(nfsstat3::NFS3ERR_NOENT);
    }
    Verifier serverid() const override { return {'p', 'e', 'l', 'f', 'i', 'n', 'V', '1'}; }
};

}  // namespace nfs_server_test
