// `cloud`: the workspace's encrypted snapshot in an S3-compatible bucket,
// connected, checked, published and restored in this process. The bucket's
// secret arrives once on standard input and is never printed.

#include <unistd.h>

#include <variant>

#include <nlohmann/json.hpp>

#include "cli/arms/account_arms.hpp"
#include "cli/arms/hosted_arms.hpp"
#include "cli/entry/process_entry.hpp"
#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "daemon/auth/auth_store.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"
#include "store/cloud/publish.hpp"
#include "store/cloud/r2_settings.hpp"
#include "store/cloud/restore_snapshot.hpp"
#include "store/cloud/snapshot.hpp"

namespace olto_drive {

namespace cloud = quenlatch_store::cloud;
using quenlatch_daemon::auth::AuthStore;
using quenlatch_daemon::auth::CredentialLocation;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_store::sqlite::Workspace;

namespace {

// The store's errors are shown with their kind's prefix, as the daemon's are.
template <class T>
Result<T> displayed(Result<T> result) {
    if (!result) return fail(shown(result.error()));
    return result;
}

// Where the bucket credentials live follows the owner credential's store.
quenlatch_platform::SecretStore* keyring() { return CredentialLocation::in_use().chosen_keyring(); }

// Runs `require_workspace` before the open, so a path that fails that check is answered with its
// error rather than with one from opening the database.
Result<Workspace> open_workspace(const RunContext& context) {
    QL_CHECK(require_workspace(context.workspace));
    auto workspace = context.client.open();
    if (!workspace) return fail(shown(workspace.error()));
    return workspace;
}

// The passphrase given on standard input, else the stored owner credential.
Result<quenlatch_daemon::SecretText> snapshot_credential(const RunContext& context) {
    std::optional<quenlatch_daemon::SecretText> passphrase;
    // AuthStore takes the passphrase by move, so it gets a copy and the context's own stays usable
    // for later steps.
    if (context.passphrase) passphrase = context.passphrase->copy();
    auto credential = AuthStore(std::move(passphrase)).authorize();
    if (!credential) return fail(shown(credential.error()));
    return credential;
}

// {"access_key_id": ..., "secret_access_key": ...} read to the end of standard input.
Result<cloud::R2Credentials> credentials_from_stdin() {
    QL_TRY(const quenlatch_daemon::SecretText input, cli::read_secret_to_end(STDIN_FILENO));
    // With exceptions switched off, a syntax error yields a discarded value instead of a throw, so
    // it has to be tested before the document is used.
    auto document = nlohmann::json::parse(input.view(), nullptr, false);
    if (document.is_discarded())
        return fail(ProtocolError::invalid("expected cloud storage access_key_id and secret_access_key JSON on standard input"));
    // Valid JSON that is not an object, such as `[]` or `3`, is replaced by an empty object and so
    // ends in the missing access_key_id error below.
    if (!document.is_object()) document = nlohmann::json::object();
    const auto id = document.find("access_key_id");
    // A key whose value is not a string counts as missing. The same test on both keys keeps the
    // `get_ref` calls below from throwing a type error.
    if (id == document.end() || !id->is_string())
        return fail(ProtocolError::invalid("missing cloud storage access_key_id"));
    const auto secret = document.find("secret_access_key");
    if (secret == document.end() || !secret->is_string())
        return fail(ProtocolError::invalid("missing cloud storage secret_access_key"));
    auto credentials = cloud::validate_credentials(id->get_ref<const std::string&>(),
                                                   secret->get_ref<const std::string&>());
    // The parsed document holds its own plain copy of the secret. It is wiped whether or not the
    // pair proved valid, but only after `validate_credentials`, which reads this very string.
    quenlatch_crypto::wipe(secret->get_ref<std::string&>());
    return credentials;
}

// Only the hosted settings are written: no device is registered, nothing is sent.
ArmResult connect_hosted(const RunContext& context, const cli::CloudConnectArgs& args) {
    quenlatch_daemon::remote::HostedDriveConfig config;
    // Dereferenced without a test: `connect` comes here only when `--hosted` was given.
    config.drive_id = *args.hosted;
    // A device id that was not given is saved as an empty text.
    config.device_id = args.device_id.value_or("");
    config.edge_url = args.edge_url;
    config.control_plane_url = args.control_plane_url;
    config.grant = args.grant;
    config.region = args.region;
    config.jurisdiction = args.jurisdiction;
    QL_TRY(auto connection, save_hosted_connection(context.workspace, config));
    // The output is the object `save_hosted_connection` returned, with `mode` added to it.
    connection["mode"] = "hosted";
    return print_object(connection);
}

// Proves that custom storage works before recording it: credentials are stored if given, read
// back, tried against the bucket, and the configuration is written last. Any failure on the way
// returns at once, though credentials already stored by then stay stored.
ArmResult connect(const RunContext& context, const cli::CloudConnectArgs& args) {
    QL_CHECK(require_workspace(context.workspace));
    // Hosted mode wins over the custom options: the account id, bucket, prefix and standard input
    // are not looked at.
    if (args.hosted) return connect_hosted(context, args);
    // Both required options are tested before the workspace is opened or standard input is read,
    // so a forgotten one costs nothing.
    if (!args.account_id)
        return fail(ProtocolError::invalid(
            "--account-id is required for custom encrypted cloud storage (or pass --hosted <drive_id>)"));
    if (!args.bucket)
        return fail(ProtocolError::invalid(
            "--bucket is required for custom encrypted cloud storage (or pass --hosted <drive_id>)"));
    QL_TRY(Workspace workspace, open_workspace(context));
    const cloud::R2CredentialStore store(workspace, keyring());
    if (args.credentials_stdin) {
        // The new pair goes into the store and is read back below just like one sealed earlier, so
        // the client is built from what the store holds in both cases.
        QL_TRY(const auto given, credentials_from_stdin());
        QL_CHECK(displayed(store.store(given.access_key_id.view(), given.secret_access_key.view())));
    }
    QL_TRY(auto stored, displayed(store.stored()));
    if (!stored)
        return fail(ProtocolError::permission("Encrypted cloud storage API token missing. Connect Cloud Storage in the "
                                              "app once to seal credentials on this computer."));
    cloud::R2Config config{*args.account_id, *args.bucket, args.prefix};
    // The endpoint is taken from the environment, not from a command-line option.
    config.endpoint = cloud::object_store_url_from_environment();
    // The credentials are moved into the client, so `stored` must not be read after this.
    QL_TRY(const auto client, displayed(cloud::R2Client::with_credentials(config, std::move(*stored))));
    QL_CHECK(displayed(client.check()));
    // Comes after the check, so a bucket that failed it is not recorded for the workspace.
    QL_CHECK(displayed(cloud::configure(workspace.root(), config)));
    return print_object({{"bucket", config.bucket}, {"connected", true}, {"prefix", config.prefix}});
}

// `connected` is printed only as true: if the settings, the credentials or the check fail, the
// command ends with that error instead of a status.
ArmResult status(const RunContext& context) {
    QL_TRY(Workspace workspace, open_workspace(context));
    QL_TRY(const auto client, displayed(cloud::client_from_workspace(workspace, keyring())));
    QL_CHECK(displayed(client.check()));
    QL_TRY(const auto current, displayed(cloud::snapshot(workspace, keyring())));
    // `snapshot` starts as null and stays so when the lookup succeeds but finds none, so the key
    // is printed in both cases.
    nlohmann::json printed = {{"connected", true}, {"snapshot", nullptr}};
    if (current) printed["snapshot"] = quenlatch_protocol::json::to_value(current->manifest);
    return print_object(printed);
}

// Goes straight to the publish without first asking whether storage is configured, unlike
// `publish_when_configured`, which treats missing settings as nothing to do.
ArmResult sync(const RunContext& context) {
    QL_TRY(Workspace workspace, open_workspace(context));
    QL_TRY(const auto credential, snapshot_credential(context));
    QL_TRY(const auto report, displayed(cloud::publish(workspace, keyring(), credential.view())));
    return print(report);
}

ArmResult restore(const RunContext& context, const cli::CloudAction::Restore& command) {
    QL_TRY(Workspace workspace, open_workspace(context));
    QL_TRY(const auto credential, snapshot_credential(context));
    // A relative destination is resolved before the restore starts, so the restore works on an
    // absolute path.
    QL_TRY(const auto destination, olto_drive::absolute(command.destination));
    QL_TRY(const auto restored, displayed(cloud::restore_snapshot(workspace, keyring(), destination, credential.view(),
                                                                  command.resume)));
    nlohmann::json printed;
    // The outer result counts the hydrated blobs, while the inner `restored` carries the workspace
    // status and the warnings.
    printed["hydrated_blobs"] = restored.hydrated_blobs;
    printed["status"] = quenlatch_protocol::json::to_value(restored.restored.status);
    printed["warnings"] = restored.restored.warnings;
    return print_object(printed);
}

}  // namespace

// Has three outcomes: nullopt when no bucket is configured or no credentials are stored, a report
// after a publish, and an error when a step fails. Callers must not take nullopt for a failure.
Result<std::optional<cloud::SyncReport>> publish_when_configured(const RunContext& context) {
    // Tested on the path alone, so a drive without cloud storage is not opened here and cannot
    // fail on the open.
    if (!cloud::configured(context.workspace)) return std::nullopt;
    QL_TRY(Workspace workspace, open_workspace(context));
    // Read only to learn whether credentials exist; `publish` is handed the keyring, not this
    // value.
    QL_TRY(auto stored, displayed(cloud::R2CredentialStore(workspace, keyring()).stored()));
    if (!stored) return std::nullopt;
    stored.reset();  // wiped now, not when the publish ends
    // Asked for only once both tests have passed, so a drive with nothing to publish needs no
    // owner credential here.
    QL_TRY(const auto credential, snapshot_credential(context));
    QL_TRY(auto report, displayed(cloud::publish(workspace, keyring(), credential.view())));
    return std::optional(std::move(report));
}

ArmResult run_cloud(RunContext& context, cli::Commands::Cloud command) {
    return std::visit(
        [&](const auto& action) -> ArmResult {
            using Action = std::decay_t<decltype(action)>;
            // Each action type keeps exactly one of these returns when the lambda is instantiated.
            // A type without a line here would run off the end of the lambda with no result, so a
            // new action needs its own.
            if constexpr (std::is_same_v<Action, cli::CloudAction::Connect>) return connect(context, action.args);
            if constexpr (std::is_same_v<Action, cli::CloudAction::Status>) return status(context);
            if constexpr (std::is_same_v<Action, cli::CloudAction::Sync>) return sync(context);
            if constexpr (std::is_same_v<Action, cli::CloudAction::Restore>) return restore(context, action);
        },
        command.action.action);
}

}  // namespace olto_drive
