/*
 * Turns a configuration's date range into sections of civil days. The constructor reads the
 * range's two ends through the calendar once each and then works only in civil-day numbers, making
 * one section for the whole range, or one per month when strictMonths is on. Each section records
 * where its first cell falls and how many in-dates or blank columns come before its month days,
 * while firstFlat_ accumulates each section's start in a single flat numbering. Lookups by index
 * path, date, row, column and flat index are then arithmetic on these records, and the calendar is
 * consulted again only to turn a civil day back into a Date.
 */
#include "calendargrid/GridLayout.h"

#include <algorithm>

#include "core/CivilDay.h"

namespace calendargrid {
namespace {

// 1 = Sunday ... 7 = Saturday of a civil day (1970-01-01 was a Thursday).
int weekdayOfCivilDay(std::int64_t day) { return static_cast<int>(((day + 4) % 7 + 7) % 7) + 1; }

}  // namespace

GridLayout::GridLayout(const Configuration& configuration) : configuration_(configuration) {
    const core::Calendar& calendar = configuration_.calendar;
    // A reversed range or ends the calendar cannot split into year, month and day leave the layout
    // with no sections.
    if (configuration_.end < configuration_.start) return;
    const core::DateComponents from = calendar.components(configuration_.start);
    const core::DateComponents to = calendar.components(configuration_.end);
    if (!from.year || !from.month || !from.day || !to.year || !to.month || !to.day) return;
    const int firstWeekday = std::clamp(configuration_.firstWeekday, 1, 7);
    const std::int64_t firstDay = core::civilDay(*from.year, *from.month, *from.day);
    const std::int64_t lastDay = core::civilDay(*to.year, *to.month, *to.day);

    // One section from `first` to `last` (civil days).
    const auto addSection = [&](std::int64_t first, std::int64_t last) {
        Section section;
        // The section's column offset from the first weekday. A Thursday start (5) with Monday
        // first (2) gives column 3: with inDates on, three in-dates and a firstDay moved back to
        // Monday; with it off, three blank columns.
        const int column = (weekdayOfCivilDay(first) - firstWeekday + 7) % 7;
        section.inDates = configuration_.inDates ? column : 0;
        section.leadingBlanks = configuration_.inDates ? 0 : column;
        section.firstDay = first - section.inDates;
        section.days = static_cast<int>(last - first + 1);
        firstFlat_.push_back(cellCount_);
        cellCount_ += section.cellCount();
        sections_.push_back(section);
    };

    if (!configuration_.strictMonths) {
        addSection(firstDay, lastDay);
        return;
    }
    // Civil arithmetic only: no calendar call per month.
    int year = *from.year;
    int month = *from.month;
    for (bool first = true;; first = false) {
        const std::int64_t monthFirst = core::civilDay(year, month, 1);
        // Only the first section starts mid-month at the range's start; each later one starts on
        // the 1st.
        const std::int64_t sectionFirst = first ? firstDay : monthFirst;
        // A section ends at its month's last day, or at the range's end day when that comes
        // sooner.
        const std::int64_t sectionLast = std::min(lastDay, monthFirst + core::daysInMonth(year, month) - 1);
        if (sectionFirst > lastDay) break;
        addSection(sectionFirst, sectionLast);
        // Stops after the section that reaches the end day; otherwise advances the month and rolls
        // December over into the next year.
        if (sectionLast >= lastDay) break;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
}

core::Date GridLayout::dateOfDay(std::int64_t day) const {
    const core::CivilDate civil = core::civilDate(day);
    const auto date = configuration_.calendar.date(
        core::DateComponents{.year = static_cast<int>(civil.year), .month = civil.month, .day = civil.day});
    // Falls back to the range's start when the calendar cannot build the day.
    return date ? *date : configuration_.start;
}

core::Date GridLayout::sectionStart(int section) const {
    const Section& s = sections_.at(static_cast<std::size_t>(section));
    // Skips the in-dates, so the result is the section's first month day.
    return dateOfDay(s.firstDay + s.inDates);
}

std::optional<CellState> GridLayout::cellState(IndexPath path) const {
    if (path.section < 0 || path.section >= static_cast<int>(sections_.size())) return std::nullopt;
    const Section& section = sections_[static_cast<std::size_t>(path.section)];
    if (path.item < 0 || path.item >= section.cellCount()) return std::nullopt;
    CellState state;
    state.date = dateOfDay(section.firstDay + path.item);
    // Items before inDates are the leading days; every other item is a month day, and no out-dates
    // are produced.
    state.owner = path.item < section.inDates ? DateOwner::inDate : DateOwner::monthDate;
    state.indexPath = path;
    return state;
}

std::optional<CellState> GridLayout::cellState(core::Date date) const {
    if (sections_.empty()) return std::nullopt;
    const core::DateComponents parts = configuration_.calendar.components(date);
    if (!parts.year || !parts.month || !parts.day) return std::nullopt;
    const std::int64_t day = core::civilDay(*parts.year, *parts.month, *parts.day);
    // Month days first: the section whose days hold the day; else an in-date of the section after it.
    const auto found = std::upper_bound(sections_.begin(), sections_.end(), day,
                                        [](std::int64_t d, const Section& s) { return d < s.firstDay + s.inDates; });
    if (found != sections_.begin()) {
        const Section& section = *(found - 1);
        const std::int64_t item = day - section.firstDay;
        if (item < section.cellCount()) {
            return cellState(IndexPath{static_cast<int>(found - 1 - sections_.begin()), static_cast<int>(item)});
        }
    }
    // Otherwise the day may still fall among the next section's in-dates, which start at its
    // firstDay.
    if (found != sections_.end() && day >= found->firstDay) {
        return cellState(
            IndexPath{static_cast<int>(found - sections_.begin()), static_cast<int>(day - found->firstDay)});
    }
    return std::nullopt;
}

int GridLayout::rowOf(IndexPath path) const {
    const Section& section = sections_.at(static_cast<std::size_t>(path.section));
    // Blanks and in-dates fill the same leading columns, so row and column come from the slot
    // counted from the section's first column.
    return (section.leadingBlanks + path.item) / 7;
}

int GridLayout::columnOf(IndexPath path) const {
    const Section& section = sections_.at(static_cast<std::size_t>(path.section));
    return (section.leadingBlanks + path.item) % 7;
}

IndexPath GridLayout::pathOfFlatIndex(int flat) const {
    // The last section whose first flat index is at most flat. With firstFlat_ {0, 35, 66}, flat
    // 40 gives section 1, item 5; a negative flat or an empty layout gives the default path.
    const auto it = std::upper_bound(firstFlat_.begin(), firstFlat_.end(), flat);
    const int section = static_cast<int>(it - firstFlat_.begin()) - 1;
    if (section < 0) return {};
    return IndexPath{section, flat - firstFlat_[static_cast<std::size_t>(section)]};
}

int GridLayout::flatIndexOf(IndexPath path) const {
    return firstFlat_.at(static_cast<std::size_t>(path.section)) + path.item;
}

}  // namespace calendargrid
