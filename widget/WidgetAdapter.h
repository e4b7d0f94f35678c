#pragma once

#include <memory>

#include "Provider.h"
#include "SimpleEntry.h"
#include "widgets/WidgetPlugin.h"

namespace tallyboard {

// An entry as the host sees it: drawn with the theme read when it is drawn, linked to the app's statistics.
class PushUpWidgetEntry final : public widgets::TimelineEntry {
public:
    explicit PushUpWidgetEntry(SimpleEntry entry) : entry_(std::move(entry)) {}

    const SimpleEntry& entry() const { return entry_; }
    core::Date date() const override { return entry_.date; }
    std::string widgetURL() const override;
    std::string summary() const override;
    void render(QPainter& painter, const QRectF& bounds) const override;

private:
    SimpleEntry entry_;
};

// The host's provider over `Provider`: a new configuration for each request, the reload after the timeline's
// date.
class PushUpWidgetProvider final : public widgets::TimelineProvider {
public:
    std::shared_ptr<const widgets::TimelineEntry> placeholder(const widgets::TimelineContext& context) override;
    void getSnapshot(const widgets::TimelineContext& context,
                     std::function<void(std::shared_ptr<const widgets::TimelineEntry>)> completion) override;
    void getTimeline(const widgets::TimelineContext& context,
                     std::function<void(widgets::Timeline)> completion) override;

private:
    Provider provider_;
};

}  // namespace tallyboard
