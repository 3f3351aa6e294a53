/*
 * Runs the box subcommands against a registry that is loaded afresh for each command. `arm` loads
 * it, dispatches on the action's type, and turns the registry's answer into the JSON envelope or
 * into an error passed through `shown`. Creating, retooling and deleting need extra steps around
 * the registry call, so they have helpers of their own. Running a program takes the registry by
 * value, because it must be gone before the program starts. Comma-separated options go through
 * `parse_csv`, which keeps an option that was not given apart from one given without items.
 */
#include "cli/arms/boxes_arms.hpp"

#include <chrono>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "boxes/catalogue.hpp"
#include "cli/run/output.hpp"
#include "mcp/agents/agent_environment.hpp"
#include "daemon/client/client.hpp"
#include "daemon/workspace_lock.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"

namespace olto_drive {

namespace fs = std::filesystem;
namespace json = quenlatch_protocol::json;
namespace boxes = quenlatch_store::boxes;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using Action = cli::BoxesAction;
using quenlatch_protocol::Result;

namespace {

// Leaves a value untouched and rewraps an error with `shown`, so a call can go straight into
// QL_TRY or QL_CHECK and still fail with the message in its printed form.
template <class Value>
Result<Value> shown_result(Result<Value> result) {
    if (!result) return fail(shown(result.error()));
    return result;
}

// {"data": ..., "ok": true}, every object's keys in name order.
template <class Record>
std::string envelope(const Record& record) {
    // nlohmann::json keeps object keys in a sorted map, so `data` precedes `ok` because of the
    // names, not because it is assigned first.
    nlohmann::json printed = nlohmann::json::object();
    printed["data"] = json::to_value(record);
    printed["ok"] = true;
    return print_object(printed);
}

// Ends a registry call that needs no further step: the record goes into the envelope, the error
// through `shown`.
template <class Record>
ArmResult printed(Result<Record> result) {
    if (!result) return fail(shown(result.error()));
    return envelope(*result);
}

// The program a box's bin directory calls back into, found as the agent
// integration finds it; none when that fails.
std::optional<fs::path> program_path() {
    auto environment = agents::AgentEnvironment::host();
    // The error is dropped here and below, so a caller carries on without a program path instead
    // of failing.
    if (!environment) return std::nullopt;
    auto binary = environment->resolve_binary(std::nullopt);
    if (!binary) return std::nullopt;
    return *binary;
}

// Asks the box's daemon to stop and waits, about 2 s at most, for its lock to come free.
void stop_box_daemon(RunContext& context, const boxes::BoxEntry& box) {
    const fs::path workspace(box.workspace_path);
    std::optional<quenlatch_daemon::SecretText> passphrase;
    // The client takes the passphrase by move, so it gets a copy and the context keeps its own.
    if (context.passphrase) passphrase = context.passphrase->copy();
    {
        // The inner scope destroys the client before the wait starts. The reply is ignored,
        // because the lock checked below decides whether the daemon is gone.
        quenlatch_daemon::Client client(workspace, std::move(passphrase));
        (void)client.request(quenlatch_protocol::cmd::Shutdown{});
    }
    // 40 rounds of 50 ms make 2000 ms of sleep. Running out of rounds is not reported, and the
    // caller goes on to the removal either way.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (!fs::exists(workspace / quenlatch_daemon::kLockFileName)) return;
        // The file may outlast the daemon, so a lock file that exists but is held by nobody also
        // counts as stopped.
        if (!quenlatch_daemon::workspace_lock_held(workspace)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Looks the box up first so that its daemon can be stopped before the registry removes it. A
// target that matches no box simply leaves the loop, and the registry's own `remove` gives the
// answer.
ArmResult remove_box(RunContext& context, boxes::BoxRegistry& registry, const Action::Delete& action) {
    for (const boxes::BoxEntry& box : registry.boxes()) {
        if (box.id != action.target && box.slug != action.target) continue;
        // The `default` box and a mounted box get no shutdown request; for them the command goes
        // straight to the registry.
        if (box.id != "default" && !registry.status_of(box).mounted) stop_box_daemon(context, box);
        break;
    }
    return printed(registry.remove(action.target, action.purge_files));
}

// Checks every agent id before the box is made, so an unknown id fails with nothing created.
// Agents are then connected one at a time in the order given; the first failure ends the command
// and leaves the earlier ones connected.
ArmResult create(boxes::BoxRegistry& registry, const Action::Create& action) {
    // No option and an empty list both mean no agents here, whereas `mcp_tools` and `cli_tools`
    // below keep the two apart.
    const std::vector<std::string> agent_ids = parse_csv(action.agents).value_or(std::vector<std::string>{});
    for (const std::string& id : agent_ids)
        if (auto spec = agents::find_spec(id); !spec) return fail(shown(ProtocolError::invalid(spec.error())));
    // Resolved once, so the box and its agent connections get the same path, or none.
    const std::optional<fs::path> program = program_path();
    const boxes::BoxCreateOptions options{
        .description = action.description,
        .mount = action.mount ? std::optional<std::string>(action.mount->string()) : std::nullopt,
        .template_id = action.template_id,
        .mcp_tools = parse_csv(action.mcp_tools),
        .cli_tools = parse_csv(action.cli_tools),
        .grant_profile = action.grant_profile,
        .program_path = program,
        .activate = action.activate};
    QL_TRY(const boxes::BoxStatus created, shown_result(registry.create_with_options(action.name, options)));
    // Without agents the environment is not needed, so a failure to load it cannot fail the
    // command; `program_path` only drops such an error.
    if (!agent_ids.empty()) {
        // The box stays created when an agent cannot be connected to it.
        QL_TRY(const agents::AgentEnvironment environment, shown_result(agents::AgentEnvironment::host()));
        for (const std::string& id : agent_ids)
            QL_CHECK(shown_result(environment.connect(id, created.workspace_path,
                                                      created.default_profile.value_or("agent"), program)));
    }
    // This is the status that creation returned, taken before any agent was connected.
    return envelope(created);
}

ArmResult retool(boxes::BoxRegistry& registry, const Action::Tools& action) {
    // An absent `add_mcp` or `remove_mcp` becomes an empty list. `mcp_tools` and `cli_tools` stay
    // optional: "," arrives as a present, empty list, a missing option as nullopt.
    const boxes::BoxToolsUpdate changes{.add_mcp = parse_csv(action.add_mcp).value_or(std::vector<std::string>{}),
                                        .remove_mcp = parse_csv(action.remove_mcp).value_or(std::vector<std::string>{}),
                                        .mcp_tools = parse_csv(action.mcp_tools),
                                        .cli_tools = parse_csv(action.cli_tools),
                                        .grant_profile = action.grant_profile,
                                        .program_path = program_path(),
                                        .reset_template = action.reset_template};
    return printed(registry.update_tools(action.target, changes));
}

ArmResult exec(boxes::BoxRegistry registry, const Action::Exec& action) {
    // Done while the registry is still held. Nothing may use `registry` after the scope below,
    // which leaves it moved from.
    QL_TRY(const auto box, shown_result(registry.ensure_box_bin_dir(action.target, program_path())));
    {
        // The program may run `olto-drive boxes` itself: the registry's lock goes first.
        const boxes::BoxRegistry released = std::move(registry);
    }
    // Its failures are the command line's own, printed as they stand.
    QL_CHECK(run_box_exec(box.first, box.second, action.allow_system_posix, action.command));
    // Reached only after exit status 0; the empty text adds nothing to what the program wrote.
    return std::string{};
}

}  // namespace

// For example, "a, ,b" gives "a" and "b", and an empty text gives a list that is present but
// empty.
std::optional<std::vector<std::string>> parse_csv(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::vector<std::string> items;
    std::string_view rest(*text);
    while (true) {
        const auto comma = rest.find(',');
        // At the last item `comma` is npos, and substr(0, npos) takes all that is left, so that
        // item needs no case of its own.
        std::string item = quenlatch_store::box_templates::trim(rest.substr(0, comma));
        if (!item.empty()) items.push_back(std::move(item));
        // Must come before `remove_prefix`: npos + 1 wraps to 0, which would remove nothing and
        // keep the loop going forever.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return items;
}

ArmResult arm(RunContext& context, cli::Commands::Boxes command) {
    QL_TRY(boxes::BoxRegistry registry, shown_result(boxes::BoxRegistry::load_or_init()));
    return std::visit(
        [&](auto&& action) -> ArmResult {
            using A = std::decay_t<decltype(action)>;
            // The branch is picked at compile time. The last one passes its action to
            // `remove_box`, which takes an Action::Delete, so a new action type without its own
            // branch fails to build unless it converts to that.
            if constexpr (std::is_same_v<A, Action::Templates>) {
                return printed(registry.templates());
            } else if constexpr (std::is_same_v<A, Action::List>) {
                return envelope(registry.list());
            } else if constexpr (std::is_same_v<A, Action::Create>) {
                return create(registry, action);
            } else if constexpr (std::is_same_v<A, Action::Inspect>) {
                return printed(registry.inspect(action.target));
            } else if constexpr (std::is_same_v<A, Action::Doctor>) {
                return printed(registry.doctor(action.target, program_path()));
            } else if constexpr (std::is_same_v<A, Action::Tools>) {
                return retool(registry, action);
            } else if constexpr (std::is_same_v<A, Action::Exec>) {
                // The one branch that gives the registry away; the visitor returns at once, so the
                // moved-from object is not used again.
                return exec(std::move(registry), action);
            } else if constexpr (std::is_same_v<A, Action::SaveTemplate>) {
                return printed(registry.save_template(action.target, action.name, action.tagline));
            } else if constexpr (std::is_same_v<A, Action::DeleteTemplate>) {
                auto deleted = registry.delete_template(action.template_id);
                if (!deleted) return fail(shown(deleted.error()));
                return envelope(boxes::TemplateDeleteResponse{*deleted});
            } else if constexpr (std::is_same_v<A, Action::Fork>) {
                return printed(registry.fork_with_bin(action.source, action.new_name, action.description,
                                                      action.activate, program_path()));
            } else if constexpr (std::is_same_v<A, Action::Switch>) {
                return printed(registry.switch_to(action.target));
            } else if constexpr (std::is_same_v<A, Action::Rename>) {
                return printed(registry.rename(action.target, action.new_name));
            } else {
                return remove_box(context, registry, action);
            }
        },
        std::move(command.action.action));
}

}  // namespace olto_drive
