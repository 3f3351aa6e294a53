/*
 * Table-driven checks of how a command line is read: rows of words, with an environment map where
 * a row needs one, go through `parse`, and the Outcome must be a Cli with a typed command, a usage
 * error kind, or a HelpShown. `command_cases` covers the commands, `root_cases` the workspace and
 * passphrase options, and `one_of_each` ties the order of the grammar's commands to the order of
 * the typed alternatives. The constants at the top hold defaults that many expected values share.
 * They are initialized in the order written, so they must stay above the tables that copy them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "hosted/endpoints.hpp"
#include "parse_helpers.hpp"

namespace olto_drive::cli::testing {
namespace {

using C = Commands;
using K = UsageErrorKind;
using Expected = std::variant<Commands, UsageErrorKind>;

// Largest value the unsigned 64-bit options take, 18446744073709551615 in the tables. The
// neighbouring rows use one more, 18446744073709551616, and expect InvalidValue, so an overflow
// must be refused and not wrap to 0.
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
// 0xC3 announces one continuation byte, and the string ends before it. Text options such as
// `--summary` must refuse it with InvalidValue, and so must `--destination` of `mount` and `sync`,
// while the path given to `backup` must come back with its bytes unchanged.
const std::string not_utf8 = "caf\xC3";  // a truncated two-byte sequence
// Taken from the daemon's own constant, so the expected rows follow a change of the default.
// `hosted connect` with an explicit empty `--edge-url` expects the field without this default: a
// typed empty value is not treated as missing.
const std::string edge(quenlatch_daemon::kDefaultEdgeUrl);
// Same source as the edge URL. Each successful `connect` row under `cloud` and `hosted` expects
// it, as none of them types a control plane address.
const std::string control_plane(quenlatch_daemon::kDefaultControlPlaneUrl);

// In order: actor, session, task and summary, as the `write` row with all four options shows. A
// typed option replaces its own entry and leaves the rest: `checkout dir --actor me` expects `me`
// followed by the other three values from here.
const ActorArgs default_actor{"default-agent", "local-session", "local-work", "local workspace update"};
// Stands for a command line with no commit option typed: the default actor, and the remaining
// members at the values CommitArgs gives them. `checkout` takes the actor part alone, so its rows
// compare against `default_actor` and refuse `--depends` and `--exact-head` as UnknownArgument.
const CommitArgs default_commit{.actor = default_actor};

// One row of the command table. The member order matters, as the rows are filled by position:
// words, then the expected result, then an optional environment.
struct Case {
    // Starts after the program name, so an empty list means that nothing was typed; that row
    // expects MissingSubcommand.
    Words words;
    // The alternative held here selects the check: a Commands value must match the parsed command,
    // a UsageErrorKind must match the refusal.
    Expected expected;
    // The default lets a row end after the expected result and be read with no variables set. A
    // row that names a variable tests its fallback: CLOUDFLARE_ACCOUNT_ID=from-env fills
    // `account_id`, and a typed `--account-id typed` beats it.
    EnvironmentMap environment = {};
};

// Rows come in near pairs that mark a boundary. A word such as `-1` is not taken as an option's
// value: `--revision -1` is MissingValue, but `--revision=-1` binds the text and fails as a
// number, InvalidValue. Numbers are decimal with an optional plus sign, so `010` is 10 and `0x10`
// is refused. For `boxes exec`, the first word after the target that is not read as its option
// starts the command, and later words are kept as typed; one leading `--` is dropped, so `work --
// -- x` gives `--` and `x`.
const std::vector<Case> command_cases = {
    // init, auth, disk
    {{"init"}, C{C::Init{"file"}}},
    {{"init", "--key-provider", "keychain"}, C{C::Init{"keychain"}}},
    {{"init", "--key-provider=keychain"}, C{C::Init{"keychain"}}},
    {{"init", "--key-provider", "anything"}, C{C::Init{"anything"}}},
    {{"init", "--key-provider"}, K::MissingValue},
    {{"init", "--key-provider", "a", "--key-provider", "b"}, K::RepeatedArgument},
    {{"auth", "login"}, C{C::Auth{{AuthAction::Login{}}}}},
    {{"auth", "logout"}, C{C::Auth{{AuthAction::Logout{}}}}},
    {{"auth", "status"}, C{C::Auth{{AuthAction::Status{}}}}},
    {{"auth"}, K::MissingSubcommand},
    {{"auth", "status", "extra"}, K::UnknownArgument},
    {{"auth", "bogus"}, K::UnknownSubcommand},
    {{"disk"}, C{C::Disk{}}},
    {{"disk", "extra"}, K::UnknownArgument},

    // cloud
    {{"cloud", "connect"},
     C{C::Cloud{{CloudAction::Connect{
         {.edge_url = edge, .control_plane_url = control_plane, .grant = "write", .prefix = "olto-drive"}}}}}},
    {{"cloud", "connect", "--hosted", "drv", "--account-id", "acct", "--bucket", "bkt", "--credentials-stdin"},
     C{C::Cloud{{CloudAction::Connect{{.hosted = "drv",
                                       .edge_url = edge,
                                       .control_plane_url = control_plane,
                                       .grant = "write",
                                       .account_id = "acct",
                                       .bucket = "bkt",
                                       .prefix = "olto-drive",
                                       .credentials_stdin = true}}}}}},
    {{"cloud", "connect"},
     C{C::Cloud{{CloudAction::Connect{{.edge_url = edge,
                                       .control_plane_url = control_plane,
                                       .grant = "write",
                                       .account_id = "from-env",
                                       .prefix = "olto-drive"}}}}},
     {{"CLOUDFLARE_ACCOUNT_ID", "from-env"}}},
    {{"cloud", "connect", "--account-id", "typed"},
     C{C::Cloud{{CloudAction::Connect{{.edge_url = edge,
                                       .control_plane_url = control_plane,
                                       .grant = "write",
                                       .account_id = "typed",
                                       .prefix = "olto-drive"}}}}},
     {{"CLOUDFLARE_ACCOUNT_ID", "from-env"}}},
    {{"cloud", "connect"}, K::InvalidValue, {{"CLOUDFLARE_ACCOUNT_ID", not_utf8}}},
    {{"cloud", "connect", "--prefix", ""},
     C{C::Cloud{{CloudAction::Connect{{.edge_url = edge, .control_plane_url = control_plane, .grant = "write"}}}}}},
    {{"cloud", "connect", "--prefix", "a", "--prefix", "b"}, K::RepeatedArgument},
    {{"cloud", "connect", "--credentials-stdin", "secret"}, K::UnknownArgument},
    {{"cloud", "connect", "--credentials-stdin=yes"}, K::UnexpectedValue},
    {{"cloud", "restore", "--destination", "new", "--resume"},
     C{C::Cloud{{CloudAction::Restore{.destination = "new", .resume = true}}}}},
    {{"cloud", "restore"}, K::MissingRequired},
    {{"cloud", "restore", "--destination", ""}, K::InvalidValue},
    {{"cloud", "status", "extra"}, K::UnknownArgument},
    {{"cloud", "sync"}, C{C::Cloud{{CloudAction::Sync{}}}}},
    {{"cloud"}, K::MissingSubcommand},

    // hosted
    {{"hosted", "connect", "drv"},
     C{C::Hosted{{HostedAction::Connect{
         .drive_id = "drv", .edge_url = edge, .control_plane_url = control_plane, .grant = "write"}}}}},
    {{"hosted", "connect", "drv", "--register-device", "--device-name", "laptop", "--edge-url", ""},
     C{C::Hosted{{HostedAction::Connect{.drive_id = "drv",
                                        .control_plane_url = control_plane,
                                        .grant = "write",
                                        .register_device = true,
                                        .device_name = "laptop"}}}}},
    {{"hosted", "connect", "a", "b"}, K::UnknownArgument},
    {{"hosted", "connect", "drv", "--grant", "a", "--grant", "b"}, K::RepeatedArgument},
    {{"hosted", "connect"}, K::MissingRequired},
    {{"hosted", "sync"}, C{C::Hosted{{HostedAction::Sync{}}}}},
    {{"hosted", "pull", "--destination", "dir"}, C{C::Hosted{{HostedAction::Pull{Path("dir")}}}}},
    {{"hosted", "sync", "--destination", ""}, K::InvalidValue},
    {{"hosted", "queue", "--destination", "dir"}, K::UnknownArgument},
    {{"hosted", "disconnect"}, C{C::Hosted{{HostedAction::Disconnect{}}}}},

    // recovery
    {{"recovery", "show"}, C{C::Recovery{{RecoveryAction::Show{false}}}}},
    {{"recovery", "show", "--reveal"}, C{C::Recovery{{RecoveryAction::Show{true}}}}},
    {{"recovery", "show", "--reveal=true"}, K::UnexpectedValue},
    {{"recovery", "export"}, C{C::Recovery{{RecoveryAction::Export{}}}}},
    {{"recovery", "export", "--output="}, K::InvalidValue},
    {{"recovery", "import", "--recovery-stdin"},
     C{C::Recovery{{RecoveryAction::Import{.key_provider = "file", .recovery_stdin = true}}}}},
    {{"recovery", "import"}, C{C::Recovery{{RecoveryAction::Import{.key_provider = "file"}}}}},
    {{"recovery", "import", "--workspace-id", "", "--envelope", "env.json", "--overwrite"},
     C{C::Recovery{{RecoveryAction::Import{
         .envelope = Path("env.json"), .workspace_id = "", .key_provider = "file", .overwrite = true}}}}},
    {{"recovery", "import", "qlrk-typed-on-the-command-line"}, K::UnknownArgument},
    {{"recovery", "import", "--workspace-id", not_utf8}, K::InvalidValue},

    // account
    {{"account", "login"}, C{C::Account{{AccountAction::Login{false}}}}},
    {{"account", "login", "--no-open"}, C{C::Account{{AccountAction::Login{true}}}}},
    {{"account", "start"}, C{C::Account{{AccountAction::Start{}}}}},
    {{"account", "start", "now"}, K::UnknownArgument},
    {{"account", "finish"}, C{C::Account{{AccountAction::Finish{5, 600}}}}},
    {{"account", "finish", "--interval", "0", "--expires-in", "18446744073709551615"},
     C{C::Account{{AccountAction::Finish{0, u64_max}}}}},
    {{"account", "finish", "--interval", "-1"}, K::MissingValue},
    {{"account", "finish", "--interval=-1"}, K::InvalidValue},
    {{"account", "finish", "--expires-in", "18446744073709551616"}, K::InvalidValue},
    {{"account", "status", "--refresh"}, C{C::Account{{AccountAction::Status{true}}}}},
    {{"account", "logout", "--refresh"}, K::UnknownArgument},

    // agents
    {{"agents", "list"}, C{C::Agents{{AgentsAction::List{}}}}},
    {{"agents", "connect", "claude"}, C{C::Agents{{AgentsAction::Connect{.id = "claude", .profile = "agent"}}}}},
    {{"agents", "connect", "--profile", "readonly", "claude", "--binary", "/opt/olto-drive"},
     C{C::Agents{{AgentsAction::Connect{.id = "claude", .profile = "readonly", .binary = Path("/opt/olto-drive")}}}}},
    {{"agents", "connect"}, K::MissingRequired},
    // A path the program keeps as text: bytes that are not UTF-8 would come back as another path.
    {{"agents", "connect", "claude", "--binary", not_utf8}, K::InvalidValue},
    {{"agents", "connect-all"}, C{C::Agents{{AgentsAction::ConnectAll{.profile = "agent"}}}}},
    {{"agents", "snippet"}, C{C::Agents{{AgentsAction::Snippet{.profile = "agent"}}}}},
    {{"agents", "disconnect", "claude"}, C{C::Agents{{AgentsAction::Disconnect{"claude"}}}}},
    {{"agents", "disconnect", "claude", "--profile", "agent"}, K::UnknownArgument},
    {{"agents", "skills-install"}, C{C::Agents{{AgentsAction::SkillsInstall{}}}}},
    {{"agents", "skills-install", "--agent", "codex"}, C{C::Agents{{AgentsAction::SkillsInstall{"codex"}}}}},
    {{"agents", "list", "--binary", ""}, K::InvalidValue},

    // grants
    {{"grants", "list"}, C{C::Grants{{GrantsAction::List{}}}}},
    {{"grants", "set", "default-agent", "memory"},
     C{C::Grants{{GrantsAction::Set{.principal = "default-agent", .profile = "memory"}}}}},
    {{"grants", "set", "default-agent", "memory", "--profile", "readonly"},
     C{C::Grants{{GrantsAction::Set{.principal = "default-agent", .profile = "memory", .profile_flag = "readonly"}}}}},
    {{"grants", "set", "--profile", "readonly", "default-agent"},
     C{C::Grants{{GrantsAction::Set{.principal = "default-agent", .profile_flag = "readonly"}}}}},
    {{"grants", "set", "default-agent"}, C{C::Grants{{GrantsAction::Set{.principal = "default-agent"}}}}},
    {{"grants", "set", "a", "b", "c"}, K::UnknownArgument},
    {{"grants", "set", "a", "--profile"}, K::MissingValue},
    {{"grants", "revoke"}, K::MissingRequired},
    {{"grants", "revoke", "a", "b"}, K::UnknownArgument},
    {{"grants", "list", "x"}, K::UnknownArgument},

    // boxes
    {{"boxes", "templates"}, C{C::Boxes{{BoxesAction::Templates{}}}}},
    {{"boxes", "create", "work"}, C{C::Boxes{{BoxesAction::Create{.name = "work"}}}}},
    {{"boxes", "create", "work", "--mcp-tools", "workspace_read,memory_save", "--template", "blank", "--activate"},
     C{C::Boxes{{BoxesAction::Create{
         .name = "work", .template_id = "blank", .mcp_tools = "workspace_read,memory_save", .activate = true}}}}},
    {{"boxes", "create", "work", "--mount", ""}, K::InvalidValue},
    {{"boxes", "create", "work", "--mount", not_utf8}, K::InvalidValue},
    {{"boxes", "create", "work", "--activate", "--activate"}, K::RepeatedArgument},
    {{"boxes", "create", "work", "--template", "a", "--template", "b"}, K::RepeatedArgument},
    {{"boxes", "create", "work", "--activate=yes"}, K::UnexpectedValue},
    {{"boxes", "create"}, K::MissingRequired},
    {{"boxes", "tools", "work", "--cli-tools", ""},
     C{C::Boxes{{BoxesAction::Tools{.target = "work", .cli_tools = ""}}}}},
    {{"boxes", "tools", "work", "--mcp-tools", "a", "--add-mcp", "b", "--reset-template"},
     C{C::Boxes{{BoxesAction::Tools{.target = "work", .mcp_tools = "a", .add_mcp = "b", .reset_template = true}}}}},
    {{"boxes", "exec", "work", "--", "ls", "-la"},
     C{C::Boxes{{BoxesAction::Exec{.target = "work", .command = {"ls", "-la"}}}}}},
    {{"boxes", "exec", "work", "ls", "-la"},
     C{C::Boxes{{BoxesAction::Exec{.target = "work", .command = {"ls", "-la"}}}}}},
    {{"boxes", "exec", "work", "--allow-system-posix", "--", "zsh"},
     C{C::Boxes{{BoxesAction::Exec{.target = "work", .allow_system_posix = true, .command = {"zsh"}}}}}},
    {{"boxes", "exec", "work", "zsh", "--allow-system-posix"},
     C{C::Boxes{{BoxesAction::Exec{.target = "work", .command = {"zsh", "--allow-system-posix"}}}}}},
    {{"boxes", "exec", "--allow-system-posix", "work", "-la", "--help", "--"},
     C{C::Boxes{
         {BoxesAction::Exec{.target = "work", .allow_system_posix = true, .command = {"-la", "--help", "--"}}}}}},
    {{"boxes", "exec", "work", "--", "--", "x"},
     C{C::Boxes{{BoxesAction::Exec{.target = "work", .command = {"--", "x"}}}}}},
    {{"boxes", "exec", "work", "-w", "elsewhere"},
     C{C::Boxes{{BoxesAction::Exec{.target = "work", .command = {"-w", "elsewhere"}}}}}},
    {{"boxes", "exec", "--", "work", "zsh"}, C{C::Boxes{{BoxesAction::Exec{.target = "work", .command = {"zsh"}}}}}},
    {{"boxes", "exec", "work"}, K::MissingRequired},
    {{"boxes", "exec", "work", "--"}, K::MissingRequired},
    {{"boxes", "exec", "work", "--allow-system-posix", "--allow-system-posix", "zsh"}, K::RepeatedArgument},
    {{"boxes", "exec", "work", "echo", not_utf8}, K::InvalidValue},
    {{"boxes", "exec", "-x", "work", "zsh"}, K::UnknownArgument},
    {{"boxes", "save-template", "work", "tpl", "--tagline", "t"},
     C{C::Boxes{{BoxesAction::SaveTemplate{.target = "work", .name = "tpl", .tagline = "t"}}}}},
    {{"boxes", "delete-template", "tpl"}, C{C::Boxes{{BoxesAction::DeleteTemplate{"tpl"}}}}},
    {{"boxes", "fork", "work", "copy", "--activate"},
     C{C::Boxes{{BoxesAction::Fork{.source = "work", .new_name = "copy", .activate = true}}}}},
    {{"boxes", "fork", "work"}, K::MissingRequired},
    {{"boxes", "switch", "work"}, C{C::Boxes{{BoxesAction::Switch{"work"}}}}},
    {{"boxes", "switch", "work", "extra"}, K::UnknownArgument},
    {{"boxes", "rename", "work", "play"}, C{C::Boxes{{BoxesAction::Rename{.target = "work", .new_name = "play"}}}}},
    {{"boxes", "delete", "default", "--purge-files"},
     C{C::Boxes{{BoxesAction::Delete{.target = "default", .purge_files = true}}}}},
    {{"boxes", "inspect", "work"}, C{C::Boxes{{BoxesAction::Inspect{"work"}}}}},
    {{"boxes", "doctor", "work"}, C{C::Boxes{{BoxesAction::Doctor{"work"}}}}},
    {{"boxes", "bogus"}, K::UnknownSubcommand},
    {{"boxes"}, K::MissingSubcommand},

    // undo and the unsigned 64-bit kind
    {{"undo", "--revision", "7"}, C{C::Undo{7, default_commit}}},
    {{"undo", "--revision", "0"}, C{C::Undo{0, default_commit}}},
    {{"undo", "--revision", "18446744073709551615"}, C{C::Undo{u64_max, default_commit}}},
    {{"undo", "--revision", "+7"}, C{C::Undo{7, default_commit}}},
    {{"undo", "--revision", "010"}, C{C::Undo{10, default_commit}}},
    {{"undo", "--revision", "18446744073709551616"}, K::InvalidValue},
    {{"undo", "--revision", "-1"}, K::MissingValue},
    {{"undo", "--revision=-1"}, K::InvalidValue},
    {{"undo", "--revision", "1e3"}, K::InvalidValue},
    {{"undo", "--revision", "0x10"}, K::InvalidValue},
    {{"undo", "--revision", " 7"}, K::InvalidValue},
    {{"undo", "--revision", "7 "}, K::InvalidValue},
    {{"undo", "--revision", "1.5"}, K::InvalidValue},
    {{"undo", "--revision", "seven"}, K::InvalidValue},
    {{"undo", "--revision", ""}, K::InvalidValue},
    {{"undo", "--revision", "+"}, K::InvalidValue},
    {{"undo"}, K::MissingRequired},
    {{"undo", "7"}, K::UnknownArgument},

    // setup, overview, speed, mount, sync, unmount, daemon
    {{"setup"}, C{C::Setup{"~/OltoDrive"}}},
    {{"overview"}, C{C::Overview{"~/OltoDrive"}}},
    {{"speed", "--destination", "/tmp/bench"}, C{C::Speed{"/tmp/bench"}}},
    {{"mount"}, C{C::Mount{"~/OltoDrive", "default-agent", false}}},
    {{"mount", "--native"}, C{C::Mount{"~/OltoDrive", "default-agent", true}}},
    {{"mount", "--native", "--actor", "me", "--destination", "d"}, C{C::Mount{"d", "me", true}}},
    {{"mount", "--native=1"}, K::UnexpectedValue},
    {{"mount", "--destination", not_utf8}, K::InvalidValue},
    {{"sync", "--destination", not_utf8}, K::InvalidValue},
    {{"mount", "--native="}, K::UnexpectedValue},
    {{"mount", "folder"}, K::UnknownArgument},
    {{"mount", "--destination"}, K::MissingValue},
    {{"sync"}, C{C::Sync{"~/OltoDrive"}}},
    {{"sync", "--destination", "relative/dir"}, C{C::Sync{"relative/dir"}}},
    {{"unmount"}, C{C::Unmount{"~/OltoDrive"}}},
    {{"daemon"}, C{C::Daemon{600}}},
    {{"daemon", "--idle-seconds", "0"}, C{C::Daemon{0}}},
    {{"daemon", "--idle-seconds", "18446744073709551615"}, C{C::Daemon{u64_max}}},
    {{"daemon", "--idle-seconds", "18446744073709551616"}, K::InvalidValue},

    // reading
    {{"status"}, C{C::Status{}}},
    {{"status", "extra"}, K::UnknownArgument},
    {{"capabilities"}, C{C::Capabilities{}}},
    {{"ls"}, C{C::Ls{".", {}}}},
    {{"ls", "docs", "--revision", "3"}, C{C::Ls{"docs", 3}}},
    {{"ls", "--revision", "3", "docs"}, C{C::Ls{"docs", 3}}},
    {{"ls", "a", "b"}, K::UnknownArgument},
    {{"cat", "notes.md"}, C{C::Cat{"notes.md", {}}}},
    {{"cat", "--revision", "1"}, K::MissingRequired},
    {{"cat", "notes.md", "--revision", "18446744073709551616"}, K::InvalidValue},

    // tree changes and the commit options
    {{"write", "p", "--file", "local.txt"}, C{C::Write{"p", Path("local.txt"), {}, {}, default_commit}}},
    {{"write", "p", "--upload", "up-1"}, C{C::Write{"p", {}, "up-1", {}, default_commit}}},
    {{"write", "p", "--file", "f", "--upload", "u"}, C{C::Write{"p", Path("f"), "u", {}, default_commit}}},
    {{"write", "p"}, K::MissingRequired},
    {{"write", "p", "--file", ""}, K::InvalidValue},
    {{"write",          "p",          "--file",    "f",       "--actor",   "a",
      "--session",      "s",          "--task",    "t",       "--summary", "",
      "--operation-id", "op",         "--depends", "a.txt=3", "--depends", "b.txt=absent",
      "--exact-head",   "--instruct", "--base",    "4"},
     C{C::Write{
         "p", Path("f"), {}, 4, CommitArgs{{"a", "s", "t", ""}, "op", {"a.txt=3", "b.txt=absent"}, true, true}}}},
    {{"write", "p", "--file", "f", "--depends", "a.txt=3,b.txt=4", "--depends", "noequals"},
     C{C::Write{
         "p", Path("f"), {}, {}, CommitArgs{.actor = default_actor, .dependencies = {"a.txt=3,b.txt=4", "noequals"}}}}},
    {{"write", "p", "--file", "f", "--summary="},
     C{C::Write{"p", Path("f"), {}, {}, CommitArgs{.actor = {"default-agent", "local-session", "local-work", ""}}}}},
    {{"write", "p", "--file", "f", "--exact-head", "--exact-head"}, K::RepeatedArgument},
    {{"write", "p", "--file", "f", "--operation-id", "a", "--operation-id", "b"}, K::RepeatedArgument},
    {{"write", "p", "--file", "f", "--instruct=false"}, K::UnexpectedValue},
    {{"write", "p", "--file", "f", "--summary", not_utf8}, K::InvalidValue},
    {{"mkdir", "dir", "--base", "0"}, C{C::Mkdir{"dir", 0, default_commit}}},
    {{"rm", "p"}, C{C::Rm{"p", false, {}, default_commit}}},
    {{"rm", "--recursive", "p"}, C{C::Rm{"p", true, {}, default_commit}}},
    {{"rm", "p", "--recursive=true"}, K::UnexpectedValue},
    {{"mv", "a", "b"}, C{C::Mv{"a", "b", {}, default_commit}}},
    {{"mv", "a"}, K::MissingRequired},
    {{"mv", "a", "b", "c"}, K::UnknownArgument},

    // checkout, staging, upload, log
    {{"checkout", "dir"}, C{C::Checkout{"dir", {}, default_actor}}},
    {{"checkout", "dir", "--actor", "me", "--revision", "0"},
     C{C::Checkout{"dir", 0, {"me", "local-session", "local-work", "local workspace update"}}}},
    {{"checkout", "dir", "--depends", "x=1"}, K::UnknownArgument},
    {{"checkout", "dir", "--exact-head"}, K::UnknownArgument},
    {{"stage", "--checkout", "dir"}, C{C::Stage{"dir", default_commit}}},
    {{"stage"}, K::MissingRequired},
    {{"stage", "dir"}, K::UnknownArgument},
    {{"publish"}, C{C::Publish{{}, {}, default_commit}}},
    {{"publish", "--staged", "s1", "--checkout", "dir"}, C{C::Publish{Path("dir"), "s1", default_commit}}},
    {{"upload", "big.bin"}, C{C::Upload{"big.bin", 1048576}}},
    {{"upload", "big.bin", "--chunk-size", "0"}, C{C::Upload{"big.bin", 0}}},
    {{"upload"}, K::MissingRequired},
    {{"log"}, C{C::Log{50}}},
    {{"log", "--limit", "0"}, C{C::Log{0}}},
    {{"log", "--limit", "18446744073709551615"}, C{C::Log{std::numeric_limits<std::size_t>::max()}}},
    {{"log", "--limit", "18446744073709551616"}, K::InvalidValue},
    {{"log", "--limit", "0x10"}, K::InvalidValue},

    // conflicts and handoffs
    {{"conflicts"}, C{C::Conflicts{}}},
    {{"conflicts", "--inspect", "c1", "--discard", ""}, C{C::Conflicts{"c1", ""}}},
    {{"resolve"}, K::MissingRequired},
    {{"resolve", "c1"}, C{C::Resolve{"c1", {}, {}, {}, default_commit}}},
    {{"resolve", "c1", "--path", "p"}, C{C::Resolve{"c1", {}, "p", {}, default_commit}}},
    {{"resolve", "c1", "--checkout", "dir", "--path", "p", "--file", "f"},
     C{C::Resolve{"c1", Path("dir"), "p", Path("f"), default_commit}}},
    {{"resolve", "c1", "--checkout", ""}, K::InvalidValue},
    {{"resolve", "c1", "c2"}, K::UnknownArgument},
    {{"handoffs"}, C{C::Handoffs{{}, 50}}},
    {{"handoffs", "--limit", "0", "--id", "h1"}, C{C::Handoffs{"h1", 0}}},
    {{"handoff", "ship it", "--base", "0"},
     C{C::Handoff{"ship it", 0, {}, "not run", "inspect the receipt and resume"}}},
    {{"handoff", "o", "--base", "18446744073709551615", "--result", "2", "--validation", "ok", "--next-action", "x"},
     C{C::Handoff{"o", u64_max, 2, "ok", "x"}}},
    {{"handoff", "o", "--base", "18446744073709551616"}, K::InvalidValue},
    {{"handoff", "o"}, K::MissingRequired},
    {{"handoff", "--base", "1"}, K::MissingRequired},
    {{"handoff", "o", "p", "--base", "1"}, K::UnknownArgument},

    // backup, export, restore
    {{"backup", "out.qlb"}, C{C::Backup{"out.qlb"}}},
    {{"backup", "caf\xC3"}, C{C::Backup{Path(not_utf8)}}},
    {{"backup"}, K::MissingRequired},
    {{"backup", ""}, K::InvalidValue},
    {{"export", "dir"}, C{C::Export{"dir", {}}}},
    {{"export", "dir", "--revision", "0"}, C{C::Export{"dir", 0}}},
    {{"restore", "b.qlb", "new", "--recovery-file", "key.txt"},
     C{C::Restore{"b.qlb", "new", "key.txt", {}, false, false}}},
    {{"restore", "b.qlb", "new"},
     C{C::Restore{"b.qlb", "new", "env-key.txt", {}, false, false}},
     {{"QUENLATCH_RECOVERY_FILE", "env-key.txt"}}},
    {{"restore", "b.qlb", "new", "--recovery-file", "typed.txt"},
     C{C::Restore{"b.qlb", "new", "typed.txt", {}, false, false}},
     {{"QUENLATCH_RECOVERY_FILE", "env-key.txt"}}},
    {{"restore", "b.qlb", "new"}, K::MissingRequired},
    {{"restore", "b.qlb", "new"}, K::MissingRequired, {{"QUENLATCH_RECOVERY_FILE", ""}}},
    {{"restore", "b.qlb", "--recovery-file", "k"}, K::MissingRequired},
    {{"restore", "--resume", "b.qlb", "--confirm-older", "new", "--recovery-file", "k", "--expected-receipt", "r.json"},
     C{C::Restore{"b.qlb", "new", "k", Path("r.json"), true, true}}},
    {{"restore", "b.qlb", "new", "third", "--recovery-file", "k"}, K::UnknownArgument},

    // maintenance
    {{"doctor"}, C{C::Doctor{}}},
    {{"doctor", "--bundle"}, C{C::Doctor{std::optional<Path>{}}}},
    {{"doctor", "--bundle", "diag.zip"}, C{C::Doctor{std::optional<Path>{"diag.zip"}}}},
    {{"doctor", "--bundle=diag.zip"}, C{C::Doctor{std::optional<Path>{"diag.zip"}}}},
    {{"doctor", "--bundle", "diag.zip", "extra"}, K::UnknownArgument},
    {{"doctor", "--bundle="}, K::InvalidValue},
    {{"doctor", "--bundle", "--bundle"}, K::RepeatedArgument},
    {{"gc"}, C{C::Gc{}}},
    {{"gc", "--dry-run", "--compact", "--cloud"}, C{C::Gc{true, true, true, {}}}},
    {{"gc", "--dry-run", "--dry-run"}, K::RepeatedArgument},
    {{"gc", "--retention-days", "0"}, C{C::Gc{.retention_days = 0}}},
    {{"gc", "--retention-days", "18446744073709551615"}, C{C::Gc{.retention_days = u64_max}}},
    {{"gc", "--retention-days", "18446744073709551616"}, K::InvalidValue},
    {{"gc", "--retention-days", "2.5"}, K::InvalidValue},
    {{"gc", "--retention-days", "week"}, K::InvalidValue},
    {{"shutdown"}, C{C::Shutdown{}}},
    {{"shutdown", "now"}, K::UnknownArgument},
    {{"release", "--check"}, K::UnknownArgument},

    // recall and mcp
    {{"recall", "q"}, C{C::Recall{.query = "q", .limit = 10}}},
    {{"recall", ""}, C{C::Recall{.query = "", .limit = 10}}},
    {{"recall"}, K::MissingRequired},
    {{"recall", "two", "words"}, K::UnknownArgument},
    {{"recall", "-x"}, K::UnknownArgument},
    {{"recall", "-5"}, K::UnknownArgument},
    {{"recall", "--", "-x"}, C{C::Recall{.query = "-x", .limit = 10}}},
    {{"recall", "-"}, C{C::Recall{.query = "-", .limit = 10}}},
    {{"recall", "--limit", "0", "--token-budget", "0", "q", "--project", "p", "--memory-type", "m"},
     C{C::Recall{"q", "p", "m", 0, 0}}},
    {{"recall", "q", "--limit", "-1"}, K::MissingValue},
    {{"recall", "q", "--limit", "1.5"}, K::InvalidValue},
    {{"recall", not_utf8}, K::InvalidValue},
    {{"mcp"}, C{C::Mcp{"default-agent", "agent"}}},
    {{"mcp", "--agent", "codex", "--grant-profile", "readonly"}, C{C::Mcp{"codex", "readonly"}}},
    {{"mcp", "--agent=codex"}, C{C::Mcp{"codex", "agent"}}},
    {{"mcp", "--actor", "a", "--agent", "b"}, K::RepeatedArgument},
    {{"mcp", "word"}, K::UnknownArgument},

    // the root
    {{}, K::MissingSubcommand},
    {{"bogus"}, K::UnknownSubcommand},
    {{"--json", "status"}, C{C::Status{}}},
    {{"--bogus", "status"}, K::UnknownArgument},
    {{"status", "--version"}, K::UnknownArgument},
    {{"status", "--json"}, K::UnknownArgument},
    {{"--", "status"}, K::UnknownArgument},
};

TEST(CommandGrammar, ArgumentVectorsBecomeTypedValuesOrUsageErrors) {
    for (const auto& each : command_cases) {
        // Names the row in any failure until the end of this loop pass. The environment is not
        // part of the trace: the three `restore b.qlb new` rows without `--recovery-file` print
        // the same words, though one sets QUENLATCH_RECOVERY_FILE to `env-key.txt`, one leaves it
        // out and one sets it empty.
        SCOPED_TRACE(joined(each.words));
        // Passing the row's own map decides such cases: `restore b.qlb new` succeeds with
        // `env-key.txt` and is MissingRequired with no variable or an empty one, so an empty
        // variable counts as unset here.
        const Outcome outcome = parse(each.words, each.environment);
        if (const auto* command = std::get_if<Commands>(&each.expected)) {
            const auto* cli = std::get_if<Cli>(&outcome);
            // Has to be fatal, since the next line dereferences the pointer. A fatal failure
            // returns from the test body, so rows after the first one of the wrong type are not
            // run; a wrong value or kind lets the loop go on.
            ASSERT_NE(cli, nullptr) << "expected a command";
            // Compares the command alone: `--json status` must equal a plain Status, and the
            // workspace and passphrase switch have their own table below. On a mismatch the report
            // says that the comparison was false and not which member differs, so work from the
            // traced words.
            EXPECT_TRUE(cli->command == *command);
        } else {
            // Null when the words were accepted or led to help, so a grammar that grows too
            // lenient fails on the next check.
            const auto* kind = std::get_if<UsageErrorKind>(&outcome);
            ASSERT_NE(kind, nullptr) << "expected a usage error";
            // The exact kind counts, not just that the line was refused: `cat --revision 1` is
            // MissingRequired because 1 belongs to the option and no path is left, while `ls a b`
            // is UnknownArgument for the surplus word.
            EXPECT_EQ(*kind, std::get<UsageErrorKind>(each.expected));
        }
    }
}

// A row for the options that belong to the root but are accepted at inner levels too. It has no
// place for an error, so refused forms are listed in the RefusedForms test.
struct RootCase {
    Words words;
    EnvironmentMap environment;
    // Held as raw bytes and turned into a Path at the comparison. The row with `/caf\xC3` from
    // QUENLATCH_WORKSPACE needs this: a workspace path that is not UTF-8 must be accepted
    // unchanged, unlike `--destination` of `mount`.
    std::string workspace;
    // False unless the row types `--passphrase-stdin`; the rows place it before the command, after
    // a nested subcommand and among the options of `boxes exec`.
    bool passphrase_stdin;
};

// Fixes the order in which a workspace is chosen: a typed option, then QUENLATCH_WORKSPACE, then
// `.quenlatch/workspace`, with an empty variable treated as unset. When several levels type the
// option, the innermost wins: `-w /outer boxes -w /middle list -w /inner` gives `/inner`. In the
// last row `-w` comes before the target of `boxes exec`, so it is still an option; after the
// target it would become part of the command, as a row in `command_cases` shows.
const std::vector<RootCase> root_cases = {
    {{"status"}, {}, ".quenlatch/workspace", false},
    {{"-w", "/w", "status"}, {}, "/w", false},
    {{"--workspace", "/w", "status"}, {}, "/w", false},
    {{"status", "--workspace", "/w"}, {}, "/w", false},
    {{"status", "-w/w"}, {}, "/w", false},
    {{"--workspace=/w", "status"}, {}, "/w", false},
    {{"status"}, {{"QUENLATCH_WORKSPACE", "/env"}}, "/env", false},
    {{"-w", "/typed", "status"}, {{"QUENLATCH_WORKSPACE", "/env"}}, "/typed", false},
    {{"status"}, {{"QUENLATCH_WORKSPACE", ""}}, ".quenlatch/workspace", false},
    {{"status"}, {{"QUENLATCH_WORKSPACE", "/caf\xC3"}}, "/caf\xC3", false},
    {{"-w", "/outer", "status", "-w", "/inner"}, {}, "/inner", false},
    {{"-w", "/outer", "boxes", "-w", "/middle", "list", "-w", "/inner"}, {}, "/inner", false},
    {{"--passphrase-stdin", "auth", "login"}, {}, ".quenlatch/workspace", true},
    {{"auth", "login", "--passphrase-stdin"}, {}, ".quenlatch/workspace", true},
    {{"boxes", "exec", "--passphrase-stdin", "-w", "/w", "work", "zsh"}, {}, "/w", true},
};

TEST(RootOptions, WorkspaceAndPassphraseSwitchFromAnyLevel) {
    for (const auto& each : root_cases) {
        SCOPED_TRACE(joined(each.words));
        const Outcome outcome = parse(each.words, each.environment);
        const auto* cli = std::get_if<Cli>(&outcome);
        // Every row is meant to parse; without this check a refused row would lead to a null
        // dereference below.
        ASSERT_NE(cli, nullptr);
        EXPECT_EQ(cli->workspace, Path(each.workspace));
        // Expected true in each row although none types `--json`: JSON output is the default.
        // `--json=false` is refused in the next test, so the switch cannot be used to turn it off.
        EXPECT_TRUE(cli->json);
        EXPECT_EQ(cli->passphrase_stdin, each.passphrase_stdin);
    }
}

// The counterpart to `root_cases`: root options in forms that must be refused. Repetition is
// judged per level, so `-w /a -w /b status` fails although `-w /outer status -w /inner` is
// accepted.
TEST(RootOptions, RefusedForms) {
    // `-w` and `--workspace` count as one option, so mixing the two names is a repetition as well.
    // A typed empty workspace is InvalidValue, whereas an empty QUENLATCH_WORKSPACE falls back to
    // the default.
    const std::vector<std::pair<Words, UsageErrorKind>> cases = {
        {{"-w", "/a", "-w", "/b", "status"}, K::RepeatedArgument},
        {{"status", "-w", "/a", "--workspace", "/b"}, K::RepeatedArgument},
        {{"-w", "", "status"}, K::InvalidValue},
        {{"--workspace=", "status"}, K::InvalidValue},
        {{"-w"}, K::MissingValue},
        {{"--json=false", "status"}, K::UnexpectedValue},
        {{"--passphrase-stdin", "--passphrase-stdin", "status"}, K::RepeatedArgument},
        {{"-x", "status"}, K::UnknownArgument},
    };
    for (const auto& [words, kind] : cases) {
        SCOPED_TRACE(joined(words));
        // Wrapping the kind in an Outcome compares alternative and value in one step, so no
        // pointer needs checking and a mismatch does not keep the remaining rows from running.
        EXPECT_EQ(parse(words), Outcome(kind));
    }
}

// Every command of the table, in table order, with its fewest words.
const std::vector<Words> one_of_each = {
    {"init"},
    {"auth", "login"},
    {"disk"},
    {"cloud", "sync"},
    {"hosted", "queue"},
    {"recovery", "show"},
    {"account", "start"},
    {"agents", "list"},
    {"grants", "list"},
    {"boxes", "list"},
    {"undo", "--revision", "1"},
    {"setup"},
    {"overview"},
    {"speed"},
    {"mount"},
    {"sync"},
    {"unmount"},
    {"daemon"},
    {"status"},
    {"capabilities"},
    {"ls"},
    {"cat", "p"},
    {"write", "p", "--upload", "u"},
    {"mkdir", "p"},
    {"rm", "p"},
    {"mv", "a", "b"},
    {"checkout", "d"},
    {"stage", "--checkout", "d"},
    {"publish"},
    {"upload", "f"},
    {"log"},
    {"conflicts"},
    {"resolve", "c"},
    {"handoffs"},
    {"handoff", "o", "--base", "1"},
    {"backup", "b"},
    {"export", "e"},
    {"restore", "b", "d", "--recovery-file", "k"},
    {"doctor"},
    {"gc"},
    {"recall", "q"},
    {"mcp"},
    {"shutdown"},
    {"release"},
};

// Holds three orders together: the rows of `one_of_each`, the grammar's subcommands and the
// alternatives of the command variant. A command added or moved in one of them alone shifts the
// later indexes and fails here. The minimal words also have to parse, so a newly required argument
// must be added to its row.
TEST(CommandGrammar, TableOrderMatchesTypedAlternatives) {
    // A new command changes this number and the one below, and needs a row at its place in
    // `one_of_each`. Without the fixed counts, a command added at the end of the grammar could go
    // unlisted and the loop would still pass.
    ASSERT_EQ(one_of_each.size(), 44u);
    // Must stop the test on a mismatch, because the loop uses one index for both lists and a
    // shorter grammar would be read past its end. The built-in `help` is not in this list, though
    // help pages show it.
    ASSERT_EQ(olto_drive_grammar().subcommands.size(), 44u);
    for (std::size_t index = 0; index < one_of_each.size(); ++index) {
        const Words& words = one_of_each[index];
        SCOPED_TRACE(joined(words));
        // No environment is passed. The `restore` row carries `--recovery-file k`, so it does not
        // lean on a variable for its required key file.
        const Outcome outcome = parse(words);
        const auto* cli = std::get_if<Cli>(&outcome);
        ASSERT_NE(cli, nullptr);
        // `index()` is the zero-based place of the alternative held: `undo`, the eleventh row,
        // must give 10, and `release`, the last, must give 43.
        EXPECT_EQ(cli->command.command.index(), index);
        EXPECT_EQ(olto_drive_grammar().subcommands[index].name, words.front());
        // Commands that need a subcommand are named by two words, the others by one: `auth login`
        // gives `auth login`, but `undo --revision 1` gives `undo`. Rows of the first sort need at
        // least two words, or `words[1]` would be out of range.
        const std::string expected_name =
            olto_drive_grammar().subcommands[index].requires_subcommand() ? words[0] + " " + words[1] : words[0];
        EXPECT_EQ(command_name(cli->command), expected_name);
    }
}

// Help and version are results of their own, neither a command nor an error. The HelpShown carries
// the name of the command whose page was reached, without its parents: `boxes exec` appears as
// `exec`.
TEST(CommandGrammar, HelpAndVersionStopParsing) {
    EXPECT_EQ(parse({"--help"}), Outcome(HelpShown{"olto-drive"}));
    // Stops before required arguments are checked: `undo` by itself is MissingRequired for want of
    // `--revision`, yet asking for its help must work.
    EXPECT_EQ(parse({"undo", "--help"}), Outcome(HelpShown{"undo"}));
    // After the target and before the first command word, `-h` still belongs to `exec`. Once the
    // command has begun it is kept as typed: in `command_cases`, `--help` after `-la` is one of
    // the command's words.
    EXPECT_EQ(parse({"boxes", "exec", "work", "-h", "zsh"}), Outcome(HelpShown{"exec"}));
    // `help` takes a path of names from the level where it stands, so `help boxes exec` and `boxes
    // help exec` reach the same page.
    EXPECT_EQ(parse({"help", "boxes", "exec"}), Outcome(HelpShown{"exec"}));
    EXPECT_EQ(parse({"boxes", "help", "exec"}), Outcome(HelpShown{"exec"}));
    // `setup` is left out of the root's command list, but naming it must still find its page.
    EXPECT_EQ(parse({"help", "setup"}), Outcome(HelpShown{"setup"}));
    EXPECT_EQ(parse({"help", "nothing"}), Outcome(K::UnknownSubcommand));
    // Version shares the HelpShown type and is told apart by the name `--version`. It is a root
    // option: `status --version` is UnknownArgument in `command_cases`.
    EXPECT_EQ(parse({"--version"}), Outcome(HelpShown{"--version"}));
    EXPECT_EQ(parse({"-V"}), Outcome(HelpShown{"--version"}));
    // Asking for help does not excuse a malformed switch: the value bound by `=` is refused and no
    // page is shown.
    EXPECT_EQ(parse({"--help=yes"}), Outcome(K::UnexpectedValue));
}

}  // namespace
}  // namespace olto_drive::cli::testing
