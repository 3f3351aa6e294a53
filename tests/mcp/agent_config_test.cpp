// The agents' configuration files: for every agent, connecting and
// disconnecting on a file with comments and unrelated entries keeps every
// other byte; refusals leave the file untouched.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mcp/agents/agent_environment.hpp"
#include "mcp/agents/codex_toml.hpp"
#include "mcp/agents/jsonc_edit.hpp"

namespace olto_drive::agents {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened reads
// as empty text.
std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Creates the parent folders and replaces earlier content. The stream is a temporary, so the file
// is closed before the next statement reads it or changes its mode.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string fixture(std::string_view name) { return read(fs::path(OLTO_TEST_SOURCE_DIR) / "data" / name); }

std::string_view fixture_of(AgentConfigKind kind) {
    switch (kind) {
        case AgentConfigKind::CodexToml: return "codex_config.toml";
        case AgentConfigKind::OpencodeJson: return "opencode.json";
        case AgentConfigKind::ZedJson: return "zed_settings.jsonc";
        case AgentConfigKind::VscodeJson: return "vscode_mcp.jsonc";
        default: return "mcp_servers.jsonc";
    }
}

// Whether every byte of `inner`, in order, stands in `outer`.
bool subsequence(std::string_view inner, std::string_view outer) {
    // Taking the earliest match for each byte is enough, since it leaves the longest rest to
    // search. For "ac" in "abc", at becomes 1 on a, stays on b and becomes 2 on c. An empty inner
    // text is contained in everything.
    std::size_t at = 0;
    for (const char c : outer)
        if (at < inner.size() && inner[at] == c) ++at;
    return at == inner.size();
}

// Gives each test its own folder, named by process id and test name, so that tests running side by
// side do not touch each other's files. The folder goes away with the fixture.
class AgentConfig : public ::testing::Test {
protected:
    AgentConfig() : root_(fs::temp_directory_path() / ("agents-" + std::to_string(::getpid()) + "-" + name())) {
        // Process ids are reused, so a folder left behind by an earlier run may carry the same
        // name.
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        // The home folder lies under root_, so the configuration paths resolve inside the test
        // folder and not in the user's real home.
        environment_ = {root_ / "home", std::string(), root_ / "olto-drive"};
    }
    ~AgentConfig() override { fs::remove_all(root_); }
    static std::string name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    fs::path root_;
    AgentEnvironment environment_;
    const fs::path workspace_ = "/srv/ws";
    const fs::path binary_ = "/opt/olto/bin/olto-drive";
};

// Takes each agent through connect, a second connect with another profile, and disconnect,
// starting from the fixture of its file kind. The last comparison needs the whole sequence:
// replacing the entry must not leave anything that disconnecting then misses.
TEST_F(AgentConfig, EveryAgentConnectsAndDisconnectsKeepingEveryOtherByte) {
    for (const AgentSpec& spec : kAgentSpecs) {
        SCOPED_TRACE(std::string(spec.id));
        const fs::path path = environment_.config_path(spec);
        const std::string original = fixture(fixture_of(spec.config_kind));
        write(path, original);
        ::chmod(path.c_str(), 0600);

        auto connected = environment_.connect(spec.id, workspace_, "memory", binary_);
        ASSERT_TRUE(connected) << connected.error().message();
        EXPECT_EQ((*connected)["connected"], true);
        EXPECT_EQ((*connected)["profile"], "memory");
        EXPECT_EQ((*connected)["configured_workspace"], "/srv/ws");
        const std::string after = read(path);
        // The entry is inserted somewhere in the middle, so the check is that the original bytes
        // all remain in their order, not that the texts are equal.
        EXPECT_TRUE(subsequence(original, after)) << after;
        EXPECT_NE(after.find("/opt/olto/bin/olto-drive"), std::string::npos);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mode set before connecting must survive the rewrite, or a private configuration
        // would become readable by others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        // Connecting again replaces the entry in place.
        ASSERT_TRUE(environment_.connect(spec.id, workspace_, "readonly", binary_));
        const std::string again = read(path);
        // Only the profile word may differ: "readonly" has 8 letters and "memory" 6, so the file
        // grows by exactly 2 bytes. A second entry or changed spacing would show up here.
        EXPECT_EQ(again.size(), after.size() + std::string("readonly").size() - std::string("memory").size());
        EXPECT_EQ((*environment_.disconnect(spec.id, workspace_))["connected"], false);
        EXPECT_EQ(read(path), original);
        // The temporary files used while replacing a configuration must not remain beside it.
        for (const auto& entry : fs::directory_iterator(path.parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".olto-drive-tmp-"), std::string::npos);
    }
}

// Files written on one line (as Gemini, OpenCode and Claude Code keep them):
// the entry goes on lines of its own and leaves with them.
TEST_F(AgentConfig, OneLineFilesComeBackByteForByte) {
    for (const AgentSpec& spec : kAgentSpecs) {
        // The texts below are JSON, which a TOML editor cannot take.
        if (spec.config_kind == AgentConfigKind::CodexToml) continue;
        const fs::path path = environment_.config_path(spec);
        const std::string servers = "\"" + std::string(server_map_key(spec.config_kind)) + "\":";
        // The three shapes put the server map before another member, after it with a newline
        // ending the file, and alone with nothing in it. In the last one, disconnecting must leave
        // the empty map standing and not remove its key.
        for (const std::string& original : {"{" + servers + R"({"other":{"command":"other"}},"theme":"dark"})",
                                           "{\"theme\":\"dark\"," + servers + R"({"other":{"command":"other"}}})" + "\n",
                                           "{" + servers + "{}}"}) {
            SCOPED_TRACE(std::string(spec.id) + ": " + original);
            write(path, original);
            ::chmod(path.c_str(), 0600);
            ASSERT_TRUE(environment_.connect(spec.id, workspace_, "memory", binary_));
            ASSERT_TRUE(environment_.disconnect(spec.id, workspace_));
            EXPECT_EQ(read(path), original);
        }
    }
}

TEST_F(AgentConfig, EntriesTakeEachKindsForm) {
    struct Case {
        std::string_view id;
        const char* map;
        nlohmann::json entry;
    };
    // Index 4, the word after --agent, is left blank here and filled in by with_agent for each
    // case.
    const std::vector<std::string> args = {"--workspace", "/srv/ws", "mcp", "--agent", "", "--grant-profile", "agent"};
    const auto with_agent = [&](std::string_view id) {
        auto copy = args;
        copy[4] = std::string(id);
        return copy;
    };
    // OpenCode takes the program and its arguments as one command array, so the binary goes first
    // and the arguments follow. The other kinds below keep command and args apart.
    nlohmann::json opencode_command = nlohmann::json::array({binary_.string()});
    for (const auto& arg : with_agent("opencode")) opencode_command.push_back(arg);
    const Case cases[] = {
        {"cursor", "mcpServers", {{"args", with_agent("cursor")}, {"command", binary_.string()}}},
        {"opencode", "mcp", {{"command", opencode_command}, {"enabled", true}, {"type", "local"}}},
        {"zed", "context_servers",
         {{"args", with_agent("zed")}, {"command", binary_.string()}, {"env", nlohmann::json::object()}, {"source", "custom"}}},
        {"vscode", "servers", {{"args", with_agent("vscode")}, {"command", binary_.string()}, {"type", "stdio"}}},
    };
    for (const Case& c : cases) {
        // The first star opens the lookup's result and the second follows the pointer it holds.
        const AgentSpec& spec = **find_spec(c.id);
        ASSERT_TRUE(environment_.connect(c.id, workspace_, "agent", binary_));
        // A file that did not exist holds only the server map and the entry.
        const auto written = parse_json_lenient(read(environment_.config_path(spec)));
        ASSERT_TRUE(written);
        // Comparing the whole document also catches stray members. The order of keys in the file
        // does not matter, because the parsed objects are compared.
        EXPECT_EQ(*written, (nlohmann::json{{c.map, {{"olto-drive", c.entry}}}})) << c.id;
    }
    ASSERT_TRUE(environment_.connect("codex", workspace_, "agent", binary_));
    // Codex is compared as text, which also fixes the order of the lines and shows that a new file
    // starts directly with the table header.
    EXPECT_EQ(read(environment_.config_path(**find_spec("codex"))),
              "[mcp_servers.olto-drive]\ncommand = \"/opt/olto/bin/olto-drive\"\n"
              "args = [\"--workspace\", \"/srv/ws\", \"mcp\", \"--agent\", \"codex\", \"--grant-profile\", \"agent\"]\n");
}

// Each case must fail with its own message and leave the file as it was. The inputs are either
// malformed or valid in a form that the editor does not rewrite.
TEST_F(AgentConfig, FilesThatCannotBeEditedWithoutLossAreLeftAlone) {
    struct Case {
        std::string_view id;
        std::string text;
        std::string message;
    };
    // The array is valid JSON but has no place for a server map, and a doubled comma goes beyond
    // the trailing comma that the lenient parser accepts. The first two codex cases use inline
    // tables, and the third splits the entry around [other]. The last two define the key a twice,
    // which TOML forbids: once as a string and then as a table, once as two numbers.
    const Case cases[] = {
        {"cursor", "[1, 2]\n", "expected top-level JSON object"},
        {"cursor", "{\"mcpServers\": {\"a\": 1,,}}\n", "parse JSON config"},
        {"codex", "mcp_servers = { other = { command = \"x\" } }\n", "not written as one [mcp_servers.olto-drive] table"},
        {"codex", "[mcp_servers]\nolto-drive = { command = \"x\" }\n", "not written as one [mcp_servers.olto-drive] table"},
        {"codex", "[mcp_servers.olto-drive]\ncommand = \"x\"\n[other]\n[mcp_servers.olto-drive.env]\n",
         "not written as one [mcp_servers.olto-drive] table"},
        {"codex", "model = \"unterminated\n", "parse TOML config"},
        {"codex", "k = {a = \"x\", a.b = 2}\n", "parse TOML config"},
        {"codex", "k = {a = 1, a = 2}\n", "parse TOML config"},
    };
    for (const Case& c : cases) {
        const fs::path path = environment_.config_path(**find_spec(c.id));
        write(path, c.text);
        auto connected = environment_.connect(c.id, workspace_, "agent", binary_);
        ASSERT_FALSE(connected) << c.text;
        EXPECT_NE(connected.error().message().find(c.message), std::string::npos) << connected.error().message();
        EXPECT_EQ(read(path), c.text);
    }
}

TEST_F(AgentConfig, ListingReadsPastAConfigItCannotRead) {
    // This is one of the texts that connect refuses to parse. Listing covers all agents, so one
    // unreadable file must not fail the whole call.
    write(environment_.config_path(**find_spec("codex")), "k = {a = \"x\", a.b = 2}\n");
    const auto listed = environment_.list(workspace_, std::nullopt);
    ASSERT_TRUE(listed) << listed.error().message();
}

// A block comment that follows the last member and runs over several lines
// stays whole, and the new entry comes after it.
TEST_F(AgentConfig, AnEntryGoesAfterAMultiLineCommentClosingTheMap) {
    const fs::path path = environment_.config_path(**find_spec("cursor"));
    // No comma follows "other", so connecting has to add one, and it counts only if it stands
    // outside the comment. Disconnecting must take it out again for the last comparison to hold.
    const std::string original =
        "{\n  \"mcpServers\": {\n    \"other\": {\"command\": \"x\"} /* kept\n       over two lines */\n  }\n}\n";
    write(path, original);
    auto connected = environment_.connect("cursor", workspace_, "agent", binary_);
    ASSERT_TRUE(connected) << connected.error().message();
    const std::string after = read(path);
    EXPECT_TRUE(subsequence(original, after)) << after;
    EXPECT_LT(after.find("over two lines */"), after.find("\"olto-drive\"")) << after;
    const auto servers = (*parse_json_lenient(after))["mcpServers"];
    // A missing entry would make find return npos, the largest value, and satisfy the order check
    // above, so its presence is checked separately.
    EXPECT_TRUE(servers.contains("other") && servers.contains("olto-drive")) << after;
    ASSERT_TRUE(environment_.disconnect("cursor", workspace_));
    EXPECT_EQ(read(path), original);
}

TEST_F(AgentConfig, AFileChangedSinceItWasReadIsNotReplaced) {
    const fs::path path = root_ / "home/.cursor/mcp.json";
    write(path, "{\"mine\": true}\n");
    // The last argument is the text the caller read earlier. The write goes ahead only while the
    // file still holds it, so an edit made by another program in between is not lost.
    const auto refused = atomic_write(path, "{}\n", std::string("{\"old\": true}\n"));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("changed since it was read"), std::string::npos);
    EXPECT_EQ(read(path), "{\"mine\": true}\n");
    // Passing no earlier text says that the caller saw no file, so a file that exists by now is a
    // refusal too.
    EXPECT_FALSE(atomic_write(path, "{}\n", std::nullopt));
    // Both refusals must leave the folder with the configuration file alone and no temporary file.
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        EXPECT_EQ(entry.path().filename(), "mcp.json");
    ASSERT_TRUE(atomic_write(path, "{}\n", std::string("{\"mine\": true}\n")));
    EXPECT_EQ(read(path), "{}\n");
}

TEST_F(AgentConfig, ReadsBackWhatOtherToolsWrote) {
    // The double slash inside the string is not a comment, and trailing commas are accepted in
    // arrays and objects.
    EXPECT_EQ(*parse_json_lenient("{\"a\": \"http://x//y\", // c\n /* b */ \"b\": [1,],}"),
              (nlohmann::json{{"a", "http://x//y"}, {"b", {1}}}));
    // The number among the arguments is skipped and the strings around it are kept.
    EXPECT_EQ(*codex::configured_args("[mcp_servers]\nolto-drive = { args = [\"-w\", \"/x\", 3] }\n"),
              (std::vector<std::string>{"-w", "/x"}));
    // Parsing succeeds but finds no entry, so the result holds an empty optional and not an error.
    // In the next check the entry exists with args of the wrong type, which gives an empty list
    // instead.
    EXPECT_EQ(*codex::configured_args("mcp_servers = \"x\"\n"), std::nullopt);
    EXPECT_EQ(*codex::configured_args("[mcp_servers.olto-drive]\nargs = '''\nx'''\n"), std::vector<std::string>{});
    // The value comes from the -w alias. The closing --workspace has no word after it and does not
    // displace that value; a flag that stands last on its own, as in the next check, gives
    // nothing.
    EXPECT_EQ(extract_flag_value({"-w", "/x", "--workspace"}, {"--workspace", "-w"}), "/x");
    EXPECT_EQ(extract_flag_value({"--workspace=/w/", "--grant-profile"}, {"--grant-profile"}), std::nullopt);
    // Trailing slashes are dropped, but the root keeps one, since an empty path would no longer
    // name it.
    EXPECT_EQ(clean_path("///"), "/");
    EXPECT_EQ(clean_path("/a/b//"), "/a/b");
    EXPECT_EQ(clean_path(""), "");
    // Ids are matched with their exact case, so the capital letter makes this one unknown. The
    // message lists every supported id in a fixed order.
    const auto unknown = find_spec("Cursor");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(),
              "unknown agent 'Cursor'; supported agents: claude-code, cursor, codex, claude-desktop, opencode, "
              "windsurf, zed, cline, gemini-cli, vscode, pi");
}

TEST_F(AgentConfig, DetectionFollowsMarkersAndExecutables) {
    const fs::path bin = root_ / "bin";
    write(bin / "claude", "#!/bin/sh\n");
    environment_.search_path = bin.string();
    // A file of the right name on the search path is not enough: with mode 0644 it cannot be
    // executed and does not count, while the owner's execute bit in 0744 makes it count.
    const AgentSpec& claude = **find_spec("claude-code");
    ::chmod((bin / "claude").c_str(), 0644);
    EXPECT_FALSE(environment_.is_detected(claude));
    ::chmod((bin / "claude").c_str(), 0744);
    EXPECT_TRUE(environment_.is_detected(claude));
    const AgentSpec& cursor = **find_spec("cursor");
    EXPECT_FALSE(environment_.is_detected(cursor));
    // For Cursor, its folder in the home directory is a sufficient marker, with no executable on
    // the search path.
    fs::create_directories(root_ / "home/.cursor");
    EXPECT_TRUE(environment_.is_detected(cursor));
    // No Linux release: never detected, even with its folder present.
    fs::create_directories(root_ / "home/.config/Claude");
    EXPECT_FALSE(environment_.is_detected(**find_spec("claude-desktop")));

    // With no agent named, the skills go to the agents detected above, Claude Code and Cursor, two
    // files each and in that order. The steps before this one therefore decide the list expected
    // here.
    auto skills = environment_.skills_install(std::nullopt);
    ASSERT_TRUE(skills);
    EXPECT_EQ((*skills)["installed_paths"],
              nlohmann::json({(root_ / "home/.claude/skills/olto-drive-workspace/SKILL.md").string(),
                              (root_ / "home/.claude/skills/olto-drive-handoff/SKILL.md").string(),
                              (root_ / "home/.cursor/skills/olto-drive-workspace/SKILL.md").string(),
                              (root_ / "home/.cursor/skills/olto-drive-handoff/SKILL.md").string()}));
    EXPECT_EQ(environment_.inspect_agent(cursor, "/srv/ws")["skills_installed"], true);
    auto snippet = environment_.snippet("/srv/ws", "read_only", binary_);
    ASSERT_TRUE(snippet);
    EXPECT_TRUE((*snippet)["agents_md"].get<std::string>().ends_with("grant.\n"));
    EXPECT_NE((*snippet)["mcp_json"].get<std::string>().find("\"custom-agent\""), std::string::npos);
    // The profile is checked before a snippet is made: read_only is accepted above, while an
    // unknown name is refused.
    EXPECT_FALSE(environment_.snippet("/srv/ws", "memory-only", binary_));
}

}  // namespace
}  // namespace olto_drive::agents
