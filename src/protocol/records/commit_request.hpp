#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "protocol/json/codec.hpp"
#include "protocol/records/actor.hpp"
#include "protocol/records/entry.hpp"

namespace quenlatch_protocol {

// How a head that moved past the request's base is judged.
enum class CommitMode : std::uint8_t { CheckTouched, ExactHead };

// A declared read dependency: the path as the caller gave it and the entry
// version it saw there (none: it saw no entry). "expected" is always written.
struct Condition {
    std::string path;
    std::optional<Binding> expected;

    bool operator==(const Condition&) const = default;
};

// The kinds of a patch step, in their fixed order (the order is also the
// positional tag that held-back JSON may carry).
namespace op {

struct Write {
    std::string path;
    Bytes bytes;
    std::uint32_t mode = 420;
    bool operator==(const Write&) const = default;
};
struct WriteUpload {
    std::string path;
    std::string upload_id;
    std::uint32_t mode = 420;
    bool operator==(const WriteUpload&) const = default;
};
struct CreateDir {
    std::string path;
    std::uint32_t mode = 493;
    bool operator==(const CreateDir&) const = default;
};
struct Symlink {
    std::string path;
    std::string target;
    bool operator==(const Symlink&) const = default;
};
struct Delete {
    std::string path;
    bool recursive = false;
    bool operator==(const Delete&) const = default;
};
struct Move {
    std::string from;
    std::string to;
    bool operator==(const Move&) const = default;
};

}  // namespace op

// One step of a request's patch.
struct Operation : std::variant<op::Write, op::WriteUpload, op::CreateDir, op::Symlink, op::Delete, op::Move> {
    using variant::variant;

    // The paths the step names, borrowed from it: `from` then `to` for a move,
    // the single `path` otherwise.
    std::vector<std::string_view> paths() const;
};

// The one description of a change to a workspace tree.
struct CommitRequest {
    std::uint64_t base_revision = 0;
    CommitMode mode = CommitMode::CheckTouched;
    std::string operation_id;
    Actor actor;
    std::vector<Condition> read_dependencies;
    std::vector<Operation> operations;

    bool operator==(const CommitRequest&) const = default;
};

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {

template <>
struct EnumNames<CommitMode> {
    static constexpr std::array<std::string_view, 2> names = {"check_touched", "exact_head"};
};

template <>
struct Schema<Condition> {
    using T = Condition;
    static constexpr std::string_view name = "Condition";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field("expected", &T::expected).null_when_absent(),
    };
};

template <>
struct Schema<op::Write> {
    using T = op::Write;
    static constexpr std::string_view name = "Operation::Write";
    static constexpr std::string_view tag = "write";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field<bytes_as_base64>("bytes", &T::bytes),
        field("mode", &T::mode).defaults_to([] { return std::uint32_t{420}; }),
    };
};

template <>
struct Schema<op::WriteUpload> {
    using T = op::WriteUpload;
    static constexpr std::string_view name = "Operation::WriteUpload";
    static constexpr std::string_view tag = "write_upload";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field("upload_id", &T::upload_id),
        field("mode", &T::mode).defaults_to([] { return std::uint32_t{420}; }),
    };
};

template <>
struct Schema<op::CreateDir> {
    using T = op::CreateDir;
    static constexpr std::string_view name = "Operation::CreateDir";
    static constexpr std::string_view tag = "create_dir";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field("mode", &T::mode).defaults_to([] { return std::uint32_t{493}; }),
    };
};

template <>
struct Schema<op::Symlink> {
    using T = op::Symlink;
    static constexpr std::string_view name = "Operation::Symlink";
    static constexpr std::string_view tag = "symlink";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field("target", &T::target),
    };
};

template <>
struct Schema<op::Delete> {
    using T = op::Delete;
    static constexpr std::string_view name = "Operation::Delete";
    static constexpr std::string_view tag = "delete";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field("recursive", &T::recursive).with_default(),
    };
};

template <>
struct Schema<op::Move> {
    using T = op::Move;
    static constexpr std::string_view name = "Operation::Move";
    static constexpr std::string_view tag = "move";
    static constexpr auto fields = Fields{
        field("from", &T::from),
        field("to", &T::to),
    };
};

template <>
struct TaggedUnion<Operation> {
    static constexpr std::string_view tag_field = "op";
    static constexpr std::string_view name = "Operation";
};

template <>
struct Schema<CommitRequest> {
    using T = CommitRequest;
    static constexpr std::string_view name = "CommitRequest";
    static constexpr auto fields = Fields{
        field<u64_as_string>("base_revision", &T::base_revision),
        field("mode", &T::mode),
        field("operation_id", &T::operation_id),
        field("actor", &T::actor),
        field("read_dependencies", &T::read_dependencies).with_default(),
        field("operations", &T::operations),
    };
};

}  // namespace quenlatch_protocol::json
