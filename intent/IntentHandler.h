#pragma once

#include <functional>
#include <memory>

#include "intents/StartWorkout.h"

namespace startcue {

// Answers every start-workout request the same way, at once and on the calling thread: continue in the app
// (code 2), with no user activity of its own. The request's name, goal and place change nothing.
class IntentHandler final : public intents::StartStartcueIntentHandling {
public:
    void handleStartWorkout(
        const intents::StartStartcueIntent& intent,
        std::function<void(std::shared_ptr<intents::StartStartcueIntentResponse>)> completion) override;
};

}  // namespace startcue
