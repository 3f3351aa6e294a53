#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "protocol/json/codec.hpp"

namespace quenlatch_protocol {

// The code is the declaration order; the tree hash takes it plus one as a byte.
enum class EntryKind : std::uint8_t { File, Directory, Symlink };

// One node of a workspace tree at one version. Its compact JSON is hashed
// into every revision, so its member order and forms are fixed.
struct Entry {
    std::string path;
    std::string node_id;
    std::string version;
    std::uint64_t node_version = 0;
    EntryKind kind = EntryKind::File;
    std::uint32_t mode = 0;
    std::uint64_t length = 0;
    std::optional<std::string> content_id;
    std::optional<std::string> file_version;
    std::optional<std::string> symlink;

    bool operator==(const Entry&) const = default;
};

// One version of one entry, as a read dependency names it.
struct Binding {
    std::string node_id;
    std::string version;

    static Binding from(const Entry& entry) { return {entry.node_id, entry.version}; }

    bool operator==(const Binding&) const = default;
};

// A workspace tree: canonical path to entry, in byte order of the paths.
using Tree = std::map<std::string, Entry, std::less<>>;

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {

template <>
struct EnumNames<EntryKind> {
    static constexpr std::array<std::string_view, 3> names = {"file", "directory", "symlink"};
};

template <>
struct Schema<Entry> {
    using T = Entry;
    static constexpr std::string_view name = "Entry";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field("node_id", &T::node_id),
        field("version", &T::version),
        field("node_version", &T::node_version),
        field("kind", &T::kind),
        field("mode", &T::mode),
        field<u64_as_string>("length", &T::length),
        field("content_id", &T::content_id).with_default(),
        field("file_version", &T::file_version).with_default(),
        field("symlink", &T::symlink).with_default(),
    };
};

template <>
struct Schema<Binding> {
    using T = Binding;
    static constexpr std::string_view name = "Binding";
    static constexpr auto fields = Fields{
        field("node_id", &T::node_id),
        field("version", &T::version),
    };
};

}  // namespace quenlatch_protocol::json
