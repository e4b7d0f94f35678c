/*
 * Sends the user's push-up totals and unsaved workouts to the backend, retries when it could not
 * be reached, fetches leaderboards, and restores workouts from a server backup. A sync reads the
 * counts on the store's queue and calls "authSignIn". A sync with workouts also uploads the week's
 * ended, unsaved workouts through "userSaveWorkouts" and marks the confirmed ones as saved.
 * requestSync, finishSyncStep and the retry methods share the flags that allow one sync at a time,
 * queue a later one, and keep a doubling retry delay. Both classes are reached through
 * shared_from_this, so pending callbacks keep them alive, except the retry timer, which holds only
 * a weak pointer.
 */
#include "social/BackendLeaderboard.h"

#include <algorithm>
#include <utility>

#include "cloud/DisplayName.h"
#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"
#include "ports/AuthManager.h"
#include "session/WorkoutContext.h"
#include "social/SocialNotifications.h"
#include "store/Context.h"
#include "support/BackendHelper.h"
#include "support/WireDateFormat.h"

namespace social {

BackendLeaderboard::BackendLeaderboard(std::shared_ptr<cloud::Functions> functions, WorkoutStore workouts,
                                       cloud::LocalPlayer player, std::function<bool()> signedIn)
    : functions_(std::move(functions)),
      workouts_(std::move(workouts)),
      player_(std::move(player)),
      signedIn_(std::move(signedIn)) {}

void BackendLeaderboard::syncWorkouts() {
    // Nothing happens when signedIn_ is empty or returns false; uploadPushUpCounts makes no such
    // check.
    if (!signedIn_ || !signedIn_()) return;
    const auto self = shared_from_this();
    dispatch::Queue::main()->async([self] { self->requestSync(true); });
}

void BackendLeaderboard::uploadPushUpCounts() {
    const auto self = shared_from_this();
    dispatch::Queue::main()->async([self] { self->requestSync(false); });
}

void BackendLeaderboard::backendAnswered() {
    // A pending retry runs now instead of waiting for its timer.
    if (!retryWanted_) return;
    retry();
}

void BackendLeaderboard::scheduleRetry() {
    // The first retry waits kFirstRetrySeconds, and each later one waits twice the last, up to
    // kLongestRetrySeconds.
    retryDelay_ = retryDelay_ > 0 ? std::min(retryDelay_ * 2, kLongestRetrySeconds) : kFirstRetrySeconds;
    retryWanted_ = true;
    // Each scheduling raises the generation, and retry and a completed full sync raise it too. A
    // timer whose generation no longer matches does nothing.
    const int generation = ++retryGeneration_;
    const std::weak_ptr<BackendLeaderboard> weak = weak_from_this();
    dispatch::Queue::main()->asyncAfter(retryDelay_, weak, [weak, generation] {
        const auto self = weak.lock();
        if (self && self->retryWanted_ && generation == self->retryGeneration_) self->retry();
    });
}

void BackendLeaderboard::retry() {
    // Run once: the timer still set is void. The wait is kept until a sync reaches the backend, so that a retry
    // that fails again waits twice as long.
    retryWanted_ = false;
    ++retryGeneration_;
    if (!signedIn_ || !signedIn_()) {
        // A signed-out user resets the wait, so the next failure starts again at the first delay.
        retryDelay_ = 0;
        return;
    }
    // While a sync runs this one follows it.
    requestSync(true);
}

void BackendLeaderboard::requestSync(bool withWorkouts) {
    // One sync at a time: one asked for meanwhile runs after it, so that a workout the first one uploads is
    // marked saved before the next one looks, and is not sent twice.
    if (syncRunning_) {
        queuedSync_ = true;
        // Many requests made during one sync collapse into one follow-up, which includes workouts
        // if any of them asked for it.
        queuedWithWorkouts_ = queuedWithWorkouts_ || withWorkouts;
        return;
    }
    syncRunning_ = true;
    // The number of replies this sync waits for: authSignIn, plus the workout upload when it is
    // asked for.
    syncSteps_ = withWorkouts ? 2 : 1;
    syncWithWorkouts_ = withWorkouts;
    const auto self = shared_from_this();
    // One instant for both steps, so the totals and the week's fetch cover the same periods.
    const core::Date now = core::Date::now();
    workouts_().context().perform([self, now] {
        // All five in one block of the store's queue, so that they describe one state of the list.
        WorkoutContext& workouts = self->workouts_();
        // addLifetimePushUps adds onto this zero.
        int lifetime = 0;
        workouts.addLifetimePushUps(lifetime);
        const nlohmann::json argument = self->authSignInArgument(
            lifetime, workouts.totalPushUps(now, PeriodComponent::day),
            workouts.totalPushUps(now, PeriodComponent::weekOfYear), workouts.totalPushUps(now, PeriodComponent::month),
            workouts.totalPushUps(now, PeriodComponent::year));
        self->functions_->call("authSignIn", argument, [self](const cloud::CallResult& reply) {
            if (!reply) BackendHelper::logError(reply.error());
            self->finishSyncStep(reply.ok() ? std::nullopt : std::optional<core::Error>(reply.error()));
        });
    });
    if (!withWorkouts) return;
    workouts_().fetchWorkoutsInPeriod(now, PeriodComponent::weekOfYear, [self](std::vector<WorkoutPtr> week) {
        // On the store's queue: the flag and the counts are read here.
        std::vector<WorkoutPtr> unsaved;
        for (auto& workout : week) {
            // An unended one is a part of a workout on offer for restoring: the whole is sent once it ends, and
            // nothing of it once it is discarded.
            if (!workout->isSavedOnServer() && workout->end()) unsaved.push_back(std::move(workout));
        }
        if (unsaved.empty()) {
            // With nothing to upload, the step still finishes, on the main queue and with no call.
            dispatch::Queue::main()->async([self] { self->finishSyncStep(std::nullopt); });
            return;
        }
        const std::string argument = serverSaveWorkoutDataText(self->uploadItems(unsaved));
        self->functions_->call("userSaveWorkouts", argument, [self](const cloud::CallResult& reply) {
            self->handleSaveReply(
                reply, [self, error = reply.ok() ? std::nullopt : std::optional<core::Error>(reply.error())] {
                    self->finishSyncStep(error);
                });
        });
    });
}

void BackendLeaderboard::finishSyncStep(const std::optional<core::Error>& error) {
    // Only a backend that did not answer is worth asking again; one that refused would refuse again.
    if (error && error->domain == cloud::kFunctionsErrorDomain && error->code == cloud::unavailable) {
        // The flag lasts across both steps, so a backend that was unreachable in either step
        // schedules a retry.
        unreachable_ = true;
    }
    // With workouts, the first reply takes the count from 2 to 1 and returns; the second takes it
    // to 0 and ends the sync.
    if (--syncSteps_ > 0) return;
    syncRunning_ = false;
    if (unreachable_) {
        unreachable_ = false;
        scheduleRetry();
    } else if (syncWithWorkouts_) {
        // Everything this sync had to send reached the backend: nothing waits any more.
        retryWanted_ = false;
        retryDelay_ = 0;
        ++retryGeneration_;
    }
    // Posted after every sync, whether it failed or not.
    core::NotificationCenter::defaultCenter().post(kBackendSyncDidFinish);
    if (queuedSync_) {
        const bool withWorkouts = queuedWithWorkouts_;
        queuedSync_ = false;
        queuedWithWorkouts_ = false;
        // The flags are cleared first, and syncRunning_ is already false, so this call starts at
        // once instead of queueing itself.
        requestSync(withWorkouts);
    }
}

nlohmann::json BackendLeaderboard::authSignInArgument(long long lifetime, long long daily, long long weekly,
                                                      long long monthly, long long yearly) const {
    return {{"displayName", cloud::cleanDisplayName(player_.alias)},
            {"lifetimePushUpCount", lifetime},
            {"gkId", player_.playerId},
            {"dailyPushUpCount", daily},
            {"weeklyPushUpCount", weekly},
            {"monthlyPushUpCount", monthly},
            {"yearlyPushUpCount", yearly},
            {"teamPlayerId", player_.teamPlayerId}};
}

std::vector<ServerSaveWorkout> BackendLeaderboard::uploadItems(const std::vector<WorkoutPtr>& workouts) const {
    std::vector<ServerSaveWorkout> items;
    items.reserve(workouts.size());
    for (const auto& workout : workouts) {
        int pushUps = 0;
        workouts_().addPushUpCount(*workout, pushUps);
        long long count = pushUps;
        const auto typeText = workout->workoutType();
        const auto type = typeText ? workoutTypeFromRawValue(*typeText) : std::nullopt;
        // Manual entries are capped at kManualEntryCap; other types, and type texts that are not
        // recognised, are sent as counted.
        if (type == WorkoutType::manualEntry && count > kManualEntryCap) count = kManualEntryCap;
        items.push_back({workout->start(), count});
    }
    return items;
}

void BackendLeaderboard::handleSaveReply(const cloud::CallResult& reply, std::function<void()> done) {
    const auto finish = [&done] {
        // The callback is moved onto the main queue at most once, since only one path calls
        // finish.
        if (done) dispatch::Queue::main()->async(std::move(done));
    };
    if (!reply) {
        BackendHelper::logError(reply.error());
        finish();
        return;
    }
    const auto dates = savedWorkoutDates(*reply);
    // With no dates confirmed, nothing is marked, and the workouts stay unsaved for the next sync
    // to send again.
    if (!dates || dates->empty()) {
        finish();
        return;
    }
    const auto self = shared_from_this();
    workouts_().context().perform([self, dates = *dates, done = std::move(done)]() mutable {
        std::vector<WorkoutPtr> confirmed;
        for (const core::Date date : dates) {
            std::vector<WorkoutPtr> sameSecond;
            self->workouts_().collectWorkoutsInPeriod(sameSecond, date, PeriodComponent::second);
            // Workouts are matched by the second they started; only the first one in that second
            // is marked as saved.
            if (!sameSecond.empty()) confirmed.push_back(sameSecond.front());
        }
        if (!confirmed.empty()) self->workouts_().markSavedOnServer(std::move(confirmed));
        // After the marking, which the store's queue runs before anything queued later.
        self->workouts_().context().perform([done = std::move(done)]() mutable {
            if (done) dispatch::Queue::main()->async(std::move(done));
        });
    });
}

void BackendLeaderboard::fetchGlobalLeaderboard(const std::string& startAfterId, LeaderboardTimeScope scope,
                                                long long size,
                                                std::function<void(std::optional<GlobalLeaderboardModel>)> completion) {
    functions_->call("leaderboardGlobal", GlobalLeaderboardRequest{startAfterId, scope, size}.jsonText(),
                     [completion = std::move(completion)](const cloud::CallResult& reply) {
                         if (!completion) return;
                         // The completion gets nullopt when the call fails or its reply does not
                         // parse.
                         completion(reply ? GlobalLeaderboardModel::parse(*reply) : std::nullopt);
                     });
}

void BackendLeaderboard::fetchFriendsLeaderboard(
    std::function<void(std::optional<FriendLeaderboardModel>)> completion) {
    functions_->call("leaderboardFriends2", nullptr,
                     [completion = std::move(completion)](const cloud::CallResult& reply) {
                         deliverFriendsReply(reply, completion);
                     });
}

void BackendLeaderboard::deliverFriendsReply(
    const cloud::CallResult& reply, const std::function<void(std::optional<FriendLeaderboardModel>)>& completion) {
    // A missing completion is ignored.
    if (!completion) return;
    completion(reply ? FriendLeaderboardModel::parse(*reply) : std::nullopt);
}

BackendWorkoutServerDownload::BackendWorkoutServerDownload(std::shared_ptr<cloud::Functions> functions,
                                                           WorkoutStore workouts)
    : functions_(std::move(functions)), workouts_(std::move(workouts)) {}

void BackendWorkoutServerDownload::download() {
    const auto self = shared_from_this();
    functions_->call("userDownloadWorkouts", nullptr, [self](const cloud::CallResult& reply) {
        if (!reply) {
            self->restoreWorkouts(reply.error());
            return;
        }
        self->restoreWorkouts(BackupResponse::parse(*reply));
    });
}

void BackendWorkoutServerDownload::restoreWorkouts(const core::Result<BackupResponse>& outcome) {
    const auto self = shared_from_this();
    // The failure reaches the delegate on the main queue, and only if the delegate still exists.
    if (!outcome) {
        const core::Error error = outcome.error();
        dispatch::Queue::main()->async([self, error] {
            if (const auto receiver = self->delegate.lock()) receiver->backupDownloadDidFail(error);
        });
        return;
    }
    workouts_().context().perform([self, response = *outcome] {
        RestoreReport report;
        report.skipped = response.skipped;
        for (const auto& skipped : response.skipped) {
            // Each skipped item is logged with its index and reason code; the full list is also
            // kept in the report.
            BackendHelper::logError(core::Error::make(BackupResponse::errorDomain, 2, "A backup item was skipped"),
                                    {{"index", skipped.index}, {"reason", static_cast<int>(skipped.reason)}});
        }
        for (const auto& item : response.workouts) {
            std::vector<WorkoutContext::WorkoutPtr> sameSecond;
            self->workouts_().collectWorkoutsInPeriod(sameSecond, item.date, PeriodComponent::second);
            // A backup item whose second already holds a workout is counted and not inserted, so a
            // repeated restore adds no duplicates.
            if (!sameSecond.empty()) {
                ++report.alreadyOnDevice;
                continue;
            }
            // A failed insert counts neither as restored nor as already on the device.
            if (self->workouts_().insertWithPushUps(item.date, WorkoutType::serverRestoredBackup, item.pushUps)) {
                ++report.restored;
            }
        }
        dispatch::Queue::main()->async([self, report = std::move(report)]() mutable {
            // The backend's totals do not count the restored workouts yet: the sync sends them, as after a
            // deletion, before the caller hears the restore is done.
            if (report.restored > 0) AuthManager::syncWorkouts();
            // The report is stored before the delegate is told, so the delegate can read it when
            // it is called.
            self->lastReport_ = std::move(report);
            if (const auto receiver = self->delegate.lock()) receiver->backupDownloadDidFinish();
        });
    });
}

}  // namespace social
