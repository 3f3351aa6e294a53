/*
 * Runs one grants action: builds the matching command, sends it and prints the reply as a JSON
 * object. run_grants first requires a workspace, then request_for turns the action into a Command,
 * so a missing or rejected profile ends the run before anything is sent. The same action is read
 * again by printed, which checks the reply's type against it, so a new action needs a case in both
 * functions.
 */
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "cli/arms/account_arms.hpp"
#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "cli/run/request.hpp"
#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"

namespace olto_drive {

namespace json = quenlatch_protocol::json;
namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;
using quenlatch_protocol::Command;
using quenlatch_protocol::fail;
using quenlatch_protocol::Grant;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Response;

namespace {

std::string wrapped(nlohmann::json data) {
    nlohmann::json printed = nlohmann::json::object();
    printed["data"] = std::move(data);
    printed["ok"] = true;
    return print_object(printed);
}

Result<Command> request_for(const cli::GrantsAction& action) {
    if (std::holds_alternative<cli::GrantsAction::List>(action.action)) return Command(cmd::GrantList{});
    if (const auto* revoke = std::get_if<cli::GrantsAction::Revoke>(&action.action))
        return Command(cmd::GrantRevoke{revoke->principal});
    // List and Revoke are ruled out above, so this must be Set; a further alternative left
    // unhandled would make std::get throw std::bad_variant_access.
    const auto& set = std::get<cli::GrantsAction::Set>(action.action);
    // The flag wins when both forms are given: profile_flag readonly with profile agent asks for
    // readonly.
    const auto& profile = set.profile_flag ? set.profile_flag : set.profile;
    if (!profile)
        return fail(ProtocolError::invalid("missing grant profile (readonly, memory, stage-only, agent, or owner)"));
    auto grant = Grant::from_profile(set.principal, *profile);
    if (!grant) return fail(shown(grant.error()));
    return Command(cmd::GrantSet{std::move(*grant)});
}

std::string printed(const cli::GrantsAction& action, const Response& response) {
    if (const auto* grants = std::get_if<reply::Grants>(&response);
        grants && std::holds_alternative<cli::GrantsAction::List>(action.action))
        return wrapped(nlohmann::json::object({{"grants", json::to_value(grants->value)}}));
    if (const auto* grant = std::get_if<reply::Grant>(&response);
        grant && std::holds_alternative<cli::GrantsAction::Set>(action.action))
        return wrapped(json::to_value(grant->value));
    const auto* revoke = std::get_if<cli::GrantsAction::Revoke>(&action.action);
    // The reply carries only a bool, so the principal is taken from the action. False is still a
    // normal answer: for bob the object is {"data":{"principal":"bob","revoked":false},"ok":true}.
    if (const auto* revoked = std::get_if<reply::Bool>(&response); revoked && revoke)
        return wrapped(nlohmann::json::object({{"principal", revoke->principal}, {"revoked", revoked->value}}));
    // A reply other than the one the request expects is printed whole.
    return print_response(response);
}

}  // namespace

ArmResult run_grants(RunContext& context, cli::Commands::Grants command) {
    QL_CHECK(require_workspace(context.workspace));
    QL_TRY(Command sent, request_for(command.action));
    QL_TRY(const Response response, request(context, std::move(sent)));
    return printed(command.action, response);
}

}  // namespace olto_drive
