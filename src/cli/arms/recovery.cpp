// The recovery key commands: a new key with its envelope (`show --reveal`,
// `export`), the envelope's public fields (`show`), and keys brought back
// from a key typed on standard input (`import`). All run in this process.

#include <unistd.h>

#include <cerrno>

#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "cli/arms/account_arms.hpp"
#include "cli/entry/process_entry.hpp"
#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "crypto/keys/key_files.hpp"
#include "crypto/keys/key_provider.hpp"
#include "crypto/recovery/envelope.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive {

namespace fs = std::filesystem;
namespace json = quenlatch_protocol::json;
using quenlatch_crypto::SecretText;
using quenlatch_crypto::recovery::RecoveryEnvelope;
using quenlatch_crypto::recovery::RecoveryKey;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// Printed by `reveal` alone; `export` prints the whole envelope in its report instead.
constexpr std::string_view kWarning =
    "Store this recovery key in 1Password, iCloud Keychain, or a printed backup. Quenlatch cannot recover it for you.";
constexpr std::string_view kConfiguredNote =
    "Pass --reveal or run `olto-drive recovery export` to generate a new recovery key for backup.";
constexpr std::string_view kMissingNote =
    "No recovery envelope saved yet. Run `olto-drive recovery show --reveal` or `olto-drive recovery export`.";

// The one place `reveal`, `show`, `export` and `import` agree on, so an envelope written by one is
// found by the others.
fs::path default_envelope_path(const RunContext& context) { return context.workspace / quenlatch_crypto::recovery::kRecoveryEnvelopeFileName; }

// JSON needs text: a path that is not UTF-8 is shown with replacement characters.
std::string path_text(const fs::path& path) { return quenlatch_protocol::utf8::lossy(path.native()); }

// Symbolic links followed; anything unreadable counts as nothing.
bool names_regular_file(const fs::path& path) {
    // With an error code the call returns false instead of throwing, so `show` reports no envelope
    // and `import` goes on without one. Only the file's status is asked: a regular file that
    // cannot be opened still passes here and fails later, when it is read.
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// The whole file; a missing one fails with the system's own text, like every other input/output failure.
Result<std::string> read_envelope_text(const fs::path& path) {
    return quenlatch_crypto::keys::read_file(path, quenlatch_protocol::from_errno(ENOENT, "").message());
}

// A new key, and the open workspace's keys sealed under it.
struct NewRecovery {
    RecoveryKey key;
    RecoveryEnvelope envelope;
};

// Each call makes a different key, so the key and its envelope must stay together as one pair. The
// envelope file is not touched here; the callers stage the envelope and hand it to
// `show_then_commit`.
Result<NewRecovery> new_recovery(const RunContext& context) {
    QL_CHECK(require_workspace(context.workspace));
    auto workspace = context.client.open();
    if (!workspace) return fail(shown(workspace.error()));
    auto key = RecoveryKey::generate();
    if (!key) return fail(shown(key.error()));
    auto envelope = quenlatch_crypto::recovery::seal_workspace_keys_with_recovery(workspace->keys(), *key, workspace->id());
    if (!envelope) return fail(shown(envelope.error()));
    // The key is moved out only now, because sealing above still needed it.
    return NewRecovery{std::move(*key), std::move(*envelope)};
}

// The members every printing of a new key shares.
nlohmann::json new_key_report(const NewRecovery& recovery, const fs::path& envelope_path) {
    // The key appears in two forms, the phrase and the text, and `import` takes either. The caller
    // chooses which path is reported, since `export` may write a second copy elsewhere.
    nlohmann::json printed = nlohmann::json::object();
    printed["envelope_path"] = path_text(envelope_path);
    printed["fingerprint"] = recovery.envelope.fingerprint;
    printed["kdf"] = recovery.envelope.kdf;
    printed["mnemonic_24_words"] = std::string(recovery.key.to_mnemonic().view());
    printed["recovery_key"] = std::string(recovery.key.text());
    printed["workspace_id"] = recovery.envelope.workspace_id;
    return printed;
}

// A new key is shown before the envelope it opens replaces the earlier one:
// until then the earlier key still opens what is in place, and a key that
// could not be shown never becomes the only way in.
ArmResult show_then_commit(const nlohmann::json& printed, std::initializer_list<quenlatch_crypto::keys::StagedFile*> staged) {
    // A failed write returns here, before any commit, so the files in place stay as they were.
    QL_CHECK(write_document(print_object(printed)));
    // Files are committed in list order and the first failure ends the loop. A caller therefore
    // puts the file that must change last at the end of the list.
    for (quenlatch_crypto::keys::StagedFile* file : staged) QL_CHECK(file->commit());
    // The document has already been written, so the result is empty where other arms return their
    // text.
    return std::string();
}

ArmResult reveal(const RunContext& context) {
    QL_TRY(const NewRecovery recovery, new_recovery(context));
    const fs::path path = default_envelope_path(context);
    // Staging comes before the key is shown, so a directory that cannot be written to fails the
    // command before a key is printed that no saved envelope would match.
    QL_TRY(quenlatch_crypto::keys::StagedFile staged,
           quenlatch_crypto::keys::stage_private_file(path, json::to_indented(recovery.envelope)));
    nlohmann::json printed = new_key_report(recovery, path);
    printed["configured"] = true;
    printed["warning"] = kWarning;
    return show_then_commit(printed, {&staged});
}

// With an envelope in place, its public fields are read straight from the file, and the workspace
// is checked for but not opened through the client. No key is printed in either case.
ArmResult show(const RunContext& context) {
    QL_CHECK(require_workspace(context.workspace));
    const fs::path path = default_envelope_path(context);
    nlohmann::json printed = nlohmann::json::object();
    if (names_regular_file(path)) {
        QL_TRY(const std::string text, read_envelope_text(path));
        // A file that does not parse is an error; it is not reported as `configured: false`, which
        // stands for no regular file at that path.
        QL_TRY(const RecoveryEnvelope envelope, json::from_text<RecoveryEnvelope>(text));
        printed["configured"] = true;
        printed["envelope_path"] = path_text(path);
        printed["fingerprint"] = envelope.fingerprint;
        printed["kdf"] = envelope.kdf;
        printed["note"] = kConfiguredNote;
        printed["workspace_id"] = envelope.workspace_id;
        return print_object(printed);
    }
    // Without an envelope the id has to come from the workspace itself, so this branch fails when
    // the workspace cannot be opened.
    auto workspace = context.client.open();
    if (!workspace) return fail(shown(workspace.error()));
    printed["configured"] = false;
    printed["note"] = kMissingNote;
    printed["workspace_id"] = workspace->id();
    return print_object(printed);
}

// Both copies are written before the key is shown; the workspace's own
// envelope is replaced last, so a failure anywhere leaves the earlier one,
// which the earlier key still opens.
ArmResult export_envelope(const RunContext& context, const cli::RecoveryAction::Export& command) {
    QL_TRY(const NewRecovery recovery, new_recovery(context));
    // Serialized once, so the copy at `--output` and the workspace's own copy are staged from the
    // same text.
    const std::string text = json::to_indented(recovery.envelope);
    const fs::path workspace_copy = default_envelope_path(context);
    std::optional<fs::path> output;
    std::optional<quenlatch_crypto::keys::StagedFile> staged_output;
    if (command.output) {
        QL_TRY(output, olto_drive::absolute(*command.output));
        QL_TRY(quenlatch_crypto::keys::StagedFile staged, quenlatch_crypto::keys::stage_private_file(*output, text));
        // The staged file is moved out of this block because it has to live until it is committed
        // below.
        staged_output.emplace(std::move(staged));
    }
    QL_TRY(quenlatch_crypto::keys::StagedFile staged_workspace_copy, quenlatch_crypto::keys::stage_private_file(workspace_copy, text));
    // With `--output` the report names that path, although the workspace copy is written as well;
    // without it, the report names the workspace copy.
    nlohmann::json printed = new_key_report(recovery, output.value_or(workspace_copy));
    printed["envelope"] = json::to_value(recovery.envelope);
    // The requested copy goes first: if its commit fails, the workspace's envelope has not been
    // replaced yet.
    if (staged_output) return show_then_commit(printed, {&*staged_output, &staged_workspace_copy});
    return show_then_commit(printed, {&staged_workspace_copy});
}

// Gets the workspace keys by one of two ways, opening an envelope or deriving from the key and a
// workspace id, then stores them under `keys` in the workspace. Nothing is stored until the keys
// are in hand.
ArmResult import_keys(const RunContext& context, const cli::RecoveryAction::Import& command) {
    if (!command.recovery_stdin)
        return fail(ProtocolError::invalid(
            "pass --recovery-stdin and pipe the qlrk-... key or 24-word phrase on stdin (never pass recovery keys in argv)"));
    QL_TRY(const SecretText input, cli::read_secret_to_end(STDIN_FILENO));
    // Parsed before any envelope is looked for, so a mistyped key is refused first.
    auto key = RecoveryKey::parse(input.view());
    if (!key) return fail(shown(key.error()));

    std::optional<fs::path> envelope_path = command.envelope;
    // An explicit `--envelope` wins and is not checked here: if it is missing, reading it fails,
    // and the command does not fall back to derivation. The workspace's own envelope is used only
    // when the option is absent.
    if (!envelope_path && names_regular_file(default_envelope_path(context))) envelope_path = default_envelope_path(context);
    std::string workspace_id;
    std::optional<quenlatch_crypto::keys::WorkspaceKeys> keys;
    // Once an envelope is chosen, its own workspace id is used and `--workspace-id` is not
    // consulted.
    if (envelope_path) {
        QL_TRY(const std::string text, read_envelope_text(*envelope_path));
        auto envelope = json::from_text<RecoveryEnvelope>(text);
        // The parser's error is replaced by the path, since the envelope may have been picked
        // without the user naming it.
        if (!envelope) return fail(ProtocolError::invalid("read recovery envelope " + path_text(*envelope_path)));
        auto opened = quenlatch_crypto::recovery::unseal_workspace_keys_with_recovery(*envelope, *key);
        if (!opened) return fail(shown(opened.error()));
        workspace_id = envelope->workspace_id;
        keys.emplace(std::move(*opened));
    } else {
        // Reached only when no envelope was given or found; the key alone is not enough to derive
        // from, the workspace id is needed too.
        if (!command.workspace_id)
            return fail(ProtocolError::invalid("provide --envelope <PATH> or --workspace-id <ID> to import recovered keys"));
        auto derived = quenlatch_crypto::recovery::derive_workspace_keys_from_recovery(*key, *command.workspace_id);
        if (!derived) return fail(shown(derived.error()));
        workspace_id = *command.workspace_id;
        keys.emplace(std::move(*derived));
    }

    std::optional<std::string> passphrase;
    if (context.passphrase) passphrase.emplace(context.passphrase->view());
    auto stored = quenlatch_crypto::keys::store_workspace_keys(context.workspace / "keys", workspace_id, *keys,
                                                                command.key_provider, passphrase, command.overwrite);
    // Wiped before the result is looked at, so the copy is cleared when storing failed as well.
    if (passphrase) quenlatch_crypto::wipe(*passphrase);
    if (!stored) return fail(shown(stored.error()));
    nlohmann::json printed = nlohmann::json::object();
    printed["fingerprint"] = key->fingerprint();
    printed["imported"] = true;
    // The provider that storing returned, which need not be spelled as the option was.
    printed["key_provider"] = *stored;
    printed["workspace_id"] = workspace_id;
    return print_object(printed);
}

}  // namespace

// Picks the function by the action's type at compile time. The last branch takes whatever is
// neither `Show` nor `Export`, so a new action needs its own branch before it.
ArmResult run_recovery(RunContext& context, cli::Commands::Recovery command) {
    return std::visit(
        [&](const auto& action) -> ArmResult {
            using Action = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<Action, cli::RecoveryAction::Show>)
                return action.reveal ? reveal(context) : show(context);
            else if constexpr (std::is_same_v<Action, cli::RecoveryAction::Export>)
                return export_envelope(context, action);
            else
                return import_keys(context, action);
        },
        command.action.action);
}

}  // namespace olto_drive
