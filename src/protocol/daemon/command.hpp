/*
 * Defines what can be asked of the daemon and how each request looks in JSON. Each request is a
 * plain struct in cmd, Command is a variant over them, and a Schema per struct gives its wire tag
 * and, where it has arguments, its fields with their rules for absent values. Writing goes from
 * the held struct through its Schema to the tag and arguments; reading goes from the tag back to
 * the struct. A new command needs a struct, a place in the variant and a Schema placed before the
 * extern template lines at the end.
 */
#pragma once

// The request of the local daemon protocol: {"command": name, "args": {...}}.
// Every argument is written, an absent optional one as null; the reader also
// takes "args" first, the tag as {"name": null}, the [name, args] array, and
// missing optional or defaulted arguments.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "protocol/daemon/reports.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"
#include "protocol/records/actor.hpp"
#include "protocol/records/commit_request.hpp"
#include "protocol/records/grant.hpp"

namespace quenlatch_protocol {

// The variants in their fixed order; the reader's unknown-variant message lists them so.
namespace cmd {

// Commands without arguments are empty structs. They still need operator==, because two variants
// can be compared only when each alternative can; two values of an empty struct are always equal.
struct Status {
    bool operator==(const Status&) const = default;
};
struct Capabilities {
    bool operator==(const Capabilities&) const = default;
};
// An empty revision is distinct from revision 0: the first is written as null, the second as a
// number.
struct List {
    std::string path;
    std::optional<std::uint64_t> revision;
    // Asks for the reply laid out as the command line prints it (`ls`); left
    // out of the frame when not asked, and skipped by a daemon that does not know it.
    std::optional<bool> printed = std::nullopt;
    bool operator==(const List&) const = default;
};
// Carries the same path and revision pair as List, but has no choice of layout.
struct Read {
    std::string path;
    std::optional<std::uint64_t> revision;
    bool operator==(const Read&) const = default;
};
// The change and the grant travel in one frame, unlike Stage, which sends the request alone.
struct Commit {
    CommitRequest request;
    Grant grant;
    bool operator==(const Commit&) const = default;
};
// `length` is passed through as text; the daemon parses it when it runs the command.
struct BeginUpload {
    std::string length;
    std::optional<std::string> expected_digest;
    bool operator==(const BeginUpload&) const = default;
};
// Holds one piece of an upload. The position is given by index alone, and nothing in the struct
// marks the last piece; SealUpload is a command of its own.
struct UploadPart {
    std::string upload_id;
    std::uint32_t index = 0;
    Bytes bytes;
    bool operator==(const UploadPart&) const = default;
};
// Names the upload by the same upload_id as UploadPart and UploadStatus. BeginUpload has no such
// field, so the id is not chosen in that request.
struct SealUpload {
    std::string upload_id;
    bool operator==(const SealUpload&) const = default;
};
struct UploadStatus {
    std::string upload_id;
    bool operator==(const UploadStatus&) const = default;
};
// A plain number, so a missing limit and an explicit 0 read the same. Handoffs uses an optional
// where the two stay apart.
struct Log {
    std::uint64_t limit = 0;
    bool operator==(const Log&) const = default;
};
// `actor` names the actor; `native` asks for the loopback NFS mount, which needs `client_port`.
struct Mount {
    std::string destination;
    std::string actor;
    bool native = false;
    // Sixteen bits wide, so it can hold 0 to 65535. It is optional on its own: neither the struct
    // nor its Schema ties it to native.
    std::optional<std::uint16_t> client_port;
    bool operator==(const Mount&) const = default;
};
struct Unmount {
    std::string destination;
    bool operator==(const Unmount&) const = default;
};
struct Sync {
    std::string destination;
    Grant grant;
    bool operator==(const Sync&) const = default;
};
// A Checkout built in code starts with default_actor(), and the Schema gives the same value to a
// frame without an actor. Change both together, or the two routes will disagree.
struct Checkout {
    std::string destination;
    std::optional<std::uint64_t> revision;
    std::string actor{default_actor()};
    bool operator==(const Checkout&) const = default;
};
// Has no grant; that comes later with PublishStage, which refers to the staged work by staged_id
// instead of repeating the request.
struct Stage {
    CommitRequest request;
    bool operator==(const Stage&) const = default;
};
struct PublishStage {
    std::string staged_id;
    Grant grant;
    bool operator==(const PublishStage&) const = default;
};
// Same shape as Resolve, but the conflict is named by previous_conflict here and by conflict_id
// there, in the struct and on the wire.
struct RetryMemory {
    std::string previous_conflict;
    CommitRequest request;
    Grant grant;
    bool operator==(const RetryMemory&) const = default;
};
struct Conflicts {
    bool operator==(const Conflicts&) const = default;
};
struct Resolve {
    std::string conflict_id;
    CommitRequest request;
    Grant grant;
    bool operator==(const Resolve&) const = default;
};
// Only result_revision may be absent. The zero on base_revision just keeps a fresh struct
// initialized; its Schema entry declares no default.
struct Handoff {
    std::string objective;
    std::uint64_t base_revision = 0;
    std::optional<std::uint64_t> result_revision;
    std::string validation;
    std::string next_action;
    bool operator==(const Handoff&) const = default;
};
// Both arguments are optional and independent, so a value with neither set is valid.
struct Handoffs {
    std::optional<std::uint64_t> limit;
    std::optional<std::string> id;
    bool operator==(const Handoffs&) const = default;
};
struct Export {
    std::string destination;
    std::optional<std::uint64_t> revision;
    bool operator==(const Export&) const = default;
};
struct Backup {
    std::string destination;
    bool operator==(const Backup&) const = default;
};
struct Doctor {
    bool operator==(const Doctor&) const = default;
};
struct DoctorReport {
    bool operator==(const DoctorReport&) const = default;
};
// Both members may be missing from a frame: options then takes the defaults of GcOptions and cloud
// stays false.
struct Gc {
    GcOptions options;
    bool cloud = false;
    bool operator==(const Gc&) const = default;
};
// The query is the one required argument; the other four stay empty when the sender does not set
// them, which keeps "not given" apart from 0 or an empty text.
struct HybridRecall {
    std::string query;
    std::optional<std::uint64_t> limit;
    std::optional<std::string> project;
    std::optional<std::string> memory_type;
    std::optional<std::uint64_t> token_budget;
    bool operator==(const HybridRecall&) const = default;
};
struct ConflictInspect {
    std::string conflict_id;
    bool operator==(const ConflictInspect&) const = default;
};
struct StageList {
    bool operator==(const StageList&) const = default;
};
// Has the same content as GrantSeed, so only the tag on the wire tells the two requests apart.
struct GrantSet {
    Grant grant;
    bool operator==(const GrantSet&) const = default;
};
// The grant asked for; the daemon seeds the stored one with it or narrows the stored one by it.
struct GrantSeed {
    Grant grant;
    bool operator==(const GrantSeed&) const = default;
};
struct GrantList {
    bool operator==(const GrantList&) const = default;
};
// Takes just the principal's text, not a whole Grant.
struct GrantRevoke {
    std::string principal;
    bool operator==(const GrantRevoke&) const = default;
};
// The actor is a full Actor record here, while Mount and Checkout carry only a string.
struct Undo {
    std::uint64_t revision = 0;
    Actor actor;
    Grant grant;
    bool operator==(const Undo&) const = default;
};
struct Shutdown {
    bool operator==(const Shutdown&) const = default;
};
// Why the last background commit of a watched folder failed; nothing once one succeeded.
struct FolderFailure {
    std::string destination;
    bool operator==(const FolderFailure&) const = default;
};

}  // namespace cmd

// A struct derived from the variant, not an alias, so that Command is a type of its own for the
// JSON templates to specialize on. The inherited constructors let a cmd struct turn into a Command
// directly. A default-built Command holds Status, the first alternative, so moving another type to
// the front would change that.
struct Command
    : std::variant<cmd::Status, cmd::Capabilities, cmd::List, cmd::Read, cmd::Commit, cmd::BeginUpload, cmd::UploadPart,
                   cmd::SealUpload, cmd::UploadStatus, cmd::Log, cmd::Mount, cmd::Unmount, cmd::Sync, cmd::Checkout,
                   cmd::Stage, cmd::PublishStage, cmd::RetryMemory, cmd::Conflicts, cmd::Resolve, cmd::Handoff,
                   cmd::Handoffs, cmd::Export, cmd::Backup, cmd::Doctor, cmd::DoctorReport, cmd::Gc,
                   cmd::HybridRecall, cmd::ConflictInspect, cmd::StageList, cmd::GrantSet, cmd::GrantSeed,
                   cmd::GrantList, cmd::GrantRevoke, cmd::Undo, cmd::Shutdown, cmd::FolderFailure> {
    using variant::variant;
};

// Appends the compact JSON of one request frame to `out`.
void write_command(std::string& out, const Command& command);

// One request frame's payload; a refusal carries the reader's message and position.
Result<Command> read_command(std::string_view frame);

// The command's name on the wire ("status", "commit", ...).
std::string_view command_name(const Command& command);

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {

// Writes the Schema of a command without arguments: unit stands in place of a fields list. The
// stringized type gives the name, so Status becomes "Command::Status". The closing semicolon is
// left to each use.
#define QL_UNIT_COMMAND(Type, wire)                                      \
    template <>                                                          \
    struct Schema<cmd::Type> {                                           \
        static constexpr std::string_view name = "Command::" #Type;      \
        static constexpr std::string_view tag = wire;                    \
        static constexpr bool unit = true;                               \
    }

// The order of these lines has no effect on the union; the variant's own list sets the order of
// the alternatives.
QL_UNIT_COMMAND(Status, "status");
QL_UNIT_COMMAND(Capabilities, "capabilities");
QL_UNIT_COMMAND(Conflicts, "conflicts");
QL_UNIT_COMMAND(Doctor, "doctor");
// Tags are spelled out by hand, not derived from the type name, so renaming a struct leaves the
// wire format as it was.
QL_UNIT_COMMAND(DoctorReport, "doctor_report");
QL_UNIT_COMMAND(StageList, "stage_list");
QL_UNIT_COMMAND(GrantList, "grant_list");
QL_UNIT_COMMAND(Shutdown, "shutdown");

#undef QL_UNIT_COMMAND

// Of the optional arguments in these schemas, printed is the only one without null_when_absent. A
// list of "docs" with nothing else set is thus
// {"command":"list","args":{"path":"docs","revision":null}}, with no printed key.
template <>
struct Schema<cmd::List> {
    using T = cmd::List;
    static constexpr std::string_view name = "Command::List";
    static constexpr std::string_view tag = "list";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field("revision", &T::revision).null_when_absent(),
        field("printed", &T::printed),
    };
};

template <>
struct Schema<cmd::Read> {
    using T = cmd::Read;
    static constexpr std::string_view name = "Command::Read";
    static constexpr std::string_view tag = "read";
    // With no revision set, reading "a.txt" is written as
    // {"command":"read","args":{"path":"a.txt","revision":null}}.
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field("revision", &T::revision).null_when_absent(),
    };
};

template <>
struct Schema<cmd::Commit> {
    using T = cmd::Commit;
    static constexpr std::string_view name = "Command::Commit";
    static constexpr std::string_view tag = "commit";
    // Neither field has a default, and both are records of their own, nested as values under
    // "args".
    static constexpr auto fields = Fields{
        field("request", &T::request),
        field("grant", &T::grant),
    };
};

template <>
struct Schema<cmd::BeginUpload> {
    using T = cmd::BeginUpload;
    static constexpr std::string_view name = "Command::BeginUpload";
    static constexpr std::string_view tag = "begin_upload";
    // The length is a JSON string here, so 1024 bytes are announced as "1024" and not as a bare
    // number.
    static constexpr auto fields = Fields{
        field("length", &T::length),
        field("expected_digest", &T::expected_digest).null_when_absent(),
    };
};

template <>
struct Schema<cmd::UploadPart> {
    using T = cmd::UploadPart;
    static constexpr std::string_view name = "Command::UploadPart";
    static constexpr std::string_view tag = "upload_part";
    // JSON has no binary type, so the bytes travel as base64 text, which takes four characters for
    // every three bytes: the bytes of "abc" become "YWJj".
    static constexpr auto fields = Fields{
        field("upload_id", &T::upload_id),
        field("index", &T::index),
        field<bytes_as_base64>("bytes", &T::bytes),
    };
};

template <>
struct Schema<cmd::SealUpload> {
    using T = cmd::SealUpload;
    static constexpr std::string_view name = "Command::SealUpload";
    static constexpr std::string_view tag = "seal_upload";
    static constexpr auto fields = Fields{field("upload_id", &T::upload_id)};
};

template <>
struct Schema<cmd::UploadStatus> {
    using T = cmd::UploadStatus;
    static constexpr std::string_view name = "Command::UploadStatus";
    static constexpr std::string_view tag = "upload_status";
    static constexpr auto fields = Fields{field("upload_id", &T::upload_id)};
};

template <>
struct Schema<cmd::Log> {
    using T = cmd::Log;
    static constexpr std::string_view name = "Command::Log";
    static constexpr std::string_view tag = "log";
    // With the default, a log request may leave out its limit, which then reads as 0.
    static constexpr auto fields = Fields{field("limit", &T::limit).with_default()};
};

template <>
struct Schema<cmd::Mount> {
    using T = cmd::Mount;
    static constexpr std::string_view name = "Command::Mount";
    static constexpr std::string_view tag = "mount";
    // Unlike Checkout, the actor has no default here and has to be in the frame. A missing native
    // reads as false.
    static constexpr auto fields = Fields{
        field("destination", &T::destination),
        field("actor", &T::actor),
        field("native", &T::native).with_default(),
        field("client_port", &T::client_port).null_when_absent(),
    };
};

template <>
struct Schema<cmd::Unmount> {
    using T = cmd::Unmount;
    static constexpr std::string_view name = "Command::Unmount";
    static constexpr std::string_view tag = "unmount";
    static constexpr auto fields = Fields{field("destination", &T::destination)};
};

// Stands beside the mount commands here, though FolderFailure is the last alternative of the
// variant; the place of a Schema does not matter.
template <>
struct Schema<cmd::FolderFailure> {
    using T = cmd::FolderFailure;
    static constexpr std::string_view name = "Command::FolderFailure";
    static constexpr std::string_view tag = "folder_failure";
    static constexpr auto fields = Fields{field("destination", &T::destination)};
};

template <>
struct Schema<cmd::Sync> {
    using T = cmd::Sync;
    static constexpr std::string_view name = "Command::Sync";
    static constexpr std::string_view tag = "sync";
    // The grant is required, as in the other schemas that list one.
    static constexpr auto fields = Fields{
        field("destination", &T::destination),
        field("grant", &T::grant),
    };
};

template <>
struct Schema<cmd::Checkout> {
    using T = cmd::Checkout;
    static constexpr std::string_view name = "Command::Checkout";
    static constexpr std::string_view tag = "checkout";
    // The default is a function, because the value has to be built as a std::string when a frame
    // lacks the actor.
    static constexpr auto fields = Fields{
        field("destination", &T::destination),
        field("revision", &T::revision).null_when_absent(),
        field("actor", &T::actor).defaults_to([] { return std::string(default_actor()); }),
    };
};

template <>
struct Schema<cmd::Stage> {
    using T = cmd::Stage;
    static constexpr std::string_view name = "Command::Stage";
    static constexpr std::string_view tag = "stage";
    // A single argument is still written as an object with its key, not as a bare value.
    static constexpr auto fields = Fields{field("request", &T::request)};
};

template <>
struct Schema<cmd::PublishStage> {
    using T = cmd::PublishStage;
    static constexpr std::string_view name = "Command::PublishStage";
    static constexpr std::string_view tag = "publish_stage";
    static constexpr auto fields = Fields{
        field("staged_id", &T::staged_id),
        field("grant", &T::grant),
    };
};

template <>
struct Schema<cmd::RetryMemory> {
    using T = cmd::RetryMemory;
    static constexpr std::string_view name = "Command::RetryMemory";
    static constexpr std::string_view tag = "retry_memory";
    static constexpr auto fields = Fields{
        field("previous_conflict", &T::previous_conflict),
        field("request", &T::request),
        field("grant", &T::grant),
    };
};

template <>
struct Schema<cmd::Resolve> {
    using T = cmd::Resolve;
    static constexpr std::string_view name = "Command::Resolve";
    static constexpr std::string_view tag = "resolve";
    static constexpr auto fields = Fields{
        field("conflict_id", &T::conflict_id),
        field("request", &T::request),
        field("grant", &T::grant),
    };
};

template <>
struct Schema<cmd::Handoff> {
    using T = cmd::Handoff;
    static constexpr std::string_view name = "Command::Handoff";
    static constexpr std::string_view tag = "handoff";
    // An absent result_revision is written as null, so a handoff without a result still shows the
    // key.
    static constexpr auto fields = Fields{
        field("objective", &T::objective),
        field("base_revision", &T::base_revision),
        field("result_revision", &T::result_revision).null_when_absent(),
        field("validation", &T::validation),
        field("next_action", &T::next_action),
    };
};

template <>
struct Schema<cmd::Handoffs> {
    using T = cmd::Handoffs;
    static constexpr std::string_view name = "Command::Handoffs";
    static constexpr std::string_view tag = "handoffs";
    // A request without either filter is written with two nulls, {"limit":null,"id":null}, under
    // "args".
    static constexpr auto fields = Fields{
        field("limit", &T::limit).null_when_absent(),
        field("id", &T::id).null_when_absent(),
    };
};

template <>
struct Schema<cmd::Export> {
    using T = cmd::Export;
    static constexpr std::string_view name = "Command::Export";
    static constexpr std::string_view tag = "export";
    static constexpr auto fields = Fields{
        field("destination", &T::destination),
        field("revision", &T::revision).null_when_absent(),
    };
};

template <>
struct Schema<cmd::Backup> {
    using T = cmd::Backup;
    static constexpr std::string_view name = "Command::Backup";
    static constexpr std::string_view tag = "backup";
    static constexpr auto fields = Fields{field("destination", &T::destination)};
};

template <>
struct Schema<cmd::Gc> {
    using T = cmd::Gc;
    static constexpr std::string_view name = "Command::Gc";
    static constexpr std::string_view tag = "gc";
    // Written even when they hold their defaults; with_default only lets the reader accept a frame
    // that lacks them.
    static constexpr auto fields = Fields{
        field("options", &T::options).with_default(),
        field("cloud", &T::cloud).with_default(),
    };
};

template <>
struct Schema<cmd::HybridRecall> {
    using T = cmd::HybridRecall;
    static constexpr std::string_view name = "Command::HybridRecall";
    static constexpr std::string_view tag = "hybrid_recall";
    // A recall with only a query still writes the other four keys, each as null.
    static constexpr auto fields = Fields{
        field("query", &T::query),
        field("limit", &T::limit).null_when_absent(),
        field("project", &T::project).null_when_absent(),
        field("memory_type", &T::memory_type).null_when_absent(),
        field("token_budget", &T::token_budget).null_when_absent(),
    };
};

template <>
struct Schema<cmd::ConflictInspect> {
    using T = cmd::ConflictInspect;
    static constexpr std::string_view name = "Command::ConflictInspect";
    static constexpr std::string_view tag = "conflict_inspect";
    static constexpr auto fields = Fields{field("conflict_id", &T::conflict_id)};
};

template <>
struct Schema<cmd::GrantSet> {
    using T = cmd::GrantSet;
    static constexpr std::string_view name = "Command::GrantSet";
    static constexpr std::string_view tag = "grant_set";
    // The key is "grant" as in GrantSeed, so the argument object alone would not show which of the
    // two was meant.
    static constexpr auto fields = Fields{field("grant", &T::grant)};
};

template <>
struct Schema<cmd::GrantSeed> {
    using T = cmd::GrantSeed;
    static constexpr std::string_view name = "Command::GrantSeed";
    static constexpr std::string_view tag = "grant_seed";
    static constexpr auto fields = Fields{field("grant", &T::grant)};
};

template <>
struct Schema<cmd::GrantRevoke> {
    using T = cmd::GrantRevoke;
    static constexpr std::string_view name = "Command::GrantRevoke";
    static constexpr std::string_view tag = "grant_revoke";
    static constexpr auto fields = Fields{field("principal", &T::principal)};
};

template <>
struct Schema<cmd::Undo> {
    using T = cmd::Undo;
    static constexpr std::string_view name = "Command::Undo";
    static constexpr std::string_view tag = "undo";
    // All three are required. The zero that revision has in the struct is not a default for
    // frames, so a frame has to say which revision it means.
    static constexpr auto fields = Fields{
        field("revision", &T::revision),
        field("actor", &T::actor),
        field("grant", &T::grant),
    };
};

// Tells the codec that Command is a union whose tag and content sit side by side in one object,
// under the two keys below. The tag value itself comes from the Schema of the alternative.
template <>
struct AdjacentlyTagged<Command> {
    static constexpr std::string_view tag_field = "command";
    static constexpr std::string_view content_field = "args";
    static constexpr std::string_view name = "Command";
};

// The readers of the whole union are instantiated once, in command.cpp.
extern template Result<Command> from_text<Command>(std::string_view);
// Files that include this header use the instantiations in command.cpp and do not build their own.
// A Schema specialized only after a use that needs it would be ill-formed, so the specializations
// stand above.
extern template Result<Command> from_value<Command>(const nlohmann::json&);

}  // namespace quenlatch_protocol::json
