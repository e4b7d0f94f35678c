#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "widgets/WidgetPlugin.h"

namespace tallyboard {

// The plug-in's entry point: one widget, "PushUpWidget", "Daily Push-Ups", small only.
class TallyboardPlugin : public QObject, public widgets::WidgetPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PLIMSET_WIDGET_PLUGIN_IID FILE "tallyboard.json")
    Q_INTERFACES(widgets::WidgetPlugin)

public:
    std::vector<widgets::WidgetDescription> widgets() const override;
    std::unique_ptr<widgets::TimelineProvider> makeProvider(const std::string& kind) override;
};

}  // namespace tallyboard
