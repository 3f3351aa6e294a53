/*
 * Turns the parsed matches of a command line into typed command values, and a typed command back
 * into its name. One table per command level pairs a subcommand name with a lambda that builds the
 * matching variant alternative from a MatchReader. Control goes from cli_from_matches, which reads
 * the root options first, to commands_from_matches, which picks a row of command_alternatives;
 * rows for groups call nested with their own table one level down. The strings given to the reader
 * are argument ids and must agree with the declared ids. Failures come back as a UsageError in
 * std::expected.
 */
#include "cli/grammar/convert.hpp"

#include <span>
#include <utility>

#include "cli/grammar/command_table.hpp"
#include "cli/grammar/match_reader.hpp"

namespace olto_drive::cli {
namespace {

using AuthVariant = decltype(AuthAction::action);
using CloudVariant = decltype(CloudAction::action);
using HostedVariant = decltype(HostedAction::action);
using RecoveryVariant = decltype(RecoveryAction::action);
using AccountVariant = decltype(AccountAction::action);
using AgentsVariant = decltype(AgentsAction::action);
using GrantsVariant = decltype(GrantsAction::action);
using BoxesVariant = decltype(BoxesAction::action);
using CommandVariant = decltype(Commands::command);

// Names are looked up within their own level, so "status" can stand here, in the cloud, hosted and
// account tables and at the top level without clashing. The explicit return type converts each
// alternative to the shared variant type, which gives the rows of one table the same signature.
const Alternative<AuthVariant> auth_alternatives[] = {
    {"login", [](MatchReader&) -> AuthVariant { return AuthAction::Login{}; }},
    {"logout", [](MatchReader&) -> AuthVariant { return AuthAction::Logout{}; }},
    {"status", [](MatchReader&) -> AuthVariant { return AuthAction::Status{}; }},
};

// The getter decides what a missing value means: text and path need a value in the matches and
// otherwise lead to the required-argument error, while the optional_ forms leave the field unset.
// Changing a getter therefore has to go together with the argument's declaration.
const Alternative<CloudVariant> cloud_alternatives[] = {
    {"connect",
     [](MatchReader& r) -> CloudVariant {
         // Designated initializers must follow the member order of the struct and are evaluated
         // left to right, so reordering the members of CloudConnectArgs means reordering these
         // reads. credentials_stdin only records the request; nothing is read from stdin during
         // conversion.
         return CloudAction::Connect{CloudConnectArgs{
             .hosted = r.optional_text("hosted"),
             .device_id = r.optional_text("device_id"),
             .edge_url = r.text("edge_url"),
             .control_plane_url = r.text("control_plane_url"),
             .grant = r.text("grant"),
             .region = r.optional_text("region"),
             .jurisdiction = r.optional_text("jurisdiction"),
             .account_id = r.optional_text("account_id"),
             .bucket = r.optional_text("bucket"),
             .prefix = r.text("prefix"),
             .credentials_stdin = r.flag("credentials_stdin"),
         }};
     }},
    {"status", [](MatchReader&) -> CloudVariant { return CloudAction::Status{}; }},
    {"sync", [](MatchReader&) -> CloudVariant { return CloudAction::Sync{}; }},
    {"restore",
     [](MatchReader& r) -> CloudVariant {
         // destination needs a value here, unlike the destination of hosted sync and pull, which
         // may stay unset.
         return CloudAction::Restore{.destination = r.path("destination"), .resume = r.flag("resume")};
     }},
};

// sync and pull hand on a missing destination as an unset field, so the code that runs them has to
// handle that case.
const Alternative<HostedVariant> hosted_alternatives[] = {
    {"connect",
     [](MatchReader& r) -> HostedVariant {
         // drive_id must have a value, whereas cloud connect reads its hosted field as optional.
         // Keeping region, jurisdiction and the device fields optional lets a consumer tell "not
         // given" from an empty string.
         return HostedAction::Connect{
             .drive_id = r.text("drive_id"),
             .device_id = r.optional_text("device_id"),
             .edge_url = r.text("edge_url"),
             .control_plane_url = r.text("control_plane_url"),
             .grant = r.text("grant"),
             .region = r.optional_text("region"),
             .jurisdiction = r.optional_text("jurisdiction"),
             .register_device = r.flag("register_device"),
             .device_name = r.optional_text("device_name"),
         };
     }},
    {"status", [](MatchReader&) -> HostedVariant { return HostedAction::Status{}; }},
    {"sync", [](MatchReader& r) -> HostedVariant { return HostedAction::Sync{r.optional_path("destination")}; }},
    {"push", [](MatchReader&) -> HostedVariant { return HostedAction::Push{}; }},
    {"pull", [](MatchReader& r) -> HostedVariant { return HostedAction::Pull{r.optional_path("destination")}; }},
    {"queue", [](MatchReader&) -> HostedVariant { return HostedAction::Queue{}; }},
    {"disconnect", [](MatchReader&) -> HostedVariant { return HostedAction::Disconnect{}; }},
};

const Alternative<RecoveryVariant> recovery_alternatives[] = {
    {"show", [](MatchReader& r) -> RecoveryVariant { return RecoveryAction::Show{r.flag("reveal")}; }},
    {"export", [](MatchReader& r) -> RecoveryVariant { return RecoveryAction::Export{r.optional_path("output")}; }},
    {"import",
     [](MatchReader& r) -> RecoveryVariant {
         // envelope and workspace_id may both stay unset without an error at this stage; only
         // key_provider has to have a value.
         return RecoveryAction::Import{
             .envelope = r.optional_path("envelope"),
             .workspace_id = r.optional_text("workspace_id"),
             .key_provider = r.text("key_provider"),
             .recovery_stdin = r.flag("recovery_stdin"),
             .overwrite = r.flag("overwrite"),
         };
     }},
};

const Alternative<AccountVariant> account_alternatives[] = {
    {"login", [](MatchReader& r) -> AccountVariant { return AccountAction::Login{r.flag("no_open")}; }},
    {"start", [](MatchReader&) -> AccountVariant { return AccountAction::Start{}; }},
    {"finish",
     [](MatchReader& r) -> AccountVariant {
         // Both reads are non-optional, so a number for each must be in the matches by now,
         // whatever put it there.
         return AccountAction::Finish{.interval = r.u64("interval"), .expires_in = r.u64("expires_in")};
     }},
    {"status", [](MatchReader& r) -> AccountVariant { return AccountAction::Status{r.flag("refresh")}; }},
    {"logout", [](MatchReader&) -> AccountVariant { return AccountAction::Logout{}; }},
};

// binary is optional in the four rows that read it, while profile needs a value wherever it
// appears in this table.
const Alternative<AgentsVariant> agents_alternatives[] = {
    {"list", [](MatchReader& r) -> AgentsVariant { return AgentsAction::List{r.optional_path("binary")}; }},
    {"connect",
     [](MatchReader& r) -> AgentsVariant {
         return AgentsAction::Connect{
             .id = r.text("id"), .profile = r.text("profile"), .binary = r.optional_path("binary")};
     }},
    {"connect-all",
     [](MatchReader& r) -> AgentsVariant {
         return AgentsAction::ConnectAll{.profile = r.text("profile"), .binary = r.optional_path("binary")};
     }},
    {"disconnect", [](MatchReader& r) -> AgentsVariant { return AgentsAction::Disconnect{r.text("id")}; }},
    {"skills-install",
     [](MatchReader& r) -> AgentsVariant { return AgentsAction::SkillsInstall{r.optional_text("agent")}; }},
    {"snippet",
     [](MatchReader& r) -> AgentsVariant {
         return AgentsAction::Snippet{.profile = r.text("profile"), .binary = r.optional_path("binary")};
     }},
};

const Alternative<GrantsVariant> grants_alternatives[] = {
    {"list", [](MatchReader&) -> GrantsVariant { return GrantsAction::List{}; }},
    {"set",
     [](MatchReader& r) -> GrantsVariant {
         // The two profile ids are separate arguments and are carried side by side. Conversion
         // neither merges them nor picks one, so a consumer has to look at both fields, including
         // the case where both are unset.
         return GrantsAction::Set{
             .principal = r.text("principal"),
             .profile = r.optional_text("profile"),
             .profile_flag = r.optional_text("profile_flag"),
         };
     }},
    {"revoke", [](MatchReader& r) -> GrantsVariant { return GrantsAction::Revoke{r.text("principal")}; }},
};

const Alternative<BoxesVariant> boxes_alternatives[] = {
    {"templates", [](MatchReader&) -> BoxesVariant { return BoxesAction::Templates{}; }},
    {"list", [](MatchReader&) -> BoxesVariant { return BoxesAction::List{}; }},
    {"create",
     [](MatchReader& r) -> BoxesVariant {
         // The argument id is "template", but that is a C++ keyword and cannot name a member,
         // hence template_id. The delete-template row reads a different argument whose id really
         // is "template_id", so the two strings are not interchangeable.
         return BoxesAction::Create{
             .name = r.text("name"),
             .description = r.optional_text("description"),
             .mount = r.optional_path("mount"),
             .template_id = r.optional_text("template"),
             .mcp_tools = r.optional_text("mcp_tools"),
             .cli_tools = r.optional_text("cli_tools"),
             .grant_profile = r.optional_text("grant_profile"),
             .agents = r.optional_text("agents"),
             .activate = r.flag("activate"),
         };
     }},
    {"inspect", [](MatchReader& r) -> BoxesVariant { return BoxesAction::Inspect{r.text("target")}; }},
    {"doctor", [](MatchReader& r) -> BoxesVariant { return BoxesAction::Doctor{r.text("target")}; }},
    {"tools",
     [](MatchReader& r) -> BoxesVariant {
         // Only target needs a value. The replace, add and remove fields are independent, so any
         // combination of them, or none at all, can reach the consumer.
         return BoxesAction::Tools{
             .target = r.text("target"),
             .mcp_tools = r.optional_text("mcp_tools"),
             .add_mcp = r.optional_text("add_mcp"),
             .remove_mcp = r.optional_text("remove_mcp"),
             .cli_tools = r.optional_text("cli_tools"),
             .grant_profile = r.optional_text("grant_profile"),
             .reset_template = r.flag("reset_template"),
         };
     }},
    {"exec",
     [](MatchReader& r) -> BoxesVariant {
         // command is read as a list rather than one string, so the boundaries between words are
         // kept and an argument containing spaces stays one element.
         return BoxesAction::Exec{
             .target = r.text("target"),
             .allow_system_posix = r.flag("allow_system_posix"),
             .command = r.text_list("command"),
         };
     }},
    {"save-template",
     [](MatchReader& r) -> BoxesVariant {
         return BoxesAction::SaveTemplate{
             .target = r.text("target"), .name = r.text("name"), .tagline = r.optional_text("tagline")};
     }},
    {"delete-template",
     [](MatchReader& r) -> BoxesVariant { return BoxesAction::DeleteTemplate{r.text("template_id")}; }},
    {"fork",
     [](MatchReader& r) -> BoxesVariant {
         return BoxesAction::Fork{
             .source = r.text("source"),
             .new_name = r.text("new_name"),
             .description = r.optional_text("description"),
             .activate = r.flag("activate"),
         };
     }},
    {"switch", [](MatchReader& r) -> BoxesVariant { return BoxesAction::Switch{r.text("target")}; }},
    {"rename",
     [](MatchReader& r) -> BoxesVariant {
         return BoxesAction::Rename{.target = r.text("target"), .new_name = r.text("new_name")};
     }},
    {"delete",
     [](MatchReader& r) -> BoxesVariant {
         // purge_files is false unless the flag was given, so a plain delete arrives without a
         // request to purge.
         return BoxesAction::Delete{.target = r.text("target"), .purge_files = r.flag("purge_files")};
     }},
};

// Rows are chosen by name, so their order does not affect conversion. In the group rows the outer
// braces build the command struct and the inner ones its action struct around the nested variant,
// which is the value.action.action path that command_name follows. doctor uses optional_value_path
// instead of optional_path because its option has a form in which the value itself may be left
// out.
const Alternative<CommandVariant> command_alternatives[] = {
    {"init", [](MatchReader& r) -> CommandVariant { return Commands::Init{r.text("key_provider")}; }},
    {"auth", [](MatchReader& r) -> CommandVariant { return Commands::Auth{{r.nested(auth_alternatives)}}; }},
    {"disk", [](MatchReader&) -> CommandVariant { return Commands::Disk{}; }},
    {"cloud", [](MatchReader& r) -> CommandVariant { return Commands::Cloud{{r.nested(cloud_alternatives)}}; }},
    {"hosted", [](MatchReader& r) -> CommandVariant { return Commands::Hosted{{r.nested(hosted_alternatives)}}; }},
    {"recovery",
     [](MatchReader& r) -> CommandVariant { return Commands::Recovery{{r.nested(recovery_alternatives)}}; }},
    {"account", [](MatchReader& r) -> CommandVariant { return Commands::Account{{r.nested(account_alternatives)}}; }},
    {"agents", [](MatchReader& r) -> CommandVariant { return Commands::Agents{{r.nested(agents_alternatives)}}; }},
    {"grants", [](MatchReader& r) -> CommandVariant { return Commands::Grants{{r.nested(grants_alternatives)}}; }},
    {"boxes", [](MatchReader& r) -> CommandVariant { return Commands::Boxes{{r.nested(boxes_alternatives)}}; }},
    {"undo",
     [](MatchReader& r) -> CommandVariant {
         // commit_args reads one shared set of arguments, also used by write, mkdir, rm, mv,
         // stage, publish and resolve. A command that calls it has to declare that whole set, and
         // a change to the set reaches all of these commands.
         return Commands::Undo{.revision = r.u64("revision"), .commit = r.commit_args()};
     }},
    {"setup", [](MatchReader& r) -> CommandVariant { return Commands::Setup{r.path("destination")}; }},
    {"overview", [](MatchReader& r) -> CommandVariant { return Commands::Overview{r.path("destination")}; }},
    {"speed", [](MatchReader& r) -> CommandVariant { return Commands::Speed{r.path("destination")}; }},
    {"mount",
     [](MatchReader& r) -> CommandVariant {
         return Commands::Mount{
             .destination = r.path("destination"), .actor = r.text("actor"), .native = r.flag("native")};
     }},
    {"sync", [](MatchReader& r) -> CommandVariant { return Commands::Sync{r.path("destination")}; }},
    {"unmount", [](MatchReader& r) -> CommandVariant { return Commands::Unmount{r.path("destination")}; }},
    {"daemon", [](MatchReader& r) -> CommandVariant { return Commands::Daemon{r.u64("idle_seconds")}; }},
    {"status", [](MatchReader&) -> CommandVariant { return Commands::Status{}; }},
    {"capabilities", [](MatchReader&) -> CommandVariant { return Commands::Capabilities{}; }},
    {"ls",
     [](MatchReader& r) -> CommandVariant {
         // An unset revision is different from revision 0, so the consumer must test for presence
         // and not compare with zero.
         return Commands::Ls{.path = r.text("path"), .revision = r.optional_u64("revision")};
     }},
    {"cat",
     [](MatchReader& r) -> CommandVariant {
         return Commands::Cat{.path = r.text("path"), .revision = r.optional_u64("revision")};
     }},
    {"write",
     [](MatchReader& r) -> CommandVariant {
         // file and upload are both optional here, so the choice between them, and the case where
         // neither is present, is not settled by this conversion.
         return Commands::Write{
             .path = r.text("path"),
             .file = r.optional_path("file"),
             .upload = r.optional_text("upload"),
             .base = r.optional_u64("base"),
             .commit = r.commit_args(),
         };
     }},
    {"mkdir",
     [](MatchReader& r) -> CommandVariant {
         return Commands::Mkdir{.path = r.text("path"), .base = r.optional_u64("base"), .commit = r.commit_args()};
     }},
    {"rm",
     [](MatchReader& r) -> CommandVariant {
         return Commands::Rm{
             .path = r.text("path"),
             .recursive = r.flag("recursive"),
             .base = r.optional_u64("base"),
             .commit = r.commit_args(),
         };
     }},
    {"mv",
     [](MatchReader& r) -> CommandVariant {
         // One base covers the whole move; there is no separate one for from and to.
         return Commands::Mv{
             .from = r.text("from"), .to = r.text("to"), .base = r.optional_u64("base"), .commit = r.commit_args()};
     }},
    {"checkout",
     [](MatchReader& r) -> CommandVariant {
         // actor_args reads the shared actor set, while mount and mcp read only the plain "actor"
         // text. A field added to the shared set therefore does not reach those two commands.
         return Commands::Checkout{
             .destination = r.path("destination"), .revision = r.optional_u64("revision"), .actor = r.actor_args()};
     }},
    {"stage",
     [](MatchReader& r) -> CommandVariant {
         return Commands::Stage{.checkout = r.path("checkout"), .commit = r.commit_args()};
     }},
    {"publish",
     [](MatchReader& r) -> CommandVariant {
         // checkout and staged can each be unset, so the consumer has to work out which of the two
         // was meant. stage differs in that its checkout must have a value.
         return Commands::Publish{
             .checkout = r.optional_path("checkout"), .staged = r.optional_text("staged"), .commit = r.commit_args()};
     }},
    {"upload",
     [](MatchReader& r) -> CommandVariant {
         return Commands::Upload{.file = r.path("file"), .chunk_size = r.size("chunk_size")};
     }},
    {"log", [](MatchReader& r) -> CommandVariant { return Commands::Log{r.size("limit")}; }},
    {"conflicts",
     [](MatchReader& r) -> CommandVariant {
         // With neither field set this is still a valid Conflicts value, so the consumer needs a
         // branch for the bare command.
         return Commands::Conflicts{.inspect = r.optional_text("inspect"), .discard = r.optional_text("discard")};
     }},
    {"resolve",
     [](MatchReader& r) -> CommandVariant {
         // Only conflict_id must have a value by itself; checkout, path and file are passed on as
         // given, without a check on how they combine.
         return Commands::Resolve{
             .conflict_id = r.text("conflict_id"),
             .checkout = r.optional_path("checkout"),
             .path = r.optional_text("path"),
             .file = r.optional_path("file"),
             .commit = r.commit_args(),
         };
     }},
    {"handoffs",
     [](MatchReader& r) -> CommandVariant {
         return Commands::Handoffs{.id = r.optional_text("id"), .limit = r.size("limit")};
     }},
    {"handoff",
     [](MatchReader& r) -> CommandVariant {
         // base needs a value here, unlike the optional base of write, mkdir, rm and mv; only
         // result may stay unset.
         return Commands::Handoff{
             .objective = r.text("objective"),
             .base = r.u64("base"),
             .result = r.optional_u64("result"),
             .validation = r.text("validation"),
             .next_action = r.text("next_action"),
         };
     }},
    {"backup", [](MatchReader& r) -> CommandVariant { return Commands::Backup{r.path("destination")}; }},
    {"export",
     [](MatchReader& r) -> CommandVariant {
         return Commands::Export{.destination = r.path("destination"), .revision = r.optional_u64("revision")};
     }},
    {"restore",
     [](MatchReader& r) -> CommandVariant {
         // Three paths must be present, and leaving out expected_receipt is not an error. This is
         // a separate type from the cloud group's Restore, which carries just destination and
         // resume.
         return Commands::Restore{
             .bundle = r.path("bundle"),
             .destination = r.path("destination"),
             .recovery_file = r.path("recovery_file"),
             .expected_receipt = r.optional_path("expected_receipt"),
             .confirm_older = r.flag("confirm_older"),
             .resume = r.flag("resume"),
         };
     }},
    {"doctor", [](MatchReader& r) -> CommandVariant { return Commands::Doctor{r.optional_value_path("bundle")}; }},
    {"gc",
     [](MatchReader& r) -> CommandVariant {
         // The three flags are independent booleans that are false when absent. retention_days
         // stays unset when not given, which keeps "no value" apart from a retention of 0 days.
         return Commands::Gc{
             .dry_run = r.flag("dry_run"),
             .compact = r.flag("compact"),
             .cloud = r.flag("cloud"),
             .retention_days = r.optional_u64("retention_days"),
         };
     }},
    {"recall",
     [](MatchReader& r) -> CommandVariant {
         // limit always carries a number, while token_budget may be unset, so a consumer must not
         // treat a missing budget as a budget of 0.
         return Commands::Recall{
             .query = r.text("query"),
             .project = r.optional_text("project"),
             .memory_type = r.optional_text("memory_type"),
             .limit = r.size("limit"),
             .token_budget = r.optional_size("token_budget"),
         };
     }},
    {"mcp",
     [](MatchReader& r) -> CommandVariant {
         return Commands::Mcp{.actor = r.text("actor"), .grant_profile = r.text("grant_profile")};
     }},
    {"shutdown", [](MatchReader&) -> CommandVariant { return Commands::Shutdown{}; }},
    {"release", [](MatchReader&) -> CommandVariant { return Commands::Release{}; }},
};

// Adding an alternative to Commands without a row here, or a row without an alternative, stops the
// build. Only the number of rows is compared, not names or order, and only for the top level, so
// the group tables have to be kept complete by hand.
static_assert(std::size(command_alternatives) == std::variant_size_v<CommandVariant>);

}  // namespace

std::expected<Commands, UsageError> commands_from_matches(Matches& matches) {
    // Converting takes values out of matches, so this can be done once for each parse.
    auto converted =
        MatchReader::convert_nested(matches, std::span<const Alternative<CommandVariant>>(command_alternatives));
    if (!converted) return std::unexpected(std::move(converted).error());
    return Commands{std::move(*converted)};
}

// Root options are read before the command, so a problem with them is reported even when the
// command is wrong too. The command is left empty at first and filled in only after both steps
// have succeeded.
std::expected<Cli, UsageError> cli_from_matches(Matches& matches) {
    MatchReader reader(matches);
    Cli cli{
        .workspace = reader.path("workspace"),
        .json = reader.flag("json"),
        .passphrase_stdin = reader.flag("passphrase_stdin"),
        .command = {},
    };
    // The getters do not return failures; the reader holds on to them, and this one check covers
    // the three reads above. Without it a Cli with an unusable workspace could be returned as a
    // success.
    if (reader.error()) return std::unexpected(*reader.error());
    auto command = commands_from_matches(matches);
    if (!command) return std::unexpected(std::move(command).error());
    cli.command = std::move(*command);
    return cli;
}

// Works from the variant index alone, so the order of alternatives in Commands must equal the
// order of top_level_commands(). Inserting a command in one place but not at the same position in
// the other would give wrong names for the commands that follow.
std::string command_name(const Commands& command) {
    // Alternatives and declarations share the table order; only a group is declared, for its nested name.
    const TopLevelCommand& chosen = top_level_commands()[command.command.index()];
    std::string name(chosen.name);
    std::visit(
        [&](const auto& value) {
            // The requires test holds only for groups, whose action wraps another variant; plain
            // commands keep their single name. If a Boxes value holds nested alternative 6, at(6)
            // takes the seventh declared subcommand, which yields "boxes exec" when exec is
            // declared there. The temporary from declare() lives until the end of this statement,
            // long enough for its name to be copied.
            if constexpr (requires { value.action.action.index(); })
                name += " " + chosen.declare().subcommands.at(value.action.action.index()).name;
        },
        command.command);
    return name;
}

}  // namespace olto_drive::cli
