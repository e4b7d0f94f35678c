#include "ports/WidgetTimelines.h"

#include "ports/ServiceSlot.h"

namespace {

class NoWidgetHost final : public WidgetTimelines {
public:
    void reloadAllTimelines() override {}
};

ServiceSlot<WidgetTimelines>& slot() {
    static ServiceSlot<WidgetTimelines> instance([] { return std::make_shared<NoWidgetHost>(); });
    return instance;
}

}  // namespace

std::shared_ptr<WidgetTimelines> WidgetTimelines::shared() { return slot().get(); }
std::shared_ptr<WidgetTimelines> WidgetTimelines::install(std::shared_ptr<WidgetTimelines> reloader) {
    return slot().install(std::move(reloader));
}
