#pragma once

#include <map>
#include <optional>
#include <vector>

#include "core/Calendar.h"
#include "core/Date.h"
#include "stats/TimeRange.h"

// The chart pager's decisions without widgets: which periods get a chart, and which chart to show again.
class ChartPager {
public:
    // One date per period of `range`, oldest first: from the period that holds the first day of the week of
    // `firstStart` up to and including the period of `now`. Empty for `all` or when that first period lies
    // after now's.
    static std::vector<core::Date> makeChartDates(core::Date firstStart, TimeRange range, core::Date now,
                                                  const core::Calendar& calendar);

    // The index of the chart to show for `range` among `count`: the one remembered for it while it lies within
    // the list, else the newest (which is then remembered), none with fewer than two charts and nothing
    // remembered.
    std::optional<int> chartToShow(TimeRange range, int count);
    // The chart now wholly on screen for `range`; remembered.
    void didShow(TimeRange range, int index) { remembered_[range] = index; }
    std::optional<int> remembered(TimeRange range) const;

private:
    std::map<TimeRange, int> remembered_;
};
