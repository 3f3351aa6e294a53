/*
 * Builds the declaration tables of four command groups, cloud, hosted, agents and boxes, and the
 * argument sets for actors and commits. Nothing is parsed or executed here: each function returns
 * a newly built vector, so calls share no state and may come in any order. The small helpers in
 * the unnamed namespace hold arguments that several commands repeat, which keeps their ids,
 * defaults and path rules equal. An id is also the key under which a parsed value is read back, so
 * renaming one or changing its kind must be matched by the code that reads it.
 */
#include "cli/grammar/group_tables.hpp"

#include <string>

#include "hosted/endpoints.hpp"

namespace olto_drive::cli {
namespace {

// Appends the hosted drive's host in parentheses and backticks, so that help texts follow the
// constant instead of repeating the address.
std::string with_host(std::string text) { return text + " (`" + std::string(quenlatch_daemon::kHostedDriveHost) + "`)"; }

// Shared by both `connect` commands, so id and default cannot drift apart. It returns a temporary,
// which lets a caller chain more modifiers: the cloud command adds a help text, the hosted one
// takes it bare and its help row shows just the default.
ArgumentDecl edge_url() { return option("edge_url", Kind::Text).defaults(std::string(quenlatch_daemon::kDefaultEdgeUrl)); }
// Works like `edge_url`, with the control plane's own default address.
ArgumentDecl control_plane_url() {
    return option("control_plane_url", Kind::Text).defaults(std::string(quenlatch_daemon::kDefaultControlPlaneUrl));
}
// The positional through which a command names an existing Box. Its id is `target` wherever it is
// used; `fork` declares `source` instead, next to a second positional for the new name.
ArgumentDecl box_target() { return positional("target", Kind::Text).required(); }
// Falls back to the text "agent", so commands that take a profile need no further word from the
// user.
ArgumentDecl agent_profile() { return option("profile", Kind::Text).defaults("agent"); }
// Marked as a path kept as text: bytes that are not UTF-8 would not survive being stored and would
// come back as another path.
ArgumentDecl agent_binary() { return option("binary", Kind::Path).text_path(); }

}  // namespace

// These four ids are read as required texts by `MatchReader::actor_args`. None is marked required
// here; each carries a default instead, so a user can leave all four out. Changing a kind would
// stop the process at the read, and a value absent from the matches becomes a usage error.
std::vector<ArgumentDecl> actor_arguments() {
    return {
        option("actor", Kind::Text).defaults("default-agent"),
        option("session", Kind::Text).defaults("local-session"),
        option("task", Kind::Text).defaults("local-work"),
        option("summary", Kind::Text).defaults("local workspace update"),
    };
}

// Extends the actor set with the fields that `MatchReader::commit_args` reads, so the two must
// change together. `named` changes just the long name: users type `--depends a=1 --depends b=2`,
// while the values are still stored under `dependencies`.
std::vector<ArgumentDecl> commit_arguments() {
    // The actor arguments stand on the left because help lists them in this order. The right side
    // is spelled out as a vector since a bare braced list cannot be an operand of `+`.
    return actor_arguments() +
           std::vector<ArgumentDecl>{
               option("operation_id", Kind::Text),
               repeated("dependencies", Kind::Text)
                   .named("depends")
                   .help("Declared read dependencies in path=version form; absence is path=absent"),
               flag("exact_head"),
               flag("instruct").help("Explicitly permit protected instruction files. Ordinary agents must not use it"),
           };
}

// `connect` covers two setups, a hosted drive or a bucket of one's own, and which options are
// needed depends on the one chosen. Therefore none of its arguments is marked required, and the
// choice is left to the code that reads the values. `restore` differs: its destination has no
// default and must be given.
std::vector<CommandDecl> cloud_commands() {
    // The account id can also come from its environment variable, which is read when the option is
    // absent. The bucket has no such fallback, and the prefix has a fixed default.
    return {
        command("connect",
                "Connect either a hosted Olto Drive (`--hosted <drive_id>`) or a custom encrypted cloud storage "
                "bucket (`--account-id ... --bucket ...`)",
                {
                    option("hosted", Kind::Text).help(with_host("Connect to a hosted Quenlatch Drive")),
                    option("device_id", Kind::Text)
                        .help("Device ID registered on the hosted drive (optional; falls back to user grant)"),
                    edge_url().help("Hosted Olto Drive sync endpoint URL"),
                    control_plane_url().help("Quenlatch control plane URL used to mint 15-min Ed25519 drive JWTs"),
                    option("grant", Kind::Text)
                        .defaults("write")
                        .help("Grant scope requested when minting hosted drive tokens"),
                    option("region", Kind::Text)
                        .help("Optional hosted drive region (`wnam`, `enam`, `weur`, `apac-ne`, etc.)"),
                    option("jurisdiction", Kind::Text)
                        .help("Optional hosted drive data-residency jurisdiction (`eu` or `us`)"),
                    option("account_id", Kind::Text).env("CLOUDFLARE_ACCOUNT_ID"),
                    option("bucket", Kind::Text),
                    option("prefix", Kind::Text).defaults("olto-drive"),
                    flag("credentials_stdin")
                        .help("Read one JSON object with access_key_id and secret_access_key on standard input; "
                              "never accept the secret in argv or print it"),
                }),
        command("status", "Check the configured encrypted cloud storage endpoint and credentials"),
        command("sync", "Upload the current verified encrypted workspace snapshot atomically"),
        command("restore", "Restore a verified encrypted cloud snapshot into a NEW local workspace directory",
                {
                    option("destination", Kind::Path).required(),
                    flag("resume"),
                }),
    };
}

// Here the drive id is a required positional, whereas the cloud group takes it as the value of
// `--hosted`. `sync` and `pull` accept a directory to refresh, but it stays optional, so both can
// run without one; `push` takes no arguments.
std::vector<CommandDecl> hosted_commands() {
    // Names such as `connect`, `status` and `sync` also occur in the cloud group. They don't
    // collide, because a nested command is looked up among the alternatives of its own level.
    return {
        command(
            "connect", with_host("Bind this workspace to a hosted Quenlatch Drive"),
            {
                positional("drive_id", Kind::Text).required(),
                option("device_id", Kind::Text),
                edge_url(),
                control_plane_url(),
                option("grant", Kind::Text).defaults("write"),
                option("region", Kind::Text),
                option("jurisdiction", Kind::Text),
                flag("register_device").help("Register this host as a new drive device via Quenlatch control plane"),
                option("device_name", Kind::Text).help("Optional friendly device name used with `--register-device`"),
            }),
        command("status", "Show hosted drive binding, sync cursors, offline queue depth, and live status"),
        command(
            "sync", "Run a full bidirectional hosted sync (drain offline queue, push, pull)",
            {option("destination", Kind::Path).help("Optional synchronized directory to refresh with remote deltas")}),
        command("push", "Push local commits and drain queued offline commits to the hosted coordinator"),
        command("pull", "Pull remote revisions from the hosted coordinator and optionally refresh a directory",
                {option("destination", Kind::Path)}),
        command("queue", "Inspect pending offline commits waiting for connectivity"),
        command("disconnect", "Detach the hosted drive configuration from this local workspace"),
    };
}

// `connect` and `disconnect` need the id of one agent, while `connect-all` takes the same profile
// and binary options without an id. The number of agents in the text of `list` is a plain literal,
// so it has to be edited by hand when the supported set changes.
std::vector<CommandDecl> agents_commands() {
    return {
        command("list", "Detect all 11 supported coding agents and inspect their MCP/skill status", {agent_binary()}),
        command("connect", "Atomically configure Olto Drive MCP for one coding agent",
                {positional("id", Kind::Text).required(), agent_profile(), agent_binary()}),
        command("connect-all", "Connect every detected coding agent at once", {agent_profile(), agent_binary()}),
        command("disconnect", "Cleanly remove only the Olto Drive MCP entry from an agent's config file",
                {positional("id", Kind::Text).required()}),
        command("skills-install", "Install bundled workspace and handoff skills into agent skill directories",
                {option("agent", Kind::Text)}),
        command("snippet", "Print ready-to-paste AGENTS.md/CLAUDE.md guidance and generic MCP JSON",
                {agent_profile(), agent_binary()}),
    };
}

// Positionals appear in the usage line in the order declared here, so `rename` shows the target
// before the new name. In `exec` the trailing argument comes last because it takes every remaining
// word and needs at least one: `exec work -- ls -l` has `work` as target and `ls -l` as the
// command.
std::vector<CommandDecl> boxes_commands() {
    // Tool and agent lists are single texts with commas, not repeated arguments, so the grammar
    // hands them over unsplit. In `tools` they are optional, which lets a reader tell an option
    // that was left out from one given with an empty text. The mount path of `create` is kept as
    // text, like the agent binary. The tool count in the text of `templates` is a literal too.
    return {
        command("templates",
                "List all curated built-in and custom Box Templates plus the canonical 21-tool MCP catalog"),
        command("list", "List all local encrypted Boxes with live workspace, mount, template, and hosted status"),
        command("create",
                "Create a new isolated encrypted Box with its own workspace, manifest, and curated `bin/` PATH",
                {
                    positional("name", Kind::Text).required(),
                    option("description", Kind::Text),
                    option("mount", Kind::Path).text_path(),
                    option("template", Kind::Text)
                        .help("Template ID (built-in or custom), e.g. `blank`, `memory-hub`, `code-rust`, "
                              "`research-readonly`"),
                    option("mcp_tools", Kind::Text)
                        .help("Comma-separated allowlist of MCP tool names (overrides template defaults)"),
                    option("cli_tools", Kind::Text)
                        .help("Comma-separated allowlist of CLI binary names for curated `bin/` PATH isolation"),
                    option("grant_profile", Kind::Text)
                        .help("Default grant profile: readonly, memory, stage-only, agent, or owner"),
                    option("agents", Kind::Text)
                        .help("Comma-separated coding agent IDs to connect to this new Box immediately"),
                    flag("activate"),
                }),
        command("inspect", "Inspect one Box's full status, template, MCP allowlist, and isolated `bin/` directory",
                {box_target()}),
        command("doctor", "Diagnose a Box's isolated `bin/` shims, CLI host availability, and MCP bloat reduction",
                {box_target()}),
        command("tools",
                "Update a Box's MCP tool allowlist, CLI binary shims, grant profile, or reset to template defaults",
                {
                    box_target(),
                    option("mcp_tools", Kind::Text)
                        .help("Replace the Box's MCP tool allowlist with this comma-separated list"),
                    option("add_mcp", Kind::Text).help("Add one or more comma-separated MCP tools to this Box"),
                    option("remove_mcp", Kind::Text).help("Remove one or more comma-separated MCP tools from this Box"),
                    option("cli_tools", Kind::Text)
                        .help("Replace the Box's isolated CLI tool allowlist (pass `\"\"` to clear all CLI tools)"),
                    option("grant_profile", Kind::Text).help("Update the Box's default grant profile"),
                    flag("reset_template")
                        .help("Reset MCP tools, CLI tools, and grant profile back to the Box's template defaults"),
                }),
        command("exec", "Run a command inside a Box's isolated curated `bin/` PATH environment",
                {
                    box_target(),
                    flag("allow_system_posix").help("Append `/bin:/usr/bin` after the box's curated `bin/` directory"),
                    trailing("command").help("Command and arguments to execute (pass after `--`)"),
                }),
        command("save-template",
                "Save an existing Box's tool allowlist and grant profile as a reusable custom template",
                {box_target(), positional("name", Kind::Text).required(), option("tagline", Kind::Text)}),
        command("delete-template", "Delete a custom user Box Template (refuses to delete built-in templates)",
                {positional("template_id", Kind::Text).required()}),
        command("fork", "Clone an existing Box's encrypted workspace and manifest into a new isolated Box",
                {
                    positional("source", Kind::Text).required(),
                    positional("new_name", Kind::Text).required(),
                    option("description", Kind::Text),
                    flag("activate"),
                }),
        command("switch", "Set the active Box by ID or slug", {box_target()}),
        command("rename", "Rename a Box by ID or slug", {box_target(), positional("new_name", Kind::Text).required()}),
        command("delete", "Remove a non-default, unmounted Box from the registry", {box_target(), flag("purge_files")}),
    };
}

}  // namespace olto_drive::cli
