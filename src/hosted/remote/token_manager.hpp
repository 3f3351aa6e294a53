#pragma once

// The drive access token every hosted request carries: cached with its
// expiry, shared by all copies of one hosted client, and renewed from the VM
// runtime's token file (or its refresh address) or minted at the control
// plane with the stored account session.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "crypto/secret_text.hpp"
#include "hosted/account/session_store.hpp"
#include "hosted/remote/hosted_config.hpp"
#include "http/http_client.hpp"
#include "store/gc/timestamps.hpp"

namespace quenlatch_daemon::remote {

using quenlatch_crypto::SecretText;
using Instant = quenlatch_store::gc::Instant;

inline constexpr std::int64_t kRefreshMarginSeconds = 120;
inline constexpr std::int64_t kDefaultLifetimeSeconds = 900;

struct VmTokenFile {
    std::string token_file;
    std::optional<std::string> token_refresh_url;
};

struct ControlPlane {
    std::string control_plane_url;
    std::string drive_id;
    std::string grant;
    std::optional<std::string> device_id;
};

using DriveTokenSource = std::variant<VmTokenFile, ControlPlane>;

// A file's modification time, to the nanosecond.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const FileTime&) const = default;
};

struct CachedToken {
    std::optional<SecretText> token;
    std::optional<FileTime> file_modified;
    std::optional<Instant> expires_at;
};

class DriveTokenManager {
public:
    static quenlatch_protocol::Result<DriveTokenManager> from_config(
        const HostedDriveConfig& config, account::AccountStore account,
        std::shared_ptr<quenlatch_http::HttpClient> client);

    // The cached token while it is fresh, else a new one.
    quenlatch_protocol::Result<SecretText> get_token() const;
    // Always obtains a new token; a failure leaves the cache as it was.
    quenlatch_protocol::Result<SecretText> force_refresh() const;

    const DriveTokenSource& source() const { return source_; }

private:
    struct Cache {
        std::mutex mutex;
        CachedToken cached;
    };
    DriveTokenManager(DriveTokenSource source, account::AccountStore account,
                      std::shared_ptr<quenlatch_http::HttpClient> client)
        : source_(std::move(source)), account_(std::move(account)), client_(std::move(client)),
          cache_(std::make_shared<Cache>()) {}

    quenlatch_protocol::Result<SecretText> refresh_locked(CachedToken& cached) const;
    quenlatch_protocol::Result<SecretText> mint(CachedToken& cached, const ControlPlane& source) const;
    quenlatch_protocol::Result<SecretText> from_vm(CachedToken& cached, const VmTokenFile& source) const;

    DriveTokenSource source_;
    account::AccountStore account_;
    std::shared_ptr<quenlatch_http::HttpClient> client_;
    std::shared_ptr<Cache> cache_;
};

// The "exp" claim of a JSON Web Token; none for anything else.
std::optional<Instant> parse_jwt_exp(std::string_view token);

// Whether a token expiring at `expires_at` may still be handed out at `now`.
bool fresh_at(const Instant& expires_at, const Instant& now);

}  // namespace quenlatch_daemon::remote
