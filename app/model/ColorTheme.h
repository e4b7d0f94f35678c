#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

// A colour as red, green, blue and alpha, each 0-255. Model code keeps colours in this form; screens turn them
// into their own colour type.
struct RGBAColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    constexpr bool operator==(const RGBAColor&) const = default;
    constexpr double redComponent() const { return red / 255.0; }
    constexpr double greenComponent() const { return green / 255.0; }
    constexpr double blueComponent() const { return blue / 255.0; }
    constexpr double alphaComponent() const { return alpha / 255.0; }
};

// The seven colour themes, stored by name under the setting `themeColor`. The declaration order is the order
// of the theme picker and of the old numeric theme setting.
class ColorTheme {
public:
    enum Value { blue, red, teal, pink, green, orange, purple };

    constexpr ColorTheme(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return value_; }   // NOLINT(google-explicit-constructor)

    // Exact, case-sensitive match of the seven names.
    static std::optional<ColorTheme> fromRawValue(std::string_view text);
    std::string_view rawValue() const;

    static const std::array<ColorTheme, 7>& allCases();
    // Theme to colour; built afresh on each call.
    static std::map<Value, RGBAColor> colorMap();
    RGBAColor color() const;

private:
    Value value_;
};
