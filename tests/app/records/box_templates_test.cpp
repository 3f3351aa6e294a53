// Templates and the tool catalogue: defaults, both reply shapes, and the
// category key, label and icon tables.

#include "records/box_templates.hpp"

#include <gtest/gtest.h>

namespace olto_app::records {
namespace {

using nlohmann::json;

// Fills only the fields that the key, label, icon and grant tests vary; everything else keeps the
// defaults of BoxTemplate.
BoxTemplate builtIn(std::string id, std::string category) {
  BoxTemplate made;
  made.id = std::move(id);
  // Copied from made.id because the parameter has already been moved from at this point.
  made.name = made.id;
  made.category = std::move(category);
  return made;
}

// A template is taken as built in unless the reply says otherwise, and a missing category reads as
// "custom". Changing either default would change how sparse replies are grouped and drawn.
TEST(BoxTemplates, ATemplateWithOnlyIdAndNameTakesTheDefaults) {
  const auto read = readBoxTemplate(json{{"id", "t"}, {"name", "T"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->builtin);
  EXPECT_EQ(read->category, "custom");
  EXPECT_EQ(read->grant_profile, "agent");
  EXPECT_EQ(read->tagline, "");
  EXPECT_TRUE(read->mcp_tools.empty() && read->cli_tools.empty() && read->starter_files.empty());
  EXPECT_EQ(read->categoryKey(), "custom");
  EXPECT_EQ(read->categoryLabel(), "Custom");
  EXPECT_EQ(readMcpToolInfo(json{{"name", "x"}})->group, "read");
}

TEST(BoxTemplates, WrappedFlatAndEmptyRepliesRead) {
  // One template and one tool, each with just the keys it needs, so the comparison below covers
  // both lists.
  const json lists = {{"templates", {{{"id", "a"}, {"name", "A"}}}}, {"all_mcp_tools", {{{"name", "x"}}}}};
  const auto wrapped = readBoxTemplatesEnvelope(json{{"ok", true}, {"data", lists}});
  const auto flat = readBoxTemplatesEnvelope(lists);
  ASSERT_TRUE(wrapped && flat);
  EXPECT_EQ(wrapped->resolved().templates, flat->resolved().templates);
  EXPECT_EQ(wrapped->resolved().all_mcp_tools, flat->resolved().all_mcp_tools);
  // A reply with neither list reads as two empty ones, so callers can loop over the result without
  // a separate check.
  const auto empty = readBoxTemplatesEnvelope(json{{"ok", true}});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->resolved().templates.empty() && empty->resolved().all_mcp_tools.empty());
  // One bad element fails the whole reply: a template without a name, a tool without a name inside
  // the wrapper, and a builtin flag sent as text.
  EXPECT_FALSE(readBoxTemplatesEnvelope(json{{"templates", {{{"id", "a"}}}}}));
  EXPECT_FALSE(readBoxTemplatesEnvelope(json{{"data", {{"all_mcp_tools", {{{"group", "read"}}}}}}}));
  EXPECT_FALSE(readBoxTemplatesEnvelope(json{{"templates", {{{"id", "a"}, {"name", "A"}, {"builtin", "no"}}}}}));
}

// The first three members are the input and the last three are the values derived from them.
struct LookCase {
  std::string id;
  std::string category;
  bool builtin;
  std::string key;
  std::string label;
  std::string symbol;
};

TEST(BoxTemplates, CategoryKeyLabelAndIcon) {
  // A template that is not built in gets the custom key and the star whatever its category. For
  // built-in ones the category is trimmed and lower-cased into the key, so " Memory \n" gives
  // "memory". A category without its own label gets a capital first letter only, as in "Data
  // science", and an empty one keeps an empty key but shows "Custom". The two code rows differ
  // only in id yet get different icons, so the icon depends on the id too; "lab" falls through to
  // the grid.
  const std::vector<LookCase> cases = {
      {"mine", "memory", false, "custom", "Custom", "star.square.on.square"},
      {"memory-hub", " Memory \n", true, "memory", "Memory", "brain"},
      {"blank", "bare", true, "bare", "Minimal", "shippingbox"},
      {"code-python", "code", true, "code", "Code", "terminal.fill"},
      {"code-rust", "code", true, "code", "Code", "gearshape.2.fill"},
      {"agents-hub", "ops", true, "ops", "Ops", "chevron.left.forwardslash.chevron.right"},
      {"research-readonly", "research", true, "research", "Research", "doc.text.magnifyingglass"},
      {"review", "review", true, "review", "Review", "checkmark.shield"},
      {"lab", "data science", true, "data science", "Data science", "square.grid.2x2"},
      {"lab", "", true, "", "Custom", "square.grid.2x2"},
  };
  for (const auto& look : cases) {
    BoxTemplate made = builtIn(look.id, look.category);
    // The helper does not take this flag, and it has to be set before the three calls below
    // because they depend on it.
    made.builtin = look.builtin;
    EXPECT_EQ(made.categoryKey(), look.key) << look.id;
    EXPECT_EQ(made.categoryLabel(), look.label) << look.id;
    EXPECT_EQ(made.sfSymbol(), look.symbol) << look.id;
  }
}

// The spelling is matched loosely, so "Read_Only" is still readonly, but a word outside the table
// leaves the profile empty instead of falling back to the reader's default of "agent".
TEST(BoxTemplates, AnUnknownGrantProfileIsKeptUnknown) {
  BoxTemplate made = builtIn("t", "code");
  made.grant_profile = "Read_Only";
  EXPECT_EQ(made.parsedGrantProfile().profile, AgentGrantProfile::readonly);
  made.grant_profile = "everything";
  EXPECT_FALSE(made.parsedGrantProfile().profile);
}

TEST(BoxTemplates, SaveTemplateReplyReadsEnvelopeOrBareOrNothing) {
  EXPECT_EQ(decodeBoxTemplateReply(R"({"ok": true, "data": {"id": "c1", "name": "Mine", "builtin": false}})")->id,
            "c1");
  EXPECT_EQ(decodeBoxTemplateReply(R"({"id": "c2", "name": "Mine"})")->id, "c2");
  // With neither a data member nor a template's own keys at the top level there is nothing to
  // return, so the reply fails although ok is true.
  EXPECT_FALSE(decodeBoxTemplateReply(R"({"ok": true})"));
  EXPECT_FALSE(decodeBoxTemplateReply("garbage"));
}

}  // namespace
}  // namespace olto_app::records
