// Members left out when empty, and tagged unions over a class derived from std::variant.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "protocol/json/codec.hpp"

namespace {

struct Labelled {
    std::string name;
    std::vector<std::string> labels;
    std::string note;
    bool operator==(const Labelled&) const = default;
};

struct Circle {
    std::uint32_t radius = 0;
    bool operator==(const Circle&) const = default;
};
struct Square {
    std::uint32_t side = 0;
    bool operator==(const Square&) const = default;
};
struct Shape : std::variant<Circle, Square> {
    using variant::variant;
    bool round() const { return std::holds_alternative<Circle>(*this); }
};

}  // namespace

namespace quenlatch_protocol::json {

template <>
struct Schema<Labelled> {
    using T = Labelled;
    static constexpr std::string_view name = "Labelled";
    static constexpr auto fields = std::tuple{
        field("name", &T::name),
        field("labels", &T::labels).with_default().omitted_when_empty(),
        field("note", &T::note).with_default().omitted_when_empty(),
    };
};

template <>
struct Schema<Circle> {
    static constexpr std::string_view name = "Shape::Circle";
    static constexpr std::string_view tag = "circle";
    static constexpr auto fields = std::tuple{field("radius", &Circle::radius)};
};
template <>
struct Schema<Square> {
    static constexpr std::string_view name = "Shape::Square";
    static constexpr std::string_view tag = "square";
    static constexpr auto fields = std::tuple{field("side", &Square::side)};
};
template <>
struct TaggedUnion<Shape> {
    static constexpr std::string_view tag_field = "kind";
    static constexpr std::string_view name = "Shape";
};

}  // namespace quenlatch_protocol::json

namespace {

namespace json = quenlatch_protocol::json;

TEST(JsonExtensions, EmptyMembersAreLeftOutAndReadBackEmpty) {
    EXPECT_EQ(json::to_compact(Labelled{"a", {}, ""}), R"({"name":"a"})");
    EXPECT_EQ(json::to_indented(Labelled{"a", {}, ""}), "{\n  \"name\": \"a\"\n}");
    EXPECT_EQ(json::dump(json::to_value(Labelled{"a", {}, ""})), R"({"name":"a"})");
    EXPECT_EQ(json::to_compact(Labelled{"a", {"x"}, "n"}), R"({"name":"a","labels":["x"],"note":"n"})");
    for (const auto& record : {Labelled{"a", {}, ""}, Labelled{"a", {"x", ""}, "n"}}) {
        EXPECT_EQ(json::from_text<Labelled>(json::to_compact(record)).value(), record);
        EXPECT_EQ(json::from_value<Labelled>(json::to_value(record)).value(), record);
    }
    EXPECT_EQ(json::from_text<Labelled>(R"({"name":"a","labels":[]})").value(), (Labelled{"a", {}, ""}));
}

TEST(JsonExtensions, TaggedUnionsMayDeriveFromTheirVariant) {
    const Shape square = Square{4};
    EXPECT_EQ(json::to_compact(square), R"({"kind":"square","side":4})");
    EXPECT_EQ(json::from_text<Shape>(R"({"side":4,"kind":"square"})").value(), square);
    EXPECT_TRUE(json::from_text<Shape>(R"(["circle",2])").value().round());
    EXPECT_EQ(json::from_text<std::vector<Shape>>(R"([{"kind":"circle","radius":1}])").value(),
              std::vector<Shape>{Circle{1}});
    EXPECT_EQ(json::from_text<Shape>(R"({"kind":"Circle","kind":"circle"})").error().message(),
              "unknown variant `Circle`, expected `circle` or `square` at line 1 column 16");
    EXPECT_EQ(json::from_text<Shape>(R"({"kind":"circle","kind":"circle"})").error().message(),
              "duplicate field `kind` at line 1 column 23");
}

}  // namespace
