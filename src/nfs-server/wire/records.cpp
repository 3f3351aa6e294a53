/*
 * Translates the shared records to and from XDR, one field after another in the order the protocol
 * fixes. Optional parts are led by a boolean word and take no further space when absent. The
 * encoders append to the caller's Writer and build on one another; the decoders return plain
 * values and leave any failure in the Reader.
 */
#include "nfs-server/wire/records.hpp"

namespace quenlatch_nfs::wire {

void encode(xdr::Writer& out, const nfstime3& time) {
    out.u32(time.seconds);
    out.u32(time.nseconds);
}

// Always 84 bytes. The order of these lines is the wire format, whatever the order of the struct.
void encode(xdr::Writer& out, const fattr3& a) {
    out.u32(static_cast<std::uint32_t>(a.type));
    out.u32(a.mode);
    out.u32(a.nlink);
    out.u32(a.uid);
    out.u32(a.gid);
    out.u64(a.size);
    out.u64(a.used);
    out.u32(a.rdev_major);
    out.u32(a.rdev_minor);
    out.u64(a.fsid);
    out.u64(a.fileid);
    encode(out, a.atime);
    encode(out, a.mtime);
    encode(out, a.ctime);
}

// Takes 4 bytes without attributes and 88 with them.
void encode_post_op_attr(xdr::Writer& out, const std::optional<fattr3>& attributes) {
    out.boolean(attributes.has_value());
    if (attributes) encode(out, *attributes);
}

// The two halves are independent: either may be missing. With neither, the result is two zero
// words.
void encode_wcc_data(xdr::Writer& out, const std::optional<wcc_attr>& before, const std::optional<fattr3>& after) {
    out.boolean(before.has_value());
    if (before) {
        out.u64(before->size);
        encode(out, before->mtime);
        encode(out, before->ctime);
    }
    encode_post_op_attr(out, after);
}

void encode_empty_wcc_data(xdr::Writer& out) { encode_wcc_data(out, std::nullopt, std::nullopt); }

void encode_post_op_fh3(xdr::Writer& out, const nfs_fh3& handle) {
    out.boolean(true);
    out.opaque(handle);
}

// Takes 52 bytes without attributes and 136 with them.
void encode(xdr::Writer& out, const fsinfo3& info) {
    encode_post_op_attr(out, info.obj_attributes);
    for (std::uint32_t value : {info.rtmax, info.rtpref, info.rtmult, info.wtmax, info.wtpref, info.wtmult, info.dtpref})
        out.u32(value);
    out.u64(info.maxfilesize);
    encode(out, info.time_delta);
    out.u32(info.properties);
}

nfstime3 decode_nfstime3(xdr::Reader& in) {
    nfstime3 time;
    time.seconds = in.u32();
    time.nseconds = in.u32();
    return time;
}

namespace {

set_time decode_set_time(xdr::Reader& in, std::string_view type_name) {
    set_time value;
    value.how = static_cast<time_how>(in.enumeration(3, type_name));
    // Only this choice is followed by a time on the wire; reading one for the others would swallow
    // the next field. A failed enumeration yields 0, DONT_CHANGE.
    if (value.how == time_how::SET_TO_CLIENT_TIME) value.time = decode_nfstime3(in);
    return value;
}

// The member pointer picks the width, u32 or u64. If the value is cut off after a true flag, the
// result holds a number that was never sent, so the caller must check the reader's status.
template <class T>
std::optional<T> decode_optional(xdr::Reader& in, T (xdr::Reader::*read)()) {
    if (!in.boolean()) return std::nullopt;
    return (in.*read)();
}

}  // namespace

sattr3 decode_sattr3(xdr::Reader& in) {
    sattr3 value;
    value.mode = decode_optional(in, &xdr::Reader::u32);
    value.uid = decode_optional(in, &xdr::Reader::u32);
    value.gid = decode_optional(in, &xdr::Reader::u32);
    value.size = decode_optional(in, &xdr::Reader::u64);
    value.atime = decode_set_time(in, "set_atime");
    value.mtime = decode_set_time(in, "set_mtime");
    return value;
}

opaque_auth decode_opaque_auth(xdr::Reader& in) {
    opaque_auth value;
    // Admits flavors 0 to 3. Any other number, such as 6, fails the reader, and with it the whole
    // record.
    value.flavor = static_cast<auth_flavor>(in.enumeration(4, "auth_flavor"));
    value.body = in.opaque();
    return value;
}

// Expects a reader over the body of an AUTH_UNIX credential, not over the record itself.
auth_unix decode_auth_unix(xdr::Reader& in) {
    auth_unix value;
    value.stamp = in.u32();
    value.machinename = in.opaque();
    value.uid = in.u32();
    value.gid = in.u32();
    value.gids = in.u32_array();
    return value;
}

}  // namespace quenlatch_nfs::wire
