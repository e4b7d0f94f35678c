#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Date.h"
#include "core/Result.h"
#include "model/WorkoutPeriod.h"
#include "session/RestorableWorkout.h"

class Goal;
class PushUp;
class PushUpSet;
class Rest;
class Preferences;
class UpdatedCoreDataStack;
class Workout;
enum class WorkoutType;
namespace store {
class Context;
}

// How a restore of an unfinished workout ended. Every outcome but `restored` leaves the store untouched.
enum class RestoreOutcome {
    restored,
    workoutRunning,   // a workout is already current
    noPushUps,        // the snapshot holds no push-up (rests alone make no workout)
    impossibleDates,  // a date outside the sane range, in the future, or a rest that ends before it starts
};

// One workout handed to `insertWithPushUps`: its date (absent when it did not parse), its count and the number
// of sets the count is spread over.
struct WorkoutEntry {
    std::optional<core::Date> date;
    long long pushUps = 0;
    long long sets = 1;
};

// The app's workout store: every finished workout in memory (ordered by start), the running workout with its
// sets, the push-ups of its open set and its rests, and the queries and deletions over them.
//
// Threads: every field and every managed object belongs to the store context's serial queue. Operations marked
// "queue" must run inside a `perform`/`performAndWait` block of that context (they assert it); the others queue
// their own block and return at once. Screens on the main thread read the running workout's state through the
// thread-safe view (`hasCurrentWorkout`, `setCountThisWorkout`, ...), which the queue's blocks keep up to date.
//
// Queries read per-workout totals, kept once known (finished workouts do not change): a workout that joins the
// list brings its own, and those of a list loaded from the file are read from it when a query first needs them
// (a week's by their rows, most of the list in one pass over the file). Queries cut the list by the period's
// bounds with binary searches.
class WorkoutContext {
public:
    using WorkoutPtr = std::shared_ptr<Workout>;
    using PushUpPtr = std::shared_ptr<PushUp>;
    using SetPtr = std::shared_ptr<PushUpSet>;
    using RestPtr = std::shared_ptr<Rest>;

    // The most push-ups one entry of `insertWithPushUps` may hold.
    static constexpr long long kMaximumPushUpsPerEntry = 50'000;
    // Why `insertWithPushUps` refused an entry: the codes of its errors, whose domain is `kEntryErrorDomain`.
    static constexpr std::string_view kEntryErrorDomain = "WorkoutContext";
    enum class EntryError : long long {
        unreadableDate = 1,
        dateOutOfRange,
        countBelowOne,
        countAboveMaximum,
        setsOutOfRange
    };

    // The shared instance over `UpdatedCoreDataStack::shared()`, created on first use (loading the list).
    static WorkoutContext& shared();

    // Loads the list synchronously (performAndWait on the stack's context).
    WorkoutContext(UpdatedCoreDataStack& stack, Preferences& preferences);
    ~WorkoutContext();
    WorkoutContext(const WorkoutContext&) = delete;
    WorkoutContext& operator=(const WorkoutContext&) = delete;

    UpdatedCoreDataStack& stack() const { return stack_; }
    store::Context& context() const { return *context_; }

    // ---- Fields (queue)
    const std::vector<WorkoutPtr>& workouts() const;
    const std::vector<PushUpPtr>& pushUpsThisSet() const;
    const std::vector<SetPtr>& setsThisWorkout() const;
    const std::vector<RestPtr>& restsThisWorkout() const;
    const WorkoutPtr& currentWorkout() const;
    const WorkoutPtr& lastWorkout() const;

    // ---- The running workout as seen from any thread
    bool hasCurrentWorkout() const { return running_.load(std::memory_order_acquire); }
    int setCountThisWorkout() const { return setCount_.load(std::memory_order_acquire); }
    int pushUpCountThisWorkout() const { return pushUpCount_.load(std::memory_order_acquire); }
    int restCountThisWorkout() const { return restCount_.load(std::memory_order_acquire); }

    // ---- Session
    // (queue) Replaces `workouts` and `lastWorkout` from the store; a failed fetch logs
    // "coreDataFailedToFetchWorkouts" and keeps both. The running workout never joins the list.
    void loadWorkouts();
    // Queues `loadWorkouts`.
    void refresh();
    // (queue) Adds a finished workout to the list at its place by start.
    void insertWorkout(const WorkoutPtr& workout);
    // (queue) Records one push-up at `date`: creates the workout at the first push-up (and starts the live
    // health workout when sharing is authorized) and a set when none is open; the heights are kept only when
    // both are given. Then calls `completion`. Nothing is saved.
    void addPushUp(core::Date date, std::optional<float> highestPoint = std::nullopt,
                   std::optional<float> lowestPoint = std::nullopt, const std::function<void()>& completion = {});
    // (queue) Closes the open set; the next push-up opens a new one.
    void finishSet();
    // (queue) Opens a rest at `date` / closes the last rest now.
    void startRest(core::Date date);
    void endRest();
    // Queues the end of the running workout at `date`: end date, sets, rests and the goal snapshot attached,
    // appended to the list, saved, the health workout finished, today's total sent to the watch, the widgets
    // reloaded; then `completion` on the context's queue, told whether the workout was written (true without
    // a workout to end). The unfinished-workout snapshot is removed only once the save has succeeded: after a
    // failed save it stays, so the next launch offers the workout again, and the workout stays pending in
    // memory for the next save of this session.
    void endWorkout(core::Date date, std::function<void(bool saved)> completion = {});
    // Ends the running workout as `endWorkout` does and waits, at most `timeoutSeconds` on the clock in force,
    // until it has been written to the store. For quitting: call from any thread but the context's queue.
    // True when the workout was written (or there was nothing to save) in time.
    bool endWorkoutAndWait(core::Date date, double timeoutSeconds);
    // (queue) Whether the list holds a finished (ended) workout that started at `start` with at least `pushUps`
    // push-ups: the workout of a snapshot that is already stored (or pending for the next save).
    bool holdsWorkout(core::Date start, int pushUps) const;
    // (queue) Removes from the list and the store every workout that never ended: a part of a running workout
    // that a save wrote as far as it had come (the context has one set of changes) before the process went. The
    // part of `keep`'s workout (its start, no more push-ups than it holds) stays, as the workout on offer for
    // restoring. What the health records hold from a removed one goes too (when sharing is authorized and no
    // listed workout started at the same moment). No save; the number removed.
    std::size_t forgetUnendedWorkouts(const RestorableWorkout* keep = nullptr);
    // Queues `forgetUnendedWorkouts`; when any went, a save that reloads the widgets and runs the leaderboard sync
    // (`AuthManager::syncWorkouts`) when done, as a deletion does. Then `completion` on the main queue (not
    // waiting for the save).
    void deleteUnendedWorkouts(std::optional<RestorableWorkout> keep, std::function<void()> completion = {});
    // (queue) Rebuilds the running workout from a snapshot: sets ordered by their first push-up, push-ups by
    // time stamp (a missing one counting as now), the last set left open, then the rests. A snapshot that
    // cannot make a sound workout restores nothing (see `RestoreOutcome`). `completion` runs on the main queue.
    RestoreOutcome restoreWorkout(const RestorableWorkout& snapshot,
                                  std::function<void(RestoreOutcome)> completion = {});
    // The content checks of `restoreWorkout` alone.
    static RestoreOutcome checkRestorable(const RestorableWorkout& snapshot, core::Date now);
    // Queues: marks the workouts as saved on the server, then saves.
    void markSavedOnServer(std::vector<WorkoutPtr> workouts);

    // (queue) The factory of finished workouts (manual entry, backup restore): one workout of `type` starting
    // and ending at `date`, with one set of `count` push-ups stamped at `date`; added to the list and saved, and
    // the widgets reloaded as at the end of a workout; then `completion` (also when nothing was inserted). A count
    // outside 1...kMaximumPushUpsPerEntry or a date outside the sane range inserts nothing, is reported to the error
    // sink, and fails with an `EntryError` code of `kEntryErrorDomain`.
    core::Result<void> insertWithPushUps(core::Date date, WorkoutType type, long long count,
                                         const std::function<void()>& completion = {});
    // (queue) The same for one entry, whose push-ups are spread over its sets (1 to the count; the first sets
    // take one more when the count does not divide evenly), every push-up stamped at the entry's date.
    core::Result<void> insertWithPushUps(const WorkoutEntry& entry, WorkoutType type,
                                         const std::function<void()>& completion = {});
    // (queue) Several at once, with one save and one reload: bad entries (no date, impossible date, bad count) are
    // skipped and reported; their indices come back. Good entries are inserted whole.
    std::vector<std::size_t> insertWithPushUps(const std::vector<WorkoutEntry>& entries, WorkoutType type,
                                               const std::function<void()>& completion = {});

    // ---- Queries (asynchronous: the completion runs on the context's queue)
    void fetchTotalPushUps(core::Date date, PeriodComponent component, std::function<void(int)> completion);
    void fetchLifetimePushUps(std::function<void(int)> completion);
    void fetchBestWorkoutPushUps(std::function<void(int)> completion);
    void fetchWorkoutsInPeriod(core::Date date, PeriodComponent component,
                               std::function<void(std::vector<WorkoutPtr>)> completion);
    void fetchWorkoutCountInPeriod(core::Date date, PeriodComponent component, std::function<void(int)> completion);
    // The stored push-up with the earliest time stamp (also of workouts not in the list); none on an empty
    // store or a failed fetch.
    void fetchEarliestPushUp(std::function<void(PushUpPtr)> completion);

    // ---- Queries (queue)
    int totalPushUps(core::Date date, PeriodComponent component) const;
    // Each day's push-ups, or with `highestSet` its largest set, in the order of `days`. Consecutive days (the
    // cells of a month) share their bounds, found in one pass over the calendar.
    std::vector<int> dailyValues(const std::vector<core::Date>& days, bool highestSet) const;
    void addLifetimePushUps(int& total) const;
    void addPushUpCount(const Workout& workout, int& total) const;
    void collectPushUpsInPeriod(core::Date date, PeriodComponent component, std::vector<PushUpPtr>& pushUps) const;
    void collectWorkoutsInPeriod(std::vector<WorkoutPtr>& workouts, core::Date date, PeriodComponent component) const;
    void findHighestSetInPeriod(core::Date date, PeriodComponent component, int& highest) const;
    void findFirstWorkout(WorkoutPtr& first) const;
    void findFirstWorkoutDate(std::optional<core::Date>& first) const;
    static bool isInSamePeriod(const Workout& workout, core::Date date, PeriodComponent component);
    // Over a list the caller passes (queue). Empty lists give 0; a list without sets gives 0 per set.
    double averagePushUpsPerWorkout(const std::vector<WorkoutPtr>& workouts) const;
    double averagePushUpsPerSet(const std::vector<WorkoutPtr>& workouts) const;
    // Longest run of consecutive calendar days with a workout, over a list ordered by start.
    int longestStreak(const std::vector<WorkoutPtr>& workouts) const;

    // ---- Deletions
    // Queues the deletion of the first workout of the list that started exactly at `date`; then, on the main
    // queue, a save that reloads the widgets and, when a workout went, runs the leaderboard sync
    // (`AuthManager::syncWorkouts`) when done, and `completion` (not waiting for the save). Every single deletion
    // (the summary, a day page, a workout's page) comes here.
    void deleteWorkout(core::Date date, std::function<void()> completion = {});
    // (queue) Removes exactly this workout (by identity) from the list and the store, and its health copy when
    // sharing is authorized. No save. Takes its own reference: a caller's may point into the list it erases from.
    void deleteOne(WorkoutPtr workout);
    // (queue) `deleteOne` for every workout of the list. No save.
    void deleteAllWorkouts();
    // Queues: deletes every workout of type "serverRestoredBackup" (with its health copy), then saves; once saved,
    // the widgets reload and, when any was deleted, the leaderboard sync runs (`AuthManager::syncWorkouts`).
    void deleteRestoredWorkouts();
    void reloadWidgetTimelines() const;

private:
    // What the queries need of one finished workout, computed when it joins the list.
    struct Totals {
        int pushUps = 0;
        int sets = 0;
        int highestSet = 0;
        bool known = true;  // false: not read from the file yet (counted as none until then)
    };
    // Past this many missing totals a query reads them all at once.
    static constexpr std::size_t kFewTotals = 1000;

    void assertOnQueue() const;
    // Takes the workout out of the list and the store (nothing else). Holds its own reference, as `deleteOne`.
    void forget(WorkoutPtr workout);
    void ensureWorkoutAndSet(core::Date date);
    void endWorkoutNow(core::Date date, std::function<void(bool saved)> completion);
    std::shared_ptr<Goal> makeGoalSnapshot();
    void publishRunningState();
    static Totals totalsOf(const Workout& workout);
    Totals totalsFor(const Workout& workout) const;
    // Reads the missing totals of the workouts at [first, last) from the file (or all the missing ones, when
    // they are many) and brings the running sums up to date.
    void needTotals(std::size_t first, std::size_t last) const;
    // `needTotals` over the span of the listed workouts among `workouts`.
    void needTotalsOf(const std::vector<WorkoutPtr>& workouts) const;
    // Rebuilds the per-workout index after `workouts_` changed from position `from` on.
    void reindexFrom(std::size_t from);
    // The index range [first, last) of the workouts in the period of `date`.
    std::pair<std::size_t, std::size_t> rangeOf(core::Date date, PeriodComponent component) const;
    // The indexes [first, last) of the workouts that started in [start, end).
    std::pair<std::size_t, std::size_t> indicesBetween(core::Date start, core::Date end) const;
    template <class F>
    void forEachInPeriod(core::Date date, PeriodComponent component, F&& f) const;
    std::int64_t dayNumber(const Workout& workout) const;
    core::Result<void> checkEntry(const WorkoutEntry& entry) const;
    WorkoutPtr insertFinished(core::Date date, WorkoutType type, long long count, long long sets = 1);

    UpdatedCoreDataStack& stack_;
    Preferences& preferences_;
    std::shared_ptr<store::Context> context_;

    std::vector<WorkoutPtr> workouts_;
    std::vector<PushUpPtr> pushUpsThisSet_;
    std::vector<SetPtr> setsThisWorkout_;
    std::vector<RestPtr> restsThisWorkout_;
    WorkoutPtr currentWorkout_;
    WorkoutPtr lastWorkout_;

    // Parallel to `workouts_`: starts, totals and running sums of push-ups (prefix_[i] = push-ups of the first
    // i workouts); and each listed workout's position.
    std::vector<core::Date> starts_;
    mutable std::vector<Totals> totals_;
    mutable std::vector<long long> prefix_ = std::vector<long long>(1, 0);
    mutable std::size_t unknownTotals_ = 0;
    std::unordered_map<const Workout*, std::size_t> positions_;
    // The last period computed per component, with the time zone and locale it was computed in: the screens ask
    // for the same periods again and again.
    struct CachedPeriod {
        WorkoutPeriod period;
        std::string zone;
    };
    mutable std::unordered_map<int, CachedPeriod> periods_;
    std::optional<WorkoutPeriod> periodOf(core::Date date, PeriodComponent component) const;
    // Day numbers of workout starts in the time zone they were computed in.
    mutable std::unordered_map<const Workout*, std::int64_t> dayNumbers_;
    mutable std::string dayNumbersZone_;

    std::atomic<bool> running_{false};
    std::atomic<int> setCount_{0};
    std::atomic<int> pushUpCount_{0};
    std::atomic<int> restCount_{0};
};
