// Test helper: counts push-ups through the workout store and the snapshot writer as the workout screen does,
// then says "ready" and waits to be killed. Arguments: store file, number of push-ups, app version.
// Push-up i is counted 2 s after the previous one; before push-ups 4, 8, 12, ... a 20-second rest closes the set.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Date.h"
#include "dispatch/Clock.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "session/WorkoutContext.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <store file> <push-ups> <version> <wall time since 1970>\n", argv[0]);
        return 2;
    }
    dispatch::useManualClock(std::atof(argv[4]));
    UpdatedCoreDataStack::Options options;
    options.storeFile = argv[1];
    UpdatedCoreDataStack stack(options);
    WorkoutContext workouts(stack);
    const int count = std::atoi(argv[2]);
    const std::string version = argv[3];
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % 4 == 0) {
            workouts.context().performAndWait([&] {
                workouts.finishSet();
                workouts.startRest(core::Date::now());
            });
            dispatch::manualClock().setWallTime(dispatch::manualClock().wallTime() + 20);
            workouts.context().performAndWait([&] { workouts.endRest(); });
        }
        dispatch::manualClock().setWallTime(dispatch::manualClock().wallTime() + 2);
        workouts.context().performAndWait([&] {
            workouts.addPushUp(core::Date::now(), static_cast<float>(30 + i), static_cast<float>(10 + i), [&] {
                if (!UnfinishedWorkoutSnapshot::store(*workouts.currentWorkout(), version)) std::abort();
            });
        });
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
}
