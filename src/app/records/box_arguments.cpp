/*
 * Turns box actions into argument vectors for the command line. The functions that take typed text
 * trim it first, and those that need a new box name stop with none when nothing is left. They then
 * gather their options and hand them with the operands to command(), which fixes the order:
 * "boxes", the verb, the options, "--", the operands. Nothing is run here and no shell quoting is
 * added, since each element is one whole argument.
 */
#include "records/box_arguments.hpp"

#include "records/words.hpp"

namespace olto_app::records {

namespace {

std::string option(std::string_view name, std::string_view value) {
  // Name and value form one element, so a value with spaces or a leading dash stays attached to
  // its option.
  return "--" + std::string(name) + "=" + std::string(value);
}

// Gives "a,b" for two words and an empty string for an empty list, which callers use to send an
// option with an empty value.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    text += (i == 0 ? "" : ",") + words[i];
  }
  return text;
}

// The command words and options, then "--" and the operands.
Arguments command(std::string_view verb, Arguments options, std::vector<std::string> operands) {
  Arguments arguments = {"boxes", std::string(verb)};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // Added even when there are no options, so that an id starting with a dash still counts as an
  // operand.
  arguments.push_back("--");
  arguments.insert(arguments.end(), operands.begin(), operands.end());
  return arguments;
}

}  // namespace

// For example, the name " Lab " with an empty CLI override and activate set gives: boxes create
// --cli-tools= --activate -- Lab.
std::optional<Arguments> createBoxArguments(const CreateBoxRequest& request) {
  const std::string name = std::string(trimmed(request.name));
  if (name.empty()) {
    return std::nullopt;
  }
  Arguments options;
  if (request.templateId && !request.templateId->empty()) {
    options.push_back(option("template", *request.templateId));
  }
  if (const std::string description = std::string(trimmed(request.description)); !description.empty()) {
    options.push_back(option("description", description));
  }
  // An override that is present but empty is still sent, as "--mcp-tools=", which differs from
  // sending no option. Testing for emptiness here would lose that difference.
  if (request.mcpToolsOverride) {
    options.push_back(option("mcp-tools", joined(*request.mcpToolsOverride)));
  }
  if (request.cliToolsOverride) {
    options.push_back(option("cli-tools", joined(*request.cliToolsOverride)));
  }
  if (request.grantProfileOverride) {
    options.push_back(option("grant-profile", rawValue(*request.grantProfileOverride)));
  }
  // This list is not optional, so an empty one cannot be told from none and the option is left
  // out.
  if (!request.agents.empty()) {
    options.push_back(option("agents", joined(request.agents)));
  }
  if (request.activate) {
    options.push_back("--activate");
  }
  return command("create", std::move(options), {name});
}

std::optional<Arguments> forkBoxArguments(const BoxEntry& source, std::string_view newName,
                                          std::string_view description) {
  const std::string name = std::string(trimmed(newName));
  if (name.empty()) {
    return std::nullopt;
  }
  Arguments options;
  if (const std::string text = std::string(trimmed(description)); !text.empty()) {
    options.push_back(option("description", text));
  }
  // A fork asks for activation every time, where creating a box leaves it to the request.
  options.push_back("--activate");
  // The operands are positional: the source box's id comes first, then the new name.
  return command("fork", std::move(options), {source.id, name});
}

std::optional<Arguments> renameBoxArguments(const BoxEntry& box, std::string_view newName) {
  const std::string name = std::string(trimmed(newName));
  if (name.empty()) {
    return std::nullopt;
  }
  return command("rename", {}, {box.id, name});
}

Arguments deleteBoxArguments(const BoxEntry& box) { return command("delete", {}, {box.id}); }

Arguments switchBoxArguments(const BoxEntry& box) { return command("switch", {}, {box.id}); }

Arguments boxDoctorArguments(std::string_view boxId) { return command("doctor", {}, {std::string(boxId)}); }

Arguments updateBoxToolsArguments(std::string_view boxId, const std::vector<std::string>& mcpTools,
                                  const std::vector<std::string>& cliTools, AgentGrantProfile grantProfile) {
  // All three options are sent each time, so an empty list goes out as an empty value and is not
  // left out.
  return command("tools",
                 {option("mcp-tools", joined(mcpTools)), option("cli-tools", joined(cliTools)),
                  option("grant-profile", rawValue(grantProfile))},
                 {std::string(boxId)});
}

Arguments resetBoxToolsArguments(std::string_view boxId) {
  // Shares the "tools" verb with the update above; the flag stands in place of the three options.
  return command("tools", {"--reset-template"}, {std::string(boxId)});
}

Arguments saveBoxAsTemplateArguments(std::string_view boxId, std::string_view name, std::string_view tagline) {
  Arguments options;
  // A blank tagline leaves the option out, as blank descriptions do for create and fork.
  if (const std::string text = std::string(trimmed(tagline)); !text.empty()) {
    options.push_back(option("tagline", text));
  }
  return command("save-template", std::move(options), {std::string(boxId), std::string(name)});
}

Arguments deleteCustomTemplateArguments(std::string_view templateId) {
  return command("delete-template", {}, {std::string(templateId)});
}

}  // namespace olto_app::records
