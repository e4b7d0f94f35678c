// Test helper: counts push-ups through the workout screen's own path (`PushUpWorkoutStats::pushUpCounted`, which
// stores each push-up and rewrites the snapshot), then says "ready" and waits to be killed. Arguments: store
// file, number of push-ups, wall time since 1970.
// Push-up i is counted 2 s after the previous one; before push-ups 4, 8, 12, ... a 20-second rest closes the set.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Date.h"
#include "dispatch/Clock.h"
#include "model/Preferences.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "session/WorkoutContext.h"
#include "workout/PushUpWorkoutStats.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <store file> <push-ups> <wall time since 1970>\n", argv[0]);
        return 2;
    }
    dispatch::useManualClock(std::atof(argv[3]));
    UpdatedCoreDataStack::Options options;
    options.storeFile = argv[1];
    UpdatedCoreDataStack stack(options);
    WorkoutContext workouts(stack, Preferences::shared());
    const int count = std::atoi(argv[2]);
    workout::PushUpWorkoutStats stats(nullptr, workouts);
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
        stats.pushUpCounted(static_cast<float>(10 + i), static_cast<float>(30 + i));
    }
    if (!UnfinishedWorkoutSnapshot::read()) std::abort();
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
}
