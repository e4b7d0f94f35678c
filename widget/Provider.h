#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "SimpleEntry.h"
#include "WidgetQueryService.h"
#include "core/Calendar.h"
#include "core/Date.h"

namespace tallyboard {

// The widget's timeline: its entries and the date after which the host asks again.
struct Timeline {
    std::vector<SimpleEntry> entries;
    core::Date reloadDate;
};

// Makes the widget's entries. Samples for the placeholder and the snapshot are plain values: they never enter the
// store's context, so no later timeline counts them.
class Provider {
public:
    // After a fetch that failed, the timeline shows no push-ups and asks again this soon.
    static constexpr double failedFetchRetrySeconds = 300.0;

    explicit Provider(WidgetQueryService queryService = {}) : queryService_(queryService) {}

    // Five sample push-ups stamped now. At once.
    SimpleEntry placeholder(core::Date now) const;
    // One sample push-up stamped now in the gallery (preview), none on the home screen; the completion runs
    // before this returns.
    void getSnapshot(std::shared_ptr<const ConfigurationIntent> configuration, bool isPreview, core::Date now,
                     const std::function<void(SimpleEntry)>& completion) const;
    // One entry with the push-ups of the week of now, to be reloaded at the start of the next day. A fetch that
    // fails gives an entry without push-ups and a reload `failedFetchRetrySeconds` later (or at the next day's
    // start, when that comes first). The completion runs on the store's queue.
    void getTimeline(std::shared_ptr<const ConfigurationIntent> configuration, std::function<void(Timeline)> completion,
                     const core::Calendar& calendar = appCalendar()) const;

    // The first instant of the day after the day of `now`; an hour after now should the calendar form none.
    static core::Date nextDayStart(core::Date now, const core::Calendar& calendar = appCalendar());
    // What a timeline holds for push-ups read at `now` (or for a failed fetch).
    static Timeline makeTimeline(const core::Result<std::vector<PushUpValue>>& fetched,
                                 std::shared_ptr<const ConfigurationIntent> configuration, core::Date now,
                                 const core::Calendar& calendar = appCalendar());

private:
    WidgetQueryService queryService_;
};

}  // namespace tallyboard
