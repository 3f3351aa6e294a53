/*
 * Holds a parsed command line as plain values that can be compared, with no parsing or checking of
 * its own. Cli carries the root options and a Commands, whose variant says which command was
 * chosen; commands with nested actions hold a further struct with a variant of its own. Code that
 * reads these values descends through the variants and then uses the fields of the alternative it
 * finds. A default-constructed variant holds its first alternative, so a default Cli already names
 * a command and cannot stand for "none chosen".
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The typed values of a parsed command line: one alternative per command,
// fields named by argument id and listed in declaration order. The
// alternatives of each enumeration are defined in a namespace of their own and
// named inside it (`Commands::Init`, `BoxesAction::Exec`): defined as nested
// classes, their member initialisers would not be usable yet where the
// enclosing class declares its variant.
namespace olto_drive::cli {

using Path = std::filesystem::path;

// Four plain strings, so the type cannot tell an omitted value from an empty one. Checkout holds
// this struct directly; commands that write hold it through CommitArgs, where the name is reached
// as `commit.actor.actor`.
struct ActorArgs {
    std::string actor{};
    std::string session{};
    std::string task{};
    std::string summary{};
    bool operator==(const ActorArgs&) const = default;
};

// Shared by Undo, Write, Mkdir, Rm, Mv, Stage, Publish and Resolve, so a field added here appears
// in all eight commands and in their comparison.
struct CommitArgs {
    ActorArgs actor{};
    // Unlike the strings in ActorArgs, absence is kept apart from an empty string here.
    std::optional<std::string> operation_id{};
    std::vector<std::string> dependencies{};
    bool exact_head = false;
    bool instruct = false;
    bool operator==(const CommitArgs&) const = default;
};

namespace auth_action {
// A struct without fields compares equal to any other of its type; the choice is carried by which
// alternative the variant holds.
struct Login {
    bool operator==(const Login&) const = default;
};
struct Logout {
    bool operator==(const Logout&) const = default;
};
struct Status {
    bool operator==(const Status&) const = default;
};
}  // namespace auth_action

// Adding an action takes three steps: the struct in its namespace, the alias here and the entry in
// the variant. Without the alias `AuthAction::X` does not resolve, and without the entry the
// variant cannot hold it. The other action structs follow the same pattern.
struct AuthAction {
    using Login = auth_action::Login;
    using Logout = auth_action::Logout;
    using Status = auth_action::Status;
    std::variant<Login, Logout, Status> action{};
    bool operator==(const AuthAction&) const = default;
};

// The mandatory values are plain strings and the others optional, but the struct does not enforce
// that a plain string is filled: a default-constructed one has them empty.
struct CloudConnectArgs {
    std::optional<std::string> hosted{};
    std::optional<std::string> device_id{};
    std::string edge_url{};
    std::string control_plane_url{};
    std::string grant{};
    std::optional<std::string> region{};
    std::optional<std::string> jurisdiction{};
    std::optional<std::string> account_id{};
    std::optional<std::string> bucket{};
    std::string prefix{};
    bool credentials_stdin = false;
    bool operator==(const CloudConnectArgs&) const = default;
};

namespace cloud_action {
struct Connect {
    CloudConnectArgs args{};
    bool operator==(const Connect&) const = default;
};
// Shares its short name with structs in other namespaces but is a type of its own, so a visitor
// for one variant does not accept the Status of another.
struct Status {
    bool operator==(const Status&) const = default;
};
struct Sync {
    bool operator==(const Sync&) const = default;
};
struct Restore {
    Path destination{};
    bool resume = false;
    bool operator==(const Restore&) const = default;
};
}  // namespace cloud_action

struct CloudAction {
    using Connect = cloud_action::Connect;
    using Status = cloud_action::Status;
    using Sync = cloud_action::Sync;
    using Restore = cloud_action::Restore;
    std::variant<Connect, Status, Sync, Restore> action{};
    bool operator==(const CloudAction&) const = default;
};

namespace hosted_action {
// Close to CloudConnectArgs but separate: the drive id is a plain string here, and a new
// connection option has to be added to both if both commands are to take it.
struct Connect {
    std::string drive_id{};
    std::optional<std::string> device_id{};
    std::string edge_url{};
    std::string control_plane_url{};
    std::string grant{};
    std::optional<std::string> region{};
    std::optional<std::string> jurisdiction{};
    // Independent of `device_id` and `device_name` in this type; nothing here prevents or requires
    // a combination.
    bool register_device = false;
    std::optional<std::string> device_name{};
    bool operator==(const Connect&) const = default;
};
struct Status {
    bool operator==(const Status&) const = default;
};
// The destination may be absent here, while the top-level Sync has a plain Path and the cloud Sync
// has no field.
struct Sync {
    std::optional<Path> destination{};
    bool operator==(const Sync&) const = default;
};
struct Push {
    bool operator==(const Push&) const = default;
};
struct Pull {
    std::optional<Path> destination{};
    bool operator==(const Pull&) const = default;
};
struct Queue {
    bool operator==(const Queue&) const = default;
};
struct Disconnect {
    bool operator==(const Disconnect&) const = default;
};
}  // namespace hosted_action

struct HostedAction {
    using Connect = hosted_action::Connect;
    using Status = hosted_action::Status;
    using Sync = hosted_action::Sync;
    using Push = hosted_action::Push;
    using Pull = hosted_action::Pull;
    using Queue = hosted_action::Queue;
    using Disconnect = hosted_action::Disconnect;
    std::variant<Connect, Status, Sync, Push, Pull, Queue, Disconnect> action{};
    bool operator==(const HostedAction&) const = default;
};

namespace recovery_action {
// Off by default, so revealing has to be asked for explicitly.
struct Show {
    bool reveal = false;
    bool operator==(const Show&) const = default;
};
struct Export {
    std::optional<Path> output{};
    bool operator==(const Export&) const = default;
};
// `envelope` and `workspace_id` are both optional and can both be absent; which combinations make
// sense is not expressed by the type.
struct Import {
    std::optional<Path> envelope{};
    std::optional<std::string> workspace_id{};
    std::string key_provider{};
    bool recovery_stdin = false;
    bool overwrite = false;
    bool operator==(const Import&) const = default;
};
}  // namespace recovery_action

struct RecoveryAction {
    using Show = recovery_action::Show;
    using Export = recovery_action::Export;
    using Import = recovery_action::Import;
    std::variant<Show, Export, Import> action{};
    bool operator==(const RecoveryAction&) const = default;
};

namespace account_action {
struct Login {
    bool no_open = false;
    bool operator==(const Login&) const = default;
};
struct Start {
    bool operator==(const Start&) const = default;
};
// Plain numbers: a default-constructed Finish has 0 in both, which cannot be told from a 0 that
// was passed in.
struct Finish {
    std::uint64_t interval = 0;
    std::uint64_t expires_in = 0;
    bool operator==(const Finish&) const = default;
};
struct Status {
    bool refresh = false;
    bool operator==(const Status&) const = default;
};
struct Logout {
    bool operator==(const Logout&) const = default;
};
}  // namespace account_action

struct AccountAction {
    using Login = account_action::Login;
    using Start = account_action::Start;
    using Finish = account_action::Finish;
    using Status = account_action::Status;
    using Logout = account_action::Logout;
    std::variant<Login, Start, Finish, Status, Logout> action{};
    bool operator==(const AccountAction&) const = default;
};

namespace agents_action {
struct List {
    std::optional<Path> binary{};
    bool operator==(const List&) const = default;
};
// Names one agent by `id`; ConnectAll has the same fields without it, so the two stay separate
// alternatives rather than one with an empty id.
struct Connect {
    std::string id{};
    std::string profile{};
    std::optional<Path> binary{};
    bool operator==(const Connect&) const = default;
};
struct ConnectAll {
    std::string profile{};
    std::optional<Path> binary{};
    bool operator==(const ConnectAll&) const = default;
};
struct Disconnect {
    std::string id{};
    bool operator==(const Disconnect&) const = default;
};
// An absent agent differs from an empty name, and comparison keeps the two apart.
struct SkillsInstall {
    std::optional<std::string> agent{};
    bool operator==(const SkillsInstall&) const = default;
};
struct Snippet {
    std::string profile{};
    std::optional<Path> binary{};
    bool operator==(const Snippet&) const = default;
};
}  // namespace agents_action

struct AgentsAction {
    using List = agents_action::List;
    using Connect = agents_action::Connect;
    using ConnectAll = agents_action::ConnectAll;
    using Disconnect = agents_action::Disconnect;
    using SkillsInstall = agents_action::SkillsInstall;
    using Snippet = agents_action::Snippet;
    std::variant<List, Connect, ConnectAll, Disconnect, SkillsInstall, Snippet> action{};
    bool operator==(const AgentsAction&) const = default;
};

namespace grants_action {
struct List {
    bool operator==(const List&) const = default;
};
// `profile` and `profile_flag` can both hold a value at once. The struct sets no precedence, so
// code that reads it has to settle which one counts.
struct Set {
    std::string principal{};
    std::optional<std::string> profile{};
    std::optional<std::string> profile_flag{};
    bool operator==(const Set&) const = default;
};
struct Revoke {
    std::string principal{};
    bool operator==(const Revoke&) const = default;
};
}  // namespace grants_action

struct GrantsAction {
    using List = grants_action::List;
    using Set = grants_action::Set;
    using Revoke = grants_action::Revoke;
    std::variant<List, Set, Revoke> action{};
    bool operator==(const GrantsAction&) const = default;
};

namespace boxes_action {
struct Templates {
    bool operator==(const Templates&) const = default;
};
struct List {
    bool operator==(const List&) const = default;
};
// Only `name` is a plain string. The optional fields let the reader tell "not mentioned" from
// "given as empty text", a difference that would be lost with plain strings.
struct Create {
    std::string name{};
    std::optional<std::string> description{};
    std::optional<Path> mount{};
    std::optional<std::string> template_id{};  // argument id "template", a C++ keyword
    std::optional<std::string> mcp_tools{};
    std::optional<std::string> cli_tools{};
    std::optional<std::string> grant_profile{};
    std::optional<std::string> agents{};
    bool activate = false;
    bool operator==(const Create&) const = default;
};
struct Inspect {
    std::string target{};
    bool operator==(const Inspect&) const = default;
};
struct Doctor {
    std::string target{};
    bool operator==(const Doctor&) const = default;
};
// The optional lists are independent of each other and of `reset_template`, so a value may ask for
// a replacement, an addition and a reset together. Whoever applies it has to define the order.
struct Tools {
    std::string target{};
    std::optional<std::string> mcp_tools{};
    std::optional<std::string> add_mcp{};
    std::optional<std::string> remove_mcp{};
    std::optional<std::string> cli_tools{};
    std::optional<std::string> grant_profile{};
    bool reset_template = false;
    bool operator==(const Tools&) const = default;
};
// `command` keeps its words separate, so an argument with spaces stays whole: "sh", "-c", "ls -l"
// are three elements. Joining them with spaces would lose those boundaries.
struct Exec {
    std::string target{};
    bool allow_system_posix = false;
    std::vector<std::string> command{};
    bool operator==(const Exec&) const = default;
};
struct SaveTemplate {
    std::string target{};
    std::string name{};
    std::optional<std::string> tagline{};
    bool operator==(const SaveTemplate&) const = default;
};
struct DeleteTemplate {
    std::string template_id{};
    bool operator==(const DeleteTemplate&) const = default;
};
// Both names are plain strings, so swapping `source` and `new_name` in a positional initialiser
// still compiles; the field order matters. The same goes for Rename.
struct Fork {
    std::string source{};
    std::string new_name{};
    std::optional<std::string> description{};
    bool activate = false;
    bool operator==(const Fork&) const = default;
};
struct Switch {
    std::string target{};
    bool operator==(const Switch&) const = default;
};
struct Rename {
    std::string target{};
    std::string new_name{};
    bool operator==(const Rename&) const = default;
};
// Deleting and purging files are separate decisions, and the second is off unless set.
struct Delete {
    std::string target{};
    bool purge_files = false;
    bool operator==(const Delete&) const = default;
};
}  // namespace boxes_action

// With no initialiser, `action` is still default-constructed and holds Templates, the first
// alternative.
struct BoxesAction {
    using Templates = boxes_action::Templates;
    using List = boxes_action::List;
    using Create = boxes_action::Create;
    using Inspect = boxes_action::Inspect;
    using Doctor = boxes_action::Doctor;
    using Tools = boxes_action::Tools;
    using Exec = boxes_action::Exec;
    using SaveTemplate = boxes_action::SaveTemplate;
    using DeleteTemplate = boxes_action::DeleteTemplate;
    using Fork = boxes_action::Fork;
    using Switch = boxes_action::Switch;
    using Rename = boxes_action::Rename;
    using Delete = boxes_action::Delete;
    std::variant<Templates, List, Create, Inspect, Doctor, Tools, Exec, SaveTemplate, DeleteTemplate, Fork, Switch,
                 Rename, Delete>
        action;
    bool operator==(const BoxesAction&) const = default;
};

namespace commands {
// Being first in the variant of Commands, this is what a default-constructed Commands holds, so it
// needs a default constructor.
struct Init {
    std::string key_provider{};
    bool operator==(const Init&) const = default;
};
struct Auth {
    AuthAction action{};
    bool operator==(const Auth&) const = default;
};
struct Disk {
    bool operator==(const Disk&) const = default;
};
struct Cloud {
    CloudAction action{};
    bool operator==(const Cloud&) const = default;
};
struct Hosted {
    HostedAction action{};
    bool operator==(const Hosted&) const = default;
};
struct Recovery {
    RecoveryAction action{};
    bool operator==(const Recovery&) const = default;
};
struct Account {
    AccountAction action{};
    bool operator==(const Account&) const = default;
};
struct Agents {
    AgentsAction action{};
    bool operator==(const Agents&) const = default;
};
struct Grants {
    GrantsAction action{};
    bool operator==(const Grants&) const = default;
};
struct Boxes {
    BoxesAction action{};
    bool operator==(const Boxes&) const = default;
};
// A default-constructed Undo names revision 0 and cannot express "no revision"; Ls, Cat, Checkout
// and Export use an optional for theirs.
struct Undo {
    std::uint64_t revision = 0;
    CommitArgs commit{};
    bool operator==(const Undo&) const = default;
};
struct Setup {
    Path destination{};
    bool operator==(const Setup&) const = default;
};
struct Overview {
    Path destination{};
    bool operator==(const Overview&) const = default;
};
struct Speed {
    Path destination{};
    bool operator==(const Speed&) const = default;
};
// Has its own single `actor` string instead of ActorArgs, so session, task and summary are not
// available here. Mcp does the same.
struct Mount {
    Path destination{};
    std::string actor{};
    bool native = false;
    bool operator==(const Mount&) const = default;
};
struct Sync {
    Path destination{};
    bool operator==(const Sync&) const = default;
};
struct Unmount {
    Path destination{};
    bool operator==(const Unmount&) const = default;
};
// The 0 is only the struct's initial value; the type gives it no special meaning.
struct Daemon {
    std::uint64_t idle_seconds = 0;
    bool operator==(const Daemon&) const = default;
};
struct Status {
    bool operator==(const Status&) const = default;
};
struct Capabilities {
    bool operator==(const Capabilities&) const = default;
};
// `path` is text, not a filesystem Path, and is compared character by character: "a//b" and "a/b"
// differ here but are equal as Path, which compares element by element.
struct Ls {
    std::string path{};
    std::optional<std::uint64_t> revision{};
    bool operator==(const Ls&) const = default;
};
struct Cat {
    std::string path{};
    std::optional<std::uint64_t> revision{};
    bool operator==(const Cat&) const = default;
};
// `file` and `upload` can both be set or both be absent, so the type allows four combinations. An
// absent `base` is also distinct from base 0.
struct Write {
    std::string path{};
    std::optional<Path> file{};
    std::optional<std::string> upload{};
    std::optional<std::uint64_t> base{};
    CommitArgs commit{};
    bool operator==(const Write&) const = default;
};
struct Mkdir {
    std::string path{};
    std::optional<std::uint64_t> base{};
    CommitArgs commit{};
    bool operator==(const Mkdir&) const = default;
};
struct Rm {
    std::string path{};
    bool recursive = false;
    std::optional<std::uint64_t> base{};
    CommitArgs commit{};
    bool operator==(const Rm&) const = default;
};
// Source and target have the same type, so a positional initialiser with the two reversed compiles
// unnoticed.
struct Mv {
    std::string from{};
    std::string to{};
    std::optional<std::uint64_t> base{};
    CommitArgs commit{};
    bool operator==(const Mv&) const = default;
};
struct Checkout {
    Path destination{};
    std::optional<std::uint64_t> revision{};
    ActorArgs actor{};
    bool operator==(const Checkout&) const = default;
};
struct Stage {
    Path checkout{};
    CommitArgs commit{};
    bool operator==(const Stage&) const = default;
};
// `checkout` and `staged` are independent optionals; Stage, by contrast, has a plain `checkout`.
struct Publish {
    std::optional<Path> checkout{};
    std::optional<std::string> staged{};
    CommitArgs commit{};
    bool operator==(const Publish&) const = default;
};
// std::size_t follows the platform: 4294967296 fits the uint64_t used for revisions but not a
// 32-bit size_t, so a conversion from text must check the range for this type.
struct Upload {
    Path file{};
    std::size_t chunk_size = 0;
    bool operator==(const Upload&) const = default;
};
struct Log {
    std::size_t limit = 0;
    bool operator==(const Log&) const = default;
};
// Both absent is a valid value of this type and differs from either one holding an empty string.
struct Conflicts {
    std::optional<std::string> inspect{};
    std::optional<std::string> discard{};
    bool operator==(const Conflicts&) const = default;
};
// Mixes two kinds of location: `checkout` and `file` are filesystem paths, while `path` is plain
// text as in Ls. Converting between them changes how they compare.
struct Resolve {
    std::string conflict_id{};
    std::optional<Path> checkout{};
    std::optional<std::string> path{};
    std::optional<Path> file{};
    CommitArgs commit{};
    bool operator==(const Resolve&) const = default;
};
// Differs by one letter from Handoff: this one has an optional id and a limit, while Handoff
// carries the contents of a single record.
struct Handoffs {
    std::optional<std::string> id{};
    std::size_t limit = 0;
    bool operator==(const Handoffs&) const = default;
};
// `base` is a plain number and `result` is optional, so a missing result can be told from revision
// 0 but a missing base cannot.
struct Handoff {
    std::string objective{};
    std::uint64_t base = 0;
    std::optional<std::uint64_t> result{};
    std::string validation{};
    std::string next_action{};
    bool operator==(const Handoff&) const = default;
};
struct Backup {
    Path destination{};
    bool operator==(const Backup&) const = default;
};
struct Export {
    Path destination{};
    std::optional<std::uint64_t> revision{};
    bool operator==(const Export&) const = default;
};
// Three plain paths of one type come first, so their order matters in a positional initialiser.
// `confirm_older` and `resume` start off and are independent of each other.
struct Restore {
    Path bundle{};
    Path destination{};
    Path recovery_file{};
    std::optional<Path> expected_receipt{};
    bool confirm_older = false;
    bool resume = false;
    bool operator==(const Restore&) const = default;
};
// Test the outer optional first, then the inner one. `bundle.emplace()` gives "present without a
// path", while assigning std::nullopt makes it absent. The parser's matching states are not given,
// given without values, and given with one value.
struct Doctor {
    // Absent; present without a path (the dispatcher names the file); present with a path.
    std::optional<std::optional<Path>> bundle{};
    bool operator==(const Doctor&) const = default;
};
// The three switches can be combined freely. An absent `retention_days` is distinct from 0 days,
// so test has_value() rather than comparing with 0.
struct Gc {
    bool dry_run = false;
    bool compact = false;
    bool cloud = false;
    std::optional<std::uint64_t> retention_days{};
    bool operator==(const Gc&) const = default;
};
// `limit` is a plain number and `token_budget` an optional, so only the budget can be left open.
struct Recall {
    std::string query{};
    std::optional<std::string> project{};
    std::optional<std::string> memory_type{};
    std::size_t limit = 0;
    std::optional<std::size_t> token_budget{};
    bool operator==(const Recall&) const = default;
};
struct Mcp {
    std::string actor{};
    std::string grant_profile{};
    bool operator==(const Mcp&) const = default;
};
struct Shutdown {
    bool operator==(const Shutdown&) const = default;
};
struct Release {
    bool operator==(const Release&) const = default;
};
}  // namespace commands

// A new command needs its struct in `commands`, an alias here and a place in the variant.
// Inserting it in the middle shifts the index() of those after it, so code should select by type
// rather than by number.
struct Commands {
    using Init = commands::Init;
    using Auth = commands::Auth;
    using Disk = commands::Disk;
    using Cloud = commands::Cloud;
    using Hosted = commands::Hosted;
    using Recovery = commands::Recovery;
    using Account = commands::Account;
    using Agents = commands::Agents;
    using Grants = commands::Grants;
    using Boxes = commands::Boxes;
    using Undo = commands::Undo;
    using Setup = commands::Setup;
    using Overview = commands::Overview;
    using Speed = commands::Speed;
    using Mount = commands::Mount;
    using Sync = commands::Sync;
    using Unmount = commands::Unmount;
    using Daemon = commands::Daemon;
    using Status = commands::Status;
    using Capabilities = commands::Capabilities;
    using Ls = commands::Ls;
    using Cat = commands::Cat;
    using Write = commands::Write;
    using Mkdir = commands::Mkdir;
    using Rm = commands::Rm;
    using Mv = commands::Mv;
    using Checkout = commands::Checkout;
    using Stage = commands::Stage;
    using Publish = commands::Publish;
    using Upload = commands::Upload;
    using Log = commands::Log;
    using Conflicts = commands::Conflicts;
    using Resolve = commands::Resolve;
    using Handoffs = commands::Handoffs;
    using Handoff = commands::Handoff;
    using Backup = commands::Backup;
    using Export = commands::Export;
    using Restore = commands::Restore;
    using Doctor = commands::Doctor;
    using Gc = commands::Gc;
    using Recall = commands::Recall;
    using Mcp = commands::Mcp;
    using Shutdown = commands::Shutdown;
    using Release = commands::Release;

    // In the order of the command table.
    std::variant<Init, Auth, Disk, Cloud, Hosted, Recovery, Account, Agents, Grants, Boxes, Undo, Setup, Overview,
                 Speed, Mount, Sync, Unmount, Daemon, Status, Capabilities, Ls, Cat, Write, Mkdir, Rm, Mv, Checkout,
                 Stage, Publish, Upload, Log, Conflicts, Resolve, Handoffs, Handoff, Backup, Export, Restore, Doctor,
                 Gc, Recall, Mcp, Shutdown, Release>
        command;
    // Two values are equal when they hold the same alternative with equal fields; commands of
    // different types are unequal even if their fields match, as with Setup and Overview.
    bool operator==(const Commands&) const = default;
};

// The whole parsed command line: the three root options and the command.
struct Cli {
    // Path comparison is lexical and does not touch the disk, so a relative and an absolute path
    // to the same directory make two Cli values unequal.
    Path workspace{};
    // Starts as true, unlike the other flags in these structs, so a Cli built by hand has JSON on
    // unless it is cleared.
    bool json = true;
    bool passphrase_stdin = false;
    // The variant is one level further down, at `command.command`.
    Commands command;
    bool operator==(const Cli&) const = default;
};

}  // namespace olto_drive::cli
