#pragma once

// The reply of the local daemon protocol: {"type": name, "data": payload},
// "data" left out for the empty reply. Written compact, pretty (two-space
// indent) or as a value whose objects keep their members sorted; read from a
// parsed value, which may also be [name, payload] or carry the name as
// {"name": null}.
#include <map>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "protocol/daemon/reports.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/writer.hpp"
#include "protocol/protocol_error.hpp"
#include "protocol/records/commit_outcome.hpp"
#include "protocol/records/conflict.hpp"
#include "protocol/records/entry.hpp"
#include "protocol/records/grant.hpp"
#include "protocol/records/handoff.hpp"
#include "protocol/records/revision.hpp"

namespace quenlatch_protocol {

// The variants in their fixed order; each but Content and Empty carries one value.
namespace reply {

struct Status {
    WorkspaceStatus value;
    bool operator==(const Status&) const = default;
};
// Capability name to flag, written in ascending byte order of the names.
struct Capabilities {
    std::map<std::string, bool> value;
    bool operator==(const Capabilities&) const = default;
};
struct Entries {
    std::vector<Entry> value;
    bool operator==(const Entries&) const = default;
};
// The content of one file and the entry it belongs to; the lengths are not compared.
struct Content {
    Bytes bytes;
    Entry entry;
    bool operator==(const Content&) const = default;
};
struct Receipt {
    quenlatch_protocol::Receipt value;
    bool operator==(const Receipt&) const = default;
};
struct Upload {
    UploadReceipt value;
    bool operator==(const Upload&) const = default;
};
struct Revisions {
    std::vector<Revision> value;
    bool operator==(const Revisions&) const = default;
};
struct Conflicts {
    std::vector<Conflict> value;
    bool operator==(const Conflicts&) const = default;
};
struct ConflictDetail {
    Conflict value;
    bool operator==(const ConflictDetail&) const = default;
};
struct StagedList {
    std::vector<StagedSummary> value;
    bool operator==(const StagedList&) const = default;
};
struct RecallMatches {
    std::vector<HybridRecallMatch> value;
    bool operator==(const RecallMatches&) const = default;
};
struct Grant {
    quenlatch_protocol::Grant value;
    bool operator==(const Grant&) const = default;
};
struct Grants {
    std::vector<quenlatch_protocol::Grant> value;
    bool operator==(const Grants&) const = default;
};
struct Bool {
    bool value = false;
    bool operator==(const Bool&) const = default;
};
struct DoctorReport {
    quenlatch_protocol::DoctorReport value;
    bool operator==(const DoctorReport&) const = default;
};
struct Gc {
    GcReport value;
    bool operator==(const Gc&) const = default;
};
struct Handoff {
    quenlatch_protocol::Handoff value;
    bool operator==(const Handoff&) const = default;
};
struct Handoffs {
    std::vector<quenlatch_protocol::Handoff> value;
    bool operator==(const Handoffs&) const = default;
};
struct Backup {
    BackupReceipt value;
    bool operator==(const Backup&) const = default;
};
struct Text {
    std::string value;
    bool operator==(const Text&) const = default;
};
struct Mount {
    MountStatus value;
    bool operator==(const Mount&) const = default;
};
struct Empty {
    bool operator==(const Empty&) const = default;
};

}  // namespace reply

struct Response
    : std::variant<reply::Status, reply::Capabilities, reply::Entries, reply::Content, reply::Receipt, reply::Upload,
                   reply::Revisions, reply::Conflicts, reply::ConflictDetail, reply::StagedList, reply::RecallMatches,
                   reply::Grant, reply::Grants, reply::Bool, reply::DoctorReport, reply::Gc, reply::Handoff,
                   reply::Handoffs, reply::Backup, reply::Text, reply::Mount, reply::Empty> {
    using variant::variant;
};

// Appends the reply without whitespace, members in declaration order.
void write_response(std::string& out, const Response& response);

// Appends the reply laid out over lines, two spaces per level, from depth zero.
void write_response_pretty(std::string& out, const Response& response);

// The entries reply printed as its entries come, byte for byte as
// write_response_pretty prints it whole: the opening when made, then each
// entry in turn, then the end. Everything is appended to `out`, which the
// caller may empty (send on) between calls.
class EntriesPrinter {
public:
    explicit EntriesPrinter(std::string& out);
    void entry(const Entry& entry);
    void finish();

private:
    json::Writer writer_;
};

// The reply as a value: every object's members sorted by name, 32-bit floats widened.
nlohmann::json response_value(const Response& response);

// Appends the text of that value, compact, written straight from the reply.
void write_response_value(std::string& out, const Response& response);

// A reply the daemon client has parsed (and found not to be an error frame).
Result<Response> read_response(const nlohmann::json& reply);

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {

#define QL_NEWTYPE_REPLY(Type, wire)                                  \
    template <>                                                       \
    struct Schema<reply::Type> {                                      \
        static constexpr std::string_view name = "Response::" #Type;  \
        static constexpr std::string_view tag = wire;                 \
        static constexpr auto payload = newtype(&reply::Type::value); \
    }

QL_NEWTYPE_REPLY(Status, "status");
QL_NEWTYPE_REPLY(Capabilities, "capabilities");
QL_NEWTYPE_REPLY(Entries, "entries");
QL_NEWTYPE_REPLY(Receipt, "receipt");
QL_NEWTYPE_REPLY(Upload, "upload");
QL_NEWTYPE_REPLY(Revisions, "revisions");
QL_NEWTYPE_REPLY(Conflicts, "conflicts");
QL_NEWTYPE_REPLY(ConflictDetail, "conflict_detail");
QL_NEWTYPE_REPLY(StagedList, "staged_list");
QL_NEWTYPE_REPLY(RecallMatches, "recall_matches");
QL_NEWTYPE_REPLY(Grant, "grant");
QL_NEWTYPE_REPLY(Grants, "grants");
QL_NEWTYPE_REPLY(Bool, "bool");
QL_NEWTYPE_REPLY(DoctorReport, "doctor_report");
QL_NEWTYPE_REPLY(Gc, "gc");
QL_NEWTYPE_REPLY(Handoff, "handoff");
QL_NEWTYPE_REPLY(Handoffs, "handoffs");
QL_NEWTYPE_REPLY(Backup, "backup");
QL_NEWTYPE_REPLY(Text, "text");
QL_NEWTYPE_REPLY(Mount, "mount");

#undef QL_NEWTYPE_REPLY

template <>
struct Schema<reply::Content> {
    using T = reply::Content;
    static constexpr std::string_view name = "Response::Content";
    static constexpr std::string_view tag = "content";
    static constexpr auto fields = Fields{
        field<bytes_as_base64>("bytes", &T::bytes),
        field("entry", &T::entry),
    };
};

template <>
struct Schema<reply::Empty> {
    static constexpr std::string_view name = "Response::Empty";
    static constexpr std::string_view tag = "empty";
    static constexpr bool unit = true;
};

template <>
struct AdjacentlyTagged<Response> {
    static constexpr std::string_view tag_field = "type";
    static constexpr std::string_view content_field = "data";
    static constexpr std::string_view name = "Response";
};

// The readers of the whole union are instantiated once, in response.cpp.
extern template Result<Response> from_text<Response>(std::string_view);
extern template Result<Response> from_value<Response>(const nlohmann::json&);

}  // namespace quenlatch_protocol::json
