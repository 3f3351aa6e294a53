/*
 * Pairs a commit request with the identities of the content it refers to, and gives both their
 * JSON form. The envelope's schema nests the identity's own, so one codec call reads or writes the
 * whole structure.
 */
#pragma once

// The hosted commit's body, and the form of a queued offline commit.

#include <cstdint>
#include <map>
#include <string>

#include "protocol/json/codec.hpp"
#include "protocol/records/commit_request.hpp"

namespace quenlatch_daemon::remote {

struct ContentIdentityPayload {
    std::string content_id;
    std::string file_version;
    std::uint64_t logical_length = 0;
    bool operator==(const ContentIdentityPayload&) const = default;
};

using ContentIdentities = std::map<std::string, ContentIdentityPayload>;

// Equality compares the request and all identities, so a decoded envelope can be checked against
// the one that was encoded.
struct CommitEnvelopePayload {
    quenlatch_protocol::CommitRequest request;
    ContentIdentities content_identities;
    bool operator==(const CommitEnvelopePayload&) const = default;
};

}  // namespace quenlatch_daemon::remote

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_daemon::remote::ContentIdentityPayload> {
    using T = quenlatch_daemon::remote::ContentIdentityPayload;
    static constexpr std::string_view name = "ContentIdentityPayload";
    static constexpr auto fields = Fields{
        field("content_id", &T::content_id),
        field("file_version", &T::file_version),
        field("logical_length", &T::logical_length),
    };
};

template <>
struct Schema<quenlatch_daemon::remote::CommitEnvelopePayload> {
    using T = quenlatch_daemon::remote::CommitEnvelopePayload;
    static constexpr std::string_view name = "CommitEnvelopePayload";
    // An empty map is left out when written and a missing one reads as empty, so the two forms
    // mean the same. Renaming a field here would stop queued commits written earlier from being
    // read.
    static constexpr auto fields = Fields{
        field("request", &T::request),
        field("content_identities", &T::content_identities).with_default().omitted_when_empty(),
    };
};

}  // namespace quenlatch_protocol::json
