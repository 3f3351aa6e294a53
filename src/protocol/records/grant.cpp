/*
 * Builds grants from fixed sets of rights and narrows one grant by another. The factories and
 * from_profile both end in make, which combines a principal, a set of rights and an origin label.
 * intersect works on two finished grants and combines the rights first, because the choice of the
 * new origin depends on them.
 */
#include "protocol/records/grant.hpp"

#include <array>
#include <utility>

namespace quenlatch_protocol {
namespace {

// The constants below are positional, so reordering these members would silently change what each
// constant allows.
struct Rights {
    bool read, write, instruct, resolve, admin;
};

constexpr Rights kAll{true, true, true, true, true};
constexpr Rights kAgent{true, true, false, true, false};
constexpr Rights kReadWrite{true, true, false, false, false};
constexpr Rights kReadOnly{true, false, false, false, false};
constexpr Rights kNone{false, false, false, false, false};

struct Profile {
    std::string_view spelling;
    Rights rights;
    std::string_view origin;
};

// Aliases are rows of their own. Stage-only has the same rights as readonly, so the origin alone
// tells them apart.
constexpr std::array<Profile, 8> kProfiles = {{
    {"owner", kAll, kOriginLocalOwner},
    {"agent", kAgent, kOriginAgent},
    {"memory", kReadWrite, kOriginMemory},
    {"memory_only", kReadWrite, kOriginMemory},
    {"readonly", kReadOnly, kOriginReadonly},
    {"read_only", kReadOnly, kOriginReadonly},
    {"stage-only", kReadOnly, kOriginStageOnly},
    {"stage_only", kReadOnly, kOriginStageOnly},
}};

Grant make(std::string principal, Rights rights, std::string_view origin) {
    return {std::move(principal), rights.read, rights.write, rights.instruct, rights.resolve, rights.admin,
            std::string(origin)};
}

}  // namespace

Grant Grant::owner(std::string principal) { return make(std::move(principal), kAll, kOriginLocalOwner); }

// Same rights as the "agent" profile, but the origin is "local-agent" instead of
// "grant-profile:agent".
Grant Grant::agent(std::string principal) { return make(std::move(principal), kAgent, kOriginLocalAgent); }

Grant Grant::revoked(std::string principal) { return make(std::move(principal), kNone, kOriginRevoked); }

Grant Grant::local_owner() { return owner(std::string(kLocalOwner)); }

Result<Grant> Grant::from_profile(std::string principal, std::string_view profile) {
    for (const auto& row : kProfiles)
        if (row.spelling == profile) return make(std::move(principal), row.rights, row.origin);
    return fail(ProtocolError::invalid("unknown grant profile '" + std::string(profile) +
                                       "' (expected readonly, memory, agent, stage-only, or owner)"));
}

Grant Grant::intersect(const Grant& limit) const {
    Grant out{principal,
              read && limit.read,
              write && limit.write,
              instruct && limit.instruct,
              resolve && limit.resolve,
              admin && limit.admin,
              {}};
    const auto either_is = [&](std::string_view label) { return origin == label || limit.origin == label; };
    // The first match wins, so readonly on one side beats memory on the other. An agent grant
    // limited by the local owner keeps write but lacks instruct and admin, so it gets
    // "grant-profile:agent"; an owner grant limited by an agent one falls through to the last
    // branch and takes the limit's origin.
    if (either_is(kOriginReadonly)) out.origin = kOriginReadonly;
    else if (either_is(kOriginStageOnly)) out.origin = kOriginStageOnly;
    else if (either_is(kOriginMemory)) out.origin = kOriginMemory;
    else if (!out.write) out.origin = kOriginReadonly;
    else if (!out.instruct && !out.admin && limit.origin == kOriginLocalOwner) out.origin = kOriginAgent;
    else out.origin = limit.origin;
    return out;
}

}  // namespace quenlatch_protocol
