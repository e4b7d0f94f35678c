// A widget plug-in for the host's tests: its timeline is an entry named after the call, never reloaded on its own,
// unless the file named by PLIMSET_TEST_WIDGET_MODE says "crash" (the process aborts), "hang" (no answer ever
// comes), "after D" (reload after D, seconds since 1970) or "atEnd D" (one entry dated D, reload at its date).
#include <QObject>
#include <QPainter>
#include <cstdlib>
#include <fstream>
#include <string>

#include "widgets/WidgetPlugin.h"

namespace {

struct Mode {
    std::string word;
    core::Date date = core::Date::now();
};

Mode mode() {
    Mode mode;
    const char* file = std::getenv("PLIMSET_TEST_WIDGET_MODE");
    if (!file) return mode;
    std::ifstream in(file);
    double date = 0;
    in >> mode.word;
    if (in >> date) mode.date = core::Date::fromSecondsSince1970(date);
    return mode;
}

class Entry final : public widgets::TimelineEntry {
public:
    explicit Entry(int call, core::Date date = core::Date::now()) : call_(call), date_(date) {}
    core::Date date() const override { return date_; }
    std::string widgetURL() const override { return "widget://stats"; }
    std::string summary() const override { return "call " + std::to_string(call_); }
    void render(QPainter& painter, const QRectF& bounds) const override { painter.fillRect(bounds, Qt::darkGreen); }

private:
    int call_;
    core::Date date_;
};

class Provider final : public widgets::TimelineProvider {
public:
    std::shared_ptr<const widgets::TimelineEntry> placeholder(const widgets::TimelineContext&) override {
        return std::make_shared<Entry>(0);
    }
    void getSnapshot(const widgets::TimelineContext&,
                     std::function<void(std::shared_ptr<const widgets::TimelineEntry>)> completion) override {
        completion(std::make_shared<Entry>(0));
    }
    void getTimeline(const widgets::TimelineContext&, std::function<void(widgets::Timeline)> completion) override {
        const Mode now = mode();
        if (now.word == "crash") std::abort();
        if (now.word == "hang") return;
        if (now.word == "after") {
            completion({{std::make_shared<Entry>(++calls_)}, widgets::ReloadPolicy::after(now.date)});
        } else if (now.word == "atEnd") {
            completion({{std::make_shared<Entry>(++calls_, now.date)}, widgets::ReloadPolicy::atEnd()});
        } else {
            completion({{std::make_shared<Entry>(++calls_)}, widgets::ReloadPolicy::never()});
        }
    }

private:
    int calls_ = 0;
};

}  // namespace

class CrashingWidgetPlugin : public QObject, public widgets::WidgetPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PLIMSET_WIDGET_PLUGIN_IID)
    Q_INTERFACES(widgets::WidgetPlugin)

public:
    std::vector<widgets::WidgetDescription> widgets() const override {
        return {{"TestWidget", "Test", "", {widgets::Family::systemSmall}}};
    }
    std::unique_ptr<widgets::TimelineProvider> makeProvider(const std::string&) override {
        return std::make_unique<Provider>();
    }
};

#include "CrashingWidgetPlugin.moc"
