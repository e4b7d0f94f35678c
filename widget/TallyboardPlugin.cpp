/*
 * Tells the widget host which widget this plug-in offers, and makes that widget's timeline
 * provider when the host asks for it by kind.
 */
#include "TallyboardPlugin.h"

#include "PushUpWidgetView.h"
#include "WidgetAdapter.h"

namespace tallyboard {

std::vector<widgets::WidgetDescription> TallyboardPlugin::widgets() const {
    return {{PushUpWidgetEntryView::kind,
             "Daily Push-Ups",
             "See the number of push-ups completed each day.",
             {widgets::Family::systemSmall}}};
}

std::unique_ptr<widgets::TimelineProvider> TallyboardPlugin::makeProvider(const std::string& kind) {
    // Any other kind gets a null pointer instead of a provider.
    if (kind != PushUpWidgetEntryView::kind) return nullptr;
    return std::make_unique<PushUpWidgetProvider>();
}

}  // namespace tallyboard
