#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "intents/IntentExtension.h"

namespace startcue {

// The assistant plug-in's entry point: it handles the start-workout intent.
class StartcuePlugin : public QObject, public intents::IntentExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PLIMSET_INTENT_EXTENSION_IID FILE "startcue.json")
    Q_INTERFACES(intents::IntentExtension)

public:
    std::vector<std::string> supportedIntents() const override;
    std::unique_ptr<intents::StartStartcueIntentHandling> makeStartWorkoutHandler() override;
};

}  // namespace startcue
