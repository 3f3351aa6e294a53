#pragma once

// Declarative JSON forms. A record describes itself once:
//
//   template <> struct Schema<Binding> {
//       static constexpr std::string_view name = "Binding";
//       static constexpr auto fields = Fields{
//           field("node_id", &Binding::node_id),
//           field<u64_as_string>("version", &Binding::version),
//       };
//   };
//
// and then reads from and writes to every form: compact and indented text,
// in-memory values (`to_value`, in value_bridge.hpp), positional arrays, with the shared reader's messages.
// Unions over std::variant are internally tagged (`TaggedUnion`: the tag is a
// member of the alternative's object) or adjacently tagged (`AdjacentlyTagged`:
// {"<tag>": name, "<content>": payload}).

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// Only the name of the free-form value: its header costs seconds in every
// file, and only the files that handle such values include it.
#include <nlohmann/json_fwd.hpp>

#include "document.hpp"
#include "writer.hpp"

namespace quenlatch_protocol {

using Bytes = std::vector<std::uint8_t>;

namespace json {

// Codec<T>: `template <class W> static void write(W&, const T&)` for W in
// {Writer, ValueBuilder}, and `static Result<T> read(const Value&)`.
template <class T, class = void>
struct Codec;

template <class T>
struct Schema;

// Field-less enumerations: `static constexpr std::array<std::string_view, N> names`,
// indexed by the enumerator's value.
template <class T>
struct EnumNames;

// Internally tagged unions over std::variant, or a class derived from one:
// `tag_field` and `name`; each alternative's Schema adds `tag`.
template <class T>
struct TaggedUnion;

// Adjacently tagged unions over std::variant, or a class derived from one:
// `tag_field`, `content_field` and `name`. Each alternative's Schema has `tag`,
// `name` ("Command::List") and one of: `unit = true` (no content), `payload`
// (a `newtype(&A::member)`: that member alone is the content), or `fields`
// (the content is an object of them; a struct variant).
template <class T>
struct AdjacentlyTagged;

template <class T>
concept HasSchema = requires { Schema<T>::fields; };
template <class T>
concept HasEnumNames = requires { EnumNames<T>::names; };
template <class T>
concept IsTaggedUnion = requires { TaggedUnion<T>::tag_field; };
template <class T>
concept IsAdjacentlyTagged = requires { AdjacentlyTagged<T>::content_field; };
template <class A>
concept IsUnitVariant = requires { Schema<A>::unit; };
template <class A>
concept IsNewtypeVariant = requires { Schema<A>::payload; };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// ---------------------------------------------------------------- fields

enum class AbsentAs : std::uint8_t { Omitted, Null };

template <class Record, class Member, class MemberCodec>
struct Field {
    using member_type = Member;
    using codec = MemberCodec;

    std::string_view name;
    Member Record::*member;
    AbsentAs absent_as = AbsentAs::Omitted;
    Member (*make_default)() = nullptr;
    bool omit_empty = false;

    // An absent optional member is written as null instead of being left out.
    constexpr Field null_when_absent() const {
        Field copy = *this;
        copy.absent_as = AbsentAs::Null;
        return copy;
    }
    // A missing member (or a positional array that stops before it) takes this value.
    constexpr Field defaults_to(Member (*make)()) const {
        Field copy = *this;
        copy.make_default = make;
        return copy;
    }
    constexpr Field with_default() const {
        return defaults_to([] { return Member{}; });
    }
    // An empty list or text is left out when written; pair it with a default
    // so that reading gives it back.
    constexpr Field omitted_when_empty() const {
        Field copy = *this;
        copy.omit_empty = true;
        return copy;
    }
};

// The fields of a record: a plain aggregate, far cheaper for the compiler
// than a std::tuple of as many members.
template <std::size_t I, class F>
struct FieldSlot {
    F field;
};

template <class Indices, class... F>
struct FieldSlots;
template <std::size_t... I, class... F>
struct FieldSlots<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {};

template <class... F>
struct Fields : FieldSlots<std::index_sequence_for<F...>, F...> {};
template <class... F>
Fields(F...) -> Fields<F...>;

// A schema may still list its fields in a std::tuple (slower to compile).
template <class T>
struct field_count;
template <class... F>
struct field_count<Fields<F...>> : std::integral_constant<std::size_t, sizeof...(F)> {};
template <class... F>
struct field_count<std::tuple<F...>> : std::integral_constant<std::size_t, sizeof...(F)> {};

template <std::size_t I, class F>
constexpr const F& get(const FieldSlot<I, F>& slot) {
    return slot.field;
}
template <std::size_t I, class... F>
constexpr const auto& get(const std::tuple<F...>& fields) {
    return std::get<I>(fields);
}

// Calls `f(field...)` with every field in order.
template <class... F, class Fn>
constexpr decltype(auto) apply(Fn&& f, const Fields<F...>& fields) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
        return f(get<I>(fields)...);
    }(std::index_sequence_for<F...>{});
}
template <class... F, class Fn>
constexpr decltype(auto) apply(Fn&& f, const std::tuple<F...>& fields) {
    return std::apply(std::forward<Fn>(f), fields);
}

template <class T>
struct unwrap_optional {
    using type = T;
};
template <class T>
struct unwrap_optional<std::optional<T>> {
    using type = T;
};
template <class T>
using value_type_of = typename unwrap_optional<T>::type;

template <class Custom = void, class Record, class Member>
constexpr auto field(std::string_view name, Member Record::*member) {
    using Inner = value_type_of<Member>;
    using Chosen = std::conditional_t<std::is_void_v<Custom>, Codec<Inner>, Custom>;
    return Field<Record, Member, Chosen>{name, member};
}

// The one member that a newtype variant of an adjacently tagged union carries.
template <class Custom = void, class Record, class Member>
constexpr auto newtype(Member Record::*member) {
    return field<Custom>("", member);
}

// ---------------------------------------------------------------- scalars

template <>
struct Codec<std::string> {
    template <class W>
    static void write(W& w, const std::string& value) { w.string(value); }
    static Result<std::string> read(const Value& v) {
        if (!v.is_string()) return fail(v.invalid_type("a string"));
        return std::string(v.string());
    }
};

template <>
struct Codec<bool> {
    template <class W>
    static void write(W& w, bool value) { w.boolean(value); }
    static Result<bool> read(const Value& v) {
        if (v.type() != Type::Bool) return fail(v.invalid_type("a boolean"));
        return v.boolean();
    }
};

template <class T>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "i64";
}

// A JSON integer within T's range; `expected` names the type in messages.
template <class T>
Result<T> read_integer(const Value& v, std::string_view expected) {
    if (v.type() == Type::Unsigned) {
        if (v.unsigned_value() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return fail(v.invalid_value(expected));
        return static_cast<T>(v.unsigned_value());
    }
    if (v.type() == Type::Signed) {
        if constexpr (std::is_unsigned_v<T>) {
            return fail(v.invalid_value(expected));
        } else {
            if (v.signed_value() < std::numeric_limits<T>::min()) return fail(v.invalid_value(expected));
            return static_cast<T>(v.signed_value());
        }
    }
    return fail(v.invalid_type(expected));
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    template <class W>
    static void write(W& w, T value) {
        if constexpr (std::is_unsigned_v<T>) w.unsigned_number(value);
        else w.signed_number(value);
    }
    static Result<T> read(const Value& v) { return read_integer<T>(v, integer_name<T>()); }
};

template <>
struct Codec<double> {
    template <class W>
    static void write(W& w, double value) { w.float_number(value); }
    static Result<double> read(const Value& v) {
        switch (v.type()) {
            case Type::Unsigned: return static_cast<double>(v.unsigned_value());
            case Type::Signed: return static_cast<double>(v.signed_value());
            case Type::Float: return v.float_value();
            default: return fail(v.invalid_type("f64"));
        }
    }
};

// 32-bit floats: written in their own shortest digits, widened to 64 bits in
// the value form; read from any number, rounded to the nearest float.
template <>
struct Codec<float> {
    template <class W>
    static void write(W& w, float value) { w.float32_number(value); }
    static Result<float> read(const Value& v);
};

// Free-form values, kept as they came.
template <>
struct Codec<nlohmann::json> {
    template <class W>
    static void write(W& w, const nlohmann::json& value) { w.value(value); }
    static Result<nlohmann::json> read(const Value& v);
};

// ---------------------------------------------------------------- member codecs

// A 64-bit counter carried as a JSON string of decimal digits.
struct u64_as_string {
    template <class W>
    static void write(W& w, std::uint64_t value) {
        char buffer[24];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        (void)ec;
        w.string(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
    }
    static Result<std::uint64_t> read(const Value& v);
};

// Bytes carried as standard, padded Base64 text.
struct bytes_as_base64 {
    template <class W>
    static void write(W& w, const Bytes& value) {
        w.unescaped_string([&](std::string& out) { encode(out, value); });
    }
    static Result<Bytes> read(const Value& v);

private:
    static void encode(std::string& out, const Bytes& value);
};

// A machine-word count: a JSON number, named "usize" in messages.
struct usize_as_number {
    template <class W>
    static void write(W& w, std::uint64_t value) { w.unsigned_number(value); }
    static Result<std::uint64_t> read(const Value& v) { return read_integer<std::uint64_t>(v, "usize"); }
};

// The parser of decimal counters: an optional "+", then digits only.
std::expected<std::uint64_t, std::string> parse_u64(std::string_view text);

// ---------------------------------------------------------------- containers

template <class T>
struct Codec<std::vector<T>> {
    template <class W>
    static void write(W& w, const std::vector<T>& values) {
        w.begin_array();
        for (const auto& value : values) Codec<T>::write(w, value);
        w.end_array();
    }
    static Result<std::vector<T>> read(const Value& v) {
        if (!v.is_array()) return fail(v.invalid_type("a sequence"));
        std::vector<T> out;
        out.reserve(v.size());
        for (auto element : v) {
            if constexpr (requires(T& record) { Codec<T>::read_object_into(element.value, record); }) {
                if (element.value.is_object()) {
                    QL_CHECK(Codec<T>::read_object_into(element.value, out.emplace_back()));
                    continue;
                }
            }
            QL_TRY(auto value, Codec<T>::read(element.value));
            out.push_back(std::move(value));
        }
        return out;
    }
};

template <class T>
struct Codec<std::optional<T>> {
    template <class W>
    static void write(W& w, const std::optional<T>& value) {
        if (value) Codec<T>::write(w, *value);
        else w.null();
    }
    static Result<std::optional<T>> read(const Value& v) {
        if (v.is_null()) return std::optional<T>{};
        QL_TRY(auto value, Codec<T>::read(v));
        return std::optional<T>(std::move(value));
    }
};

template <class T>
struct Codec<std::map<std::string, T>> {
    template <class W>
    static void write(W& w, const std::map<std::string, T>& values) {
        w.begin_object();
        for (const auto& [name, value] : values) {
            w.key(name);
            Codec<T>::write(w, value);
        }
        w.end_object();
    }
    static Result<std::map<std::string, T>> read(const Value& v) {
        if (!v.is_object()) return fail(v.invalid_type("a map"));
        std::map<std::string, T> out;
        for (auto member : v) {
            QL_TRY(auto value, Codec<T>::read(member.value));
            out.insert_or_assign(std::string(member.key), std::move(value));
        }
        return out;
    }
};

// ---------------------------------------------------------------- enumerations

// The position in `names` of a unit variant named by "name" or, read but never
// written, by {"name": null}.
Result<std::size_t> read_variant_name(const Value& v, std::span<const std::string_view> names);

template <HasEnumNames T>
struct Codec<T> {
    static constexpr auto& names = EnumNames<T>::names;

    template <class W>
    static void write(W& w, T value) { w.string(names[static_cast<std::size_t>(value)]); }

    static Result<T> read(const Value& v) {
        QL_TRY(const std::size_t index, read_variant_name(v, names));
        return static_cast<T>(index);
    }
};

// ---------------------------------------------------------------- records

template <class F>
using field_member_t = typename F::member_type;

// A field's name as a key: written as it stands where the writer can.
template <class W>
void member_key(W& w, std::string_view name) {
    if constexpr (requires { w.plain_key(name); }) w.plain_key(name);
    else w.key(name);
}

template <class Record, class Member, class MemberCodec, class W>
void write_field(W& w, const Record& record, const Field<Record, Member, MemberCodec>& f) {
    const Member& value = record.*(f.member);
    if constexpr (is_optional<Member>::value) {
        if (!value) {
            if (f.absent_as == AbsentAs::Null) {
                member_key(w, f.name);
                w.null();
            }
            return;
        }
        member_key(w, f.name);
        MemberCodec::write(w, *value);
    } else {
        if constexpr (requires { value.empty(); }) {
            if (f.omit_empty && value.empty()) return;
        }
        member_key(w, f.name);
        MemberCodec::write(w, value);
    }
}

template <class Record, class Member, class MemberCodec>
Result<void> read_field(Record& record, const Field<Record, Member, MemberCodec>& f, const Value& v) {
    if constexpr (is_optional<Member>::value) {
        if (v.is_null()) {
            record.*(f.member) = std::nullopt;
            return {};
        }
    }
    QL_TRY(auto value, MemberCodec::read(v));
    record.*(f.member) = std::move(value);
    return {};
}

// A member left out: an optional one is absent, a defaulted one takes its default.
template <class Record, class Member, class MemberCodec>
bool fill_missing(Record& record, const Field<Record, Member, MemberCodec>& f, bool array_form) {
    if (f.make_default != nullptr) {
        record.*(f.member) = f.make_default();
        return true;
    }
    if constexpr (is_optional<Member>::value) {
        if (!array_form) {
            record.*(f.member) = std::nullopt;
            return true;
        }
    }
    return false;
}

std::string struct_expectation(std::string_view description, std::size_t count);

// Member names in declaration order, and the orders the sorting writers use.
template <class FieldList>
constexpr auto member_names(const FieldList& fields) {
    constexpr std::size_t count = field_count<FieldList>::value;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, count>{json::get<I>(fields).name...};
    }(std::make_index_sequence<count>{});
}

template <std::size_t N>
constexpr std::array<std::size_t, N> sorted_positions(const std::array<std::string_view, N>& names) {
    std::array<std::size_t, N> order{};
    for (std::size_t i = 0; i < N; ++i) order[i] = i;
    for (std::size_t i = 1; i < N; ++i)
        for (std::size_t j = i; j > 0 && names[order[j]] < names[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
    return order;
}

template <std::size_t N>
constexpr bool names_distinct(const std::array<std::string_view, N>& names, const std::array<std::size_t, N>& order) {
    for (std::size_t i = 1; i < N; ++i)
        if (names[order[i]] == names[order[i - 1]]) return false;
    return true;
}

// Whether every name is written as it stands inside quotation marks.
template <std::size_t N>
constexpr bool names_plain(const std::array<std::string_view, N>& names) {
    for (const auto name : names)
        for (const char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
    return true;
}

template <std::size_t N>
constexpr bool names_contain(const std::array<std::string_view, N>& names, std::string_view name) {
    for (const auto candidate : names)
        if (candidate == name) return true;
    return false;
}

template <std::size_t N>
constexpr std::size_t names_before(const std::array<std::string_view, N>& names, std::string_view name) {
    std::size_t count = 0;
    for (const auto candidate : names) count += candidate < name ? 1 : 0;
    return count;
}

template <HasSchema T>
struct Codec<T> {
    static constexpr auto& fields = Schema<T>::fields;
    static constexpr std::size_t kCount = field_count<std::remove_cvref_t<decltype(fields)>>::value;
    static_assert(kCount <= 64, "a record has at most 64 members");

    static constexpr auto member_names = json::member_names(fields);
    // Member positions in ascending byte order of their names, for the writers that sort.
    static constexpr auto sorted_order = sorted_positions(member_names);
    static_assert(names_distinct(member_names, sorted_order), "a record names each member once");
    static_assert(names_plain(member_names), "a record's member names need no escaping");

    template <class W>
    static void write_members(W& w, const T& record) {
        if constexpr (SortsMembers<W>) write_sorted<0, kCount>(w, record);
        else json::apply([&](const auto&... f) { (write_field(w, record, f), ...); }, fields);
    }

    // The members of an internally tagged union's alternative, with the tag
    // among them where its name sorts when the writer sorts.
    template <class Union, class W>
    static void write_tagged_members(W& w, const T& record) {
        constexpr std::string_view tag_field = TaggedUnion<Union>::tag_field;
        static_assert(!names_contain(member_names, tag_field), "a tagged alternative has no member named as the tag");
        constexpr std::size_t tag_rank = SortsMembers<W> ? names_before(member_names, tag_field) : 0;
        write_sorted_or_declared<0, tag_rank>(w, record);
        w.key(tag_field);
        w.string(Schema<T>::tag);
        write_sorted_or_declared<tag_rank, kCount>(w, record);
    }

    template <class W>
    static void write(W& w, const T& record) {
        w.begin_object();
        write_members(w, record);
        w.end_object();
    }

    static std::string description() { return "struct " + std::string(Schema<T>::name); }

    // The description is only needed off the object path, so it is made only there.
    static Result<T> read(const Value& v) { return v.is_object() ? read_object(v) : read(v, description()); }

    // `description` names the record in messages ("struct Entry", "struct variant Operation::Write").
    static Result<T> read(const Value& v, std::string_view description_text, std::size_t skip = 0) {
        if (v.is_object()) return read_object(v);
        if (v.is_array()) return read_array(v, description_text, skip);
        return fail(v.invalid_type(description_text));
    }

    static Result<T> read_object(const Value& v) {
        T record{};
        QL_CHECK(read_object_into(v, record));
        return record;
    }

    // Reads an object into a default-made record, so that a list fills its
    // elements where they stand.
    static Result<void> read_object_into(const Value& v, T& record) {
        std::uint64_t seen = 0;
        std::size_t next_rank = 0;
        for (auto member : v) {
            const std::size_t index = member_index(member.key, next_rank);
            if (index == kCount) continue;
            Result<void> status;
            with_index(index, [&]<std::size_t I>() {
                if (seen & (std::uint64_t{1} << I)) {
                    status = fail(v.duplicate_field(json::get<I>(fields).name, member.value));
                    return;
                }
                seen |= std::uint64_t{1} << I;
                status = read_field(record, json::get<I>(fields), member.value);
            });
            if (!status) return fail(std::move(status).error());
        }
        Result<void> status;
        for_each_index([&]<std::size_t I>() {
            if (!status || (seen & (std::uint64_t{1} << I))) return;
            const auto& f = json::get<I>(fields);
            if (!fill_missing(record, f, false)) status = fail(v.missing_field(f.name));
        });
        return status;
    }

    static Result<T> read_array(const Value& v, std::string_view description_text, std::size_t skip) {
        T record{};
        const std::size_t given = v.size() - skip;
        auto it = v.begin();
        for (std::size_t i = 0; i < skip; ++i) ++it;
        Result<void> status;
        for_each_index([&]<std::size_t I>() {
            if (!status) return;
            const auto& f = json::get<I>(fields);
            if (I < given) {
                status = read_field(record, f, (*it).value);
                ++it;
            } else if (!fill_missing(record, f, true)) {
                status = fail(v.invalid_length(I, struct_expectation(description_text, kCount)));
            }
        });
        if (!status) return fail(std::move(status).error());
        if (given > kCount) return fail(v.too_many_elements(kCount, skip));
        return record;
    }

private:
    // Members [From, To) of the sorted order.
    template <std::size_t From, std::size_t To, class W>
    static void write_sorted(W& w, const T& record) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (write_field(w, record, json::get<sorted_order[From + I]>(fields)), ...);
        }(std::make_index_sequence<To - From>{});
    }

    // Members [From, To) of the sorted order when the writer sorts, else of the declared one.
    template <std::size_t From, std::size_t To, class W>
    static void write_sorted_or_declared(W& w, const T& record) {
        if constexpr (SortsMembers<W>) {
            write_sorted<From, To>(w, record);
        } else {
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (write_field(w, record, json::get<From + I>(fields)), ...);
            }(std::make_index_sequence<To - From>{});
        }
    }

    template <class F>
    static void for_each_index(F&& f) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (f.template operator()<I>(), ...);
        }(std::make_index_sequence<kCount>{});
    }

    // The position of the member named `name`, or kCount for a name the
    // record does not have. Replies come with their members sorted, so the
    // member after the one last found is tried first.
    static std::size_t member_index(std::string_view name, std::size_t& next_rank) {
        if (next_rank < kCount && member_names[sorted_order[next_rank]] == name) return sorted_order[next_rank++];
        for (std::size_t rank = 0; rank < kCount; ++rank) {
            if (member_names[sorted_order[rank]] != name) continue;
            next_rank = rank + 1;
            return sorted_order[rank];
        }
        return kCount;
    }

    // Calls `f.template operator()<I>()` for the member at `index`.
    template <class F>
    static void with_index(std::size_t index, F&& f) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((I == index && (f.template operator()<I>(), true)) || ...);
        }(std::make_index_sequence<kCount>{});
    }
};

// ---------------------------------------------------------------- tagged unions

// The std::variant a tagged union is, or derives from (so it may add members).
template <class... A>
std::variant<A...> variant_base(const std::variant<A...>&);
template <class U>
using variant_of = decltype(variant_base(std::declval<const U&>()));

// The tags of a union's alternatives, in declaration order.
template <class Variant>
struct VariantTags {
    static constexpr std::size_t kCount = std::variant_size_v<Variant>;

    static constexpr std::array<std::string_view, kCount> names = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, kCount>{Schema<std::variant_alternative_t<I, Variant>>::tag...};
    }(std::make_index_sequence<kCount>{});

    // The variant named by a tag value: a name, or in buffered content also its index.
    static Result<std::size_t> variant_index(const Value& tag) {
        if (tag.is_string()) {
            for (std::size_t i = 0; i < kCount; ++i)
                if (names[i] == tag.string()) return i;
            return fail(tag.unknown_variant(tag.string(), names));
        }
        if (tag.source() == Source::Buffered && tag.type() == Type::Unsigned) {
            if (tag.unsigned_value() < kCount) return static_cast<std::size_t>(tag.unsigned_value());
            return fail(tag.invalid_value("variant index 0 <= i < " + std::to_string(kCount)));
        }
        return fail(tag.invalid_type("variant identifier"));
    }

    // Calls `f.template operator()<A>()` for the alternative at `index`.
    template <class R, class F>
    static R dispatch(std::size_t index, F&& f) {
        std::optional<R> out;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((I == index && (out.emplace(f.template operator()<std::variant_alternative_t<I, Variant>>()), true)) ||
                   ...);
        }(std::make_index_sequence<kCount>{});
        return std::move(*out);
    }
};

// {"<tag_field>": "<tag>", ...members} or [tag, ...members]. The payload is
// read as buffered content, as happens when the tag may follow the members.
template <IsTaggedUnion U>
struct Codec<U> {
    using Variant = variant_of<U>;
    using Tags = VariantTags<Variant>;

    template <class W>
    static void write(W& w, const U& value) {
        std::visit(
            [&]<class A>(const A& alternative) {
                w.begin_object();
                Codec<A>::template write_tagged_members<U>(w, alternative);
                w.end_object();
            },
            value);
    }

    static Result<U> read_payload(std::size_t index, const Value& payload, std::size_t skip) {
        return Tags::template dispatch<Result<U>>(
            index, [&]<class A>() { return read_alternative<A>(payload, skip); });
    }

    template <class A>
    static Result<U> read_alternative(const Value& payload, std::size_t skip) {
        const std::string description = "struct variant " + std::string(Schema<A>::name);
        QL_TRY(A value, Codec<A>::read(payload, description, skip));
        return U(std::move(value));
    }

    static Result<U> read(const Value& v) {
        const std::string_view tag_field = TaggedUnion<U>::tag_field;
        if (v.is_object()) {
            // The tag is judged where it stands, before a repetition of it.
            std::optional<std::size_t> index;
            for (auto member : v) {
                if (member.key != tag_field) continue;
                if (index) return fail(v.duplicate_field(tag_field, member.value));
                QL_TRY(index, Tags::variant_index(member.value));
            }
            if (!index) return fail(v.missing_field(tag_field));
            return read_payload(*index, v.buffered(), 0);
        }
        if (v.is_array()) {
            if (v.size() == 0) return fail(v.missing_field(tag_field));
            const Value buffered = v.buffered();
            QL_TRY(const std::size_t index, Tags::variant_index(v.element(0)));
            return read_payload(index, buffered, 1);
        }
        return fail(v.invalid_type("internally tagged enum " + std::string(TaggedUnion<U>::name)));
    }
};

// {"<tag_field>": tag, "<content_field>": payload} or [tag, payload]. The
// content is read straight where it stands when the tag precedes it, and as
// buffered content when it comes first; members of other names are skipped.
template <IsAdjacentlyTagged U>
struct Codec<U> {
    using Variant = variant_of<U>;
    using Tags = VariantTags<Variant>;
    using Traits = AdjacentlyTagged<U>;

    template <class W>
    static void write(W& w, const U& value) {
        std::visit(
            [&]<class A>(const A& alternative) {
                const auto write_tag = [&] {
                    w.key(Traits::tag_field);
                    w.string(Schema<A>::tag);
                };
                w.begin_object();
                if constexpr (IsUnitVariant<A>) {
                    write_tag();
                } else if constexpr (SortsMembers<W> && Traits::content_field < Traits::tag_field) {
                    w.key(Traits::content_field);
                    write_content(w, alternative);
                    write_tag();
                } else {
                    write_tag();
                    w.key(Traits::content_field);
                    write_content(w, alternative);
                }
                w.end_object();
            },
            value);
    }

    static std::string description() { return "adjacently tagged enum " + std::string(Traits::name); }

    static Result<U> read(const Value& v) {
        if (v.is_object()) return read_object(v);
        if (v.is_array()) return read_array(v);
        return fail(v.invalid_type(description()));
    }

private:
    template <class A>
    using payload_codec = typename std::remove_cvref_t<decltype(Schema<A>::payload)>::codec;

    template <class W, class A>
    static void write_content(W& w, const A& alternative) {
        if constexpr (IsNewtypeVariant<A>) payload_codec<A>::write(w, alternative.*(Schema<A>::payload.member));
        else Codec<A>::write(w, alternative);
    }

    // Problems are reported in the order of the members; content held before
    // its tag is judged right after the tag.
    static Result<U> read_object(const Value& v) {
        std::optional<std::size_t> index;
        std::optional<Value> content;
        std::optional<U> out;
        for (auto member : v) {
            if (member.key == Traits::tag_field) {
                if (index) return fail(v.duplicate_field(Traits::tag_field, member.value));
                QL_TRY(index, read_variant_name(member.value, Tags::names));
                if (content) {
                    QL_TRY(out, read_content(*index, content->buffered()));
                }
            } else if (member.key == Traits::content_field) {
                if (content) return fail(v.duplicate_field(Traits::content_field, member.value));
                content = member.value;
                if (index) {
                    QL_TRY(out, read_content(*index, member.value));
                }
            }
        }
        if (!index) return fail(v.missing_field(Traits::tag_field));
        if (out) return std::move(*out);
        return Tags::template dispatch<Result<U>>(*index, [&]<class A>() -> Result<U> {
            if constexpr (IsUnitVariant<A>) return U(A{});
            else return fail(v.missing_field(Traits::content_field));
        });
    }

    // [tag, payload]: only a name (or, buffered, an index) is a tag here.
    static Result<U> read_array(const Value& v) {
        if (v.size() == 0) return fail(v.invalid_length(0, description()));
        QL_TRY(const std::size_t index, Tags::variant_index(v.element(0)));
        if (v.size() == 1) return fail(v.invalid_length(1, description()));
        QL_TRY(U out, read_content(index, v.element(1)));
        if (v.size() > 2) return fail(v.too_many_elements(2));
        return out;
    }

    static Result<U> read_content(std::size_t index, const Value& payload) {
        return Tags::template dispatch<Result<U>>(index, [&]<class A>() { return read_alternative<A>(payload); });
    }

    template <class A>
    static Result<U> read_alternative(const Value& payload) {
        if constexpr (IsUnitVariant<A>) {
            if (!payload.is_null()) return fail(payload.invalid_type("unit variant " + std::string(Schema<A>::name)));
            return U(A{});
        } else if constexpr (IsNewtypeVariant<A>) {
            A alternative{};
            QL_TRY(alternative.*(Schema<A>::payload.member), payload_codec<A>::read(payload));
            return U(std::move(alternative));
        } else {
            // A struct variant's content is an object; it has no array form.
            if (!payload.is_object()) return fail(payload.invalid_type("struct variant " + std::string(Schema<A>::name)));
            QL_TRY(A alternative, Codec<A>::read_object(payload));
            return U(std::move(alternative));
        }
    }
};

// ---------------------------------------------------------------- entry points

template <class T, class W>
void write(W& w, const T& value) {
    Codec<T>::write(w, value);
}

template <class T>
void append_compact(std::string& out, const T& value) {
    Writer w(out);
    Codec<T>::write(w, value);
}

template <class T>
std::string to_compact(const T& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

template <class T>
void append_indented(std::string& out, const T& value, int level = 0) {
    Writer w(out, Style::Indented, level);
    Codec<T>::write(w, value);
}

template <class T>
std::string to_indented(const T& value, int level = 0) {
    std::string out;
    append_indented(out, value, level);
    return out;
}

// Text of a value's in-memory form: members sorted by name at every level.
std::string dump(const nlohmann::json& value, Style style = Style::Compact);

// A record's value form as text, the same as `dump(to_value(value), style)`,
// written straight from the record.
template <class T>
void append_sorted(std::string& out, const T& value, Style style = Style::Compact) {
    SortedWriter w(out, style);
    Codec<T>::write(w, value);
}

template <class T>
Result<T> read(const Value& v) {
    return Codec<T>::read(v);
}

// Exactly one value, with only whitespace around it.
template <class T>
Result<T> from_text(std::string_view text) {
    QL_TRY(const Document document, Document::parse(text));
    return Codec<T>::read(document.root());
}

template <class T>
Result<T> from_value(const nlohmann::json& value) {
    const Document document = Document::from_value(value);
    return Codec<T>::read(document.root());
}

// A free-form value from text, through the strict parser.
Result<nlohmann::json> parse_value(std::string_view text);

}  // namespace json
}  // namespace quenlatch_protocol

namespace quenlatch_protocol {
// The member codecs under the names the records use.
using json::bytes_as_base64;
using json::u64_as_string;
}  // namespace quenlatch_protocol
