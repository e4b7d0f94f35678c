/*
 * Checks the seven colour themes against one table: their order in allCases, their raw names and
 * parsing back from them, the colour map and each colour. It also checks that parsing accepts only
 * a name spelled exactly.
 */
#include <gtest/gtest.h>

#include "model/ColorTheme.h"

namespace {

TEST(ColorThemeTest, SevenThemesInPickerOrderWithTheirNamesAndColours) {
    struct Row {
        ColorTheme::Value theme;
        const char* name;
        RGBAColor color;
    };
    // Row order is the expected order of allCases.
    const std::vector<Row> table = {
        {ColorTheme::blue, "blue", {0, 92, 219}},      {ColorTheme::red, "red", {255, 59, 48}},
        {ColorTheme::teal, "teal", {90, 200, 250}},    {ColorTheme::pink, "pink", {255, 45, 85}},
        {ColorTheme::green, "green", {76, 217, 100}},  {ColorTheme::orange, "orange", {243, 85, 4}},
        {ColorTheme::purple, "purple", {88, 86, 214}},
    };
    const auto& all = ColorTheme::allCases();
    ASSERT_EQ(all.size(), table.size());
    const auto map = ColorTheme::colorMap();
    EXPECT_EQ(map.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(all[i], table[i].theme);
        EXPECT_EQ(ColorTheme(table[i].theme).rawValue(), table[i].name);
        EXPECT_EQ(ColorTheme::fromRawValue(table[i].name), ColorTheme(table[i].theme));
        EXPECT_EQ(map.at(table[i].theme), table[i].color);
        EXPECT_EQ(ColorTheme(table[i].theme).color(), table[i].color);
        // Every theme colour is fully opaque.
        EXPECT_EQ(table[i].color.alpha, 255);
    }
    // Components read back normalised to 0 to 1: orange's green, 85, gives 85 / 255 ≈ 0.333.
    EXPECT_DOUBLE_EQ(ColorTheme(ColorTheme::orange).color().greenComponent(), 85.0 / 255.0);
}

TEST(ColorThemeTest, NamesMatchExactly) {
    // Capitals, an empty name, surrounding spaces and an unknown name all parse to nullopt.
    for (const char* text : {"Blue", "BLUE", "", " blue", "blue ", "violet"}) {
        EXPECT_EQ(ColorTheme::fromRawValue(text), std::nullopt) << '"' << text << '"';
    }
}

}  // namespace
