#pragma once

// The workout screens' services over a test's own store: the test's fakes for the companions, a recording
// assistant and speech synthesizer, and the one proximity device. A test replaces any member before it hands
// `services` to a screen.

#include <memory>

#include "RecordingAssistant.h"
#include "RecordingSpeechSynthesizer.h"
#include "ShellFakes.h"
#include "controls/HapticManager.h"
#include "controls/ShareService.h"
#include "core/Analytics.h"
#include "intents/Assistant.h"
#include "media/Recorder.h"
#include "model/Preferences.h"
#include "session/WorkoutContext.h"
#include "workout/screens/DeviceProximity.h"
#include "workout/screens/WorkoutScreenServices.h"

namespace plimset::test {

class WorkoutServicesForTest {
public:
    WorkoutServicesForTest(WorkoutContext& workouts, const ShellFakes& fakes)
        : services{workouts,
                   Preferences::shared(),
                   core::Analytics::shared(),
                   shell::HapticManager::shared(),
                   proximity_,
                   fakes.watch,
                   fakes.health,
                   fakes.health,
                   std::make_shared<FakeSiri>(),
                   assistant,
                   std::make_shared<shell::ShareService>(),
                   std::make_shared<media::RecordingSpeechSynthesizer>(std::make_shared<media::Recorder>())} {}
    WorkoutServicesForTest(const WorkoutServicesForTest&) = delete;
    WorkoutServicesForTest& operator=(const WorkoutServicesForTest&) = delete;

private:
    workout::DeviceProximity proximity_;

public:
    std::shared_ptr<intents::RecordingAssistant> assistant = std::make_shared<intents::RecordingAssistant>();
    workout::WorkoutScreenServices services;
};

}  // namespace plimset::test
