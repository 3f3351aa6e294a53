#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/grammar/kinds.hpp"

namespace olto_drive::cli {

// How many words an argument takes per occurrence and how often it may occur.
enum class Arity : std::uint8_t {
    One,            // exactly one value, at most once
    OptionalValue,  // zero or one value, at most once: "--bundle" or "--bundle PATH"
    Repeated,       // one value per occurrence, any number of occurrences
    Trailing,       // positional: every remaining word, at least one
};

// One argument of a command: a record of the declarative grammar table.
// The modifiers return the declaration changed so that declarations read as
// one line; they take a temporary, which they move from.
struct ArgumentDecl {
    std::string id;          // key of the parsed value, snake_case
    std::string long_name;   // without "--"; empty for a positional
    char short_name = 0;     // without "-"; 0 for none
    std::string value_name;  // shown in usage and help
    Kind kind = Kind::Text;
    Arity arity = Arity::One;
    bool is_required = false;
    bool is_global = false;  // accepted at every level below the root as well
    std::optional<std::string> default_text;
    std::string env_var;       // read at parse time when the argument is absent
    std::string hidden_alias;  // another long name, left out of help
    std::string help_text;
    std::string required_unless;  // id of an argument whose presence lifts the requirement
    // A path the program keeps as text (in a registry, a configuration, the
    // mount records): one that is not UTF-8 would come back as another path.
    bool kept_as_text = false;

    bool positional() const { return long_name.empty(); }
    bool takes_value() const { return kind != Kind::Switch; }

    ArgumentDecl required() &&;
    ArgumentDecl global() &&;
    ArgumentDecl defaults(std::string text) &&;
    ArgumentDecl env(std::string name) &&;
    ArgumentDecl alias(std::string name) &&;
    ArgumentDecl help(std::string text) &&;
    ArgumentDecl named(std::string long_form) &&;
    ArgumentDecl shown_as(std::string name) &&;
    ArgumentDecl short_form(char letter) &&;
    ArgumentDecl unless(std::string other_id) &&;
    ArgumentDecl text_path() &&;
};

// "--key-provider <KEY_PROVIDER>": long name and value name derived from the id.
ArgumentDecl option(std::string id, Kind kind);
ArgumentDecl flag(std::string id);
ArgumentDecl positional(std::string id, Kind kind);
ArgumentDecl repeated(std::string id, Kind kind);
ArgumentDecl optional_value(std::string id, Kind kind);
ArgumentDecl trailing(std::string id);

// One command or nested command. A command with nested commands requires
// exactly one of them.
struct CommandDecl {
    std::string name;
    std::string about;
    bool hidden = false;
    std::vector<ArgumentDecl> arguments;
    std::vector<CommandDecl> subcommands;
    std::string version;  // the root only

    const ArgumentDecl* find_argument(std::string_view id) const;
    const CommandDecl* find_subcommand(std::string_view name) const;
    bool requires_subcommand() const { return !subcommands.empty(); }
};

CommandDecl command(std::string name, std::string about, std::vector<ArgumentDecl> arguments = {});
CommandDecl group(std::string name, std::string about, std::vector<CommandDecl> subcommands);
CommandDecl hidden(CommandDecl declared);

// Own arguments first, then a shared set: the order help lists them in.
std::vector<ArgumentDecl> operator+(std::vector<ArgumentDecl> own, std::vector<ArgumentDecl> shared);

// "--workspace <WORKSPACE>", "<QUERY>", "--bundle [<PATH>]", "<COMMAND>...".
std::string display_form(const ArgumentDecl& argument);

}  // namespace olto_drive::cli
