/*
 * Declares the command grammar: the root options and a table with one row per top-level command,
 * each pairing a name with a function that builds its declaration. parse_command_line() takes the
 * root, finds the row that the line names and declares just that one; it asks for the full tree
 * only when no row is found or that first parse fails. The code here describes arguments and help
 * text and runs no command. Rows keep no state, so a row can be declared more than once.
 */
#include "cli/grammar/command_table.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/grammar/group_tables.hpp"
#include "hosted/endpoints.hpp"

namespace olto_drive::cli {
namespace {

// Shared by setup, overview, speed, mount, sync and unmount, so that all six mean the same folder
// when none is given. The tilde is plain text in this declaration; nothing here expands it.
ArgumentDecl destination_folder() { return option("destination", Kind::Path).defaults("~/OltoDrive").text_path(); }
// Optional as it stands, for ls, cat, checkout and export; undo adds required() to its own fresh
// copy, which leaves the others as they are.
ArgumentDecl revision() { return option("revision", Kind::U64); }
ArgumentDecl base() { return option("base", Kind::U64); }
// For the commands that must be told a path: cat, write, mkdir and rm. ls declares its own `path`,
// since that one has a default.
ArgumentDecl workspace_path() { return positional("path", Kind::Text).required(); }

// These go into the one-command tree as well as the full one, and named_command() reads them to
// step over option values: in `-w dir ls` it sees that `-w` takes a value, skips `dir` and finds
// `ls`. An option with a value has to be declared as such here, or its value would be taken for
// the command.
std::vector<ArgumentDecl> root_options() {
    return {
        option("workspace", Kind::Path)
            .short_form('w')
            .global()
            .env("QUENLATCH_WORKSPACE")
            .defaults(".quenlatch/workspace")
            .help("Managed workspace directory (not a plaintext checkout)"),
        flag("json").defaults("true").help("Print machine-readable JSON; this is the default for scripting and MCP"),
        flag("passphrase_stdin").global().help("Read the workspace passphrase from standard input, never from argv"),
    };
}

// In help order; each command is declared only when a command line needs it.
constexpr TopLevelCommand top_level[] = {
    {"init",
     [](std::string name) {
         // The default matches that of `recovery import`, so a new workspace and a recovered one
         // name the same key provider unless told otherwise.
         return command(std::move(name), "", {option("key_provider", Kind::Text).defaults("file")});
     }},
    {"auth",
     [](std::string name) {
         return group(std::move(name), "", {command("login", ""), command("logout", ""), command("status", "")});
     }},
    {"disk", [](std::string name) { return command(std::move(name), ""); }},
    {"cloud",
     [](std::string name) {
         return group(std::move(name), "Encrypted cloud storage snapshots and recovery for this workspace",
                      cloud_commands());
     }},
    {"hosted",
     [](std::string name) {
         // The help text is joined from the daemon's host constant when the row is declared, so
         // the two cannot drift apart.
         return group(std::move(name),
                      "Hosted Quenlatch Drive sync (`" + std::string(quenlatch_daemon::kHostedDriveHost) +
                          "`) with live deltas and offline queue",
                      hosted_commands());
     }},
    {"recovery",
     [](std::string name) {
         // No argument of `import` takes the key itself: `recovery_stdin` is a bare flag, which
         // keeps the key out of the process's argument list. `envelope` and `workspace_id` are
         // both optional, so this declaration does not by itself demand one of them.
         return group(
             std::move(name), "Zero-knowledge multi-device recovery keys (`qlrk-...` and 24-word phrase)",
             {
                 command("show",
                         "Show recovery key status and fingerprint; pass `--reveal` to generate and display a fresh "
                         "`qlrk-...` + 24-word recovery key for backup",
                         {flag("reveal").help("Generate and display the `qlrk-...` key and 24-word mnemonic once")}),
                 command("export",
                         "Generate a zero-knowledge recovery key (`qlrk-...` + 24-word phrase) derived via "
                         "Argon2id/HKDF and optionally write the wrapped envelope file",
                         {option("output", Kind::Path)
                              .help("Optional file path to save the portable encrypted recovery envelope (`0600`)")}),
                 command(
                     "import",
                     "Import a `qlrk-...` or 24-word recovery key on a new computer to recover workspace "
                     "keys locally (read from stdin, never argv)",
                     {
                         option("envelope", Kind::Path)
                             .help("Path to an exported recovery envelope JSON file (defaults to "
                                   "`<workspace>/recovery-envelope.json` if present)"),
                         option("workspace_id", Kind::Text)
                             .help("Workspace ID for deterministic key derivation when no envelope file is "
                                   "supplied"),
                         option("key_provider", Kind::Text)
                             .defaults("file")
                             .help("Local key custody provider (`file`, `keychain`, or `passphrase`)"),
                         flag("recovery_stdin").help("Read the `qlrk-...` or 24-word recovery key from standard input"),
                         flag("overwrite").help("Replace an existing local key file for this workspace ID"),
                     }),
             });
     }},
    {"account",
     [](std::string name) {
         // `finish` has no argument for the device code, as that comes from standard input. Its
         // two numbers have defaults, written as text like every default in this table.
         return group(
             std::move(name), "Optional Quenlatch account that identifies who is using Olto Drive",
             {
                 command("login", "Sign in with a Quenlatch account: approve a one-time code in the browser",
                         {flag("no_open").help("Print the address instead of opening the browser")}),
                 command("start", "Request a one-time code without waiting (used by the desktop app)"),
                 command(
                     "finish",
                     "Wait for the code from `start` to be approved. Reads the device code from standard input",
                     {option("interval", Kind::U64).defaults("5"), option("expires_in", Kind::U64).defaults("600")}),
                 command("status", "",
                         {flag("refresh").help("Ask the account service again instead of using the stored profile")}),
                 command("logout", ""),
             });
     }},
    {"agents",
     [](std::string name) {
         // The 11 is fixed text, not counted from a list, so it has to be changed by hand when the
         // set of agents changes.
         return group(std::move(name), "Configure MCP and skills across all 11 supported coding agents",
                      agents_commands());
     }},
    {"grants",
     [](std::string name) {
         // The profile can be given by position or as an option. The option is declared as
         // `profile_flag` and then renamed, which keeps its identifier apart from that of the
         // positional `profile`. Neither is required.
         return group(std::move(name), "Inspect, set, or revoke persisted per-agent workspace grants",
                      {
                          command("list", "List persisted per-principal grants in SQLite"),
                          command("set", "Explicitly set or widen a persisted grant profile for a principal",
                                  {
                                      positional("principal", Kind::Text).required(),
                                      positional("profile", Kind::Text)
                                          .help("Grant profile: readonly, memory, stage-only, agent, or owner"),
                                      option("profile_flag", Kind::Text).named("profile").shown_as("PROFILE"),
                                  }),
                          command("revoke", "Revoke a persisted grant for a principal",
                                  {positional("principal", Kind::Text).required()}),
                      });
     }},
    {"boxes",
     [](std::string name) {
         return group(std::move(name), "Manage isolated local encrypted Boxes (`~/.quenlatch/boxes.json`)",
                      boxes_commands());
     }},

    {"undo",
     [](std::string name) {
         // `+` needs a real vector on its left, as a braced list cannot be an operand; the rows
         // that add commit_arguments() all start this way. The command's own arguments come first,
         // the shared ones after.
         return command(std::move(name), "Create a clean forward-revert revision undoing revision N",
                        std::vector{revision().required()} + commit_arguments());
     }},
    {"setup",
     [](std::string name) {
         // hidden() wraps the finished declaration but the row stays in the table, so
         // find_top_level_command() finds setup like any other name.
         return hidden(
             command(std::move(name),
                     "First-run setup for the desktop app: a local workspace, owner authorization, and a native drive. "
                     "Existing files are never overwritten or reinitialized",
                     {destination_folder()}));
     }},
    {"overview",
     [](std::string name) {
         return command(std::move(name), "Everything the desktop app shows, in one call", {destination_folder()});
     }},
    {"speed",
     [](std::string name) {
         return command(std::move(name), "Measure read, write and small-file speed in a directory",
                        {destination_folder()});
     }},
    {"mount",
     [](std::string name) {
         // The default actor is the same as that of mcp, so a mount and an agent session that name
         // none carry the same actor name.
         return command(std::move(name), "Create a synchronized plaintext workspace directory",
                        {destination_folder(), option("actor", Kind::Text).defaults("default-agent"), flag("native")});
     }},
    {"sync", [](std::string name) { return command(std::move(name), "", {destination_folder()}); }},
    {"unmount", [](std::string name) { return command(std::move(name), "", {destination_folder()}); }},
    {"daemon",
     [](std::string name) {
         return command(std::move(name), "", {option("idle_seconds", Kind::U64).defaults("600")});
     }},
    {"status", [](std::string name) { return command(std::move(name), ""); }},
    {"capabilities", [](std::string name) { return command(std::move(name), ""); }},
    {"ls",
     [](std::string name) {
         // The default lets a bare `ls` mean `.`, where cat and the writing commands insist on a
         // path.
         return command(std::move(name), "", {positional("path", Kind::Text).defaults("."), revision()});
     }},
    {"cat",
     [](std::string name) {
         return command(std::move(name), "", {workspace_path(), revision()});
     }},
    {"write",
     [](std::string name) {
         // `file` is required only while `upload` is absent, so a line with neither is a usage
         // error.
         return command(std::move(name), "",
                        std::vector{workspace_path(), option("file", Kind::Path).required().unless("upload"),
                                    option("upload", Kind::Text), base()} +
                            commit_arguments());
     }},
    {"mkdir",
     [](std::string name) {
         return command(std::move(name), "", std::vector{workspace_path(), base()} + commit_arguments());
     }},
    {"rm",
     [](std::string name) {
         return command(std::move(name), "",
                        std::vector{workspace_path(), flag("recursive"), base()} + commit_arguments());
     }},
    {"mv",
     [](std::string name) {
         // Both paths are positionals, told apart by place alone: in `mv a b`, `from` is a and
         // `to` is b. Swapping the two entries would reverse the move.
         return command(
             std::move(name), "",
             std::vector{positional("from", Kind::Text).required(), positional("to", Kind::Text).required(), base()} +
                 commit_arguments());
     }},

    {"checkout",
     [](std::string name) {
         return command(std::move(name), "",
                        std::vector{positional("destination", Kind::Path).required(), revision()} + actor_arguments());
     }},
    {"stage",
     [](std::string name) {
         return command(std::move(name), "",
                        std::vector{option("checkout", Kind::Path).required()} + commit_arguments());
     }},
    {"publish",
     [](std::string name) {
         // Unlike stage, which requires `checkout`, this row takes `checkout` and `staged` as
         // optional and states no link between them.
         return command(std::move(name), "",
                        std::vector{option("checkout", Kind::Path), option("staged", Kind::Text)} + commit_arguments());
     }},
    {"upload",
     [](std::string name) {
         return command(std::move(name), "",
                        {
                            positional("file", Kind::Path).required(),
                            option("chunk_size", Kind::Size)
                                .defaults("1048576")
                                .help("Maximum bytes sent per daemon request; repeated identical parts are safe"),
                        });
     }},
    {"log",
     [](std::string name) {
         // The bound of 1000 is told only in the help; the declaration sets no range of its own,
         // so a change of the bound must be made in this text too.
         return command(std::move(name), "",
                        {option("limit", Kind::Size)
                             .defaults("50")
                             .help("How many revisions, newest first; at most 1000 are listed, whatever is asked")});
     }},
    {"conflicts",
     [](std::string name) {
         return command(
             std::move(name), "",
             {
                 option("inspect", Kind::Text),
                 option("discard", Kind::Text).help("Explicitly discard a candidate without changing the visible tree"),
             });
     }},
    {"resolve",
     [](std::string name) {
         return command(std::move(name), "",
                        std::vector{positional("conflict_id", Kind::Text).required(), option("checkout", Kind::Path),
                                    option("path", Kind::Text), option("file", Kind::Path)} +
                            commit_arguments());
     }},
    {"handoffs",
     [](std::string name) {
         // This name is one letter longer than `handoff`; the lookup compares whole names, so
         // neither is taken as a short form of the other.
         return command(std::move(name), "List durable handoffs, or retrieve one by exact handoff ID",
                        {option("id", Kind::Text), option("limit", Kind::Size).defaults("50")});
     }},
    {"handoff",
     [](std::string name) {
         // The shared `base` is tightened to required here. `result` has no default, so its
         // absence can be told from a value, while `validation` and `next_action` fall back to
         // fixed phrases.
         return command(std::move(name), "",
                        {
                            positional("objective", Kind::Text).required(),
                            base().required(),
                            option("result", Kind::U64),
                            option("validation", Kind::Text).defaults("not run"),
                            option("next_action", Kind::Text).defaults("inspect the receipt and resume"),
                        });
     }},
    {"backup",
     [](std::string name) { return command(std::move(name), "", {positional("destination", Kind::Path).required()}); }},
    {"export",
     [](std::string name) {
         return command(std::move(name), "", {positional("destination", Kind::Path).required(), revision()});
     }},
    {"restore",
     [](std::string name) {
         // The bundle comes before the destination, both by position. `recovery_file` is required
         // as well, and it names an environment variable as a second source, so the path need not
         // be typed on the line.
         return command(std::move(name), "",
                        {
                            positional("bundle", Kind::Path).required(),
                            positional("destination", Kind::Path).required(),
                            option("recovery_file", Kind::Path).required().env("QUENLATCH_RECOVERY_FILE"),
                            option("expected_receipt", Kind::Path),
                            flag("confirm_older"),
                            flag("resume").help("Take up local work in the restored workspace; without it the restored "
                                                "workspace is for inspection and refuses local commits"),
                        });
     }},
    {"doctor",
     [](std::string name) {
         return command(
             std::move(name), "",
             {optional_value("bundle", Kind::Path)
                  .shown_as("PATH")
                  .help("Export a strictly redacted diagnostic bundle (zero file paths, plaintext, or secrets)")});
     }},
    {"gc",
     [](std::string name) {
         // `retention_days` has no default, so a run without it can be told from one that asks for
         // a number, and the workspace's own setting can apply.
         return command(
             std::move(name), "Reclaim stale upload parts, expired history, unreferenced blobs, and SQLite space",
             {
                 flag("dry_run").help("Report what would be reclaimed without modifying the workspace or cloud bucket"),
                 flag("compact").help(
                     "Run full SQLite VACUUM (enabling incremental auto-vacuum) to shrink the database file"),
                 flag("cloud").help(
                     "Also garbage-collect orphaned unreferenced blobs in configured R2 cloud storage (24h grace "
                     "period)"),
                 option("retention_days", Kind::U64)
                     .help("Override history retention window in days (default: the workspace's history "
                           "retention setting)"),
             });
     }},
    {"recall",
     [](std::string name) {
         // `limit` has a default and `token_budget` has none, so a budget is present only when the
         // line gives one.
         return command(std::move(name), "Zero-knowledge local hybrid recall (SQLite FTS5 BM25 + 384-dim vector RRF)",
                        {
                            positional("query", Kind::Text).required(),
                            option("project", Kind::Text),
                            option("memory_type", Kind::Text),
                            option("limit", Kind::Size).defaults("10"),
                            option("token_budget", Kind::Size),
                        });
     }},
    {"mcp",
     [](std::string name) {
         // The alias gives the actor option a second spelling, `agent`; the `agent` of
         // `grant_profile` is something else, one of the profiles that `grants set` lists.
         return command(std::move(name), "",
                        {
                            option("actor", Kind::Text).defaults("default-agent").alias("agent"),
                            option("grant_profile", Kind::Text).defaults("agent"),
                        });
     }},
    {"shutdown", [](std::string name) { return command(std::move(name), ""); }},
    {"release",
     [](std::string name) {
         return command(std::move(name), "Check the release feed for a newer version of Olto Drive");
     }},
};

// Rows are declared in table order, so a new row needs no change here. Reserving first spares
// moving the nested declarations as the vector grows.
CommandDecl build_grammar() {
    CommandDecl root = root_command();
    root.subcommands.reserve(std::size(top_level));
    for (const auto& each : top_level) root.subcommands.push_back(each.declare());
    return root;
}

}  // namespace

// Returns the root without subcommands, which the caller adds. Both trees start from it, so root
// options and the version string are the same whichever one parses the line.
CommandDecl root_command() {
    CommandDecl root =
        command(std::string(program_name), "Durable, revisioned local workspaces for agents", root_options());
    root.version = OLTO_DRIVE_VERSION;
    return root;
}

// The row's own name is passed in, so the name that is looked up and the name handed to the
// builder cannot differ.
CommandDecl TopLevelCommand::declare() const { return build(std::string(name)); }

std::span<const TopLevelCommand> top_level_commands() { return top_level; }

// Searches for the exact name. Null is an ordinary answer: parse_command_line() then goes straight
// to the full tree, which yields the help or usage error. The pointer refers to the static table
// and is not to be freed.
const TopLevelCommand* find_top_level_command(std::string_view name) {
    for (const auto& each : top_level)
        if (each.name == name) return &each;
    return nullptr;
}

// Built on the first call and kept: the initialisation of a function-local static is thread-safe,
// and later callers get a reference to the same tree.
const CommandDecl& olto_drive_grammar() {
    static const CommandDecl grammar = build_grammar();
    return grammar;
}

}  // namespace olto_drive::cli
