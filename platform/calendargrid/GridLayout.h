#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/Calendar.h"
#include "core/Date.h"

namespace calendargrid {

// Whose a date of the grid is: a day of the previous month filling a section's first week, a day of the
// section's own month, or a day after it.
enum class DateOwner { inDate, monthDate, outDate };

struct IndexPath {
    int section = 0;
    int item = 0;
    bool operator==(const IndexPath&) const = default;
};

// A date of the grid with its place: the start of its day, whose it is, and its section and item.
struct CellState {
    core::Date date;
    DateOwner owner = DateOwner::monthDate;
    IndexPath indexPath;
    // The date belongs to the section's month (it is no leading or trailing day).
    bool isInMonth() const { return owner == DateOwner::monthDate; }
};

// What the grid shows. Month sections (`strictMonths`) each begin on a new row; without them the days run on
// as one row of weeks after another. Days before `start` in its week are in-dates when `inDates` is on; no
// out-dates are generated (the last row ends with `end`'s day).
struct Configuration {
    core::Date start;
    core::Date end;
    int rows = 6;  // rows per page of a horizontal grid; a vertical grid shows each month's rows
    core::Calendar calendar;
    bool inDates = true;
    int firstWeekday = 1;  // 1 = Sunday ... 7 = Saturday; the grid's first column
    bool strictMonths = true;
};

// The sections and cells of a configuration, computed from civil-day arithmetic and the two calendar calls that
// read the range's ends: a section's first date and a cell's date are made only when asked for (one calendar
// call each), so ten years of months cost next to nothing until they are shown. Plain value; any thread.
class GridLayout {
public:
    struct Section {
        std::int64_t firstDay =
            0;                  // civil day (core/CivilDay.h) of the section's first cell (an in-date when there are)
        int leadingBlanks = 0;  // empty columns before the first cell (in-dates off)
        int inDates = 0;        // in-dates at the start of the section
        int days = 0;           // month days after them
        int cellCount() const { return inDates + days; }
        int rowCount() const { return (leadingBlanks + cellCount() + 6) / 7; }
    };

    GridLayout() = default;
    explicit GridLayout(const Configuration& configuration);

    const Configuration& configuration() const { return configuration_; }
    const std::vector<Section>& sections() const { return sections_; }
    bool empty() const { return sections_.empty(); }
    int cellCount() const { return cellCount_; }
    // The first instant of a section's first month day (for the first section, of `start`'s day).
    core::Date sectionStart(int section) const;

    // The cell state at an index path; none outside the grid.
    std::optional<CellState> cellState(IndexPath path) const;
    // The cell state of `date`'s day; none when the day is not in the grid (in-dates count).
    std::optional<CellState> cellState(core::Date date) const;
    // The item's row and column inside its section (in-dates and blanks included).
    int rowOf(IndexPath path) const;
    int columnOf(IndexPath path) const;
    // The n-th cell across every section, and back.
    IndexPath pathOfFlatIndex(int flat) const;
    int flatIndexOf(IndexPath path) const;

private:
    // The first instant of a civil day in the configured calendar.
    core::Date dateOfDay(std::int64_t day) const;

    Configuration configuration_;
    std::vector<Section> sections_;
    std::vector<int> firstFlat_;  // flat index of each section's first cell
    int cellCount_ = 0;
};

}  // namespace calendargrid
