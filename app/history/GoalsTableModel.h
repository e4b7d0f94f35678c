#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/Preferences.h"

namespace history {

// The rules of the goals screen, without widgets: one section per goal (daily, weekly, monthly, yearly), row 0
// its switch and row 1 its value, read from and written to the preferences at once. The screen shows what
// this says and presents the refusal alert when an edit is refused.
class GoalsTableModel {
public:
    static constexpr int kSections = 4;
    // The rows each goal section has when its goal is on: the switch and the value.
    static constexpr int kRowsPerSection = 2;
    // Goals are stored in the workout's goal snapshot as 32-bit integers; a larger goal is refused.
    static constexpr long long kLargestGoal = 2'147'483'647;

    struct Goal {
        Preferences::PreferenceType flag;
        Preferences::PreferenceType value;
        // Shown when no value is stored, and stored when an edit is refused.
        long long fallback;
    };
    // Sections 0 to 3: daily, weekly, monthly, yearly.
    static const std::array<Goal, kSections>& goals();

    // What an edit of a goal's value did.
    enum class Edit { stored, refused };

    explicit GoalsTableModel(Preferences& preferences) : preferences_(preferences) {}

    // The goal typed as `text`, when it is one: a whole decimal number (an optional sign, ASCII digits, nothing
    // else) from 1 to kLargestGoal.
    static std::optional<long long> acceptedGoal(std::string_view text);

    // Section `section` (0 to 3): whether its goal is on, and the text its field starts with (the stored value,
    // else the fallback).
    bool isEnabled(int section) const;
    std::string initialText(int section) const;
    // The rows section `section` shows: all `rowsInLayout` while its goal is on, else only the switch row.
    // Sections past the goals keep `rowsInLayout`.
    int numberOfRows(int section, int rowsInLayout) const;

    // The value of section `section` was edited to `text` (none when the field has none): an accepted goal is
    // stored (the flag stays as it is); a refused one turns the goal off and stores the fallback. The screen
    // then resets the field and the switch and shows the refusal.
    Edit valueEdited(int section, const std::optional<std::string>& text);
    // The switch of section `section` was turned on or off: stores the flag, then runs the value's edit with
    // the field's text (so an unfit text is refused also when the goal is turned off).
    Edit goalSwitched(int section, bool on, const std::optional<std::string>& text);

private:
    Preferences& preferences_;
};

}  // namespace history
