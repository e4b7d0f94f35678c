// The goals screen's rules: what it shows on first use, which typed goals it stores and which it refuses, and
// what its switches store.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "DataFolder.h"
#include "core/SettingsSuite.h"
#include "history/GoalsTableModel.h"

using history::GoalsTableModel;
using Key = Preferences::PreferenceType;
using Edit = GoalsTableModel::Edit;

// Each test constructs a new `home` folder and hands it Preferences::resetSharedForTesting. The
// first-use test expects no key stored when it starts, so every test must begin from empty shared
// preferences.
class GoalsTableModelTest : public ::testing::Test {
protected:
    // All reads and writes in these tests go through the shared instance, which is the same object
    // each GoalsTableModel is built on.
    Preferences& preferences() { return Preferences::shared(); }
    // Whether the standard suite's file holds the key (registered defaults live in memory only).
    bool stored(Key key) {
        // Reads the standard suite's whole file into one string. If the file cannot be opened, the
        // string is empty and the answer is false.
        std::ifstream file(core::SettingsSuite::standard().file());
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The key is searched for wrapped in double quotes, so a key that is only the start of a
        // longer stored key does not count.
        return text.find('"' + std::string(Preferences::key(key)) + '"') != std::string::npos;
    }

    plimset::test::DataFolder home{Preferences::resetSharedForTesting};
};

// The loop indexes `expected` by section, so it needs one fallback text per goal section. The
// second argument to numberOfRows is the row count the table would otherwise give: a goal section
// that is off shows only its switch row.
TEST_F(GoalsTableModelTest, FirstUseShowsTheFallbacksWithEveryGoalOffAndStoresNothing) {
    GoalsTableModel model(preferences());
    const std::string expected[] = {"20", "75", "300", "1000"};
    for (int section = 0; section < GoalsTableModel::kSections; ++section) {
        SCOPED_TRACE(section);
        EXPECT_FALSE(model.isEnabled(section));
        EXPECT_EQ(model.initialText(section), expected[section]);
        EXPECT_EQ(model.numberOfRows(section, 2), 1) << "only the switch row";
        // goals() is indexed by section and gives each goal's flag key and value key. Neither key
        // is written merely by building the model.
        const auto& goal = GoalsTableModel::goals()[static_cast<std::size_t>(section)];
        EXPECT_FALSE(stored(goal.flag));
        EXPECT_FALSE(stored(goal.value));
    }
    // Section 4 lies past the four goal sections, so the count passed in comes back unchanged.
    EXPECT_EQ(model.numberOfRows(4, 3), 3) << "sections past the goals keep their rows";
}

TEST_F(GoalsTableModelTest, AStoredValueIsShownAsItsDigits) {
    preferences().setInteger(35, Key::weeklyGoal);
    preferences().setBool(true, Key::weeklyGoalEnabled);
    GoalsTableModel model(preferences());
    EXPECT_EQ(model.initialText(1), "35");
    EXPECT_TRUE(model.isEnabled(1));
    // With the goal on, the section keeps the count passed in, 2: the switch row plus the value
    // row.
    EXPECT_EQ(model.numberOfRows(1, 2), 2);
}

// Every typed text on the daily goal, switched on with 50 stored: an accepted text stores its value and leaves
// the flag on; a refused one turns the goal off and stores the fallback, 20.
TEST_F(GoalsTableModelTest, TypedGoalsAreReadStrictlyAndRefusedOutsideOneTo32Bits) {
    // `text` as nullopt means no text at all, which is tested apart from the empty string.
    // `stores` as nullopt means the edit is refused.
    struct Case {
        std::optional<std::string> text;
        std::optional<long long> stores;  // none: refused
    };
    const Case cases[] = {
        {"25", 25},
        {"+12", 12},
        {"007", 7},
        {"1", 1},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},  // the goal snapshot of a workout holds 32 bits
        {"9223372036854775807", std::nullopt},
        {"9223372036854775808", std::nullopt},  // beyond 64 bits
        {"0", std::nullopt},
        {"-0", std::nullopt},
        {"-5", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1,000", std::nullopt},
        {"1.5", std::nullopt},
        {"\xd9\xa5", std::nullopt},  // a digit of another script
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // Each case starts from the same state: goal on, 50 stored. A refusal then shows up as a
    // change from 50 to 20 and from on to off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(no text)"));
        preferences().setBool(true, Key::dailyGoalEnabled);
        preferences().setInteger(50, Key::dailyGoal);
        GoalsTableModel model(preferences());
        const Edit edit = model.valueEdited(0, c.text);
        EXPECT_EQ(edit, c.stores ? Edit::stored : Edit::refused);
        // A refused text does not keep the earlier 50. It stores the daily fallback, 20.
        EXPECT_EQ(preferences().integer(Key::dailyGoal), c.stores.value_or(20));
        EXPECT_EQ(preferences().boolValue(Key::dailyGoalEnabled), c.stores.has_value());
        // The group suite must hold the same value as the preferences after both accepted and
        // refused edits.
        EXPECT_EQ(core::SettingsSuite::group().integerValue(std::string(Preferences::key(Key::dailyGoal))),
                  c.stores.value_or(20))
            << "both suites";
    }
}

// Nothing is stored before the edit, so the weekly goal starts off. The edit writes only the
// value. The flag key stays out of the file, and the section keeps just its switch row.
TEST_F(GoalsTableModelTest, AnEditStoresTheValueWhileTheGoalIsOffAndLeavesTheFlag) {
    GoalsTableModel model(preferences());
    EXPECT_EQ(model.valueEdited(1, "35"), Edit::stored);
    EXPECT_EQ(preferences().integer(Key::weeklyGoal), 35);
    EXPECT_FALSE(preferences().boolValue(Key::weeklyGoalEnabled));
    EXPECT_FALSE(stored(Key::weeklyGoalEnabled));
    EXPECT_EQ(model.numberOfRows(1, 2), 1);
}

// goalSwitched stores the new flag and then reads the text like an edit. A refused text turns the
// flag back off and stores that section's fallback: 1000 for section 3, 75 for section 1. Rows
// become 2 only when the goal ends up on.
TEST_F(GoalsTableModelTest, SwitchingStoresTheFlagThenTheValue) {
    struct Case {
        const char* what;
        int section;
        bool on;
        std::string text;
        Edit edit;
        bool flag;
        long long value;
        int rows;
    };
    const Case cases[] = {
        {"on with the fallback", 0, true, "20", Edit::stored, true, 20, 2},
        {"off with a valid text", 2, false, "450", Edit::stored, false, 450, 1},
        {"on with a refused text", 3, true, "0", Edit::refused, false, 1000, 1},
        {"off with a refused text", 1, false, "", Edit::refused, false, 75, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GoalsTableModel model(preferences());
        const auto& goal = GoalsTableModel::goals()[static_cast<std::size_t>(c.section)];
        EXPECT_EQ(model.goalSwitched(c.section, c.on, c.text), c.edit);
        EXPECT_EQ(preferences().boolValue(goal.flag), c.flag);
        EXPECT_EQ(preferences().integer(goal.value), c.value);
        EXPECT_EQ(model.numberOfRows(c.section, 2), c.rows);
    }
}
