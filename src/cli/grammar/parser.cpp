/*
 * Turns command-line words into values stored by argument id, or into one reason to stop: help,
 * version or a usage error. A single cursor moves left to right through the words, and option
 * values and help requests advance it too. A subcommand name pushes a level onto a stack, and
 * later words are matched against the deepest level first. After the last word, absent arguments
 * are filled in, required ones are checked, and global options given below the root are moved into
 * the root's values. The first failing step ends the parse.
 */
#include "cli/grammar/parser.hpp"

#include "protocol/utf8.hpp"

#include <cstdlib>
#include <set>
#include <utility>

namespace olto_drive::cli {
namespace {

using Stop = std::unexpected<ParseStop>;
using Step = std::expected<void, ParseStop>;
using ArgumentTable = std::map<std::string, ArgumentMatch, std::less<>>;

// A lone "-" is an operand and may serve as an option's value. "-5" counts as an option, so a
// negative number has to be attached, as in "--name=-5".
bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// A word as an error quotes it: a long one is cut (on a character's
// boundary), so that the one line of an error stays readable.
std::string quoted(std::string_view text) {
    // Counted in bytes; the quotes and the size note are added on top.
    constexpr std::size_t kLongest = 200;
    // The search for a character boundary below needs well-formed UTF-8, so the conversion comes
    // before the cut.
    std::string shown = quenlatch_protocol::utf8::lossy(text);
    if (shown.size() > kLongest) {
        // Bytes of the form 10xxxxxx continue a character. If a three-byte character fills bytes
        // 198 to 200, the cut moves from 200 back to 198 and drops that character whole.
        std::size_t cut = kLongest;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        // The size reported is that of the original text, not of the converted form.
        shown = shown.substr(0, cut) + "… (" + std::to_string(text.size()) + " bytes)";
    }
    return "'" + shown + "'";
}

// Being in the table is not enough: values from the environment or a default are stored there with
// `given` false.
bool given(const ArgumentTable& table, std::string_view id) {
    const auto found = table.find(id);
    return found != table.end() && found->second.given;
}

// Stores the state as the text "true" or "false" and leaves `given` alone: take() has set it by
// then, while fill_absent() leaves it false.
void store_switch(ArgumentMatch& match, bool on) {
    match.kind = Kind::Switch;
    match.values = {on ? "true" : "false"};
}

// The state of one parse, good for a single run(). The levels point into `result_`, which run()
// moves out at the end, so a copied or moved Parser would still point into the old object.
class Parser {
public:
    // Opens the root level at once, because level() reads the back of the stack and needs it to be
    // non-empty. The declarations, words and environment are only referred to and must outlive the
    // parser.
    Parser(const CommandDecl& root, std::span<const std::string> words, const Environment& environment)
        : root_(root), words_(words), environment_(environment) {
        enter(root_, result_);
    }

    std::expected<Matches, ParseStop> run() {
        for (next_ = 0; next_ < words_.size();) {
            // The cursor moves on before the word is read, so take() and help_for_rest() find the
            // following word at `next_`.
            const std::string& word = words_[next_++];
            if (auto step = read(word); !step) return Stop(std::move(step).error());
        }
        if (auto step = finish(); !step) return Stop(std::move(step).error());
        return std::move(result_);
    }

private:
    // One command on the path from the root. `matches` points to `result_` or to a heap-allocated
    // SubcommandMatch, so it stays valid when the vector of levels grows.
    struct Level {
        const CommandDecl* declared;
        Matches* matches;
        ArgumentTable globals;  // global options given at this level below the root
        std::vector<const ArgumentDecl*> positionals;
        std::size_t next_positional = 0;
        bool trailing_started = false;
    };

    // The push may reallocate `levels_`, so a Level reference taken before this call must not be
    // used after it.
    void enter(const CommandDecl& declared, Matches& matches) {
        Level level{&declared, &matches, {}, {}};
        for (const auto& argument : declared.arguments)
            if (argument.positional()) level.positionals.push_back(&argument);
        levels_.push_back(std::move(level));
    }

    Level& level() { return levels_.back(); }
    bool at_root() const { return levels_.size() == 1; }

    // Runs from the root to the deepest level, the order in which UsageError and HelpRequest
    // expect it.
    std::vector<const CommandDecl*> path() const {
        std::vector<const CommandDecl*> out;
        for (const auto& level : levels_) out.push_back(level.declared);
        return out;
    }

    Stop usage(UsageErrorKind kind, std::string message) const {
        return Stop(UsageError{kind, std::move(message), path()});
    }

    // The trailing argument is next and the command's own words before it are done.
    bool awaiting_trailing() {
        Level& current = level();
        return current.next_positional < current.positionals.size() &&
               current.positionals[current.next_positional]->arity == Arity::Trailing;
    }

    // The order of the tests matters: "--" has to be recognised before the test for a leading
    // "--", which it would also pass. Once a trailing argument has begun, even "--help" or a
    // second "--" is passed on as an operand.
    Step read(const std::string& word) {
        if (!only_operands_ && !level().trailing_started) {
            if (awaiting_trailing()) return read_before_trailing(word);
            if (word == "--") {
                only_operands_ = true;
                return {};
            }
            if (word.starts_with("--")) return read_long(word);
            if (looks_like_option(word)) return read_short(word);
        }
        return read_operand(word);
    }

    // Between the last fixed positional and a trailing command only the
    // command's own switches, help and one "--" are options.
    Step read_before_trailing(const std::string& word) {
        // This "--" is dropped; a later one belongs to the trailing words.
        if (word == "--") {
            only_operands_ = true;
            return {};
        }
        if (word == "--help" || word == "-h") return Stop(HelpRequest{path()});
        // Global options of the root and options that take a value are not looked for here. Such a
        // word becomes the first trailing word, so these options must come earlier.
        for (const auto& argument : level().declared->arguments) {
            if (!argument.positional() && !argument.takes_value() && word == "--" + argument.long_name)
                return take(argument, level().matches->arguments, std::nullopt);
        }
        return add_operand(word);
    }

    struct Found {
        const ArgumentDecl* argument = nullptr;
        bool is_global = false;
    };

    // An option of the current command, else a global option of the root.
    Found find_option(std::string_view long_name, char short_name) const {
        // A non-zero `short_name` selects matching by letter, otherwise by long name. The test for
        // an empty alias matters for a word like "--=x", whose name is empty and would otherwise
        // match every option without an alias.
        const auto named = [&](const ArgumentDecl& argument) {
            if (argument.positional()) return false;
            if (short_name != 0) return argument.short_name == short_name;
            return argument.long_name == long_name ||
                   (!argument.hidden_alias.empty() && argument.hidden_alias == long_name);
        };
        // The command's own options come first, so they hide a global option of the same name. At
        // the root, global options are found here as ordinary ones and go straight into the root's
        // table.
        for (const auto& argument : levels_.back().declared->arguments)
            if (named(argument)) return {&argument, false};
        if (!at_root()) {
            for (const auto& argument : root_.arguments)
                if (argument.is_global && named(argument)) return {&argument, true};
        }
        return {};
    }

    // Keeping globals apart per level lets the same option stand once at the root and once below
    // it without being reported as repeated.
    ArgumentTable& table_for(const Found& found) {
        return found.is_global ? level().globals : level().matches->arguments;
    }

    Step read_long(const std::string& word) {
        const auto equals = word.find('=');
        // Only the first "=" splits the word: "--name=a=b" has it at 6, so the name is the 4
        // characters from 2 and the value is "a=b".
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::optional<std::string> attached;
        if (equals != std::string::npos) attached = word.substr(equals + 1);

        // Below the root, "--version" is looked up like other options, so a command may declare
        // its own.
        if (name == "help" || (name == "version" && at_root())) {
            if (attached) return usage(UsageErrorKind::UnexpectedValue, unexpected_value("--" + name, *attached));
            if (name == "help") return Stop(HelpRequest{path()});
            return Stop(VersionRequest{});
        }
        const Found found = find_option(name, 0);
        if (found.argument == nullptr)
            return usage(UsageErrorKind::UnknownArgument, "unexpected argument " + quoted("--" + name) + " found");
        return take(*found.argument, table_for(found), std::move(attached));
    }

    Step read_short(const std::string& word) {
        // Switches may be followed by more letters; the first option that takes a value uses up
        // the rest of the word. With switches a and b and a value option w, "-abwX" sets both and
        // gives w the value "X".
        for (std::size_t at = 1; at < word.size(); ++at) {
            const char letter = word[at];
            if (letter == 'h') return Stop(HelpRequest{path()});
            if (letter == 'V' && at_root()) return Stop(VersionRequest{});
            const Found found = find_option({}, letter);
            if (found.argument == nullptr)
                return usage(UsageErrorKind::UnknownArgument,
                             "unexpected argument " + quoted(std::string{'-', letter}) + " found");
            if (!found.argument->takes_value()) {
                if (auto step = take(*found.argument, table_for(found), std::nullopt); !step) return step;
                continue;
            }
            // "-wPATH" and "-w=PATH" attach the value; "-w" alone takes the next word.
            std::optional<std::string> attached;
            // For "-w=" the start equals the word's length, which substr accepts, so the attached
            // value is an empty string rather than absent.
            if (at + 1 < word.size()) attached = word.substr(word[at + 1] == '=' ? at + 2 : at + 1);
            return take(*found.argument, table_for(found), std::move(attached));
        }
        return {};
    }

    // Records one occurrence of an option, taking its value from `attached`
    // or from the next word.
    Step take(const ArgumentDecl& argument, ArgumentTable& table, std::optional<std::string> attached) {
        const std::string shown = display_form(argument);
        ArgumentMatch& match = table[argument.id];
        // Occurrences are compared within one table only, so the limit applies per level.
        if (match.given && argument.arity != Arity::Repeated)
            return usage(UsageErrorKind::RepeatedArgument,
                         "the argument " + quoted(shown) + " cannot be used multiple times");
        match.given = true;
        match.kind = argument.kind;
        if (!argument.takes_value()) {
            if (attached) return usage(UsageErrorKind::UnexpectedValue, unexpected_value(shown, *attached));
            store_switch(match, true);
            return {};
        }
        // A plain string rather than a second optional: g++ 12 under the
        // sanitizers takes a moved-into optional for uninitialized.
        std::string value;
        if (attached) {
            value = std::move(*attached);
        } else if (next_ < words_.size() && !looks_like_option(words_[next_])) {
            value = words_[next_++];
        } else {
            // The match stays given but without values, which tells a bare option from an absent
            // one and from one with a value.
            if (argument.arity == Arity::OptionalValue) return {};
            return usage(UsageErrorKind::MissingValue,
                         "a value is required for " + quoted(shown) + " but none was supplied");
        }
        if (auto step = check(argument, value); !step) return step;
        match.values.push_back(std::move(value));
        return {};
    }

    // Applied to command-line and environment values; declared defaults are stored without it. An
    // empty reason means that the value is accepted.
    Step check(const ArgumentDecl& argument, const std::string& value) const {
        std::string reason = refusal(argument.kind, value);
        if (reason.empty() && argument.kept_as_text && !quenlatch_protocol::utf8::is_valid(value))
            reason = "the name must be valid UTF-8, as the drive keeps it as text";
        if (reason.empty()) return {};
        return usage(UsageErrorKind::InvalidValue,
                     "invalid value " + quoted(value) + " for " + quoted(display_form(argument)) + ": " + reason);
    }

    static std::string unexpected_value(const std::string& shown, const std::string& value) {
        return "unexpected value " + quoted(value) + " for " + quoted(shown) + " found; no more were expected";
    }

    Step read_operand(const std::string& word) {
        Level& current = level();
        if (!current.declared->requires_subcommand()) return add_operand(word);
        // After "--" a word can no longer choose a subcommand.
        if (only_operands_)
            return usage(UsageErrorKind::UnknownArgument, "unexpected argument " + quoted(word) + " found");
        // Tested before the declared names, so a subcommand called "help" could not be reached.
        if (word == "help") return help_for_rest();
        const CommandDecl* chosen = current.declared->find_subcommand(word);
        if (chosen == nullptr)
            return usage(UsageErrorKind::UnknownSubcommand, "unrecognized subcommand " + quoted(word));
        current.matches->subcommand = std::make_unique<SubcommandMatch>(SubcommandMatch{word, {}});
        // `current` may dangle after this call, as the stack may have grown.
        enter(*chosen, current.matches->subcommand->matches);
        return {};
    }

    Step add_operand(const std::string& word) {
        Level& current = level();
        if (current.next_positional >= current.positionals.size())
            return usage(UsageErrorKind::UnknownArgument, "unexpected argument " + quoted(word) + " found");
        const ArgumentDecl& argument = *current.positionals[current.next_positional];
        if (auto step = check(argument, word); !step) return step;
        ArgumentMatch& match = current.matches->arguments[argument.id];
        match.kind = argument.kind;
        match.given = true;
        match.values.push_back(word);
        // The position stays on a trailing argument, so later words are appended to it; another
        // positional takes one word and gives way to the next.
        if (argument.arity == Arity::Trailing)
            current.trailing_started = true;
        else
            ++current.next_positional;
        return {};
    }

    // "help" names the command whose help to show with the words after it.
    Step help_for_rest() {
        // Works on a copy of the path, so an unknown name is reported against the command where
        // "help" stood.
        auto shown = path();
        for (; next_ < words_.size(); ++next_) {
            const CommandDecl* nested = shown.back()->find_subcommand(words_[next_]);
            if (nested == nullptr)
                return usage(UsageErrorKind::UnknownSubcommand, "unrecognized subcommand " + quoted(words_[next_]));
            shown.push_back(nested);
        }
        return Stop(HelpRequest{std::move(shown)});
    }

    Step finish() {
        if (level().declared->requires_subcommand())
            return usage(UsageErrorKind::MissingSubcommand, "a subcommand is required but one was not provided");
        std::string missing;
        // Missing arguments are collected over the whole path and reported together, while a
        // refused environment value stops at once.
        for (auto& each : levels_) {
            if (auto step = fill_absent(each, missing); !step) return step;
        }
        if (!missing.empty())
            return usage(UsageErrorKind::MissingRequired,
                         "the following required arguments were not provided:" + missing);
        merge_globals();
        return {};
    }

    // Environment values, defaults and switch states for arguments not given.
    Step fill_absent(Level& each, std::string& missing) {
        ArgumentTable& table = each.matches->arguments;
        for (const auto& argument : each.declared->arguments) {
            if (given(table, argument.id)) continue;
            if (!argument.takes_value()) {
                // An absent default compares unequal to "true" and so reads as off. The
                // environment is not consulted for switches.
                store_switch(table[argument.id], argument.default_text == "true");
                continue;
            }
            if (!argument.env_var.empty()) {
                if (auto value = environment_(argument.env_var); value && !value->empty()) {
                    if (auto step = check(argument, *value); !step) return step;
                    // `given` stays false, so a value from the environment does not lift the
                    // requirement of another argument through `required_unless`.
                    table[argument.id] = ArgumentMatch{argument.kind, false, {std::move(*value)}};
                    continue;
                }
            }
            if (argument.default_text) {
                table[argument.id] = ArgumentMatch{argument.kind, false, {*argument.default_text}};
                continue;
            }
            const bool lifted = !argument.required_unless.empty() && given(table, argument.required_unless);
            if (argument.is_required && !lifted) missing += "\n  " + display_form(argument);
        }
        return {};
    }

    // A global option given below the root replaces the root's value; the
    // deepest occurrence wins.
    void merge_globals() {
        // An id is recorded at its deepest level, and shallower matches for it are dropped whole:
        // values of a repeatable option are not joined across levels.
        std::set<std::string, std::less<>> merged;
        for (auto each = levels_.rbegin(); each != levels_.rend(); ++each) {
            for (auto& [id, match] : each->globals)
                if (merged.insert(id).second) result_.arguments[id] = std::move(match);
        }
    }

    const CommandDecl& root_;
    std::span<const std::string> words_;
    const Environment& environment_;
    Matches result_;
    std::vector<Level> levels_;
    std::size_t next_ = 0;
    // Holds for the whole parse and is not reset when a level is entered.
    bool only_operands_ = false;
};

}  // namespace

Environment process_environment() {
    return [](const std::string& name) -> std::optional<std::string> {
        // getenv returns null for an unset name, from which a string must not be built. A variable
        // set to nothing yields an empty string, which fill_absent() treats as absent.
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

// Paths in a returned stop point to the declarations, so `root` must outlive the result as well as
// the call.
std::expected<Matches, ParseStop> parse_arguments(const CommandDecl& root, std::span<const std::string> words,
                                                  const Environment& environment) {
    return Parser(root, words, environment).run();
}

}  // namespace olto_drive::cli
