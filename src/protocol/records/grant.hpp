#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_protocol {

// The workspace's own principal, the built-in owner: the drive commits as it
// what its folders and its hosted peers bring in.
inline constexpr std::string_view kLocalOwner = "local-owner";

// The rights under which one principal acts on a workspace. The origin also
// labels the grant's profile, which other parts test as exact text.
struct Grant {
    std::string principal;
    bool read = false;
    bool write = false;
    bool instruct = false;
    bool resolve = false;
    bool admin = false;
    std::string origin;

    // The built-in grants a new workspace keeps for "local-owner" and "default-agent".
    static Grant owner(std::string principal);
    static Grant agent(std::string principal);
    // What a revoked principal keeps: no right at all, so that a later
    // first contact cannot give it back what was taken away.
    static Grant revoked(std::string principal);
    // The owner grant of kLocalOwner.
    static Grant local_owner();

    // "owner", "agent", "memory", "readonly", "stage-only" and their
    // underscore aliases, matched byte for byte.
    static Result<Grant> from_profile(std::string principal, std::string_view profile);

    // This grant (the one sent) narrowed by `limit` (the one kept): each right
    // must hold in both; the principal stays this grant's; the most limiting
    // profile label wins the origin.
    Grant intersect(const Grant& limit) const;

    bool operator==(const Grant&) const = default;
};

// Origins that other parts test.
inline constexpr std::string_view kOriginLocalOwner = "local-owner";
inline constexpr std::string_view kOriginLocalAgent = "local-agent";
inline constexpr std::string_view kOriginAgent = "grant-profile:agent";
inline constexpr std::string_view kOriginMemory = "grant-profile:memory";
inline constexpr std::string_view kOriginReadonly = "grant-profile:readonly";
inline constexpr std::string_view kOriginStageOnly = "grant-profile:stage-only";
inline constexpr std::string_view kOriginRevoked = "revoked";

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {

template <>
struct Schema<Grant> {
    using T = Grant;
    static constexpr std::string_view name = "Grant";
    static constexpr auto fields = Fields{
        field("principal", &T::principal),
        field("read", &T::read),
        field("write", &T::write),
        field("instruct", &T::instruct),
        field("resolve", &T::resolve),
        field("admin", &T::admin),
        field("origin", &T::origin),
    };
};

}  // namespace quenlatch_protocol::json
