// A workout in progress survives a killed process: a child counts push-ups through the workout screen's path and
// is killed with SIGKILL; the snapshot it left restores exactly those push-ups in their sets, with their rests.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "WorkoutStoreFixture.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Rest.h"
#include "model/Workout.h"
#include "session/WorkoutRestoreService.h"
#include "support/BundleProvider.h"

class WorkoutSurvivesKillTest : public WorkoutStoreFixture {};

TEST_F(WorkoutSurvivesKillTest, TheSnapshotOfAKilledProcessRestoresItsPushUps) {
    constexpr int kPushUps = 10;
    // The child's counting starts an hour before the default wall time, so every expected
    // timestamp below is a fixed offset from this value rather than from the test's own clock.
    const double childStart = plimset::test::kDefaultWallTime - 3600;  // seconds since 1970
    int out[2];
    // out[1] becomes the child's standard output, and the parent reads out[0] to learn when the
    // child has counted all its push-ups.
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string file = storeFile().string();
        const std::string count = std::to_string(kPushUps);
        const std::string wall = std::to_string(childStart);
        execl(PLIMSET_SNAPSHOT_CHILD, PLIMSET_SNAPSHOT_CHILD, file.c_str(), count.c_str(), wall.c_str(),
              static_cast<char*>(nullptr));
        // This line runs only if execl fails; _exit skips the exit handlers that the forked copy
        // of the test process still holds.
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 once the child exits, so the loop below
    // also ends for a child that dies before saying "ready".
    close(out[1]);
    std::string said;
    char c = 0;
    while (said.find("ready\n") == std::string::npos && read(out[0], &c, 1) == 1) said += c;
    close(out[0]);
    ASSERT_EQ(said, "ready\n");
    // SIGKILL gives the child no chance to save or flush on exit, so only the snapshot it had
    // already left can be restored.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(storedCount("PushUp"), 0u);  // nothing is saved while counting

    // The store is opened only after the child is gone, so the fixture reads what the killed
    // process left behind.
    openStore();
    const auto snapshot = WorkoutRestoreService(*workouts, shortVersion()).loadRestorableWorkout();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->pushUpCount(), kPushUps);
    run([&] { ASSERT_EQ(workouts->restoreWorkout(*snapshot), RestoreOutcome::restored); });

    // Push-up i at 2 s steps, with a 20-second rest before push-ups 4 and 8.
    const auto expectedTime = [&](int i) {
        // For example, i = 5 gives childStart + 12 + 20 = childStart + 32; i / 4 counts the rests
        // that came before push-up i.
        return core::Date::fromSecondsSince1970(childStart + 2.0 * (i + 1) + 20.0 * (i / 4));
    };
    run([&] {
        ASSERT_EQ(workouts->setsThisWorkout().size(), 3u);
        int i = 0;
        for (std::size_t s = 0; s < 3; ++s) {
            const std::vector<PushUp*> pushUps = workouts->setsThisWorkout()[s]->sortedPushUps();
            ASSERT_EQ(pushUps.size(), s < 2 ? 4u : 2u);
            for (const PushUp* pushUp : pushUps) {
                EXPECT_EQ(pushUp->timeStamp(), expectedTime(i)) << i;
                EXPECT_EQ(pushUp->highestPoint(), static_cast<float>(30 + i));
                EXPECT_EQ(pushUp->lowestPoint(), static_cast<float>(10 + i));
                ++i;
            }
        }
        EXPECT_EQ(workouts->pushUpsThisSet().size(), 2u);  // the last set is open again
        ASSERT_EQ(workouts->restsThisWorkout().size(), 2u);
        for (int r = 0; r < 2; ++r) {
            const auto& rest = workouts->restsThisWorkout()[static_cast<std::size_t>(r)];
            // Rest r starts at the last push-up of set r (index 3 or 7) and lasts 20 seconds,
            // which matches the gap expectedTime adds at i = 4 and i = 8.
            EXPECT_EQ(rest->startDate(), expectedTime(4 * r + 3));
            EXPECT_EQ(rest->endDate(), expectedTime(4 * r + 3).addingSeconds(20));
        }
        EXPECT_EQ(workouts->currentWorkout()->start(), expectedTime(0));
    });
    EXPECT_EQ(workouts->pushUpCountThisWorkout(), kPushUps);
    // This runs whatever work the restore queued before the fixture tears down.
    dispatch::drain();
}
