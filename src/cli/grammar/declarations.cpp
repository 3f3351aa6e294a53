/*
 * Builds the plain data that describes commands and their arguments, looks entries up in it and
 * renders an argument for display. The factory functions go through declare, which derives names
 * from the id; chained modifiers then overwrite single fields, and command or group gathers the
 * results into a tree. display_form reads the finished fields, so it reflects every modifier
 * applied before.
 */
#include "cli/grammar/declarations.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace olto_drive::cli {
namespace {

// The lambda takes unsigned char because std::toupper is undefined for negative values other than
// EOF, which a plain char can hold.
std::string upper(std::string_view id) {
    std::string out(id);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::string dashed(std::string_view id) {
    std::string out(id);
    std::ranges::replace(out, '_', '-');
    return out;
}

// The id is moved last because both derived names are read from it first. An option with id
// "device_id" gets the value name "DEVICE_ID" and the long name "device-id", while the id keeps
// its underscore for lookups.
ArgumentDecl declare(std::string id, Kind kind, Arity arity, bool is_option) {
    ArgumentDecl argument;
    argument.value_name = upper(id);
    if (is_option) argument.long_name = dashed(id);
    argument.id = std::move(id);
    argument.kind = kind;
    argument.arity = arity;
    return argument;
}

}  // namespace

// Like the other modifiers, this works only on an rvalue and returns the argument by value, so
// calls can be chained on a fresh declaration; a named variable needs std::move.
ArgumentDecl ArgumentDecl::required() && {
    is_required = true;
    return std::move(*this);
}

ArgumentDecl ArgumentDecl::global() && {
    is_global = true;
    return std::move(*this);
}

ArgumentDecl ArgumentDecl::defaults(std::string text) && {
    default_text = std::move(text);
    return std::move(*this);
}

ArgumentDecl ArgumentDecl::env(std::string name) && {
    env_var = std::move(name);
    return std::move(*this);
}

ArgumentDecl ArgumentDecl::alias(std::string name) && {
    hidden_alias = std::move(name);
    return std::move(*this);
}

ArgumentDecl ArgumentDecl::help(std::string text) && {
    help_text = std::move(text);
    return std::move(*this);
}

// Changes only the typed form. The id stays the same, so code that reads the value by id is not
// affected.
ArgumentDecl ArgumentDecl::named(std::string long_form) && {
    long_name = std::move(long_form);
    return std::move(*this);
}

ArgumentDecl ArgumentDecl::shown_as(std::string name) && {
    value_name = std::move(name);
    return std::move(*this);
}

ArgumentDecl ArgumentDecl::short_form(char letter) && {
    short_name = letter;
    return std::move(*this);
}

ArgumentDecl ArgumentDecl::unless(std::string other_id) && {
    required_unless = std::move(other_id);
    return std::move(*this);
}

ArgumentDecl ArgumentDecl::text_path() && {
    kept_as_text = true;
    return std::move(*this);
}

ArgumentDecl option(std::string id, Kind kind) { return declare(std::move(id), kind, Arity::One, true); }
ArgumentDecl flag(std::string id) { return declare(std::move(id), Kind::Switch, Arity::One, true); }
ArgumentDecl positional(std::string id, Kind kind) { return declare(std::move(id), kind, Arity::One, false); }
ArgumentDecl repeated(std::string id, Kind kind) { return declare(std::move(id), kind, Arity::Repeated, true); }
ArgumentDecl optional_value(std::string id, Kind kind) {
    return declare(std::move(id), kind, Arity::OptionalValue, true);
}
ArgumentDecl trailing(std::string id) { return declare(std::move(id), Kind::Text, Arity::Trailing, false).required(); }

// Returns the first match or null. The pointer refers into arguments and is invalid once that
// vector is changed or destroyed.
const ArgumentDecl* CommandDecl::find_argument(std::string_view id) const {
    const auto found = std::ranges::find(arguments, id, &ArgumentDecl::id);
    return found == arguments.end() ? nullptr : &*found;
}

const CommandDecl* CommandDecl::find_subcommand(std::string_view name) const {
    const auto found = std::ranges::find(subcommands, name, &CommandDecl::name);
    return found == subcommands.end() ? nullptr : &*found;
}

CommandDecl command(std::string name, std::string about, std::vector<ArgumentDecl> arguments) {
    CommandDecl declared;
    declared.name = std::move(name);
    declared.about = std::move(about);
    declared.arguments = std::move(arguments);
    return declared;
}

CommandDecl group(std::string name, std::string about, std::vector<CommandDecl> subcommands) {
    CommandDecl declared = command(std::move(name), std::move(about));
    declared.subcommands = std::move(subcommands);
    return declared;
}

CommandDecl hidden(CommandDecl declared) {
    declared.hidden = true;
    return declared;
}

// Own arguments come before the shared ones, so find_argument returns the own entry if both lists
// contain the same id.
std::vector<ArgumentDecl> operator+(std::vector<ArgumentDecl> own, std::vector<ArgumentDecl> shared) {
    own.insert(own.end(), std::make_move_iterator(shared.begin()), std::make_move_iterator(shared.end()));
    return own;
}

std::string display_form(const ArgumentDecl& argument) {
    const std::string value = "<" + argument.value_name + ">";
    if (argument.positional()) {
        if (argument.arity == Arity::Trailing) return value + "...";
        // A default makes a positional optional even when it is marked required. A required PATH
        // shows as "<PATH>", and with a default as "[PATH]"; an empty default text still counts as
        // a default.
        const bool optional = !argument.is_required || argument.default_text;
        return optional ? "[" + argument.value_name + "]" : value;
    }
    const std::string name = "--" + argument.long_name;
    if (!argument.takes_value()) return name;
    if (argument.arity == Arity::OptionalValue) return name + " [" + value + "]";
    return name + " " + value;
}

}  // namespace olto_drive::cli
