/*
 * Checks the step that turns argument matches into typed commands. Small builders assemble match
 * trees by hand, so most tests bypass the parser and can leave out arguments or give one the wrong
 * kind. Each tree goes through commands_from_matches, and conversion_error reduces the result to a
 * text to compare. One test runs the real parser and cli_from_matches to see what is left in the
 * matches. Conversion takes values out of the tree it is given, so a tree serves for one
 * conversion only.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "parse_helpers.hpp"

namespace olto_drive::cli::testing {
namespace {

ArgumentMatch value(Kind kind, std::string text) { return {kind, true, {std::move(text)}}; }
ArgumentMatch text(std::string text) { return value(Kind::Text, std::move(text)); }
// A switch that is off still has an entry, with its state stored both as the bool and as text.
// That differs from a switch missing from the map, which is reported as a missing argument.
ArgumentMatch flag(bool on) { return {Kind::Switch, on, {on ? "true" : "false"}}; }

Matches level(std::map<std::string, ArgumentMatch, std::less<>> arguments = {}) {
    Matches matches;
    matches.arguments = std::move(arguments);
    return matches;
}

// Trees are built from the inside out, with the innermost command as the nested argument. The
// subcommand sits in a unique_ptr, so matches can only be moved, never copied.
Matches choosing(std::string name, Matches nested, Matches outer = {}) {
    outer.subcommand = std::make_unique<SubcommandMatch>(SubcommandMatch{std::move(name), std::move(nested)});
    return outer;
}

// Success yields the text "converted", so a conversion that should have failed shows up as a plain
// mismatch.
std::string conversion_error(Matches matches) {
    auto converted = commands_from_matches(matches);
    if (converted) return "converted";
    return converted.error().message;
}

Matches actor_values() {
    return level({{"actor", text("a")}, {"session", text("s")}, {"task", text("t")}, {"summary", text("u")}});
}

// A missing subcommand gives the same text at the top and inside boxes, and an unknown name is
// reported at either depth.
TEST(Conversion, NestedCommandErrorsUseTheirTexts) {
    EXPECT_EQ(conversion_error(level()), "a subcommand is required but one was not provided");
    EXPECT_EQ(conversion_error(choosing("bogus", level())), "the subcommand 'bogus' wasn't recognized");
    EXPECT_EQ(conversion_error(choosing("boxes", level())), "a subcommand is required but one was not provided");
    EXPECT_EQ(conversion_error(choosing("cloud", choosing("nope", level()))),
              "the subcommand 'nope' wasn't recognized");
}

TEST(Conversion, MissingValuesNameTheArgumentId) {
    const std::string missing = "the following required argument was not provided: ";
    EXPECT_EQ(conversion_error(choosing("sync", level())), missing + "destination");
    EXPECT_EQ(conversion_error(choosing("log", level())), missing + "limit");
    EXPECT_EQ(conversion_error(choosing("account", choosing("finish", level()))), missing + "interval");
    // With the interval supplied, the error moves on to expires_in, which shows the order in which
    // the two are read.
    EXPECT_EQ(conversion_error(choosing("account", choosing("finish", level({{"interval", value(Kind::U64, "5")}})))),
              missing + "expires_in");
    EXPECT_EQ(conversion_error(choosing("recovery", choosing("import", level()))), missing + "key_provider");
    EXPECT_EQ(
        conversion_error(choosing("mount", level({{"destination", value(Kind::Path, "d")}, {"actor", text("a")}}))),
        missing + "native");

    // The first missing field wins: nothing after `edge_url` is read.
    EXPECT_EQ(conversion_error(choosing("cloud", choosing("connect", level()))), missing + "edge_url");
    Matches connect = level({{"edge_url", text("e")},
                             {"control_plane_url", text("c")},
                             {"grant", text("g")},
                             {"credentials_stdin", flag(false)}});
    EXPECT_EQ(conversion_error(choosing("cloud", choosing("connect", std::move(connect)))), missing + "prefix");

    // The actor values are filled in so that the error can only come from the write's own fields.
    Matches write = actor_values();
    write.arguments.emplace("path", text("p"));
    write.arguments.emplace("instruct", flag(false));
    EXPECT_EQ(conversion_error(choosing("write", std::move(write))), missing + "exact_head");
    EXPECT_EQ(conversion_error(choosing("checkout", level({{"destination", value(Kind::Path, "d")}}))),
              missing + "actor");
}

TEST(Conversion, OptionalFormsAndListsFromMatches) {
    // An option given without a value is not an error: it converts to a Doctor built from an empty
    // path.
    Matches doctor = choosing("doctor", level({{"bundle", ArgumentMatch{Kind::Path, true, {}}}}));
    auto converted = commands_from_matches(doctor);
    ASSERT_TRUE(converted);
    EXPECT_TRUE(*converted == Commands{Commands::Doctor{std::optional<Path>{}}});

    // The command words are left out entirely, which gives an empty list and not a missing
    // argument.
    Matches exec =
        choosing("boxes", choosing("exec", level({{"target", text("work")}, {"allow_system_posix", flag(false)}})));
    converted = commands_from_matches(exec);
    ASSERT_TRUE(converted);
    const Commands expected{Commands::Boxes{{BoxesAction::Exec{.target = "work", .command = {}}}}};
    EXPECT_TRUE(*converted == expected);
}

TEST(Conversion, TakesTheNestedCommandAndItsValuesOut) {
    const Words words = {"-w", "/w", "log", "--limit", "3"};
    auto matches = parse_arguments(olto_drive_grammar(), words, environment_of({}));
    ASSERT_TRUE(matches);
    auto cli = cli_from_matches(*matches);
    ASSERT_TRUE(cli);
    // The subcommand is moved out and the global entries are gone, so converting these matches
    // again would find no command.
    EXPECT_EQ(matches->subcommand, nullptr);
    EXPECT_FALSE(matches->arguments.contains("workspace"));
    EXPECT_FALSE(matches->arguments.contains("json"));
}

// A value of the wrong kind means that grammar and conversion disagree, which no user input can
// repair, so the process dies instead of returning an error. EXPECT_DEATH runs the statement in a
// child process, and the test itself goes on.
TEST(ConversionDeathTest, KindMismatchIsADefect) {
    Matches wrong = choosing("log", level({{"limit", value(Kind::U64, "5")}}));
    EXPECT_DEATH(commands_from_matches(wrong), "Mismatch between definition and access of `limit`");
}

}  // namespace
}  // namespace olto_drive::cli::testing
