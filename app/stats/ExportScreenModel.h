#pragma once

#include <string>
#include <vector>

#include "stats/ExportOptions.h"

class Preferences;

namespace stats {

// What the export screen decides, without widgets: the three choices (the format and the date range read
// from and written to the settings, the interval starting at "Workouts" on every new screen), the rows'
// texts and their menus.
class ExportScreenModel {
public:
    // The option rows, in table order.
    enum class Row { dateRange, exportOption, interval };
    static constexpr Row kRows[] = {Row::dateRange, Row::exportOption, Row::interval};

    // Reads the stored choices (an unknown range is "lifetime", any format but "csv" is "json").
    explicit ExportScreenModel(Preferences& preferences);

    ExportDateRange selectedDateRange() const { return selectedDateRange_; }
    ExportOption selectedOption() const { return selectedOption_; }
    ExportInterval selectedInterval() const { return selectedInterval_; }

    // "Date Range", "Export Format", "Interval".
    static std::string title(Row row);
    // The current choice: the range's or interval's title, the format in upper case.
    std::string detail(Row row) const;
    // The menu's entries, one per case in declaration order: the formats by raw value, the others by title.
    static std::vector<std::string> menuItems(Row row);
    // Chooses the menu entry `index` of the row; the format and the range are stored at once. False (and
    // nothing changed) for an index outside the menu.
    bool choose(Row row, std::size_t index);

private:
    Preferences& preferences_;
    ExportDateRange selectedDateRange_ = ExportDateRange::lifetime;
    ExportOption selectedOption_ = ExportOption::json;
    ExportInterval selectedInterval_ = ExportInterval::perWorkout;
};

}  // namespace stats
