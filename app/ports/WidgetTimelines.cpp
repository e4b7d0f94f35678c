/*
 * Keeps the process-wide widget timeline reloader in a slot whose default ignores reload requests,
 * so callers need not check for a widget host.
 */
#include "ports/WidgetTimelines.h"

#include "ports/ServiceSlot.h"

namespace {

class NoWidgetHost final : public WidgetTimelines {
public:
    void reloadAllTimelines() override {}
};

ServiceSlot<WidgetTimelines>& widgetTimelinesSlot() {
    static ServiceSlot<WidgetTimelines> instance([] { return std::make_shared<NoWidgetHost>(); });
    return instance;
}

}  // namespace

std::shared_ptr<WidgetTimelines> WidgetTimelines::shared() { return widgetTimelinesSlot().get(); }
// Returns the replaced reloader, which is nullptr if the slot was never read or filled before.
std::shared_ptr<WidgetTimelines> WidgetTimelines::install(std::shared_ptr<WidgetTimelines> reloader) {
    return widgetTimelinesSlot().install(std::move(reloader));
}
