/*
 * Turns an entry's push-up values into today's count and a week of labelled bars. Both skip
 * push-ups that have no time stamp or are marked deleted, and each ChartData built gets a fresh
 * random ID.
 */
#include "SimpleEntry.h"

#include <QUuid>

namespace tallyboard {

ChartData::ChartData(const std::vector<std::pair<std::string, int>>& values)
    : id_(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()) {
    points_.reserve(values.size());
    // Counts become doubles here, so the chart gets its values in the type it plots.
    for (const auto& [label, count] : values) points_.emplace_back(label, static_cast<double>(count));
    // This constructor always sets the flag, so a ChartData built from values never keeps the
    // default false.
    valuesGiven_ = true;
}

int SimpleEntry::todayCount(core::Date now, const core::Calendar& calendar) const {
    int count = 0;
    for (const auto& pushUp : pushUps) {
        if (pushUp.timeStamp && !pushUp.deleted && calendar.isDateInSameDay(*pushUp.timeStamp, now)) ++count;
    }
    return count;
}

ChartData SimpleEntry::weekChartData(const core::Calendar& calendar) const {
    const std::vector<std::string> symbols = calendar.veryShortWeekdaySymbols();
    const int n = static_cast<int>(symbols.size());
    const int first = calendar.firstWeekday();
    std::vector<std::pair<std::string, int>> values;
    values.reserve(symbols.size());
    for (int i = 1; i <= n; ++i) {
        // Rotates the symbols so the calendar's first weekday leads: for first = 2 and n = 7, i =
        // 1 picks symbols[1] and i = 7 wraps to symbols[0]; adding n before the last modulo keeps
        // the index non-negative.
        values.emplace_back(symbols[static_cast<std::size_t>(((first + i - 2) % n + n) % n)], 0);
    }
    for (const auto& pushUp : pushUps) {
        if (!pushUp.timeStamp || pushUp.deleted) continue;
        const int position = weekdayPosition(*pushUp.timeStamp, calendar);
        // A position outside 1...n is dropped rather than indexing past the bars.
        if (position >= 1 && position <= n) ++values[static_cast<std::size_t>(position - 1)].second;
    }
    return ChartData(values);
}

// Moves the 1-based weekday position to the 0-based bar index that weekChartData fills.
int highlightedIndex(core::Date now, const core::Calendar& calendar) { return weekdayPosition(now, calendar) - 1; }

}  // namespace tallyboard
