// The box commands' argument vectors: options carry their values inline and
// names come after "--", whatever the user typed.

#include "records/box_arguments.hpp"

#include <gtest/gtest.h>

namespace olto_app::records {
namespace {

// Compares whole argument vectors, so the order of the options is checked along with their text.
// The builders for create, fork and rename can refuse a name and then return an empty result; the
// others here return their vector directly. boxWithId() supplies the entry for the builders that
// take a box, and its name "Box" must not turn up in any vector, since boxes are addressed by id.
BoxEntry boxWithId(std::string id) {
  BoxEntry box;
  box.id = std::move(id);
  box.name = "Box";
  return box;
}

TEST(BoxArguments, CreateTrimsAndPlacesEveryOption) {
  CreateBoxRequest request;
  request.name = "  Notes \n";
  request.activate = true;
  EXPECT_EQ(createBoxArguments(request), (Arguments{"boxes", "create", "--activate", "--", "Notes"}));

  // The same request goes on from here, so activate is still true, and "-x" stays the name to the
  // end of the test.
  request.name = "-x";
  request.description = " -- notes ";
  request.templateId = "code-rust";
  // An override that is present but empty is sent as "--mcp-tools=", which differs from an absent
  // one: after the reset() below the option is gone.
  request.mcpToolsOverride = std::vector<std::string>{};
  request.grantProfileOverride = AgentGrantProfile::stageOnly;
  request.agents = {"codex"};
  EXPECT_EQ(createBoxArguments(request),
            (Arguments{"boxes", "create", "--template=code-rust", "--description=-- notes", "--mcp-tools=",
                       "--grant-profile=stage-only", "--agents=codex", "--activate", "--", "-x"}));

  // An empty template id and a description of spaces drop their options instead of sending empty
  // values.
  request.templateId = "";
  request.mcpToolsOverride.reset();
  request.cliToolsOverride = std::vector<std::string>{"git", "rg"};
  request.grantProfileOverride.reset();
  request.agents = {"a", "b"};
  request.activate = false;
  request.description = "   ";
  EXPECT_EQ(createBoxArguments(request),
            (Arguments{"boxes", "create", "--cli-tools=git,rg", "--agents=a,b", "--", "-x"}));
}

TEST(BoxArguments, BlankNamesAreRefused) {
  CreateBoxRequest request;
  // Spaces, tabs and line breaks count as blank, so nothing is left to send as a name.
  request.name = " \t\n";
  EXPECT_FALSE(createBoxArguments(request));
  EXPECT_FALSE(forkBoxArguments(boxWithId("a"), "  ", "d"));
  EXPECT_FALSE(renameBoxArguments(boxWithId("a"), ""));
}

struct HostileCase {
  std::string name;
  std::string description;
};

// Whatever follows the first "--" is an operand, even another "--". The second case forks with
// "--description=--activate", "--activate", "--", "-src", "--": the description stays inside its
// own option and the last "--" is the name.
TEST(BoxArguments, HostileNamesStayOperands) {
  const std::vector<HostileCase> cases = {
      {"-x", "-- notes"}, {"--", "--activate"}, {"--help", "-h"}, {"-w /etc", "--workspace=/"}, {"a,b", "="},
  };
  for (const auto& [name, description] : cases) {
    EXPECT_EQ(forkBoxArguments(boxWithId("-src"), name, description),
              (Arguments{"boxes", "fork", "--description=" + description, "--activate", "--", "-src", name}));
    EXPECT_EQ(renameBoxArguments(boxWithId("-src"), name), (Arguments{"boxes", "rename", "--", "-src", name}));
    EXPECT_EQ(saveBoxAsTemplateArguments("b", name, description),
              (Arguments{"boxes", "save-template", "--tagline=" + description, "--", "b", name}));
  }
}

TEST(BoxArguments, OneBoxCommands) {
  EXPECT_EQ(deleteBoxArguments(boxWithId("-b")), (Arguments{"boxes", "delete", "--", "-b"}));
  EXPECT_EQ(switchBoxArguments(boxWithId("b")), (Arguments{"boxes", "switch", "--", "b"}));
  EXPECT_EQ(boxDoctorArguments("b"), (Arguments{"boxes", "doctor", "--", "b"}));
  EXPECT_EQ(resetBoxToolsArguments("b"), (Arguments{"boxes", "tools", "--reset-template", "--", "b"}));
  EXPECT_EQ(deleteCustomTemplateArguments("-t"), (Arguments{"boxes", "delete-template", "--", "-t"}));
  // The empty list of command-line tools still goes out as "--cli-tools=".
  EXPECT_EQ(updateBoxToolsArguments("b", {"workspace_read", "memory_save"}, {}, AgentGrantProfile::readonly),
            (Arguments{"boxes", "tools", "--mcp-tools=workspace_read,memory_save", "--cli-tools=",
                       "--grant-profile=readonly", "--", "b"}));
  // The template's name keeps its outer spaces, unlike the name in a create request, and a blank
  // tagline drops its option.
  EXPECT_EQ(saveBoxAsTemplateArguments("b", " Mine ", "  "), (Arguments{"boxes", "save-template", "--", "b", " Mine "}));
}

}  // namespace
}  // namespace olto_app::records
