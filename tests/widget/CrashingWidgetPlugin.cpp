// A widget plug-in for the host's tests: its timeline is an entry named after the call, unless the file named
// by PLIMSET_TEST_WIDGET_MODE says "crash" (the process aborts) or "hang" (no answer ever comes).
#include <QObject>
#include <QPainter>
#include <cstdlib>
#include <fstream>
#include <string>

#include "widgets/WidgetPlugin.h"

namespace {

std::string mode() {
    const char* file = std::getenv("PLIMSET_TEST_WIDGET_MODE");
    if (!file) return {};
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

class Entry final : public widgets::TimelineEntry {
public:
    explicit Entry(int call) : call_(call) {}
    core::Date date() const override { return core::Date::now(); }
    std::string widgetURL() const override { return "widget://stats"; }
    std::string summary() const override { return "call " + std::to_string(call_); }
    void render(QPainter& painter, const QRectF& bounds) const override { painter.fillRect(bounds, Qt::darkGreen); }

private:
    int call_;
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
        const std::string now = mode();
        if (now == "crash") std::abort();
        if (now == "hang") return;
        completion({{std::make_shared<Entry>(++calls_)}, widgets::ReloadPolicy::never()});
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
