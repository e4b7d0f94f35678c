/*
 * Builds the widget's entries in three ways. The placeholder and the snapshot are made from sample
 * push-ups at once. The timeline is made later: the query service fetches the week's push-ups and
 * its callback passes the result to makeTimeline, which uses nextDayStart to pick when the host
 * should ask again.
 */
#include "Provider.h"

#include <algorithm>

#include "core/DateComponents.h"

namespace tallyboard {

SimpleEntry Provider::placeholder(core::Date now) const {
    const PushUpValue sample{now, false};
    return SimpleEntry{std::vector<PushUpValue>(5, sample), now, std::make_shared<ConfigurationIntent>()};
}

void Provider::getSnapshot(std::shared_ptr<const ConfigurationIntent> configuration, bool isPreview, core::Date now,
                           const std::function<void(SimpleEntry)>& completion) const {
    std::vector<PushUpValue> pushUps;
    if (isPreview) pushUps.push_back({now, false});
    completion(SimpleEntry{std::move(pushUps), now, std::move(configuration)});
}

void Provider::getTimeline(std::shared_ptr<const ConfigurationIntent> configuration,
                           std::function<void(Timeline)> completion, const core::Calendar& calendar) const {
    const core::Date now = core::Date::now();
    queryService_.fetchPushUps(
        now,
        [configuration = std::move(configuration), completion = std::move(completion),
         calendar](core::Result<std::vector<PushUpValue>> fetched) {
            // The entry is stamped with the time the fetch finished, not the `now` given to
            // fetchPushUps, so the reload date is worked out from that later time.
            completion(makeTimeline(fetched, configuration, core::Date::now(), calendar));
        },
        calendar);
}

core::Date Provider::nextDayStart(core::Date now, const core::Calendar& calendar) {
    const auto next = calendar.dateByAdding({.day = 1}, calendar.startOfDay(now));
    // If the calendar gives no date or one not after now, the reload falls back to an hour ahead.
    if (next && *next > now) return *next;
    return now.addingSeconds(3600.0);
}

Timeline Provider::makeTimeline(const core::Result<std::vector<PushUpValue>>& fetched,
                                std::shared_ptr<const ConfigurationIntent> configuration, core::Date now,
                                const core::Calendar& calendar) {
    Timeline timeline;
    const core::Date dayEnd = nextDayStart(now, calendar);
    if (fetched) {
        timeline.entries.push_back(SimpleEntry{fetched.value(), now, std::move(configuration)});
        timeline.reloadDate = dayEnd;
    } else {
        timeline.entries.push_back(SimpleEntry{{}, now, std::move(configuration)});
        const core::Date retry = now.addingSeconds(failedFetchRetrySeconds);
        // Near midnight the day's end wins: at 23:58 the retry would be 00:03 but dayEnd is 00:00,
        // so the reload is at 00:00.
        timeline.reloadDate = std::min(retry, dayEnd);
    }
    return timeline;
}

}  // namespace tallyboard
