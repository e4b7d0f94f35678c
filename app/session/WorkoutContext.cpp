/*
 * Keeps the workout list of one store context, the workout being recorded, and the answers to
 * period queries. State belongs to the context's queue: accessors assert it, and the fetch, end
 * and delete calls hop onto it with `perform`. Finished workouts sit in `workouts_`, sorted by
 * start, with parallel `starts_`, `totals_` and `prefix_` vectors (prefix sums of push-ups) and a
 * `positions_` map. Their totals may be unknown until `needTotals` counts them in the store. A
 * workout is recorded through `addPushUp`, `finishSet` and the rest calls; `endWorkoutNow` moves
 * it into the list, saves it and clears the snapshot. `restoreWorkout` rebuilds it from a
 * snapshot.
 */
#include "session/WorkoutContext.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "core/CivilDay.h"
#include "core/TimeZone.h"
#include "dispatch/Queue.h"
#include "dispatch/Semaphore.h"
#include "model/Goal.h"
#include "model/Preferences.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Rest.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"
#include "ports/AuthManager.h"
#include "ports/HealthKitSetupAssistant.h"
#include "ports/HealthKitWorkoutManager.h"
#include "ports/HealthWorkoutSamples.h"
#include "ports/Watch.h"
#include "ports/WidgetTimelines.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "support/AnalyticsEvent.h"
#include "support/BackendHelper.h"

namespace {

constexpr double kSecondsPerDay = 86'400;
// 1970-01-01 00:00:00 UTC: nothing the app records lies before it.
constexpr double kEarliestSaneDate = -978'307'200;
// 3000-01-01 00:00:00 UTC: the latest date an entry may carry.
constexpr double kLatestSaneEntryDate = 31'556'995'200;

// A stored goal may not fit 32 bits; for example, 5,000,000,000 becomes 2,147,483,647.
std::int32_t clampedGoal(long long value) {
    return static_cast<std::int32_t>(std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

// Negative sums become 0, and sums beyond `int` become `INT_MAX`.
int clampedCount(long long value) {
    return static_cast<int>(std::clamp<long long>(value, 0, std::numeric_limits<int>::max()));
}

// A recorded date must be finite, no earlier than `kEarliestSaneDate`, and at most one day past
// `now`.
bool isSaneRecordedDate(core::Date date, core::Date now) {
    const double s = date.secondsSince2001();
    return std::isfinite(s) && s >= kEarliestSaneDate && s <= now.secondsSince2001() + kSecondsPerDay;
}

}  // namespace

// ---- Creation

WorkoutContext& WorkoutContext::shared() {
    // Kept for the process: screens and queued blocks use it until the end.
    static WorkoutContext* instance = new WorkoutContext(UpdatedCoreDataStack::shared(), Preferences::shared());
    return *instance;
}

WorkoutContext::WorkoutContext(UpdatedCoreDataStack& stack, Preferences& preferences)
    : stack_(stack), preferences_(preferences), context_(stack.sharedBackgroundContext()) {
    // The list is loaded before the constructor returns, so the first query already sees it.
    context_->performAndWait([this] { loadWorkouts(); });
}

WorkoutContext::~WorkoutContext() {
    // The objects belong to the context's queue; let them go there.
    context_->performAndWait([this] {
        workouts_.clear();
        pushUpsThisSet_.clear();
        setsThisWorkout_.clear();
        restsThisWorkout_.clear();
        currentWorkout_.reset();
        lastWorkout_.reset();
    });
}

// `assert` checks only in builds without `NDEBUG`; elsewhere a call off the queue goes unnoticed.
void WorkoutContext::assertOnQueue() const { assert(context_->isCurrent() && "WorkoutContext used off its queue"); }

const std::vector<WorkoutContext::WorkoutPtr>& WorkoutContext::workouts() const {
    assertOnQueue();
    return workouts_;
}
const std::vector<WorkoutContext::PushUpPtr>& WorkoutContext::pushUpsThisSet() const {
    assertOnQueue();
    return pushUpsThisSet_;
}
const std::vector<WorkoutContext::SetPtr>& WorkoutContext::setsThisWorkout() const {
    assertOnQueue();
    return setsThisWorkout_;
}
const std::vector<WorkoutContext::RestPtr>& WorkoutContext::restsThisWorkout() const {
    assertOnQueue();
    return restsThisWorkout_;
}
const WorkoutContext::WorkoutPtr& WorkoutContext::currentWorkout() const {
    assertOnQueue();
    return currentWorkout_;
}
const WorkoutContext::WorkoutPtr& WorkoutContext::lastWorkout() const {
    assertOnQueue();
    return lastWorkout_;
}

// Copies the running workout's counts into atomics with release order, so other threads can read
// them without entering the queue. The push-up count is the sum of what each set of this workout
// reports.
void WorkoutContext::publishRunningState() {
    int pushUps = 0;
    for (const SetPtr& set : setsThisWorkout_) pushUps += static_cast<int>(set->pushUps().size());
    setCount_.store(static_cast<int>(setsThisWorkout_.size()), std::memory_order_release);
    pushUpCount_.store(pushUps, std::memory_order_release);
    restCount_.store(static_cast<int>(restsThisWorkout_.size()), std::memory_order_release);
    running_.store(currentWorkout_ != nullptr, std::memory_order_release);
}

// ---- The list and its index

WorkoutContext::Totals WorkoutContext::totalsOf(const Workout& workout) {
    // Walks the objects, which loads the sets and push-ups from the store. `highestSet` is the
    // size of the largest set.
    Totals totals;
    for (const PushUpSet* set : workout.sets()) {
        const int count = static_cast<int>(set->pushUps().size());
        totals.pushUps += count;
        totals.sets += 1;
        totals.highestSet = std::max(totals.highestSet, count);
    }
    return totals;
}

WorkoutContext::Totals WorkoutContext::totalsFor(const Workout& workout) const {
    const auto found = positions_.find(&workout);
    // A workout outside the list, such as the running one, is counted from its objects on every
    // call.
    if (found == positions_.end()) return totalsOf(workout);
    needTotals(found->second, found->second + 1);
    return totals_[found->second];
}

// Fills in unknown totals for indices `[first, last)` and then repairs the prefix sums.
// `unknownTotals_` counts the entries still missing, so with none missing this returns at once.
void WorkoutContext::needTotals(std::size_t first, std::size_t last) const {
    last = std::min(last, totals_.size());
    if (unknownTotals_ == 0 || first >= last) return;
    std::vector<std::int64_t> ids;
    for (std::size_t i = first; i < last; ++i) {
        if (!totals_[i].known) ids.push_back(workouts_[i]->storeId());
    }
    if (ids.empty()) return;
    // A few workouts (this week, this year) are read by their rows; past a share of what is missing, one pass
    // over the whole file costs less than looking each one up.
    const bool everything = ids.size() > kFewTotals || ids.size() * 4 > unknownTotals_;
    auto counts = everything ? context_->countAlongPath(Workout::entityName, "sets.pushUps")
                             : context_->countAlongPath(Workout::entityName, "sets.pushUps", ids);
    if (!counts) {
        // They stay missing (counted as none) and are asked for again by the next query that needs them.
        AnalyticsEvent::log(AnalyticsEvent::coreDataFailedToFetchWorkouts,
                            {{"error", counts.error().localizedDescription}});
        return;
    }
    // The totals come ordered by the workout's row.
    const std::vector<store::Context::PathCounts>& read = counts.value();
    if (everything) {
        first = 0;
        last = totals_.size();
    }
    std::size_t changed = last;
    for (std::size_t i = first; i < last; ++i) {
        Totals& totals = totals_[i];
        if (totals.known) continue;
        const std::int64_t id = workouts_[i]->storeId();
        // `read` is ordered by store id, so each listed workout is found by binary search.
        const auto found =
            std::lower_bound(read.begin(), read.end(), id,
                             [](const store::Context::PathCounts& c, std::int64_t v) { return c.storeId < v; });
        if (found != read.end() && found->storeId == id) {
            totals = {clampedCount(found->grandchildren), clampedCount(found->children),
                      clampedCount(found->largestChild)};
        } else {
            // A workout the count did not return has no sets, so it becomes a known zero rather
            // than staying unknown.
            totals = Totals{};
        }
        --unknownTotals_;
        changed = std::min(changed, i);
    }
    // Prefix sums change only from the first newly filled index on; earlier entries keep their
    // sums.
    for (std::size_t i = changed; i < totals_.size(); ++i) prefix_[i + 1] = prefix_[i] + totals_[i].pushUps;
}

void WorkoutContext::needTotalsOf(const std::vector<WorkoutPtr>& workouts) const {
    // One range spans every listed workout. Workouts not in the list are skipped; if none is
    // listed, `first` stays past `last` and `needTotals` does nothing.
    std::size_t first = totals_.size();
    std::size_t last = 0;
    for (const WorkoutPtr& workout : workouts) {
        const auto found = positions_.find(workout.get());
        if (found == positions_.end()) continue;
        first = std::min(first, found->second);
        last = std::max(last, found->second + 1);
    }
    needTotals(first, last);
}

// Rebuilds the prefix sums and positions from `from` on, for entries shifted by an insert or
// erase. Entries before `from` must already be right. `prefix_` always has one more entry than the
// list, and its first entry is 0.
void WorkoutContext::reindexFrom(std::size_t from) {
    const std::size_t count = workouts_.size();
    prefix_.resize(count + 1);
    prefix_[0] = 0;
    for (std::size_t i = from; i < count; ++i) {
        prefix_[i + 1] = prefix_[i] + totals_[i].pushUps;
        positions_[workouts_[i].get()] = i;
    }
}

// Rebuilds the list and every index from the store. Unknown totals are left for `needTotals`
// unless changes are pending.
void WorkoutContext::loadWorkouts() {
    assertOnQueue();
    auto request = Workout::fetchRequest();
    request.sortDescriptors = {{"start", true}};
    // With nothing pending the file's totals are the truth: they are read from it when a query first needs them
    // (the first screen needs this week's and this year's, not ten years'), and the sets and push-ups stay in the
    // file until a screen touches them. Pending changes are merged by walking the objects instead.
    const bool pending = context_->hasChanges();
    // Prefetching is needed only when totals are counted from the objects right away.
    if (pending) request.prefetch = {"sets", "sets.pushUps"};
    auto result = context_->fetch(request);
    if (!result) {
        AnalyticsEvent::log(AnalyticsEvent::coreDataFailedToFetchWorkouts,
                            {{"error", result.error().localizedDescription}});
        return;
    }
    std::vector<WorkoutPtr> loaded = std::move(result.value());
    // A running workout is inserted but not finished: it joins the list when it ends.
    if (currentWorkout_) std::erase(loaded, currentWorkout_);
    // Keep the order by start whatever the fetch gave for equal starts.
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const WorkoutPtr& a, const WorkoutPtr& b) { return a->start() < b->start(); });
    workouts_ = std::move(loaded);
    // The last workout is the latest-starting one, because the list is sorted just above.
    lastWorkout_ = workouts_.empty() ? nullptr : workouts_.back();
    starts_.clear();
    totals_.clear();
    positions_.clear();
    dayNumbers_.clear();
    starts_.reserve(workouts_.size());
    totals_.reserve(workouts_.size());
    for (const WorkoutPtr& workout : workouts_) {
        starts_.push_back(workout->start());
        // Without pending changes each entry starts unknown and adds 0 to the prefix sums until
        // `needTotals` fills it.
        totals_.push_back(pending ? totalsOf(*workout) : Totals{.known = false});
    }
    unknownTotals_ = pending ? 0 : totals_.size();
    reindexFrom(0);
}

void WorkoutContext::refresh() {
    // Asynchronous: the list reloads later on the context's queue, and queries made before then
    // see the old list.
    context_->perform([this] { loadWorkouts(); });
}

void WorkoutContext::insertWorkout(const WorkoutPtr& workout) {
    assertOnQueue();
    // `upper_bound` puts a workout after any with the same start. Example: for starts [9, 10, 10,
    // 11], a new 10 goes to index 3.
    const auto at = std::upper_bound(starts_.begin(), starts_.end(), workout->start());
    const auto index = static_cast<std::size_t>(at - starts_.begin());
    starts_.insert(at, workout->start());
    workouts_.insert(workouts_.begin() + static_cast<std::ptrdiff_t>(index), workout);
    totals_.insert(totals_.begin() + static_cast<std::ptrdiff_t>(index), totalsOf(*workout));
    reindexFrom(index);
}

// ---- The running workout

void WorkoutContext::ensureWorkoutAndSet(core::Date date) {
    // The workout is created lazily at the first push-up, and health recording starts only if
    // sharing is authorized. A new set opens only when no push-ups are pending, that is, at the
    // start or after `finishSet`.
    if (!currentWorkout_) {
        currentWorkout_ = Workout::insertOpenGoal(*context_, date);
        if (HealthKitSetupAssistant::isSharingAuthorized()) HealthKitWorkoutManager::shared()->startWorkout(date);
    }
    if (!pushUpsThisSet_.empty()) return;
    auto set = PushUpSet::insert(*context_);
    set->setWorkout(currentWorkout_);
    setsThisWorkout_.push_back(std::move(set));
}

void WorkoutContext::addPushUp(core::Date date, std::optional<float> highestPoint, std::optional<float> lowestPoint,
                               const std::function<void()>& completion) {
    assertOnQueue();
    ensureWorkoutAndSet(date);
    auto pushUp = PushUp::insert(*context_);
    pushUp->setTimeStamp(date);
    // A height that is not a number could never be written to the snapshot again; keep only measured pairs.
    if (highestPoint && lowestPoint && std::isfinite(*highestPoint) && std::isfinite(*lowestPoint)) {
        pushUp->setHighestPoint(*highestPoint);
        pushUp->setLowestPoint(*lowestPoint);
    }
    if (!setsThisWorkout_.empty()) pushUp->setSet(setsThisWorkout_.back());
    pushUpsThisSet_.push_back(std::move(pushUp));
    publishRunningState();
    // `completion` runs synchronously, on the queue, before this returns.
    if (completion) completion();
}

void WorkoutContext::finishSet() {
    assertOnQueue();
    // A call with no pending push-ups changes nothing, so calling it twice closes only one set.
    if (pushUpsThisSet_.empty()) return;
    // The pending push-ups move into the last set. The next `addPushUp` then opens a new set.
    if (!setsThisWorkout_.empty()) setsThisWorkout_.back()->addPushUps(pushUpsThisSet_);
    pushUpsThisSet_.clear();
    publishRunningState();
}

void WorkoutContext::startRest(core::Date date) {
    assertOnQueue();
    // A rest belongs to a workout; before the first push-up there is none to hold it.
    if (!currentWorkout_) return;
    auto rest = Rest::insert(*context_);
    rest->setStartDate(date);
    rest->setWorkout(currentWorkout_);
    restsThisWorkout_.push_back(std::move(rest));
    publishRunningState();
}

void WorkoutContext::endRest() {
    assertOnQueue();
    // Closes only the most recent rest, at the current time rather than at a passed date; with no
    // rests this does nothing.
    if (!restsThisWorkout_.empty()) restsThisWorkout_.back()->setEndDate(core::Date::now());
}

// Records the four goals as they stand now, each clamped to 32 bits, on a new `Goal` attached to
// the running workout.
std::shared_ptr<Goal> WorkoutContext::makeGoalSnapshot() {
    using Type = Preferences::PreferenceType;
    Preferences& preferences = preferences_;
    auto goal = Goal::insert(*context_);
    goal->setYearlyGoal(clampedGoal(preferences.integer(Type::yearlyGoal)));
    goal->setMonthlyGoal(clampedGoal(preferences.integer(Type::monthlyGoal)));
    goal->setWeeklyGoal(clampedGoal(preferences.integer(Type::weeklyGoal)));
    goal->setDailyGoal(clampedGoal(preferences.integer(Type::dailyGoal)));
    goal->setTimestamp(core::Date::now());
    goal->setWorkout(currentWorkout_);
    return goal;
}

void WorkoutContext::endWorkout(core::Date date, std::function<void(bool saved)> completion) {
    // Asynchronous: the end happens on the context's queue, and `completion` runs there too.
    context_->perform(
        [this, date, completion = std::move(completion)]() mutable { endWorkoutNow(date, std::move(completion)); });
}

// The order matters. The open set is closed first, then sets and rests move onto the workout, and
// then the workout joins the list. The store is saved next, the snapshot is cleared only after a
// successful save, and health, the watch and the widgets are told last.
void WorkoutContext::endWorkoutNow(core::Date date, std::function<void(bool saved)> completion) {
    const auto finish = [&](bool saved) {
        if (completion) completion(saved);
    };
    // With no workout, or a workout without sets, nothing is written and the call reports true.
    if (!currentWorkout_) return finish(true);
    if (!pushUpsThisSet_.empty()) finishSet();
    if (setsThisWorkout_.empty()) return finish(true);

    WorkoutPtr workout = currentWorkout_;
    workout->setEnd(date);
    workout->addSets(setsThisWorkout_);
    workout->setRests(restsThisWorkout_);
    workout->setGoals(makeGoalSnapshot());
    // Inserted after `addSets`, so `totalsOf` counts the workout's sets.
    insertWorkout(workout);

    setsThisWorkout_.clear();
    restsThisWorkout_.clear();
    currentWorkout_.reset();
    lastWorkout_ = workout;
    // Published after the clear, so other threads see no running workout and zero counts.
    publishRunningState();

    // The snapshot is the only other copy of these push-ups: it goes once they are in the file, and not before.
    bool saved = false;
    // `saved` is read right after this call, so only a result reported before `saveWithResult`
    // returns counts as written; otherwise the snapshot is kept.
    stack_.saveWithResult([&saved](bool written) { saved = written; });
    if (saved) UnfinishedWorkoutSnapshot::clear();

    if (HealthKitSetupAssistant::isSharingAuthorized()) {
        HealthKitWorkoutManager::shared()->endWorkout(HealthWorkoutSamples::from(*workout));
    }
    const core::Date now = core::Date::now();
    // The watch gets today's total, which now includes this workout.
    Watch::shared()->updateApplicationContext(totalPushUps(now, PeriodComponent::day), now);
    reloadWidgetTimelines();
    finish(saved);
}

bool WorkoutContext::endWorkoutAndWait(core::Date date, double timeoutSeconds) {
    assert(!context_->isCurrent() && "endWorkoutAndWait would wait for its own queue");
    struct Outcome {
        dispatch::Semaphore done{0};
        std::atomic<bool> saved{false};
    };
    // Shared with the block, so a signal that comes after the wait has timed out still has a live
    // semaphore to touch.
    auto outcome = std::make_shared<Outcome>();
    context_->perform([this, date, outcome] {
        endWorkoutNow(date, [outcome](bool saved) {
            outcome->saved.store(saved, std::memory_order_release);
            outcome->done.signal();
        });
    });
    // Whether this workout was written; an unrelated change still pending does not matter here.
    return outcome->done.wait(timeoutSeconds) && outcome->saved.load(std::memory_order_acquire);
}

// True when a finished workout with this start already holds at least `pushUps` push-ups. Several
// workouts may share a start, so each one is checked.
bool WorkoutContext::holdsWorkout(core::Date start, int pushUps) const {
    assertOnQueue();
    const auto first = std::lower_bound(starts_.begin(), starts_.end(), start);
    for (auto at = first; at != starts_.end() && *at == start; ++at) {
        const auto index = static_cast<std::size_t>(at - starts_.begin());
        // A part that a save wrote while the workout ran is no stored workout: the snapshot holds the whole.
        if (!workouts_[index]->end()) continue;
        needTotals(index, index + 1);
        if (totals_[index].pushUps >= pushUps) return true;
    }
    return false;
}

// Removes the unfinished workouts that earlier saves wrote while they were running. When `keep` is
// given, a part with the same start and no more push-ups than the snapshot stays, since a restore
// replaces it. Example: with a snapshot of 20 push-ups, a part of 12 stays and a part of 25 goes.
std::size_t WorkoutContext::forgetUnendedWorkouts(const RestorableWorkout* keep) {
    assertOnQueue();
    std::vector<WorkoutPtr> unended;
    for (std::size_t i = 0; i < workouts_.size(); ++i) {
        if (workouts_[i]->end()) continue;
        if (keep && starts_[i] == keep->startDate) {
            needTotals(i, i + 1);
            if (totals_[i].pushUps <= keep->pushUpCount()) continue;
        }
        unended.push_back(workouts_[i]);
    }
    const bool health = HealthKitSetupAssistant::isSharingAuthorized();
    for (const WorkoutPtr& workout : unended) {
        forget(workout);
        // The records know a workout by its start alone: one that stays keeps what they hold of that moment.
        if (health && !std::binary_search(starts_.begin(), starts_.end(), workout->start())) {
            HealthKitWorkoutManager::shared()->deleteWorkout(workout->start());
        }
    }
    return unended.size();
}

void WorkoutContext::deleteUnendedWorkouts(std::optional<RestorableWorkout> keep, std::function<void()> completion) {
    context_->perform([this, keep = std::move(keep), completion = std::move(completion)] {
        // The store is saved only when something was removed. `completion` is posted to the main
        // queue in either case.
        if (forgetUnendedWorkouts(keep ? &*keep : nullptr) > 0) {
            stack_.save([this] {
                reloadWidgetTimelines();
                // The backend's totals counted what went: send them again, as after a deletion.
                AuthManager::syncWorkouts();
            });
        }
        if (completion) dispatch::Queue::main()->async(completion);
    });
}

// ---- Restore

RestoreOutcome WorkoutContext::checkRestorable(const RestorableWorkout& snapshot, core::Date now) {
    // Checks run in this order: a snapshot without push-ups is refused before any date is looked
    // at, and the first impossible date refuses the rest.
    if (snapshot.pushUpCount() == 0) return RestoreOutcome::noPushUps;
    if (!isSaneRecordedDate(snapshot.startDate, now)) return RestoreOutcome::impossibleDates;
    if (snapshot.endDate && !isSaneRecordedDate(*snapshot.endDate, now)) return RestoreOutcome::impossibleDates;
    for (const RestorableSet& set : snapshot.sets) {
        for (const RestorablePushup& pushUp : set.pushUps) {
            if (pushUp.timestamp && !isSaneRecordedDate(*pushUp.timestamp, now)) return RestoreOutcome::impossibleDates;
        }
    }
    for (const RestorableRest& rest : snapshot.rests) {
        // A rest must also end no earlier than it starts.
        if (!isSaneRecordedDate(rest.startDate, now) || !isSaneRecordedDate(rest.endDate, now) ||
            rest.endDate < rest.startDate) {
            return RestoreOutcome::impossibleDates;
        }
    }
    return RestoreOutcome::restored;
}

RestoreOutcome WorkoutContext::restoreWorkout(const RestorableWorkout& snapshot,
                                              std::function<void(RestoreOutcome)> completion) {
    assertOnQueue();
    const core::Date now = core::Date::now();
    // A running workout refuses the restore before the snapshot is checked at all.
    const RestoreOutcome outcome = currentWorkout_ ? RestoreOutcome::workoutRunning : checkRestorable(snapshot, now);
    const auto reply = [&completion](RestoreOutcome result) {
        // The returned outcome is synchronous, while `completion` is posted to the main queue with
        // the same value.
        if (completion) dispatch::Queue::main()->async([completion, result] { completion(result); });
    };
    if (outcome != RestoreOutcome::restored) {
        reply(outcome);
        return outcome;
    }

    // A save made while the workout ran (an entry, a deletion, a restore: the context has one set of changes)
    // wrote it as far as it had come, unended, and the list read it back at launch. A snapshot that holds at least
    // as many push-ups holds all of them, so that written part gives way to the workout rebuilt here: otherwise
    // its push-ups would count twice. No health copy was made of a workout that never ended.
    for (std::size_t i = 0; i < workouts_.size();) {
        const WorkoutPtr stored = workouts_[i];
        needTotals(i, i + 1);
        if (starts_[i] == snapshot.startDate && !stored->end() && totals_[i].pushUps <= snapshot.pushUpCount()) {
            // `i` does not advance here, because `forget` erases index `i` and the next workout
            // shifts into it.
            forget(stored);
        } else {
            ++i;
        }
    }

    // Order as the writer does, so that snapshots of any writer reopen the set that was open.
    const auto stamp = [now](const RestorablePushup& p) { return p.timestamp.value_or(now); };
    std::vector<RestorableSet> sets;
    for (const RestorableSet& set : snapshot.sets) {
        // Empty sets are dropped, so every kept set has a first push-up for the sort below.
        if (set.pushUps.empty()) continue;
        RestorableSet sorted = set;
        std::stable_sort(sorted.pushUps.begin(), sorted.pushUps.end(),
                         [&](const RestorablePushup& a, const RestorablePushup& b) { return stamp(a) < stamp(b); });
        sets.push_back(std::move(sorted));
    }
    std::stable_sort(sets.begin(), sets.end(), [&](const RestorableSet& a, const RestorableSet& b) {
        return stamp(a.pushUps.front()) < stamp(b.pushUps.front());
    });
    std::vector<RestorableRest> rests = snapshot.rests;
    std::stable_sort(rests.begin(), rests.end(),
                     [](const RestorableRest& a, const RestorableRest& b) { return a.startDate < b.startDate; });

    for (std::size_t i = 0; i < sets.size(); ++i) {
        for (const RestorablePushup& restored : sets[i].pushUps) {
            const core::Date date = stamp(restored);
            // The first push-up creates the workout at its own time. A new set opens whenever the
            // previous one has been closed by `finishSet`.
            ensureWorkoutAndSet(date);
            auto pushUp = PushUp::insert(*context_);
            pushUp->setTimeStamp(date);
            // Heights are copied only as a pair; `decode` has already refused heights that are not
            // finite.
            if (restored.highestPoint && restored.lowestPoint) {
                pushUp->setHighestPoint(*restored.highestPoint);
                pushUp->setLowestPoint(*restored.lowestPoint);
            }
            pushUp->setSet(setsThisWorkout_.back());
            pushUpsThisSet_.push_back(std::move(pushUp));
        }
        // Every set but the last is closed, so the last one stays open and counting continues in
        // it. Example: with 3 sets, sets 1 and 2 are closed and set 3 receives the next push-ups.
        if (i + 1 < sets.size()) finishSet();
    }
    for (const RestorableRest& restored : rests) {
        auto rest = Rest::insert(*context_);
        rest->setStartDate(restored.startDate);
        rest->setEndDate(restored.endDate);
        // Restored rests are attached in start order with both dates, so none is left running.
        rest->setWorkout(currentWorkout_);
        restsThisWorkout_.push_back(std::move(rest));
    }
    publishRunningState();
    reply(RestoreOutcome::restored);
    return RestoreOutcome::restored;
}

void WorkoutContext::markSavedOnServer(std::vector<WorkoutPtr> workouts) {
    context_->perform([this, workouts = std::move(workouts)] {
        // The flags are saved with the rest of the context's pending changes in one save.
        for (const WorkoutPtr& workout : workouts) workout->setIsSavedOnServer(true);
        stack_.save();
    });
}

// ---- The factory of finished workouts

core::Result<void> WorkoutContext::checkEntry(const WorkoutEntry& entry) const {
    // Checks run in order: date present, date in range, count at least 1, count within the entry
    // maximum, then sets. Example: 3 push-ups in 5 sets fails only at the last check.
    const auto refuse = [](EntryError code, const char* why) {
        return core::Error::make(std::string(kEntryErrorDomain), static_cast<long long>(code), why);
    };
    if (!entry.date) return refuse(EntryError::unreadableDate, "the date could not be read");
    const double seconds = entry.date->secondsSince2001();
    if (!std::isfinite(seconds) || seconds < kEarliestSaneDate || seconds >= kLatestSaneEntryDate) {
        return refuse(EntryError::dateOutOfRange, "the date is out of range");
    }
    if (entry.pushUps < 1) return refuse(EntryError::countBelowOne, "the count is below 1");
    if (entry.pushUps > kMaximumPushUpsPerEntry) {
        return refuse(EntryError::countAboveMaximum, "the count is above the most one entry may hold");
    }
    if (entry.sets < 1 || entry.sets > entry.pushUps) {
        return refuse(EntryError::setsOutOfRange, "the number of sets is not between 1 and the count");
    }
    return {};
}

WorkoutContext::WorkoutPtr WorkoutContext::insertFinished(core::Date date, WorkoutType type, long long count,
                                                          long long sets) {
    auto workout = Workout::insert(*context_);
    workout->setStart(date);
    workout->setEnd(date);
    workout->setIsSavedOnServer(false);
    workout->setWorkoutType(std::string(rawValue(type)));
    for (long long s = 0; s < sets; ++s) {
        auto set = PushUpSet::insert(*context_);
        set->setWorkout(workout);
        // The remainder goes one each to the first sets. Example: 10 push-ups in 3 sets gives 4, 3
        // and 3.
        const long long inSet = count / sets + (s < count % sets ? 1 : 0);
        for (long long i = 0; i < inSet; ++i) {
            auto pushUp = PushUp::insert(*context_);
            pushUp->setTimeStamp(date);
            pushUp->setSet(set);
        }
    }
    return workout;
}

core::Result<void> WorkoutContext::insertWithPushUps(core::Date date, WorkoutType type, long long count,
                                                     const std::function<void()>& completion) {
    assertOnQueue();
    core::Result<void> problem = checkEntry({date, count});
    // A `Result` that tests false holds an error: the entry is logged and nothing is inserted or
    // saved.
    if (!problem) {
        BackendHelper::logError(problem.error(),
                                {{"reason", problem.error().localizedDescription}, {"pushUps", count}});
    } else {
        insertWorkout(insertFinished(date, type, count));
        stack_.save();
        reloadWidgetTimelines();
    }
    // `completion` runs whether or not the entry was inserted; the returned result tells which.
    if (completion) completion();
    return problem;
}

core::Result<void> WorkoutContext::insertWithPushUps(const WorkoutEntry& entry, WorkoutType type,
                                                     const std::function<void()>& completion) {
    assertOnQueue();
    core::Result<void> problem = checkEntry(entry);
    if (!problem) {
        BackendHelper::logError(
            problem.error(),
            {{"reason", problem.error().localizedDescription}, {"pushUps", entry.pushUps}, {"sets", entry.sets}});
    } else {
        insertWorkout(insertFinished(*entry.date, type, entry.pushUps, entry.sets));
        stack_.save();
        reloadWidgetTimelines();
    }
    if (completion) completion();
    return problem;
}

std::vector<std::size_t> WorkoutContext::insertWithPushUps(const std::vector<WorkoutEntry>& entries, WorkoutType type,
                                                           const std::function<void()>& completion) {
    assertOnQueue();
    std::vector<std::size_t> skipped;
    bool inserted = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A bad entry is logged and skipped, and its index is returned. The good entries are saved
        // together in one save at the end.
        if (const auto problem = checkEntry(entries[i]); !problem) {
            BackendHelper::logError(problem.error(), {{"reason", problem.error().localizedDescription}, {"entry", i}});
            skipped.push_back(i);
            continue;
        }
        insertWorkout(insertFinished(*entries[i].date, type, entries[i].pushUps, entries[i].sets));
        inserted = true;
    }
    if (inserted) {
        stack_.save();
        reloadWidgetTimelines();
    }
    if (completion) completion();
    return skipped;
}

// ---- Queries

std::optional<WorkoutPeriod> WorkoutContext::periodOf(core::Date date, PeriodComponent component) const {
    // Weeks follow the locale's first weekday and first-week rule; every period follows the time zone.
    const std::string zone = appCalendar().timeZone().identifier() + " " + appCalendar().locale().identifier();
    const auto cached = periods_.find(static_cast<int>(component));
    if (cached != periods_.end() && cached->second.zone == zone && cached->second.period.contains(date)) {
        return cached->second.period;
    }
    auto period = WorkoutPeriod::containing(date, component, appCalendar());
    if (period) periods_[static_cast<int>(component)] = {*period, zone};
    return period;
}

std::pair<std::size_t, std::size_t> WorkoutContext::rangeOf(core::Date date, PeriodComponent component) const {
    const auto period = periodOf(date, component);
    // A reversed pair (`max`, 0) tells the callers that there are no bounds, so they fall back to
    // asking the calendar.
    if (!period) return {std::numeric_limits<std::size_t>::max(), 0};
    return indicesBetween(period->start, period->end);
}

// The range is half-open: a workout starting exactly at `end` belongs to the next period.
std::pair<std::size_t, std::size_t> WorkoutContext::indicesBetween(core::Date start, core::Date end) const {
    const auto first = std::lower_bound(starts_.begin(), starts_.end(), start);
    const auto last = std::lower_bound(first, starts_.end(), end);
    return {static_cast<std::size_t>(first - starts_.begin()), static_cast<std::size_t>(last - starts_.begin())};
}

template <class F>
void WorkoutContext::forEachInPeriod(core::Date date, PeriodComponent component, F&& f) const {
    const auto [first, last] = rangeOf(date, component);
    if (first <= last) {
        for (std::size_t i = first; i < last; ++i) f(i);
        return;
    }
    // The calendar gave no bounds for this period: ask it about each workout.
    for (std::size_t i = 0; i < workouts_.size(); ++i) {
        // Slow path: each workout's start is compared with `date` through the calendar.
        if (WorkoutPeriod::isInSame(starts_[i], date, component, appCalendar())) f(i);
    }
}

bool WorkoutContext::isInSamePeriod(const Workout& workout, core::Date date, PeriodComponent component) {
    return WorkoutPeriod::isInSame(workout.start(), date, component, appCalendar());
}

int WorkoutContext::totalPushUps(core::Date date, PeriodComponent component) const {
    assertOnQueue();
    const auto [first, last] = rangeOf(date, component);
    if (first <= last) {
        // With bounds, only the totals inside the period are read, and the sum is one difference
        // of prefix sums.
        needTotals(first, last);
        return clampedCount(prefix_[last] - prefix_[first]);
    }
    // Without bounds any workout may match, so every total is loaded first.
    needTotals(0, totals_.size());
    long long total = 0;
    forEachInPeriod(date, component, [&](std::size_t i) { total += totals_[i].pushUps; });
    return clampedCount(total);
}

std::vector<int> WorkoutContext::dailyValues(const std::vector<core::Date>& days, bool highestSet) const {
    assertOnQueue();
    std::vector<int> values;
    values.reserve(days.size());
    const std::vector<core::Date> starts =
        days.empty() ? std::vector<core::Date>{} : appCalendar().startsOfDays(days.front(), days.size());
    if (!starts.empty()) {
        // All totals for the run of days are loaded in one go, not day by day.
        const auto [from, to] = indicesBetween(starts.front(), starts.back());
        needTotals(from, to);
    }
    for (std::size_t i = 0; i < days.size(); ++i) {
        const core::Date day = days[i];
        // A day uses the precomputed starts only when there is one more start than there are days
        // and the day lies in `[starts[i], starts[i+1])`.
        const bool bounded = starts.size() == days.size() + 1 && starts[i] <= day && day < starts[i + 1];
        if (!bounded) {
            // Not the next day of the run: ask for this day alone.
            int value = 0;
            if (highestSet) {
                findHighestSetInPeriod(day, PeriodComponent::day, value);
            } else {
                value = totalPushUps(day, PeriodComponent::day);
            }
            values.push_back(value);
            continue;
        }
        const auto [from, to] = indicesBetween(starts[i], starts[i + 1]);
        if (!highestSet) {
            // The day's total is a difference of prefix sums; the highest set needs a scan over
            // the day's workouts instead.
            values.push_back(clampedCount(prefix_[to] - prefix_[from]));
            continue;
        }
        int highest = 0;
        for (std::size_t w = from; w < to; ++w) highest = std::max(highest, totals_[w].highestSet);
        values.push_back(highest);
    }
    return values;
}

void WorkoutContext::fetchTotalPushUps(core::Date date, PeriodComponent component,
                                       std::function<void(int)> completion) {
    context_->perform(
        [this, date, component, completion = std::move(completion)] { completion(totalPushUps(date, component)); });
}

void WorkoutContext::fetchLifetimePushUps(std::function<void(int)> completion) {
    context_->perform([this, completion = std::move(completion)] {
        int total = 0;
        addLifetimePushUps(total);
        completion(total);
    });
}

void WorkoutContext::fetchBestWorkoutPushUps(std::function<void(int)> completion) {
    context_->perform([this, completion = std::move(completion)] {
        int best = 0;
        // Every total is needed, because the best workout can be anywhere in the list.
        needTotals(0, totals_.size());
        for (const Totals& totals : totals_) best = std::max(best, totals.pushUps);
        completion(best);
    });
}

void WorkoutContext::fetchWorkoutsInPeriod(core::Date date, PeriodComponent component,
                                           std::function<void(std::vector<WorkoutPtr>)> completion) {
    context_->perform([this, date, component, completion = std::move(completion)] {
        std::vector<WorkoutPtr> found;
        collectWorkoutsInPeriod(found, date, component);
        completion(std::move(found));
    });
}

void WorkoutContext::fetchWorkoutCountInPeriod(core::Date date, PeriodComponent component,
                                               std::function<void(int)> completion) {
    fetchWorkoutsInPeriod(date, component, [completion = std::move(completion)](std::vector<WorkoutPtr> found) {
        completion(static_cast<int>(found.size()));
    });
}

void WorkoutContext::fetchEarliestPushUp(std::function<void(PushUpPtr)> completion) {
    context_->perform([this, completion = std::move(completion)] {
        auto request = PushUp::fetchRequest();
        // Push-ups without a time stamp sort first in the file; they tell nothing about the earliest one.
        request.predicate = store::Key("timeStamp") != std::nullopt;
        request.sortDescriptors = {{"timeStamp", true}};
        request.fetchLimit = 1;
        auto result = context_->fetch(request);
        // Null when the fetch fails or no push-up has a time stamp; `completion` runs on the
        // context's queue.
        completion(result && !result.value().empty() ? result.value().front() : nullptr);
    });
}

void WorkoutContext::addLifetimePushUps(int& total) const {
    assertOnQueue();
    needTotals(0, totals_.size());
    // The last prefix sum is the total of the whole list. The caller's running value is added, and
    // the result is clamped.
    total = clampedCount(total + prefix_.back());
}

void WorkoutContext::addPushUpCount(const Workout& workout, int& total) const {
    assertOnQueue();
    total = clampedCount(static_cast<long long>(total) + totalsFor(workout).pushUps);
}

void WorkoutContext::collectPushUpsInPeriod(core::Date date, PeriodComponent component,
                                            std::vector<PushUpPtr>& pushUps) const {
    assertOnQueue();
    forEachInPeriod(date, component, [&](std::size_t i) {
        // Walks the objects themselves, so each workout's sets and push-ups are loaded from the
        // store.
        for (const PushUpSet* set : workouts_[i]->sets()) {
            for (PushUp* pushUp : set->pushUps()) pushUps.push_back(pushUp->self<PushUp>());
        }
    });
}

void WorkoutContext::collectWorkoutsInPeriod(std::vector<WorkoutPtr>& workouts, core::Date date,
                                             PeriodComponent component) const {
    assertOnQueue();
    // The vector is cleared first, so it holds only this period's workouts, in start order.
    workouts.clear();
    forEachInPeriod(date, component, [&](std::size_t i) { workouts.push_back(workouts_[i]); });
}

void WorkoutContext::findHighestSetInPeriod(core::Date date, PeriodComponent component, int& highest) const {
    assertOnQueue();
    const auto [first, last] = rangeOf(date, component);
    if (first <= last) {
        needTotals(first, last);
    } else {
        needTotals(0, totals_.size());
    }
    // `highest` only grows, so a caller's starting value acts as a floor.
    forEachInPeriod(date, component, [&](std::size_t i) { highest = std::max(highest, totals_[i].highestSet); });
}

void WorkoutContext::findFirstWorkout(WorkoutPtr& first) const {
    assertOnQueue();
    // The list is kept in order of start.
    first = workouts_.empty() ? nullptr : workouts_.front();
}

void WorkoutContext::findFirstWorkoutDate(std::optional<core::Date>& first) const {
    WorkoutPtr workout;
    findFirstWorkout(workout);
    first = workout ? std::optional(workout->start()) : std::nullopt;
}

double WorkoutContext::averagePushUpsPerWorkout(const std::vector<WorkoutPtr>& workouts) const {
    assertOnQueue();
    if (workouts.empty()) return 0;
    needTotalsOf(workouts);
    double total = 0;
    for (const WorkoutPtr& workout : workouts) total += totalsFor(*workout).pushUps;
    return total / static_cast<double>(workouts.size());
}

double WorkoutContext::averagePushUpsPerSet(const std::vector<WorkoutPtr>& workouts) const {
    assertOnQueue();
    double total = 0;
    double sets = 0;
    needTotalsOf(workouts);
    for (const WorkoutPtr& workout : workouts) {
        const Totals totals = totalsFor(*workout);
        total += totals.pushUps;
        sets += totals.sets;
    }
    return sets > 0 ? total / sets : 0;
}

// Cached only for listed workouts; `forget` removes the entry when a workout leaves the list.
std::int64_t WorkoutContext::dayNumber(const Workout& workout) const {
    const bool listed = positions_.count(&workout) != 0;
    if (listed) {
        const auto found = dayNumbers_.find(&workout);
        if (found != dayNumbers_.end()) return found->second;
    }
    const core::DateComponents parts = appCalendar().components(workout.start());
    // Missing calendar fields fall back to year 0, month 1 and day 1.
    const std::int64_t day = core::civilDay(parts.year.value_or(0), parts.month.value_or(1), parts.day.value_or(1));
    if (listed) dayNumbers_.emplace(&workout, day);
    return day;
}

// Counts runs of consecutive calendar days in the given order, so the workouts must come sorted by
// start. Example: days 10, 10, 11, 13, 14, 15 give runs of 2 and 3, so the result is 3.
int WorkoutContext::longestStreak(const std::vector<WorkoutPtr>& workouts) const {
    assertOnQueue();
    // Day numbers are calendar days of the time zone in force; a new zone gives new days.
    const std::string zone = appCalendar().timeZone().identifier();
    if (zone != dayNumbersZone_) {
        dayNumbers_.clear();
        dayNumbersZone_ = zone;
    }
    int best = 0;
    int running = 0;
    std::optional<std::int64_t> previous;
    for (const WorkoutPtr& workout : workouts) {
        const std::int64_t day = dayNumber(*workout);
        if (!previous) {
            running = 1;
        } else if (day == *previous) {
            // Another workout on the same day.
        } else if (day == *previous + 1) {
            ++running;
        } else {
            running = 1;
        }
        best = std::max(best, running);
        previous = day;
    }
    return best;
}

// ---- Deletions

void WorkoutContext::reloadWidgetTimelines() const { WidgetTimelines::shared()->reloadAllTimelines(); }

// Takes a workout out of every index and deletes its object without saving; the caller saves.
// Erasing the entry keeps `unknownTotals_` in step, and the last workout becomes the new end of
// the list.
void WorkoutContext::forget(WorkoutPtr workout) {
    const auto found = positions_.find(workout.get());
    if (found != positions_.end()) {
        const std::size_t index = found->second;
        positions_.erase(found);
        const auto offset = static_cast<std::ptrdiff_t>(index);
        workouts_.erase(workouts_.begin() + offset);
        starts_.erase(starts_.begin() + offset);
        if (!totals_[index].known) --unknownTotals_;
        totals_.erase(totals_.begin() + offset);
        reindexFrom(index);
    }
    dayNumbers_.erase(workout.get());
    if (lastWorkout_ == workout) lastWorkout_ = workouts_.empty() ? nullptr : workouts_.back();
    context_->deleteObject(workout);
}

void WorkoutContext::deleteOne(WorkoutPtr workout) {
    assertOnQueue();
    if (!workout) return;
    // Health is told before `forget`, while the workout's start can still be read.
    if (HealthKitSetupAssistant::isSharingAuthorized())
        HealthKitWorkoutManager::shared()->deleteWorkout(workout->start());
    forget(workout);
}

void WorkoutContext::deleteWorkout(core::Date date, std::function<void()> completion) {
    context_->perform([this, date, completion = std::move(completion)] {
        const auto found = std::find_if(workouts_.begin(), workouts_.end(),
                                        [date](const WorkoutPtr& workout) { return workout->start() == date; });
        const bool deleted = found != workouts_.end();
        if (deleted) deleteOne(*found);
        // The save and `completion` run on the main queue after the delete. `completion` is called
        // right after the save is requested, without waiting for the save's callback.
        dispatch::Queue::main()->async([this, completion, deleted] {
            stack_.save([this, deleted] {
                reloadWidgetTimelines();
                // The backend's totals still count the workout: send them again, as after deleting them all.
                if (deleted) AuthManager::syncWorkouts();
            });
            if (completion) completion();
        });
    });
}

void WorkoutContext::deleteAllWorkouts() {
    assertOnQueue();
    // A copy is made because the loop deletes objects while the list is cleared afterwards.
    const std::vector<WorkoutPtr> all = workouts_;
    const bool health = HealthKitSetupAssistant::isSharingAuthorized();
    for (const WorkoutPtr& workout : all) {
        if (health) HealthKitWorkoutManager::shared()->deleteWorkout(workout->start());
        context_->deleteObject(workout);
    }
    workouts_.clear();
    starts_.clear();
    totals_.clear();
    unknownTotals_ = 0;
    positions_.clear();
    dayNumbers_.clear();
    // With an empty list this leaves `prefix_` as the single entry 0, which `addLifetimePushUps`
    // reads as a total of 0.
    reindexFrom(0);
    lastWorkout_.reset();
}

void WorkoutContext::deleteRestoredWorkouts() {
    context_->perform([this] {
        const std::string restoredType(rawValue(WorkoutType::serverRestoredBackup));
        std::vector<WorkoutPtr> restored;
        for (const WorkoutPtr& workout : workouts_) {
            if (workout->workoutType() == restoredType) restored.push_back(workout);
        }
        const bool health = HealthKitSetupAssistant::isSharingAuthorized();
        for (const WorkoutPtr& workout : restored) {
            if (health) HealthKitWorkoutManager::shared()->deleteWorkout(workout->start());
            forget(workout);
        }
        const bool removed = !restored.empty();
        // The store is saved even when nothing matched; the backend is synced again only if
        // workouts were removed.
        stack_.save([this, removed] {
            reloadWidgetTimelines();
            // As after a single deletion: the backend's totals still count the removed workouts.
            if (removed) AuthManager::syncWorkouts();
        });
    });
}
