#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/grammar/matches.hpp"
#include "cli/grammar/usage_error.hpp"
#include "cli/grammar/values.hpp"

namespace olto_drive::cli {

class MatchReader;

// One nested command of a level: its name and how its fields are read.
template <class Variant>
struct Alternative {
    std::string_view name;
    Variant (*convert)(MatchReader&);
};

// Takes values out of one level's matches by argument id, in the kind the
// field has. The first failure is kept and every later read returns an empty
// value, so a converter reads its fields in order and checks once at the end.
// A value stored in another kind than the field's is a defect of the program:
// the process stops with the declaration-mismatch message.
class MatchReader {
public:
    explicit MatchReader(Matches& matches) : matches_(matches) {}

    std::string text(std::string_view id);
    std::optional<std::string> optional_text(std::string_view id);
    Path path(std::string_view id);
    std::optional<Path> optional_path(std::string_view id);
    std::uint64_t u64(std::string_view id);
    std::optional<std::uint64_t> optional_u64(std::string_view id);
    std::size_t size(std::string_view id);
    std::optional<std::size_t> optional_size(std::string_view id);
    bool flag(std::string_view id);
    std::vector<std::string> text_list(std::string_view id);
    // Absent, present without a value, or present with one.
    std::optional<std::optional<Path>> optional_value_path(std::string_view id);

    ActorArgs actor_args();
    CommitArgs commit_args();

    // The nested command's value, converted one level down.
    template <class Variant, std::size_t N>
    Variant nested(const Alternative<Variant> (&alternatives)[N]) {
        if (error_) return Variant{};
        auto converted = convert_nested(matches_, std::span<const Alternative<Variant>>(alternatives));
        if (!converted) {
            error_ = std::move(converted).error();
            return Variant{};
        }
        return std::move(*converted);
    }

    template <class Variant>
    static std::expected<Variant, UsageError> convert_nested(Matches& matches,
                                                             std::span<const Alternative<Variant>> alternatives) {
        auto chosen = take_subcommand(matches);
        if (!chosen) return std::unexpected(std::move(chosen).error());
        for (const auto& alternative : alternatives) {
            if (alternative.name != (*chosen)->name) continue;
            MatchReader reader((*chosen)->matches);
            Variant value = alternative.convert(reader);
            if (reader.error_) return std::unexpected(std::move(*reader.error_));
            return value;
        }
        return std::unexpected(unrecognized((*chosen)->name));
    }

    const std::optional<UsageError>& error() const { return error_; }

private:
    // Removes the nested command from `matches`; fails when there is none.
    static std::expected<std::unique_ptr<SubcommandMatch>, UsageError> take_subcommand(Matches& matches);
    static UsageError unrecognized(std::string_view name);

    // The values stored under `id`, removed; empty when absent or after a failure.
    std::optional<ArgumentMatch> take(std::string_view id, Kind kind);
    std::optional<std::string> take_single(std::string_view id, Kind kind, bool required);

    Matches& matches_;
    std::optional<UsageError> error_;
};

}  // namespace olto_drive::cli
