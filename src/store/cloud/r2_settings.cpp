/*
 * Keeps a workspace's object-store settings and access keys on disk or in a keyring and builds a
 * client from them. Settings pass through configure() and read_config() as indented JSON. Access
 * keys become a small JSON payload that goes to the keyring or, sealed with a key taken from the
 * workspace's keys, into a file. store() and stored() choose the place by the same test on
 * keyring_, so both need the same choice of keyring to meet. client_from_workspace() joins the two
 * halves.
 */
#include "store/cloud/r2_settings.hpp"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "crypto/keys/key_files.hpp"
#include "crypto/secure.hpp"
#include "crypto/sealed.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/utf8.hpp"
#include "store/local_blob/blob_store.hpp"

namespace quenlatch_store::cloud {
namespace {

// The sealed file's form on disk. The version lies outside the seal, so stored() can refuse an
// unknown one before it asks for any key.
struct StoredCredential {
    std::uint32_t version = 0;
    std::string sealed;
};

// The access keys in plain text, as serialised for the keyring or for sealing.
// credentials_from_payload() looks the two members up by name, so the names in its Schema and in
// that function have to change together.
struct CredentialPayload {
    std::string access_key_id;
    std::string secret_access_key;
};

// Exactly 23 bytes, used for this record kind only.
constexpr std::string_view kCredentialLabel = "olto-drive.r2.secrets:1";
// The label is passed to both wrap_secret and open_secret, which makes its text part of the stored
// format. This check stops an edit that changes its length at compile time.
static_assert(kCredentialLabel.size() == 23);

}  // namespace
}  // namespace quenlatch_store::cloud

namespace quenlatch_protocol::json {
using quenlatch_store::cloud::CredentialPayload;
using quenlatch_store::cloud::R2Config;
using quenlatch_store::cloud::StoredCredential;

// The defaults of prefix and secret_env repeat the member initialisers of R2Config. Change them
// together, or a file without the field would load another value than a newly made config holds.
template <>
struct Schema<R2Config> {
    static constexpr std::string_view name = "R2Config";
    static constexpr auto fields = Fields{
        field("account_id", &R2Config::account_id),
        field("bucket", &R2Config::bucket),
        field("prefix", &R2Config::prefix).defaults_to([] { return std::string("olto-drive"); }),
        field("secret_env", &R2Config::secret_env).defaults_to([] {
            return std::string("OLTO_DRIVE_R2_SECRET_ACCESS_KEY");
        }),
        // Absent from the files of earlier versions, in either form.
        field("endpoint", &R2Config::endpoint).defaults_to([] { return std::optional<std::string>(); }),
    };
};

template <>
struct Schema<StoredCredential> {
    static constexpr std::string_view name = "StoredCredential";
    static constexpr auto fields = Fields{
        field("version", &StoredCredential::version),
        field("sealed", &StoredCredential::sealed),
    };
};

template <>
struct Schema<CredentialPayload> {
    static constexpr std::string_view name = "CredentialPayload";
    static constexpr auto fields = Fields{
        field("access_key_id", &CredentialPayload::access_key_id),
        field("secret_access_key", &CredentialPayload::secret_access_key),
    };
};
}  // namespace quenlatch_protocol::json

namespace quenlatch_store::cloud {

using quenlatch_crypto::SecretText;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;
namespace json = quenlatch_protocol::json;

namespace {

// Tab, CR, LF and the other bytes below 0x20 fail, as does DEL. A space and bytes from 0x80 up
// pass, so non-ASCII UTF-8 text is accepted.
bool single_line(std::string_view text) {
    return std::ranges::none_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The payload's text is wiped once sealed or read.
struct WipedText {
    std::string text;
    // The destructor runs on every way out of the scope, so an early error return wipes the text
    // too.
    ~WipedText() { quenlatch_crypto::wipe(text); }
};

// Works on the parsed JSON tree instead of the Schema, which keeps the parsed strings within reach
// for wiping. Further members are ignored; anything but an object with both strings is an
// integrity error.
Result<R2Credentials> credentials_from_payload(std::string_view text) {
    auto payload = json::parse_value(text);
    if (!payload || !payload->is_object()) {
        return fail(ProtocolError::integrity("invalid sealed cloud storage credential payload"));
    }
    auto id = payload->find("access_key_id");
    if (id == payload->end() || !id->is_string()) {
        return fail(ProtocolError::integrity("missing sealed cloud storage access key"));
    }
    auto secret = payload->find("secret_access_key");
    if (secret == payload->end() || !secret->is_string()) {
        return fail(ProtocolError::integrity("missing sealed cloud storage secret"));
    }
    // The copies are taken before the tree's own strings are wiped. They live until
    // validate_credentials() has put its own copies into SecretText, and are then wiped by their
    // destructors.
    WipedText id_text{id->get<std::string>()}, secret_text{secret->get<std::string>()};
    quenlatch_crypto::wipe(id->get_ref<std::string&>());
    quenlatch_crypto::wipe(secret->get_ref<std::string&>());
    return validate_credentials(id_text.text, secret_text.text);
}

// Both files are replaced through "<stem>.credentials.tmp" beside them.
Result<void> write_private(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path temporary = target;
    // Only the last extension is swapped: "r2.json" gives "r2.credentials.tmp" and
    // "r2-credentials.json" gives "r2-credentials.credentials.tmp", so the two files do not share
    // a temporary.
    temporary.replace_extension("credentials.tmp");
    return quenlatch_crypto::keys::replace_file_through(target, temporary, bytes);
}

}  // namespace

Result<void> configure(const std::filesystem::path& workspace_directory, const R2Config& config) {
    // Checked before any write, so a refused config leaves the present file as it was.
    QL_CHECK(config.validate());
    return write_private(workspace_directory / kConfigFileName, json::to_indented(config));
}

Result<R2Config> read_config(const std::filesystem::path& workspace_directory) {
    auto path = workspace_directory / kConfigFileName;
    auto text = quenlatch_crypto::keys::read_file(path, "");
    // Only a missing file means "not configured"; other read errors are passed on with their own
    // kind.
    if (!text && text.error().kind() == quenlatch_protocol::ErrorKind::NotFound)
        return fail(ProtocolError::invalid("encrypted cloud storage is not configured for this workspace"));
    if (!text) return fail(std::move(text).error());
    // This checks the JSON against the Schema but does not call validate(), so a caller that uses
    // the values has to, as client_from_workspace() does.
    auto config = json::from_text<R2Config>(*text);
    if (!config) return fail(ProtocolError::invalid("invalid cloud storage configuration: " + config.error().message()));
    return config;
}

bool configured(const std::filesystem::path& workspace_directory) {
    // With an error_code, a failed lookup gives false instead of an exception.
    std::error_code error;
    return std::filesystem::is_regular_file(workspace_directory / kConfigFileName, error);
}

Result<R2Credentials> validate_credentials(std::string_view access_key_id, std::string_view secret_access_key) {
    // The limits count bytes and are inclusive: an ID of 512 bytes passes and one of 513 fails.
    if (access_key_id.empty() || secret_access_key.empty() || access_key_id.size() > 512 ||
        secret_access_key.size() > 1024 || !single_line(access_key_id) || !single_line(secret_access_key)) {
        return fail(ProtocolError::invalid(
            "cloud storage access key ID and secret must be non-empty single-line credentials"));
    }
    return R2Credentials{SecretText(std::string(access_key_id)), SecretText(std::string(secret_access_key))};
}

Result<void> R2CredentialStore::store(std::string_view access_key_id, std::string_view secret_access_key) const {
    QL_TRY(auto credentials, validate_credentials(access_key_id, secret_access_key));
    WipedText payload{json::to_compact(CredentialPayload{std::string(credentials.access_key_id.view()),
                                                         std::string(credentials.secret_access_key.view())})};
    if (keyring_ != nullptr) {
        // The workspace's root path tells its entry apart from those of other workspaces, so the
        // same workspace under another path looks for another entry.
        auto status = keyring_->store(kCredentialService, workspace_.root().string(), payload.text);
        // A keyring failure goes back to the caller with its status; there is no fallback to the
        // sealed file.
        if (status != quenlatch_platform::secret_status::kSuccess) {
            return fail(ProtocolError::unavailable("cannot store the cloud storage credential in the keyring (status " +
                                                   std::to_string(status) + ")"));
        }
        return {};
    }
    auto base_key = local_blob::local_cache_key(workspace_.keys());
    auto sealed = quenlatch_crypto::wrap_secret(quenlatch_crypto::bytes_of(payload.text), base_key, kCredentialLabel);
    // Wiped before the result is examined, so the error return leaves no key behind in this
    // buffer.
    quenlatch_crypto::wipe(base_key.data(), base_key.size());
    if (!sealed) return fail(std::move(sealed).error());
    // The 1 is the record version, and stored() accepts no other.
    return write_private(workspace_.root() / kCredentialFileName,
                         json::to_compact(StoredCredential{1, std::move(*sealed)}));
}

Result<std::optional<R2Credentials>> R2CredentialStore::stored() const {
    if (keyring_ != nullptr) {
        auto found = keyring_->find(kCredentialService, workspace_.root().string());
        // Moved into the wiper before the status is examined, so the text is wiped on all of the
        // returns below.
        WipedText data{std::move(found.data)};
        // No entry is a normal answer that lets the caller turn to the environment. Any other
        // failure is an error, so an unreadable keyring does not quietly switch the credentials in
        // use.
        if (found.status == quenlatch_platform::secret_status::kItemNotFound) return std::nullopt;
        if (found.status != quenlatch_platform::secret_status::kSuccess) {
            return fail(ProtocolError::unavailable("cannot read the cloud storage credential from the keyring (status " +
                                                   std::to_string(found.status) + ")"));
        }
        QL_TRY(auto credentials, credentials_from_payload(data.text));
        return std::optional<R2Credentials>(std::move(credentials));
    }
    auto text = quenlatch_crypto::keys::read_file(workspace_.root() / kCredentialFileName, "credential");
    if (!text && text.error().kind() == quenlatch_protocol::ErrorKind::NotFound) return std::nullopt;
    if (!text) return fail(std::move(text).error());
    auto record = json::from_text<StoredCredential>(*text);
    if (!record) return fail(ProtocolError::integrity("invalid sealed cloud storage credential record"));
    if (record->version != 1) {
        return fail(ProtocolError::integrity("unsupported cloud storage credential record version"));
    }
    auto base_key = local_blob::local_cache_key(workspace_.keys());
    auto opened = quenlatch_crypto::open_secret(record->sealed, base_key, kCredentialLabel);
    quenlatch_crypto::wipe(base_key.data(), base_key.size());
    if (!opened) return fail(std::move(opened).error());
    // The parser needs text, so the opened bytes are copied, and the source is wiped before
    // parsing can return early.
    WipedText payload{std::string(opened->begin(), opened->end())};
    quenlatch_crypto::wipe(*opened);
    QL_TRY(auto credentials, credentials_from_payload(payload.text));
    return std::optional<R2Credentials>(std::move(credentials));
}

Result<R2Client> client_from_workspace(const quenlatch_store::sqlite::Workspace& workspace,
                                       quenlatch_platform::SecretStore* keyring) {
    QL_TRY(auto config, read_config(workspace.root()));
    // Has to come before secret_env is used as a variable name below, since read_config() has not
    // validated it.
    QL_CHECK(config.validate());
    QL_TRY(auto stored, R2CredentialStore(workspace, keyring).stored());
    // Stored credentials win. The environment is reached only when none are stored, because an
    // error while reading them has already returned above.
    if (stored) return R2Client::with_credentials(std::move(config), std::move(*stored));
    const char* id = std::getenv(kAccessKeyIdVariable);
    const char* secret = std::getenv(config.secret_env.c_str());
    // An unset variable and invalid UTF-8 get the same permission error. Length and line breaks
    // are left to validate_credentials() below, which reports them as invalid input.
    if (id == nullptr || secret == nullptr || !quenlatch_protocol::utf8::is_valid(id) ||
        !quenlatch_protocol::utf8::is_valid(secret)) {
        return fail(
            ProtocolError::permission("Encrypted Cloud Storage needs an access key. Connect it once in the app."));
    }
    QL_TRY(auto credentials, validate_credentials(id, secret));
    return R2Client::with_credentials(std::move(config), std::move(credentials));
}

}  // namespace quenlatch_store::cloud
