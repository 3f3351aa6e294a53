/*
 * Finds the latest published release by fetching a JSON feed and reducing it to a version, notes
 * and a download address. The feed address comes from the environment or the built-in default and
 * is checked before the request goes out. The reply must have a good status and a readable
 * version, while missing notes or an unusable download address fall back to defaults instead of
 * failing.
 */
#include "hosted/account/release_feed.hpp"

#include <cstdlib>

#include "hosted/account/transport.hpp"
#include "hosted/endpoints.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_daemon::account {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

// The character after the host must be "/" or ":", so a longer name that merely begins with
// "localhost" does not match. Equality is tested first, which keeps the index at host.size() in
// range.
bool loopback_feed(std::string_view address) {
    for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (address == host || (address.starts_with(host) && (address[host.size()] == '/' || address[host.size()] == ':')))
            return true;
    }
    return false;
}

// 1 to 32 bytes; after any leading "v", three or four dot-separated runs of digits.
bool readable_version(std::string_view version) {
    if (version.empty() || version.size() > 32) return false;
    // Skips all leading "v" letters, so "vv1.2.3" reads like "1.2.3". Text made up of nothing but
    // "v" leaves an empty rest, which the loop refuses as an empty field.
    std::string_view rest = version.substr(version.find_first_not_of('v') == std::string_view::npos
                                               ? version.size()
                                               : version.find_first_not_of('v'));
    std::size_t fields = 0;
    // "v1.2.3" yields the fields 1, 2 and 3 and passes; "1.2." fails because the part after its
    // last dot is empty.
    for (;;) {
        const auto dot = rest.find('.');
        const std::string_view field = rest.substr(0, dot);
        if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos) return false;
        ++fields;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return fields == 3 || fields == 4;
}

}  // namespace

// A variable that is unset, blank or not valid UTF-8 leaves the default in place; one with an
// address that breaks the scheme rule is an error, not a fallback.
Result<std::string> update_url() {
    std::string address(kDefaultUpdateFeedUrl);
    const char* value = std::getenv("OLTO_DRIVE_UPDATE_URL");
    if (value != nullptr && quenlatch_protocol::utf8::is_valid(value)) {
        const std::string_view trimmed = quenlatch_protocol::utf8::trim_white_space(value);
        if (!trimmed.empty()) {
            if (!trimmed.starts_with("https://") && !loopback_feed(trimmed))
                return fail(ProtocolError::invalid("update feed URL must use https (http is allowed for localhost only)"));
            address = std::string(trimmed);
        }
    }
    if (address.find_first_of("\"\\\n\r") != std::string::npos)
        return fail(ProtocolError::invalid("invalid update feed URL"));
    return address;
}

// Presence decides between the keys: a "url" that is not a string still hides "dmgUrl", and the
// result is then the release page.
std::string download_url(const nlohmann::json& feed) {
    const nlohmann::json* chosen = nullptr;
    if (feed.is_object()) {
        if (auto url = feed.find("url"); url != feed.end()) {
            chosen = &*url;
        } else if (auto dmg = feed.find("dmgUrl"); dmg != feed.end()) {
            chosen = &*dmg;
        }
    }
    if (chosen != nullptr && chosen->is_string()) {
        const std::string& address = chosen->get_ref<const std::string&>();
        const std::string_view after = std::string_view(address).substr(address.starts_with("https://") ? 8 : 0);
        if (address.starts_with("https://") && !after.empty() && !after.starts_with("//")) return address;
    }
    return std::string(kReleasePageUrl);
}

// The feed address is passed as the base with an empty path, without token or body, and with a
// limit of 4 seconds.
Result<Release> latest_release() {
    QL_TRY(const std::string address, update_url());
    QL_TRY(const AccountReply reply,
           http_with_timeout("GET", address, "", std::nullopt, std::nullopt, 4, kReleaseFeed));
    return read_release(reply);
}

Result<Release> read_release(const AccountReply& reply) {
    if (reply.status < 200 || reply.status >= 300)
        return fail(ProtocolError::unavailable(error_message(reply.status, reply.body, kReleaseFeed)));
    Release release;
    QL_TRY(release.version, text(reply.body, "version"));
    if (!readable_version(release.version))
        return fail(ProtocolError::unavailable("release feed returned an unreadable version"));
    // Notes are optional and stay empty when absent or not a string. Reading the version above has
    // already established that the body is an object.
    if (auto notes = reply.body.find("notes"); notes != reply.body.end() && notes->is_string())
        release.notes = notes->get<std::string>();
    release.url = download_url(reply.body);
    return release;
}

}  // namespace quenlatch_daemon::account
