/*
 * Turns the parsed matches of one command level into typed fields. Each read goes through `take`,
 * which checks the stored kind and removes the entry, and the first usage error is kept in the
 * reader. Once it is set, later reads yield empty values, so callers must check `error()` before
 * using the result. Disagreement between declaration and read is treated as a program defect and
 * aborts.
 */
#include "cli/grammar/match_reader.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace olto_drive::cli {
namespace {

// These names appear only in the mismatch message.
std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::Switch:
            return "bool";
        case Kind::Text:
            return "String";
        case Kind::Path:
            return "PathBuf";
        case Kind::U64:
            return "u64";
        case Kind::Size:
            return "usize";
    }
    return "unknown";
}

[[noreturn]] void declaration_mismatch(std::string_view id, Kind stored, Kind wanted) {
    const std::string message = "Mismatch between definition and access of `" + std::string(id) +
                                "`. Could not downcast to " + std::string(kind_name(wanted)) +
                                ", need to downcast to " + std::string(kind_name(stored)) + "\n";
    std::fputs(message.c_str(), stderr);
    std::abort();
}

// Number texts are expected to have been checked before they were stored, so a failed parse here
// counts as a defect and not as a user error.
template <class Number, class Parse>
Number number(std::string_view id, Kind kind, const std::string& text, Parse parse) {
    auto parsed = parse(text);
    if (!parsed) declaration_mismatch(id, Kind::Text, kind);  // the parser stored an unchecked text
    return *parsed;
}

}  // namespace

// Moves the nested command out, so a second call on the same matches reports it as missing.
std::expected<std::unique_ptr<SubcommandMatch>, UsageError> MatchReader::take_subcommand(Matches& matches) {
    if (!matches.subcommand)
        return std::unexpected(
            UsageError{UsageErrorKind::MissingSubcommand, "a subcommand is required but one was not provided", {}});
    return std::move(matches.subcommand);
}

UsageError MatchReader::unrecognized(std::string_view name) {
    return UsageError{
        UsageErrorKind::UnknownSubcommand, "the subcommand '" + std::string(name) + "' wasn't recognized", {}};
}

// Erases the entry, so each id can be read once; a second read finds it absent. An absent id is no
// error at this point, the caller decides.
std::optional<ArgumentMatch> MatchReader::take(std::string_view id, Kind kind) {
    if (error_) return std::nullopt;
    const auto found = matches_.arguments.find(id);
    if (found == matches_.arguments.end()) return std::nullopt;
    if (found->second.kind != kind) declaration_mismatch(id, found->second.kind, kind);
    ArgumentMatch taken = std::move(found->second);
    matches_.arguments.erase(found);
    return taken;
}

// An entry without values counts as absent. The error is set only if none exists yet, so the first
// failure is the one reported.
std::optional<std::string> MatchReader::take_single(std::string_view id, Kind kind, bool required) {
    auto taken = take(id, kind);
    if (taken && !taken->values.empty()) return std::move(taken->values.front());
    if (required && !error_)
        error_ = UsageError{UsageErrorKind::MissingRequired,
                            "the following required argument was not provided: " + std::string(id),
                            {}};
    return std::nullopt;
}

std::string MatchReader::text(std::string_view id) { return take_single(id, Kind::Text, true).value_or(""); }

std::optional<std::string> MatchReader::optional_text(std::string_view id) {
    return take_single(id, Kind::Text, false);
}

Path MatchReader::path(std::string_view id) { return Path(take_single(id, Kind::Path, true).value_or("")); }

std::optional<Path> MatchReader::optional_path(std::string_view id) {
    auto taken = take_single(id, Kind::Path, false);
    if (!taken) return std::nullopt;
    return Path(std::move(*taken));
}

// Zero stands for a failed read as well as a given 0; `error()` tells them apart.
std::uint64_t MatchReader::u64(std::string_view id) {
    const auto taken = take_single(id, Kind::U64, true);
    return taken ? number<std::uint64_t>(id, Kind::U64, *taken, parse_u64) : 0;
}

std::optional<std::uint64_t> MatchReader::optional_u64(std::string_view id) {
    const auto taken = take_single(id, Kind::U64, false);
    if (!taken) return std::nullopt;
    return number<std::uint64_t>(id, Kind::U64, *taken, parse_u64);
}

std::size_t MatchReader::size(std::string_view id) {
    const auto taken = take_single(id, Kind::Size, true);
    return taken ? number<std::size_t>(id, Kind::Size, *taken, parse_size) : 0;
}

std::optional<std::size_t> MatchReader::optional_size(std::string_view id) {
    const auto taken = take_single(id, Kind::Size, false);
    if (!taken) return std::nullopt;
    return number<std::size_t>(id, Kind::Size, *taken, parse_size);
}

// The switch is read as required, so a missing entry is an error and not false. Any stored text
// other than "true" gives false.
bool MatchReader::flag(std::string_view id) { return take_single(id, Kind::Switch, true) == "true"; }

// An absent list is simply empty and sets no error.
std::vector<std::string> MatchReader::text_list(std::string_view id) {
    auto taken = take(id, Kind::Text);
    return taken ? std::move(taken->values) : std::vector<std::string>{};
}

std::optional<std::optional<Path>> MatchReader::optional_value_path(std::string_view id) {
    auto taken = take(id, Kind::Path);
    if (!taken) return std::nullopt;
    // `in_place` builds an outer value holding an empty inner one, for `--bundle` without a path.
    // Returning `nullopt` would mean that the option was absent.
    if (taken->values.empty()) return std::optional<std::optional<Path>>(std::in_place);
    return std::optional<Path>(Path(std::move(taken->values.front())));
}

// Braced initializers run in order, so if several fields are missing, the first one listed is
// reported.
ActorArgs MatchReader::actor_args() {
    return ActorArgs{
        .actor = text("actor"),
        .session = text("session"),
        .task = text("task"),
        .summary = text("summary"),
    };
}

CommitArgs MatchReader::commit_args() {
    return CommitArgs{
        .actor = actor_args(),
        .operation_id = optional_text("operation_id"),
        .dependencies = text_list("dependencies"),
        .exact_head = flag("exact_head"),
        .instruct = flag("instruct"),
    };
}

}  // namespace olto_drive::cli
