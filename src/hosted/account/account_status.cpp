/*
 * Answers who is signed in from the stored profile and token, and can ask the account service to
 * confirm it. status() settles what it can locally first: a missing profile, a passed expiry or a
 * missing token each end it without a request. Only then, and only on a refresh, does whoami()
 * turn the service's reply into a new profile, which replaces the stored one. logout() tells the
 * service first, while the token can still be read, and then removes both records.
 */
#include "hosted/account/account_status.hpp"

#include "hosted/account/transport.hpp"

namespace quenlatch_daemon::account {

using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::fail;

namespace {

// The member `key` of `object` when it is a string.
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Gives an empty object for a missing or mistyped member, so that lookups in it simply find
// nothing. The result may point into `body`, which has to outlive it.
const nlohmann::json& object_member(const nlohmann::json& body, std::string_view key) {
    static const nlohmann::json empty = nlohmann::json::object();
    if (!body.is_object()) return empty;
    const auto found = body.find(key);
    return found != body.end() && found->is_object() ? *found : empty;
}

AccountStatus signed_out(std::string_view reason, std::optional<Profile> profile = std::nullopt) {
    return AccountStatus{false, std::move(profile), std::string(reason)};
}

}  // namespace

Result<Profile> whoami(std::string_view base, std::string_view token, std::string_view expires_at) {
    QL_TRY(const AccountReply reply, http_with_timeout("GET", base, "/v1/auth/whoami", token, std::nullopt, kAccountTimeLimit));
    // The error kind matters: status() reads Permission as a session that has ended, and passes
    // other kinds on as failures.
    if (reply.status == 401 || reply.status == 403) return fail(ProtocolError::permission(std::string(kSessionInvalid)));
    if (reply.status < 200 || reply.status >= 300)
        return fail(ProtocolError::unavailable(error_message(reply.status, reply.body)));
    const nlohmann::json& user = object_member(reply.body, "user");
    const nlohmann::json& organization = object_member(reply.body, "activeOrg");
    Profile profile;
    profile.email = string_member(user, "email");
    profile.display_name = string_member(user, "displayName").value_or("");
    profile.organization = string_member(organization, "name").value_or("");
    profile.role = string_member(organization, "role").value_or("");
    const auto verification = reply.body.is_object() ? reply.body.find("verificationRequired") : reply.body.end();
    // Only a JSON true counts; a missing member, or the string "true", gives false.
    profile.verification_required =
        reply.body.is_object() && verification != reply.body.end() && verification->is_boolean() && verification->get<bool>();
    profile.api_url = std::string(base);
    // Carried over from the caller, so a refresh never extends the session.
    profile.expires_at = std::string(expires_at);
    return profile;
}

Result<AccountStatus> status(const AccountStore& store, bool refresh) {
    QL_TRY(std::optional<Profile> profile, store.read_profile());
    if (!profile) return signed_out(kNotSignedIn);
    // The old profile goes along with the answer, so the caller can still tell whose session
    // expired.
    if (!still_live(profile->expires_at)) return signed_out(kSessionExpired, std::move(profile));
    QL_TRY(const std::optional<SecretText> token, store.read_token());
    if (!token) return signed_out(kNotSignedIn);
    if (!refresh) return AccountStatus{true, std::move(profile), std::nullopt};
    auto fresh = whoami(profile->api_url, token->view(), profile->expires_at);
    if (!fresh) {
        // A refused token is an answer, signed out, and not an error. The stored token and profile
        // stay as they are.
        if (fresh.error().kind() == ErrorKind::Permission) return signed_out(fresh.error().message(), std::move(profile));
        return fail(fresh.error());
    }
    // Later calls without a refresh then report what the service last confirmed.
    QL_CHECK(store.write_profile(*fresh));
    return AccountStatus{true, std::move(*fresh), std::nullopt};
}

Result<void> logout(const AccountStore& store) {
    QL_TRY(const std::optional<Profile> profile, store.read_profile());
    {
        QL_TRY(const std::optional<SecretText> token, store.read_token());
        // Whatever the service answers, the local session ends.
        if (profile && token)
            (void)http_with_timeout("POST", profile->api_url, "/v1/auth/sign-out", token->view(),
                                    nlohmann::json::object(), kAccountTimeLimit);
    }
    // The token goes first: should removing the profile fail, status() finds no token and no
    // longer reports a live session.
    QL_CHECK(store.remove_token());
    return store.remove_profile();
}

}  // namespace quenlatch_daemon::account
