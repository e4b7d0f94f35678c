/*
 * Wraps the widget's own entries and provider in the host's interfaces. Each host request builds a
 * new ConfigurationIntent, passes the current time to Provider, and wraps every SimpleEntry that
 * comes back in a PushUpWidgetEntry. The summary and the drawing read the clock when they are
 * called, not when the entry was made.
 */
#include "WidgetAdapter.h"

#include <QPainter>

#include "PushUpWidgetView.h"
#include "WidgetSettings.h"

namespace tallyboard {

std::string PushUpWidgetEntry::widgetURL() const { return PushUpWidgetEntryView::link; }

std::string PushUpWidgetEntry::summary() const {
    // Counted against the time of the call rather than the entry's date; a count of exactly 1
    // takes the singular wording.
    const int count = entry_.todayCount(core::Date::now());
    return std::to_string(count) + (count == 1 ? " push-up today" : " push-ups today");
}

void PushUpWidgetEntry::render(QPainter& painter, const QRectF& bounds) const {
    // The theme is read again on every draw, so a changed theme shows the next time the entry is
    // drawn, without a new timeline.
    const RGBAColor theme = widgetThemeColor(widgetPreferences());
    PushUpWidgetEntryView::render(painter, bounds, makeContent(entry_, core::Date::now(), theme));
}

std::shared_ptr<const widgets::TimelineEntry> PushUpWidgetProvider::placeholder(const widgets::TimelineContext&) {
    return std::make_shared<PushUpWidgetEntry>(provider_.placeholder(core::Date::now()));
}

void PushUpWidgetProvider::getSnapshot(const widgets::TimelineContext& context,
                                       std::function<void(std::shared_ptr<const widgets::TimelineEntry>)> completion) {
    provider_.getSnapshot(
        std::make_shared<ConfigurationIntent>(), context.isPreview, core::Date::now(),
        [&](SimpleEntry entry) { completion(std::make_shared<PushUpWidgetEntry>(std::move(entry))); });
}

void PushUpWidgetProvider::getTimeline(const widgets::TimelineContext&,
                                       std::function<void(widgets::Timeline)> completion) {
    // The completion is moved into the callback, so it lives on after getTimeline returns.
    provider_.getTimeline(std::make_shared<ConfigurationIntent>(), [completion = std::move(completion)](Timeline made) {
        widgets::Timeline timeline;
        for (auto& entry : made.entries)
            timeline.entries.push_back(std::make_shared<PushUpWidgetEntry>(std::move(entry)));
        // The host reloads after the timeline's own reload date, whatever the number of entries.
        timeline.policy = widgets::ReloadPolicy::after(made.reloadDate);
        completion(std::move(timeline));
    });
}

}  // namespace tallyboard
