#pragma once

#include <QSizeF>
#include <QtPlugin>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Date.h"

class QPainter;
class QRectF;

namespace widgets {

// The sizes a widget can take on the home screen; the host shows the small one.
enum class Family { systemSmall };

// What the host tells a provider about the request: the size it will draw at and whether the entry is for the
// widget gallery (a preview) rather than the home screen.
struct TimelineContext {
    Family family = Family::systemSmall;
    QSizeF displaySize{170.0, 170.0};
    bool isPreview = false;
};

// One state of a widget, shown from its date on. The plug-in draws it; the host only places it.
class TimelineEntry {
public:
    virtual ~TimelineEntry() = default;
    virtual core::Date date() const = 0;
    // The link the host opens when the widget is clicked; empty: the click opens nothing.
    virtual std::string widgetURL() const { return {}; }
    // A short text of what the entry shows, for the accessibility name and the host's log.
    virtual std::string summary() const { return {}; }
    // Draws the entry into `bounds` (in points); the painter may be scaled for the screen.
    virtual void render(QPainter& painter, const QRectF& bounds) const = 0;
};

// When the host asks for a new timeline on its own: after the last entry's date, after a given date, or never
// (only when the app asks for a reload).
struct ReloadPolicy {
    enum class Kind { atEnd, after, never };
    Kind kind = Kind::atEnd;
    core::Date date;

    static ReloadPolicy atEnd() { return {}; }
    static ReloadPolicy after(core::Date date) { return {Kind::after, date}; }
    static ReloadPolicy never() { return {Kind::never, {}}; }
};

struct Timeline {
    std::vector<std::shared_ptr<const TimelineEntry>> entries;
    ReloadPolicy policy;
};

// Makes a widget's entries. The host calls it from a worker thread; completions may come on any thread, once.
class TimelineProvider {
public:
    virtual ~TimelineProvider() = default;
    // Returns at once with an entry that shows what the widget looks like (no data of the person's).
    virtual std::shared_ptr<const TimelineEntry> placeholder(const TimelineContext& context) = 0;
    virtual void getSnapshot(const TimelineContext& context,
                             std::function<void(std::shared_ptr<const TimelineEntry>)> completion) = 0;
    virtual void getTimeline(const TimelineContext& context, std::function<void(Timeline)> completion) = 0;
};

// What a plug-in declares about each of its widgets.
struct WidgetDescription {
    std::string kind;
    std::string displayName;
    std::string description;
    std::vector<Family> supportedFamilies;
};

// The entry point of a widget plug-in. Bump the version in the IID with any change to the types above: the
// loader refuses a plug-in built against another version.
class WidgetPlugin {
public:
    static constexpr int interfaceVersion = 1;

    virtual ~WidgetPlugin() = default;
    virtual std::vector<WidgetDescription> widgets() const = 0;
    // A provider for the widget of `kind`; none for a kind the plug-in does not have.
    virtual std::unique_ptr<TimelineProvider> makeProvider(const std::string& kind) = 0;
};

}  // namespace widgets

#define PLIMSET_WIDGET_PLUGIN_IID "org.plimset.widgets.WidgetPlugin/1"
Q_DECLARE_INTERFACE(widgets::WidgetPlugin, PLIMSET_WIDGET_PLUGIN_IID)
