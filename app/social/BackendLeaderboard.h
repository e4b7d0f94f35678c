#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/Functions.h"
#include "cloud/LocalPlayer.h"
#include "core/Date.h"
#include "core/Error.h"
#include "social/LeaderboardRecords.h"

class Workout;
class WorkoutContext;

namespace social {

// The workout store the services work on, looked up when first needed (the store loads at launch, after the
// services are made).
using WorkoutStore = std::function<WorkoutContext&()>;

// The leaderboard service: sends the five push-up totals ("authSignIn"), backs up this week's workouts the
// backend does not hold yet ("userSaveWorkouts") and marks the confirmed ones saved, and makes the global page
// and friends calls for the leaderboard screens.
class BackendLeaderboard : public std::enable_shared_from_this<BackendLeaderboard> {
public:
    using WorkoutPtr = std::shared_ptr<Workout>;
    // Manually entered workouts are uploaded with at most this many push-ups.
    static constexpr long long kManualEntryCap = 300;
    // A sync that could not reach the backend is run again after the first wait, each further failure doubling
    // it, up to the longest.
    static constexpr double kFirstRetrySeconds = 5.0;
    static constexpr double kLongestRetrySeconds = 300.0;

    // `signedIn` tells, from any thread, whether the backend has a current user.
    BackendLeaderboard(std::shared_ptr<cloud::Functions> functions, WorkoutStore workouts, cloud::LocalPlayer player,
                       std::function<bool()> signedIn);

    // Any thread. Not signed in: nothing. Else the totals, then this week's workouts not yet saved on the
    // server (one "userSaveWorkouts" call, none when all are saved). Syncs run one at a time: one asked for
    // while another runs follows it. Each posts `kBackendSyncDidFinish` once its calls have ended and the
    // confirmed workouts are marked. One that found the backend unreachable is run again by itself, on the
    // dispatch clock: `kFirstRetrySeconds` later, the wait doubling at each further failure up to
    // `kLongestRetrySeconds`, and at once when the backend answers any request (`backendAnswered`); a sync that
    // reaches the backend ends the schedule.
    void syncWorkouts();
    // Any thread: the five totals, all computed in one block on the store's queue, then "authSignIn"; a sync of
    // the totals alone.
    void uploadPushUpCounts();
    // (main queue) The backend answered a request: a sync that could not reach it runs again now.
    void backendAnswered();
    // (main queue) The wait before the sync is run again; none while nothing waits to be sent again.
    std::optional<double> retryDelay() const {
        return retryWanted_ ? std::optional<double>(retryDelay_) : std::nullopt;
    }
    // The "authSignIn" argument of the five totals.
    nlohmann::json authSignInArgument(long long lifetime, long long daily, long long weekly, long long monthly,
                                      long long yearly) const;
    // (store queue) The upload items of `workouts`, in order: start and push-ups, manual entries capped.
    std::vector<ServerSaveWorkout> uploadItems(const std::vector<WorkoutPtr>& workouts) const;
    // The "userSaveWorkouts" reply: an error goes to the error sink; each readable date marks the first workout
    // of the store's list that started in the same second. Called on the main queue; `done` runs there once the
    // marks are saved.
    void handleSaveReply(const cloud::CallResult& reply, std::function<void()> done = {});

    // The global page (none when the call fails or its reply cannot be read); completion on the main queue.
    void fetchGlobalLeaderboard(const std::string& startAfterId, LeaderboardTimeScope scope, long long size,
                                std::function<void(std::optional<GlobalLeaderboardModel>)> completion);
    // The friends board ("leaderboardFriends2"); completion on the main queue.
    void fetchFriendsLeaderboard(std::function<void(std::optional<FriendLeaderboardModel>)> completion);
    static void deliverFriendsReply(const cloud::CallResult& reply,
                                    const std::function<void(std::optional<FriendLeaderboardModel>)>& completion);

private:
    void requestSync(bool withWorkouts);
    void finishSyncStep(const std::optional<core::Error>& error);
    void scheduleRetry();
    void retry();

    std::shared_ptr<cloud::Functions> functions_;
    WorkoutStore workouts_;
    cloud::LocalPlayer player_;
    std::function<bool()> signedIn_;
    // The sync under way and the one asked for meanwhile; main queue only.
    bool syncRunning_ = false;
    bool syncWithWorkouts_ = false;
    int syncSteps_ = 0;
    bool queuedSync_ = false;
    bool queuedWithWorkouts_ = false;
    // The sync under way found the backend unreachable.
    bool unreachable_ = false;
    // A sync waits to be run again, after `retryDelay_` (kept from one failed retry to the next until a sync
    // reaches the backend); a new schedule or a retry made bumps the generation, so that an earlier timer does
    // nothing.
    bool retryWanted_ = false;
    double retryDelay_ = 0;
    int retryGeneration_ = 0;
};

// Receives the outcome of a restore on the main queue.
class BackendWorkoutServerDownloadDelegate {
public:
    virtual ~BackendWorkoutServerDownloadDelegate() = default;
    virtual void backupDownloadDidFinish() = 0;
    virtual void backupDownloadDidFail(const core::Error& error) = 0;
};

// What the last restore did.
struct RestoreReport {
    std::size_t restored = 0;
    std::size_t alreadyOnDevice = 0;
    std::vector<BackupResponse::Skipped> skipped;
};

// Restores the backend's backup ("userDownloadWorkouts"): every item that no local workout matches to the
// second becomes a workout of type "serverRestoredBackup" with one set of its push-ups. Items whose date does
// not read or whose count lies outside 1...10,000 are skipped and reported to the error sink. A restore that
// added any workout runs the leaderboard sync (`AuthManager::syncWorkouts`) before the delegate is told.
class BackendWorkoutServerDownload : public std::enable_shared_from_this<BackendWorkoutServerDownload> {
public:
    BackendWorkoutServerDownload(std::shared_ptr<cloud::Functions> functions, WorkoutStore workouts);

    std::weak_ptr<BackendWorkoutServerDownloadDelegate> delegate;

    void download();
    // The merge of a parsed reply, on the store's queue; then the delegate on the main queue.
    void restoreWorkouts(const core::Result<BackupResponse>& outcome);
    // The last restore's figures (main queue).
    const RestoreReport& lastReport() const { return lastReport_; }

private:
    std::shared_ptr<cloud::Functions> functions_;
    WorkoutStore workouts_;
    RestoreReport lastReport_;
};

}  // namespace social
