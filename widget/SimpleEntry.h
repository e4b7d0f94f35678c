#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Calendar.h"
#include "core/Date.h"
#include "model/ConfigurationIntent.h"
#include "support/DateHelpers.h"

namespace tallyboard {

// A push-up as the widget counts it: values read on the store's queue when the entry is made, so the entry can
// be read on any thread. Samples (placeholder, snapshot) are made the same way and never touch the store.
struct PushUpValue {
    std::optional<core::Date> timeStamp;
    bool deleted = false;
};

// The bars of the week: one (label, value) pair per weekday, in the calendar's week order.
class ChartData {
public:
    explicit ChartData(const std::vector<std::pair<std::string, int>>& values);

    const std::vector<std::pair<std::string, double>>& points() const { return points_; }
    bool valuesGiven() const { return valuesGiven_; }
    const std::string& ID() const { return id_; }

private:
    std::vector<std::pair<std::string, double>> points_;
    bool valuesGiven_ = false;
    std::string id_;
};

// The widget's timeline entry: this week's push-ups, the date from which it shows, and the configuration it was
// made for.
struct SimpleEntry {
    std::vector<PushUpValue> pushUps;
    core::Date date;
    std::shared_ptr<const ConfigurationIntent> configuration;

    // The push-ups stamped on the day of `now` (and not deleted).
    int todayCount(core::Date now, const core::Calendar& calendar = appCalendar()) const;
    // One bar per weekday, the calendar's first weekday first, labelled with the very short weekday symbols;
    // each push-up (stamped, not deleted) counts in the bar of its weekday.
    ChartData weekChartData(const core::Calendar& calendar = appCalendar()) const;
};

// The 0-based bar of the day of `now`: the one whose label carries its weekday.
int highlightedIndex(core::Date now, const core::Calendar& calendar = appCalendar());

}  // namespace tallyboard
