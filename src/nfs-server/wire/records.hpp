/*
 * Defines the values that the RPC layer, the programs and the file system pass to each other, and
 * declares their XDR encoders and decoders. Enumerators carry their wire numbers, so they are cast
 * directly to and from words. Defaults stand for absent or zero fields, and optionals mark what
 * the protocol lets a sender omit.
 */
#pragma once

// The NFSv3 (RFC 1813) and ONC RPC (RFC 5531) records that several programs
// share, with their XDR encodings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nfs-server/xdr/xdr.hpp"

namespace quenlatch_nfs {

// The values up to 31 agree with Linux errno numbers, but those from 63 to 71 do not: ENOTEMPTY is
// 39 on Linux and 66 here. An errno therefore has to be mapped, not cast.
enum class nfsstat3 : std::uint32_t {
    NFS3_OK = 0,
    NFS3ERR_PERM = 1,
    NFS3ERR_NOENT = 2,
    NFS3ERR_IO = 5,
    NFS3ERR_NXIO = 6,
    NFS3ERR_ACCES = 13,
    NFS3ERR_EXIST = 17,
    NFS3ERR_XDEV = 18,
    NFS3ERR_NODEV = 19,
    NFS3ERR_NOTDIR = 20,
    NFS3ERR_ISDIR = 21,
    NFS3ERR_INVAL = 22,
    NFS3ERR_FBIG = 27,
    NFS3ERR_NOSPC = 28,
    NFS3ERR_ROFS = 30,
    NFS3ERR_MLINK = 31,
    NFS3ERR_NAMETOOLONG = 63,
    NFS3ERR_NOTEMPTY = 66,
    NFS3ERR_DQUOT = 69,
    NFS3ERR_STALE = 70,
    NFS3ERR_REMOTE = 71,
    NFS3ERR_BADHANDLE = 10001,
    NFS3ERR_NOT_SYNC = 10002,
    NFS3ERR_BAD_COOKIE = 10003,
    NFS3ERR_NOTSUPP = 10004,
    NFS3ERR_TOOSMALL = 10005,
    NFS3ERR_SERVERFAULT = 10006,
    NFS3ERR_BADTYPE = 10007,
    NFS3ERR_JUKEBOX = 10008,
};

// Numbering starts at 1, so a zero word names no type.
enum class ftype3 : std::uint32_t { NF3REG = 1, NF3DIR = 2, NF3BLK = 3, NF3CHR = 4, NF3LNK = 5, NF3SOCK = 6, NF3FIFO = 7 };

// Seconds are unsigned 32-bit, which covers 1970 to 2106; times outside that range cannot be
// represented.
struct nfstime3 {
    std::uint32_t seconds = 0;
    std::uint32_t nseconds = 0;
    bool operator==(const nfstime3&) const = default;
};

struct fattr3 {
    ftype3 type = ftype3::NF3REG;
    std::uint32_t mode = 0;
    std::uint32_t nlink = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint64_t size = 0;
    std::uint64_t used = 0;
    std::uint32_t rdev_major = 0;
    std::uint32_t rdev_minor = 0;
    std::uint64_t fsid = 0;
    std::uint64_t fileid = 0;
    nfstime3 atime;
    nfstime3 mtime;
    nfstime3 ctime;
    // Compares every field, atime included, so a mere read of the file can make two snapshots
    // differ.
    bool operator==(const fattr3&) const = default;
};

// The before half of wcc_data (RFC 1813 wcc_attr).
struct wcc_attr {
    std::uint64_t size = 0;
    nfstime3 mtime;
    nfstime3 ctime;
};
// Call it on attributes taken before the operation changes the file. The initializer is
// positional, and swapping mtime and ctime would still compile.
inline wcc_attr before_of(const fattr3& attributes) { return {attributes.size, attributes.mtime, attributes.ctime}; }

// The decoder accepts words below 3, so a new value needs that limit raised as well.
enum class time_how : std::uint32_t { DONT_CHANGE = 0, SET_TO_SERVER_TIME = 1, SET_TO_CLIENT_TIME = 2 };

struct set_time {
    time_how how = time_how::DONT_CHANGE;
    nfstime3 time;  // for SET_TO_CLIENT_TIME
};

// An empty optional means the client asked for no change, which differs from a value of 0: size 0
// truncates the file, no size leaves it alone.
struct sattr3 {
    std::optional<std::uint32_t> mode;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    std::optional<std::uint64_t> size;
    set_time atime;
    set_time mtime;
};

// A received handle is kept as it came, so that `fh_to_id` can refuse the
// lengths its file system never issues.
using nfs_fh3 = std::string;

using Verifier = std::array<std::uint8_t, 8>;

// Has no gaps from 0 to 3, matching the limit of 4 in decode_opaque_auth.
enum class auth_flavor : std::uint32_t { AUTH_NULL = 0, AUTH_UNIX = 1, AUTH_SHORT = 2, AUTH_DES = 3 };

struct opaque_auth {
    auth_flavor flavor = auth_flavor::AUTH_NULL;
    // Raw bytes that may contain zeros; their meaning depends on the flavor.
    std::string body;
};

// The caller's credential as the creating operations receive it.
struct UnixCred {
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::vector<std::uint32_t> gids;
};

// RFC 5531 authsys_parms.
struct auth_unix {
    std::uint32_t stamp = 0;
    std::string machinename;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::vector<std::uint32_t> gids;

    // Copies the groups, so the result stays valid when a later call replaces the connection's
    // credential.
    UnixCred cred() const { return {uid, gid, gids}; }
};

// The xid and message type are read before this and are not part of it. rpcvers defaults to 0,
// which is never a supported version.
struct call_body {
    std::uint32_t rpcvers = 0;
    std::uint32_t prog = 0;
    std::uint32_t vers = 0;
    std::uint32_t proc = 0;
    opaque_auth cred;
    opaque_auth verf;
};

struct fsinfo3 {
    std::optional<fattr3> obj_attributes;
    std::uint32_t rtmax = 0, rtpref = 0, rtmult = 0;
    std::uint32_t wtmax = 0, wtpref = 0, wtmult = 0;
    std::uint32_t dtpref = 0;
    std::uint64_t maxfilesize = 0;
    nfstime3 time_delta;
    std::uint32_t properties = 0;
};

namespace wire {

void encode(xdr::Writer& out, const nfstime3& time);
void encode(xdr::Writer& out, const fattr3& attributes);
void encode_post_op_attr(xdr::Writer& out, const std::optional<fattr3>& attributes);
void encode_wcc_data(xdr::Writer& out, const std::optional<wcc_attr>& before, const std::optional<fattr3>& after);
void encode_empty_wcc_data(xdr::Writer& out);
// Always writes the handle as present; there is no form here for a missing one.
void encode_post_op_fh3(xdr::Writer& out, const nfs_fh3& handle);
void encode(xdr::Writer& out, const fsinfo3& info);

// None of the decoders reports failure itself: check the reader's status() before using what they
// return.
nfstime3 decode_nfstime3(xdr::Reader& in);
sattr3 decode_sattr3(xdr::Reader& in);
opaque_auth decode_opaque_auth(xdr::Reader& in);
auth_unix decode_auth_unix(xdr::Reader& in);

}  // namespace wire
}  // namespace quenlatch_nfs
