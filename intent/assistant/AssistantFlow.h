#pragma once

#include <functional>
#include <memory>
#include <string>

#include "PhraseMatcher.h"
#include "core/Result.h"
#include "intents/IntentExtension.h"
#include "intents/StartWorkout.h"
#include "intents/UserActivity.h"

namespace assistant {

inline constexpr double handlerTimeoutSeconds = 10.0;
inline constexpr double appStartSeconds = 30.0;

// Asks the handler on a worker thread; an error when it does not answer within the time-out (the handler and the
// intent then live on until the work ends).
core::Result<std::shared_ptr<intents::StartStartcueIntentResponse>> askHandler(
    const std::shared_ptr<intents::StartStartcueIntentHandling>& handler,
    const std::shared_ptr<const intents::StartStartcueIntent>& intent, double timeoutSeconds = handlerTimeoutSeconds);

// The user activity that continues the request in the app: the response's own, else one of the intent's class,
// carrying the intent and the response.
intents::UserActivity continuation(const std::shared_ptr<intents::StartStartcueIntent>& intent,
                                   const std::shared_ptr<intents::StartStartcueIntentResponse>& response);

// Hands the activity to the app of this data folder; with none running, starts `program` and hands it over once
// the app listens. An error when the app refuses it or does not come up, or when no program was found.
core::Result<void> handToApp(const intents::UserActivity& activity, const core::Result<std::string>& program);

// The app's program: PLIMSET_PRO, else plimset-pro beside this program, else in the build tree's app folder,
// else on the PATH; an error saying where it looked when there is none.
core::Result<std::string> appProgram();

// The whole request: the plug-ins that handle the intent, the handler's answer, the hand-over. The text says
// what was done.
core::Result<std::string> run(const Match& match);

}  // namespace assistant
