/*
 * Maps each theme to its stored name and its colour. Parsing walks the seven cases in declaration
 * order and compares each name with the text.
 */
#include "ColorTheme.h"

std::optional<ColorTheme> ColorTheme::fromRawValue(std::string_view text) {
    for (ColorTheme theme : allCases()) {
        if (theme.rawValue() == text) {
            return theme;
        }
    }
    return std::nullopt;
}

std::string_view ColorTheme::rawValue() const {
    switch (value_) {
        case blue:
            return "blue";
        case red:
            return "red";
        case teal:
            return "teal";
        case pink:
            return "pink";
        case green:
            return "green";
        case orange:
            return "orange";
        case purple:
            return "purple";
    }
    // Reached only when value_ matches no case, and answers with blue's name.
    return "blue";
}

const std::array<ColorTheme, 7>& ColorTheme::allCases() {
    static const std::array<ColorTheme, 7> cases = {blue, red, teal, pink, green, orange, purple};
    return cases;
}

std::map<ColorTheme::Value, RGBAColor> ColorTheme::colorMap() {
    return {
        {blue, {0, 92, 219}},    {red, {255, 59, 48}},   {teal, {90, 200, 250}},  {pink, {255, 45, 85}},
        {green, {76, 217, 100}}, {orange, {243, 85, 4}}, {purple, {88, 86, 214}},
    };
}

// Looks the case up in a freshly built map. at() would throw if a case had no entry in colorMap,
// for example an eighth theme added without a colour.
RGBAColor ColorTheme::color() const { return colorMap().at(value_); }
