/*
 * Supplies drive access tokens from one of two sources: a control plane that mints them for an
 * account session, or a token file with an optional refresh URL. get_token answers from the cache
 * while the token is fresh and otherwise calls force_refresh, where refresh_locked picks mint or
 * from_vm. These fill a copy of the cached token, which replaces the cache only on success. The
 * mutex is held for the whole refresh, network calls included, so refreshes run one after another.
 */
#include "hosted/remote/token_manager.hpp"

#include <sys/stat.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "hosted/account/drive_token.hpp"
#include "hosted/file_read.hpp"
#include "crypto/keys/key_files.hpp"
#include "platform/file_descriptor.hpp"
#include "hosted/remote/http_errors.hpp"
#include "protocol/json/base64.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_daemon::remote {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;
using quenlatch_store::gc::instant_now;
using quenlatch_store::gc::parse_rfc3339;

namespace {

// The refresh URL's reply. expires_at may be missing, in which case from_vm looks for an expiry in
// the token itself.
struct VmRefreshResponse {
    std::string access_token;
    std::optional<std::string> expires_at;
};

}  // namespace
}  // namespace quenlatch_daemon::remote

namespace quenlatch_protocol::json {
// Must stand in the json namespace and ahead of the first from_text for this type, which is why
// the anonymous namespace is closed above and reopened below.
template <>
struct Schema<quenlatch_daemon::remote::VmRefreshResponse> {
    using T = quenlatch_daemon::remote::VmRefreshResponse;
    static constexpr std::string_view name = "VmRefreshResponse";
    static constexpr auto fields = Fields{
        field("accessToken", &T::access_token),
        field("expiresAt", &T::expires_at),
    };
};
}  // namespace quenlatch_protocol::json

namespace quenlatch_daemon::remote {
namespace {

// Nanoseconds are kept so that two writes within the same second can still be told apart. A failed
// stat gives no time.
std::optional<FileTime> modified_time(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileTime{status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

Instant seconds_after(const Instant& moment, std::int64_t seconds) {
    return Instant{moment.seconds + seconds, moment.nanoseconds};
}

// The token file's text without surrounding white space; none when unreadable or blank.
Result<std::string> read_token_file(const std::string& path) {
    QL_TRY(const std::optional<std::string> text, read_if_present(path));
    // Turns absence into an ordinary error, so callers have one failure path for a file that
    // cannot be read.
    if (!text) return fail(quenlatch_platform::errno_error(ENOENT));
    if (!quenlatch_protocol::utf8::is_valid(*text))
        return fail(ProtocolError::unavailable("stream did not contain valid UTF-8"));
    // A blank file gives an empty string, not an error; from_vm tests for that itself.
    return std::string(quenlatch_protocol::utf8::trim_white_space(*text));
}

// A new token taken into the cache, and a copy handed out.
SecretText take(CachedToken& cached, std::string token, std::optional<Instant> expires_at,
                std::optional<FileTime> modified) {
    // Copied before the move below, which leaves token without its text.
    SecretText handed{std::string(token)};
    cached.token = SecretText(std::move(token));
    cached.expires_at = expires_at;
    cached.file_modified = modified;
    return handed;
}

}  // namespace

// Tells whether more than kRefreshMarginSeconds remain. With exactly the margin left the answer is
// already false, so a refresh happens before the token runs out.
bool fresh_at(const Instant& expires_at, const Instant& now) {
    // Far enough in the past that the margin cannot be taken: expired.
    if (expires_at.seconds < std::numeric_limits<std::int64_t>::min() + kRefreshMarginSeconds) return false;
    return seconds_after(expires_at, -kRefreshMarginSeconds) > now;
}

// Reads the exp claim from the second dot-separated part of the token. The signature is not
// checked; the callers here use the value just to time refreshes. Anything malformed gives no
// expiry, not an error.
std::optional<Instant> parse_jwt_exp(std::string_view token) {
    const auto first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view segment = token.substr(first + 1);
    // Without a second dot, find returns npos and substr keeps the whole rest, so a two-part token
    // is read as well.
    segment = segment.substr(0, segment.find('.'));
    // Unpadded base64url contains none of these characters. A remainder of 1 is impossible, since
    // a lone character holds 6 bits, less than a byte.
    if (segment.find_first_of("=+/") != std::string_view::npos || segment.size() % 4 == 1) return std::nullopt;
    std::string standard(segment);
    // Translates to the standard alphabet for the decoder; the padding follows, so 6 characters
    // get two "=" and 7 get one.
    for (char& c : standard) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (standard.size() % 4 != 0) standard.push_back('=');
    const auto bytes = quenlatch_protocol::base64::decode(standard);
    if (!bytes) return std::nullopt;
    // The last argument turns exceptions off: bad JSON gives a discarded value, which the object
    // check rejects.
    const auto payload = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!payload.is_object()) return std::nullopt;
    const auto exp = payload.find("exp");
    // Signed and unsigned integers pass; a fractional number such as 1.5 or a string counts as no
    // expiry.
    if (exp == payload.end() || !exp->is_number_integer()) return std::nullopt;
    // A larger value would turn negative in the conversion below and make the token look long
    // expired.
    if (exp->is_number_unsigned() && exp->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return Instant{exp->get<std::int64_t>(), 0};
}

Result<DriveTokenManager> DriveTokenManager::from_config(const HostedDriveConfig& config, account::AccountStore account,
                                                         std::shared_ptr<quenlatch_http::HttpClient> client) {
    // A configured token file wins; the control plane settings are then not used.
    if (config.token_file)
        return DriveTokenManager(VmTokenFile{*config.token_file, config.token_refresh_url}, std::move(account),
                                 std::move(client));
    std::optional<std::string> device;
    // An empty id becomes none, so that mint passes no device instead of an empty one.
    if (!config.device_id.empty()) device = config.device_id;
    return DriveTokenManager(ControlPlane{config.control_plane_url, config.drive_id, config.grant, std::move(device)},
                             std::move(account), std::move(client));
}

Result<SecretText> DriveTokenManager::get_token() const {
    const Instant now = instant_now();
    {
        // The block ends this lock before force_refresh takes the same mutex.
        std::lock_guard lock(cache_->mutex);
        const CachedToken& cached = cache_->cached;
        if (cached.token) {
            bool unchanged = true;
            // A token file changed since it was read outdates the cached token, even one that has
            // not expired. Minted tokens have no file, so the flag stays true.
            if (const auto* vm = std::get_if<VmTokenFile>(&source_))
                unchanged = modified_time(vm->token_file) == cached.file_modified;
            // A token without a known expiry is not served from the cache.
            if (cached.expires_at && unchanged && fresh_at(*cached.expires_at, now)) return cached.token->copy();
        }
    }
    return force_refresh();
}

Result<SecretText> DriveTokenManager::force_refresh() const {
    std::lock_guard lock(cache_->mutex);
    // Built on a copy: a failure leaves the cache exactly as it was.
    CachedToken next;
    // The old token is carried along because from_vm compares the file's token with it.
    if (cache_->cached.token) next.token = cache_->cached.token->copy();
    next.expires_at = cache_->cached.expires_at;
    next.file_modified = cache_->cached.file_modified;
    QL_TRY(SecretText token, refresh_locked(next));
    cache_->cached = std::move(next);
    return token;
}

Result<SecretText> DriveTokenManager::refresh_locked(CachedToken& cached) const {
    if (const auto* control_plane = std::get_if<ControlPlane>(&source_)) return mint(cached, *control_plane);
    return from_vm(cached, std::get<VmTokenFile>(source_));
}

Result<SecretText> DriveTokenManager::mint(CachedToken& cached, const ControlPlane& source) const {
    QL_TRY(std::optional<account::Session> session, account_.session_token());
    if (!session) {
        return fail(ProtocolError::permission(
            "Quenlatch account session missing or expired; run `olto-drive account login`"));
    }
    // The configured URL goes first; an empty one falls back to the address stored with the
    // session.
    const std::string& base = source.control_plane_url.empty() ? session->api_url : source.control_plane_url;
    std::optional<std::string_view> device;
    if (source.device_id) device = *source.device_id;
    QL_TRY(account::DriveAccessToken minted, account::mint_drive_token(*client_, base, session->token.view(),
                                                                       source.drive_id, source.grant, device));
    // The expiry comes from the reply, else from the token's exp claim, else a default lifetime
    // from now. A minted token thus always has one and can be cached.
    std::optional<Instant> expiry = parse_rfc3339(minted.expires_at);
    if (!expiry) expiry = parse_jwt_exp(minted.token);
    if (!expiry) expiry = seconds_after(instant_now(), kDefaultLifetimeSeconds);
    return take(cached, std::move(minted.token), expiry, std::nullopt);
}

// Tries three steps in order: a new, still fresh token from the file; the refresh URL, if
// configured; otherwise whatever the file holds.
Result<SecretText> DriveTokenManager::from_vm(CachedToken& cached, const VmTokenFile& source) const {
    const Instant now = instant_now();
    // A read error is passed over here, since the refresh URL may still help; without one, the
    // second read below reports it.
    if (auto text = read_token_file(source.token_file); text && !text->empty()) {
        SecretText read(std::move(*text));
        const auto exp = parse_jwt_exp(read.view());
        // A token equal to the cached one is no progress: after a 401 it would only be sent again.
        const bool differs = !cached.token || cached.token->view() != read.view();
        // A token without an exp claim is accepted and given the default lifetime.
        if ((!exp || fresh_at(*exp, now)) && differs) {
            return take(cached, std::string(read.view()), exp.value_or(seconds_after(now, kDefaultLifetimeSeconds)),
                        modified_time(source.token_file));
        }
    }
    if (source.token_refresh_url) {
        auto response = client_->perform({"POST", *source.token_refresh_url, {{"accept", "application/json"}}, {}});
        if (!response) return fail(ProtocolError::unavailable("VM drive token refresh failed: " + response.error().cause));
        // Once a refresh URL is set, its failure ends the attempt; the file is not consulted
        // again.
        if (response->status < 200 || response->status >= 300)
            return fail(map_http_error(response->status, response->body));
        auto reply = quenlatch_protocol::json::from_text<VmRefreshResponse>(response->body);
        if (!reply) return fail(ProtocolError::integrity("invalid VM token refresh JSON: " + reply.error().message()));
        std::optional<Instant> expiry;
        if (reply->expires_at) expiry = parse_rfc3339(*reply->expires_at);
        if (!expiry) expiry = parse_jwt_exp(reply->access_token);
        if (!expiry) expiry = seconds_after(instant_now(), kDefaultLifetimeSeconds);
        // The runtime's file is only a cache of the token: a failed write-back loses nothing.
        (void)quenlatch_crypto::keys::write_private_file(source.token_file, reply->access_token);
        // The time is taken after the write-back, so that get_token does not mistake this write
        // for an outside change.
        return take(cached, std::move(reply->access_token), expiry, modified_time(source.token_file));
    }
    // With no refresh URL the file is the only source, so its token is taken even if it is
    // unchanged or close to expiry.
    auto again = read_token_file(source.token_file);
    if (!again) {
        return fail(ProtocolError::permission("could not read VM drive token file " + source.token_file + ": " +
                                              again.error().message()));
    }
    if (again->empty()) return fail(ProtocolError::permission("VM drive token file is empty"));
    // Read before the text is moved away. No default lifetime is added here: without an exp claim
    // the expiry stays empty, and each get_token call goes back to the file.
    auto exp = parse_jwt_exp(*again);
    return take(cached, std::move(*again), exp, modified_time(source.token_file));
}

}  // namespace quenlatch_daemon::remote
