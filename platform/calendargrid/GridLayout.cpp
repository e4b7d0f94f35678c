#include "calendargrid/GridLayout.h"

#include <algorithm>

namespace calendargrid {
namespace {

// 1 = Sunday ... 7 = Saturday of a civil day (1970-01-01 was a Thursday).
int weekdayOfCivilDay(std::int64_t day) { return static_cast<int>(((day + 4) % 7 + 7) % 7) + 1; }

}  // namespace

std::int64_t GridLayout::civilDay(int year, int month, int day) {
    // Days from civil (proleptic Gregorian), valid for every year the calendar handles.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void GridLayout::civilDate(std::int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int GridLayout::daysInMonth(int year, int month) {
    const int nextYear = month == 12 ? year + 1 : year;
    const int nextMonth = month == 12 ? 1 : month + 1;
    return static_cast<int>(civilDay(nextYear, nextMonth, 1) - civilDay(year, month, 1));
}

GridLayout::GridLayout(const Configuration& configuration) : configuration_(configuration) {
    const core::Calendar& calendar = configuration_.calendar;
    if (configuration_.end < configuration_.start) return;
    const core::DateComponents from = calendar.components(configuration_.start);
    const core::DateComponents to = calendar.components(configuration_.end);
    if (!from.year || !from.month || !from.day || !to.year || !to.month || !to.day) return;
    const int firstWeekday = std::clamp(configuration_.firstWeekday, 1, 7);
    const std::int64_t firstDay = civilDay(*from.year, *from.month, *from.day);
    const std::int64_t lastDay = civilDay(*to.year, *to.month, *to.day);

    // One section from `first` to `last` (civil days).
    const auto addSection = [&](std::int64_t first, std::int64_t last) {
        Section section;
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
        const std::int64_t monthFirst = civilDay(year, month, 1);
        const std::int64_t sectionFirst = first ? firstDay : monthFirst;
        const std::int64_t sectionLast = std::min(lastDay, monthFirst + daysInMonth(year, month) - 1);
        if (sectionFirst > lastDay) break;
        addSection(sectionFirst, sectionLast);
        if (sectionLast >= lastDay) break;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
}

core::Date GridLayout::dateOfDay(std::int64_t day) const {
    int year = 0;
    int month = 0;
    int dayOfMonth = 0;
    civilDate(day, year, month, dayOfMonth);
    const auto date =
        configuration_.calendar.date(core::DateComponents{.year = year, .month = month, .day = dayOfMonth});
    return date ? *date : configuration_.start;
}

core::Date GridLayout::sectionStart(int section) const {
    const Section& s = sections_.at(static_cast<std::size_t>(section));
    return dateOfDay(s.firstDay + s.inDates);
}

std::optional<CellState> GridLayout::cellState(IndexPath path) const {
    if (path.section < 0 || path.section >= static_cast<int>(sections_.size())) return std::nullopt;
    const Section& section = sections_[static_cast<std::size_t>(path.section)];
    if (path.item < 0 || path.item >= section.cellCount()) return std::nullopt;
    CellState state;
    state.date = dateOfDay(section.firstDay + path.item);
    state.owner = path.item < section.inDates ? DateOwner::inDate : DateOwner::monthDate;
    state.indexPath = path;
    return state;
}

std::optional<CellState> GridLayout::cellState(core::Date date) const {
    if (sections_.empty()) return std::nullopt;
    const core::DateComponents parts = configuration_.calendar.components(date);
    if (!parts.year || !parts.month || !parts.day) return std::nullopt;
    const std::int64_t day = civilDay(*parts.year, *parts.month, *parts.day);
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
    if (found != sections_.end() && day >= found->firstDay) {
        return cellState(
            IndexPath{static_cast<int>(found - sections_.begin()), static_cast<int>(day - found->firstDay)});
    }
    return std::nullopt;
}

int GridLayout::rowOf(IndexPath path) const {
    const Section& section = sections_.at(static_cast<std::size_t>(path.section));
    return (section.leadingBlanks + path.item) / 7;
}

int GridLayout::columnOf(IndexPath path) const {
    const Section& section = sections_.at(static_cast<std::size_t>(path.section));
    return (section.leadingBlanks + path.item) % 7;
}

IndexPath GridLayout::pathOfFlatIndex(int flat) const {
    const auto it = std::upper_bound(firstFlat_.begin(), firstFlat_.end(), flat);
    const int section = static_cast<int>(it - firstFlat_.begin()) - 1;
    if (section < 0) return {};
    return IndexPath{section, flat - firstFlat_[static_cast<std::size_t>(section)]};
}

int GridLayout::flatIndexOf(IndexPath path) const {
    return firstFlat_.at(static_cast<std::size_t>(path.section)) + path.item;
}

}  // namespace calendargrid
