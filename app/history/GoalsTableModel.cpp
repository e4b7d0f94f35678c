/*
 * Holds the goals screen's rules against the preferences: a fixed table maps sections 0 to 3 to
 * their flag key, value key and fallback, and each edit writes through at once. goalSwitched
 * stores the switch and then always runs valueEdited with the field's text, so one acceptance rule
 * covers both kinds of edit. A refused text turns the goal off and puts the section's fallback
 * back as its value.
 */
#include "history/GoalsTableModel.h"

#include "core/SoftAssert.h"
#include "support/DecimalInteger.h"

namespace history {

using Key = Preferences::PreferenceType;

const std::array<GoalsTableModel::Goal, GoalsTableModel::kSections>& GoalsTableModel::goals() {
    // Table order is section order; the fallbacks are 20, 75, 300 and 1000.
    static const std::array<Goal, kSections> table = {{
        {Key::dailyGoalEnabled, Key::dailyGoal, 20},
        {Key::weeklyGoalEnabled, Key::weeklyGoal, 75},
        {Key::monthlyGoalEnabled, Key::monthlyGoal, 300},
        {Key::yearlyGoalEnabled, Key::yearlyGoal, 1000},
    }};
    return table;
}

namespace {

// Every section is checked here before it is cast to size_t, where a negative number would
// otherwise wrap to a huge index.
bool isGoalSection(int section) { return section >= 0 && section < GoalsTableModel::kSections; }

}  // namespace

std::optional<long long> GoalsTableModel::acceptedGoal(std::string_view text) {
    const auto value = parseDecimalInteger(text);
    // "42" is accepted, while "0", "-5" and "2147483648" are refused by the range check.
    if (!value || *value < 1 || *value > kLargestGoal) return std::nullopt;
    return value;
}

bool GoalsTableModel::isEnabled(int section) const {
    if (!isGoalSection(section)) return false;
    return preferences_.boolValue(goals()[static_cast<std::size_t>(section)].flag);
}

std::string GoalsTableModel::initialText(int section) const {
    if (!isGoalSection(section)) return {};
    const Goal& goal = goals()[static_cast<std::size_t>(section)];
    // A stored string is shown as it is, without validation; the fallback appears only when
    // nothing is stored.
    if (auto stored = preferences_.string(goal.value)) return *stored;
    return std::to_string(goal.fallback);
}

int GoalsTableModel::numberOfRows(int section, int rowsInLayout) const {
    if (!isGoalSection(section)) return rowsInLayout;
    // With its goal off, a goal section shrinks to its switch row alone.
    return isEnabled(section) ? rowsInLayout : 1;
}

GoalsTableModel::Edit GoalsTableModel::valueEdited(int section, const std::optional<std::string>& text) {
    // An out-of-range section reports a refusal and writes nothing.
    if (!PLIMSET_SOFT_ASSERT(isGoalSection(section), "goal section out of range")) return Edit::refused;
    const Goal& goal = goals()[static_cast<std::size_t>(section)];
    // A field with no text is checked as the empty string.
    if (const auto value = acceptedGoal(text.value_or(std::string()))) {
        preferences_.setInteger(*value, goal.value);
        return Edit::stored;
    }
    // Both keys are written on refusal: weekly typed as "abc" leaves the goal off with 75 stored.
    preferences_.setBool(false, goal.flag);
    preferences_.setInteger(goal.fallback, goal.value);
    return Edit::refused;
}

GoalsTableModel::Edit GoalsTableModel::goalSwitched(int section, bool on, const std::optional<std::string>& text) {
    if (!PLIMSET_SOFT_ASSERT(isGoalSection(section), "goal section out of range")) return Edit::refused;
    // The flag is written before the value is checked, so a refused text turns a goal off even
    // right after it was switched on.
    preferences_.setBool(on, goals()[static_cast<std::size_t>(section)].flag);
    return valueEdited(section, text);
}

}  // namespace history
