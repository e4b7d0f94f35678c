// The workout store against a plain model of it: seeded random runs of what the app does to workouts (entries at
// any time, live workouts counted, paused, finished or left behind by a killed app and then restored or discarded,
// also after a save while they ran had written them in part,
// deletions by date at every position, Delete All, backups restored and removed again, restarts that reopen the
// file), and after every step the file read afresh, the store's own answers, the statistics, a calendar month
// and the widget's week, each compared with what the model says. A divergence is reported with its seed and the
// shortest run that still shows it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "DataFolder.h"
#include "ShellFakes.h"
#include "core/Calendar.h"
#include "core/CivilDay.h"
#include "core/Locale.h"
#include "core/TimeZone.h"
#include "dispatch/Clock.h"
#include "history/CalendarModel.h"
#include "model/Preferences.h"
#include "model/PushUpSet.h"
#include "model/PushUpsModel.h"
#include "model/Rest.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "session/WorkoutContext.h"
#include "session/WorkoutRestoreService.h"
#include "social/BackendLeaderboard.h"
#include "stats/StatsFigures.h"
#include "store/Context.h"
#include "store/PersistentStore.h"
#include "support/DateHelpers.h"

using core::Date;

namespace {

// A zone with a daylight-saving change inside the runs: Berlin moves from 02:00 to 03:00 on 31 March 2024, the
// first day of an en_US week; the runs start the evening before and go on into April.
constexpr const char* kZone = "Europe/Berlin";
constexpr const char* kLocale = "en_US";
constexpr const char* kVersion = "model-1";

const core::Calendar& calendar() { return appCalendar(); }

Date local(int year, int month, int day, int hour, int minute = 0, int second = 0, double fraction = 0) {
    core::DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return calendar().date(c)->addingSeconds(fraction);
}

std::string text(Date date) {
    const core::DateComponents c = calendar().components(date);
    const double fraction = date.secondsSince2001() - std::floor(date.secondsSince2001());
    char out[512];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%06.3f %+03d:00 (%.3f)", c.year.value_or(0),
                  c.month.value_or(0), c.day.value_or(0), c.hour.value_or(0), c.minute.value_or(0),
                  c.second.value_or(0) + fraction, calendar().timeZone().secondsFromGMT(date) / 3600,
                  date.secondsSince2001());
    return out;
}

// Where a moment lies on the calendar's wall clock: its day, week, month and year. The zone and locale stay the same
// for the whole program, so each moment is looked up once.
struct Place {
    int year = 0, month = 0, weekOfYear = 0, yearForWeek = 0, weekday = 0;
    std::int64_t day = 0;  // civil day number
};

const Place& placeOf(Date date) {
    static std::unordered_map<double, Place> places;
    const auto found = places.find(date.secondsSince2001());
    if (found != places.end()) return found->second;
    const core::DateComponents c = calendar().components(date);
    Place place;
    place.year = c.year.value_or(0);
    place.month = c.month.value_or(0);
    place.weekOfYear = c.weekOfYear.value_or(0);
    place.yearForWeek = c.yearForWeekOfYear.value_or(0);
    place.weekday = c.weekday.value_or(0);
    place.day = core::civilDay(place.year, place.month, c.day.value_or(1));
    return places.emplace(date.secondsSince2001(), place).first->second;
}

std::int64_t dayOf(Date date) { return placeOf(date).day; }

// Whether two moments lie in the same calendar unit (none: the whole history).
bool samePeriod(Date a, Date b, const std::optional<core::CalendarUnit>& unit) {
    if (!unit) return true;
    const Place& p = placeOf(a);
    const Place& q = placeOf(b);
    switch (*unit) {
        case core::CalendarUnit::second:
            return std::floor(a.secondsSince2001()) == std::floor(b.secondsSince2001());
        case core::CalendarUnit::day:
            return p.day == q.day;
        case core::CalendarUnit::weekOfYear:
            return p.yearForWeek == q.yearForWeek && p.weekOfYear == q.weekOfYear;
        case core::CalendarUnit::month:
            return p.year == q.year && p.month == q.month;
        case core::CalendarUnit::year:
            return p.year == q.year;
        default:
            return calendar().isDate(a, b, *unit);
    }
}

// ---- The model

struct ModelWorkout {
    Date start;
    std::string type;
    std::vector<std::vector<Date>> sets;  // push-up time stamps per set
    int rests = 0;
    bool ended = true;
    int id = 0;   // which workout it is, whatever its values
    int row = 0;  // when its object was made: the file's order among equal starts

    int pushUps() const {
        int n = 0;
        for (const auto& set : sets) n += static_cast<int>(set.size());
        return n;
    }
    int largestSet() const {
        int n = 0;
        for (const auto& set : sets) n = std::max(n, static_cast<int>(set.size()));
        return n;
    }
    std::string describe() const {
        return text(start) + " " + type + " " + std::to_string(pushUps()) + " push-ups in " +
               std::to_string(sets.size()) + " sets";
    }
};

// What the app should hold: the list in the store's order (by start; equal starts in the order they joined), the
// live workout, the unfinished-workout snapshot, and the workout the store names as the last one.
struct Model {
    std::vector<ModelWorkout> list;
    std::optional<ModelWorkout> live;
    bool setOpen = false;
    bool resting = false;
    std::optional<ModelWorkout> snapshot;
    // The live workout as the last save wrote it: the store has one context, so a save while a workout runs
    // writes what the workout holds so far (unended).
    std::optional<ModelWorkout> liveSaved;
    std::optional<int> last;
    int nextId = 1;
    int nextRow = 1;

    const ModelWorkout* lastWorkout() const {
        for (const auto& w : list) {
            if (last && w.id == *last) return &w;
        }
        return nullptr;
    }
    // A save: everything pending goes to the file, the running workout's objects too.
    void saved() {
        if (live) liveSaved = live;
    }
    // What the file holds: the list, and the running workout as far as a save wrote it.
    std::vector<ModelWorkout> file() const {
        std::vector<ModelWorkout> all = list;
        if (live && liveSaved) all.push_back(*liveSaved);
        return all;
    }
    void lastIsNewest() { last = list.empty() ? std::nullopt : std::optional(list.back().id); }
    int add(ModelWorkout workout) {
        workout.id = nextId++;
        const int id = workout.id;
        const auto at = std::upper_bound(list.begin(), list.end(), workout.start,
                                         [](Date d, const ModelWorkout& w) { return d < w.start; });
        list.insert(at, std::move(workout));
        return id;
    }
    // Whether an ended workout of the list holds a snapshot's workout: an unended part of it does not.
    bool holds(Date start, int pushUps) const {
        return std::any_of(list.begin(), list.end(), [&](const ModelWorkout& w) {
            return w.ended && w.start == start && w.pushUps() >= pushUps;
        });
    }
    // Takes the unended workouts for which `goes` is true out of the list (and so, once saved, out of the file).
    template <class F>
    void dropUnended(F goes) {
        const ModelWorkout* before = lastWorkout();
        const bool lastGoes = before && !before->ended && goes(*before);
        std::erase_if(list, [&](const ModelWorkout& w) { return !w.ended && goes(w); });
        if (lastGoes) lastIsNewest();
    }
    bool sameSecondAs(Date date) const {
        return std::any_of(list.begin(), list.end(), [&](const ModelWorkout& w) {
            return std::floor(w.start.secondsSince2001()) == std::floor(date.secondsSince2001());
        });
    }
};

// ---- Steps: what the app does, with random numbers that are resolved against the state when the step runs, so
// that a step still means something once others around it are left out.

enum class Kind {
    insert,
    count,
    pause,
    resume,
    finish,
    restart,
    deleteByDate,
    deleteAll,
    restoreBackup,
    removeRestored,
    timePasses,
    // While a workout runs: a save (a deletion or an entry), one more push-up, a kill, then Discard or Restore.
    saveThenKill,
};

struct Step {
    Kind kind;
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    std::vector<std::uint32_t> more;  // per backup item
};

// ---- The widget's week, asked of the widget's own code in a module of its own (WidgetWeekProbe.cpp)

class WidgetProbe {
public:
    WidgetProbe() {
        handle_ = dlopen(WIDGET_WEEK_PROBE, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        week_ = reinterpret_cast<WeekFunction>(dlsym(handle_, "plimsetWidgetWeek"));
        close_ = reinterpret_cast<CloseFunction>(dlsym(handle_, "plimsetWidgetClose"));
    }
    ~WidgetProbe() {
        if (close_ != nullptr) close_();
        // Left loaded: the module's threads and statics end with the process.
    }
    bool loaded() const { return week_ != nullptr && close_ != nullptr; }
    std::optional<std::vector<int>> week(const std::filesystem::path& file, Date date) const {
        int bars[16] = {};
        const int n = week_(file.c_str(), date.secondsSince2001(), kZone, kLocale, bars, 16);
        if (n < 0) return std::nullopt;
        return std::vector<int>(bars, bars + n);
    }
    void close() const { close_(); }

private:
    using WeekFunction = int (*)(const char*, double, const char*, const char*, int*, int);
    using CloseFunction = void (*)();
    void* handle_ = nullptr;
    WeekFunction week_ = nullptr;
    CloseFunction close_ = nullptr;
};

WidgetProbe& widgetProbe() {
    static WidgetProbe probe;
    return probe;
}

// ---- One run: the app on a fresh data folder, the model beside it

class Run {
public:
    explicit Run(Date start) : home_(Preferences::resetSharedForTesting) {
        dispatch::manualClock().setWallTime(start.secondsSince1970());
        userStart_ = start;
        open();
    }
    ~Run() {
        dispatch::drain();
        reader_.reset();
        download_.reset();
        workouts_.reset();
        stack_.reset();
        widgetProbe().close();
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Runs the step on the app and the model; what it did, in words, or nothing for a step that does not apply.
    std::optional<std::string> apply(const Step& step);
    // The first difference between the app and the model, if any.
    std::optional<std::string> check();

    const Model& model() const { return model_; }

private:
    std::filesystem::path file() const { return home_.path() / "store.sqlite"; }
    void open() {
        dispatch::drain();
        download_.reset();
        workouts_.reset();
        stack_.reset();
        UpdatedCoreDataStack::Options options;
        options.storeFile = file();
        stack_ = std::make_unique<UpdatedCoreDataStack>(options);
        workouts_ = std::make_unique<WorkoutContext>(*stack_, Preferences::shared());
        download_ = std::make_shared<social::BackendWorkoutServerDownload>(
            nullptr, [this]() -> WorkoutContext& { return *workouts_; });
    }
    void onQueue(const std::function<void()>& block) { workouts_->context().performAndWait(block); }
    Date now() const { return Date::now(); }

    Date pickDate(std::uint32_t mode, std::uint32_t x, std::uint32_t y) const;
    std::optional<std::string> checkFile();
    std::optional<std::string> checkTables();
    std::optional<std::string> checkStatistics();
    std::optional<std::string> checkCalendar();
    std::optional<std::string> checkWidget();

    plimset::test::DataFolder home_;
    std::unique_ptr<UpdatedCoreDataStack> stack_;
    std::unique_ptr<WorkoutContext> workouts_;
    std::shared_ptr<social::BackendWorkoutServerDownload> download_;
    std::shared_ptr<store::Context> reader_;
    Model model_;
    Date userStart_;
};

// A date for an entry or a backup item, never after the end of today (as the entry screen allows).
Date Run::pickDate(std::uint32_t mode, std::uint32_t x, std::uint32_t y) const {
    const Date today = calendar().startOfDay(now());
    const Date endOfToday = endOfDay(now(), calendar());
    const auto within = [&](Date dayStart) {
        const Date next = calendar().startOfDay(dayStart.addingSeconds(26 * 3600));
        const double length = next.secondsSince(dayStart);
        return dayStart.addingSeconds(std::fmod(x * 0.37, length));
    };
    switch (mode % 6) {
        case 0:
            return now();
        case 1:
        case 2:
            if (!model_.list.empty()) {
                // The same second as a stored workout: the same instant or a fraction apart.
                const Date other = model_.list[x % model_.list.size()].start;
                const double second = std::floor(other.secondsSince2001());
                const Date candidate = mode % 6 == 1 ? other : Date::fromSecondsSince2001(second + (y % 4) * 0.25);
                if (candidate <= endOfToday) return candidate;
            }
            return within(today);
        case 3:
            return std::min(within(today), endOfToday);
        case 4: {
            const Date day = calendar().startOfDay(today.addingSeconds(-86400.0 * (y % 9) + 3600));
            return std::min(within(day), endOfToday);
        }
        default: {
            // Around the change to summer time and the day boundaries beside it.
            const Date anchors[] = {
                local(2024, 3, 30, 23, 59, 59, 0.75),
                local(2024, 3, 31, 0, 0),
                local(2024, 3, 31, 1, 59, 59, 0.5),
                local(2024, 3, 31, 3, 0),
                local(2024, 3, 31, 23, 59, 59),
                local(2024, 4, 1, 0, 0),
                local(2024, 3, 30, 0, 0),
            };
            std::vector<Date> past;
            for (const Date anchor : anchors) {
                if (anchor <= endOfToday) past.push_back(anchor);
            }
            if (past.empty()) return within(today);
            return past[y % past.size()];
        }
    }
}

std::optional<std::string> Run::apply(const Step& step) {
    Model& m = model_;
    switch (step.kind) {
        case Kind::insert: {
            const Date date = pickDate(step.a, step.b, step.c);
            // Mostly a few push-ups, now and then many.
            const long long count = 1 + (step.d % 8 == 0 ? step.d / 8 % 60 : step.d / 8 % 12);
            const long long sets = 1 + (step.d / 1024) % std::min<long long>(count, 4);
            bool inserted = false;
            onQueue([&] {
                inserted = static_cast<bool>(
                    workouts_->insertWithPushUps(WorkoutEntry{date, count, sets}, WorkoutType::manualEntry));
            });
            dispatch::drain();
            if (!inserted) return "insert refused?! " + text(date);
            ModelWorkout w{date, "manualEntry", {}};
            w.row = m.nextRow++;
            for (long long s = 0; s < sets; ++s) {
                const long long inSet = count / sets + (s < count % sets ? 1 : 0);
                w.sets.emplace_back(static_cast<std::size_t>(inSet), date);
            }
            const std::string said = "insert " + w.describe();
            m.add(std::move(w));
            m.saved();
            return said;
        }
        case Kind::count: {
            if (m.resting) {
                onQueue([&] { workouts_->endRest(); });
                m.resting = false;
            }
            dispatch::manualClock().advance(0.4 + (step.a % 30) * 0.1);
            const Date at = now();
            onQueue([&] {
                workouts_->addPushUp(at, std::nullopt, std::nullopt, [&] {
                    // As the workout screen does after every push-up.
                    if (const auto& current = workouts_->currentWorkout())
                        UnfinishedWorkoutSnapshot::store(*current, kVersion);
                });
            });
            const bool started = !m.live;
            if (started) {
                m.live = ModelWorkout{at, "openGoal", {}, 0, false};
                m.live->row = m.nextRow++;
            }
            if (!m.setOpen) m.live->sets.emplace_back();
            m.setOpen = true;
            m.live->sets.back().push_back(at);
            m.snapshot = m.live;
            return std::string(started ? "start a workout, count 1 at " : "count at ") + text(at);
        }
        case Kind::pause: {
            if (!m.live || m.resting) return std::nullopt;
            const Date at = now();
            onQueue([&] {
                workouts_->finishSet();
                workouts_->startRest(at);
            });
            m.setOpen = false;
            m.resting = true;
            ++m.live->rests;
            return "pause (rest from " + text(at) + ")";
        }
        case Kind::resume: {
            if (!m.resting) return std::nullopt;
            dispatch::manualClock().advance(1 + step.a % 90);
            onQueue([&] { workouts_->endRest(); });
            m.resting = false;
            return "end the rest";
        }
        case Kind::finish: {
            if (!m.live) return std::nullopt;
            dispatch::manualClock().advance(1 + step.a % 5);
            const Date at = now();
            bool saved = false;
            workouts_->endWorkout(at, [&](bool written) { saved = written; });
            onQueue([] {});
            dispatch::drain();
            ModelWorkout w = *m.live;
            w.ended = true;
            const std::string said = "finish the workout of " + w.describe();
            m.last = m.add(std::move(w));
            m.live.reset();
            m.liveSaved.reset();
            m.setOpen = m.resting = false;
            m.snapshot.reset();
            if (!saved) return said + " (not saved?!)";
            return said;
        }
        case Kind::restart: {
            open();
            std::string said = "restart";
            // The file's workouts come back: the finished ones, and a running one as far as a save wrote it; the
            // rest of a running workout is lost with the process (its snapshot stays).
            if (m.live && m.liveSaved) m.add(*m.liveSaved);
            m.live.reset();
            m.liveSaved.reset();
            // Read back in the file's order: by start, equal starts as their objects were made.
            std::stable_sort(m.list.begin(), m.list.end(), [](const ModelWorkout& a, const ModelWorkout& b) {
                return a.start < b.start || (a.start == b.start && a.row < b.row);
            });
            m.setOpen = m.resting = false;
            m.lastIsNewest();
            const bool offered = m.snapshot && !m.holds(m.snapshot->start, m.snapshot->pushUps());
            WorkoutRestoreService service(*workouts_, kVersion);
            // As the app's launch does: of the unended parts, only the one of the workout on offer stays.
            service.removeUnofferedParts();
            onQueue([] {});
            dispatch::drain();
            m.dropUnended([&](const ModelWorkout& w) {
                return !offered || w.start != m.snapshot->start || w.pushUps() > m.snapshot->pushUps();
            });
            std::optional<RestorableWorkout> offer = service.loadRestorableWorkout();
            if (offered != offer.has_value()) {
                return said + (offer ? ", the unfinished workout offered against the model?!"
                                     : ", the unfinished workout not offered against the model?!");
            }
            if (!offer) return said;
            if (step.a % 2 == 0) {
                bool done = false;
                service.discardRestorableWorkout([&] { done = true; });
                onQueue([] {});
                dispatch::drain();
                // Nothing of the discarded workout stays: what saves wrote of it while it ran goes too.
                m.dropUnended([](const ModelWorkout&) { return true; });
                m.snapshot.reset();
                return said + ", the unfinished workout of " + std::to_string(offer->pushUpCount()) +
                       " push-ups discarded" + (done ? "" : ", completion not called?!");
            }
            RestoreOutcome outcome = RestoreOutcome::noPushUps;
            onQueue([&] { outcome = workouts_->restoreWorkout(*offer); });
            dispatch::drain();
            if (outcome != RestoreOutcome::restored) return said + ", the unfinished workout not restored?!";
            // The part of it a save wrote while it ran gives way to the whole of it: nothing counts twice.
            const bool lastGoes =
                m.lastWorkout() && !m.lastWorkout()->ended && m.lastWorkout()->start == m.snapshot->start;
            // Until the next save the file keeps that part, as it keeps a running workout as far as it was written.
            for (const auto& w : m.list) {
                if (!w.ended && w.start == m.snapshot->start) m.liveSaved = w;
            }
            std::erase_if(m.list, [&](const ModelWorkout& w) { return !w.ended && w.start == m.snapshot->start; });
            if (lastGoes) m.lastIsNewest();
            m.live = m.snapshot;
            m.live->row = m.nextRow++;
            m.setOpen = true;
            m.resting = false;
            return said + ", the unfinished workout of " + std::to_string(offer->pushUpCount()) + " push-ups restored";
        }
        case Kind::deleteByDate: {
            std::optional<Date> date;
            std::string where;
            const std::size_t n = m.list.size();
            switch (step.a % 6) {
                case 0:
                    if (n > 0) date = m.list.front().start, where = "the first";
                    break;
                case 1:
                    if (n > 0) date = m.list.back().start, where = "the last";
                    break;
                case 2:
                    if (n > 2) date = m.list[1 + step.b % (n - 2)].start, where = "a middle";
                    break;
                case 3: {
                    // A workout of a day with several, at its place in the day.
                    if (n == 0) break;
                    const std::int64_t day = dayOf(m.list[step.b % n].start);
                    std::vector<Date> ofDay;
                    for (const auto& w : m.list) {
                        if (dayOf(w.start) == day) ofDay.push_back(w.start);
                    }
                    date = ofDay[step.c % ofDay.size()];
                    where = "of its day, number " + std::to_string(step.c % ofDay.size() + 1) + " of " +
                            std::to_string(ofDay.size()) + ",";
                    break;
                }
                case 4:
                    // No workout starts there: a millisecond off a stored start, or any time at all.
                    if (n > 0) {
                        date = m.list[step.b % n].start.addingSeconds(0.001);
                    } else {
                        date = pickDate(3, step.b, step.c);
                    }
                    where = "an absent";
                    break;
                default:
                    if (n > 0) date = m.list[step.b % n].start, where = "any";
                    break;
            }
            if (!date) return std::nullopt;
            bool completed = false;
            workouts_->deleteWorkout(*date, [&] { completed = true; });
            onQueue([] {});
            dispatch::drain();
            const auto found =
                std::find_if(m.list.begin(), m.list.end(), [&](const ModelWorkout& w) { return w.start == *date; });
            std::string said = "delete " + where + " workout at " + text(*date);
            if (found != m.list.end()) {
                said += " (" + found->describe() + ")";
                const bool wasLast = m.last == found->id;
                m.list.erase(found);
                if (wasLast) m.lastIsNewest();
            } else {
                said += " (none there)";
            }
            m.saved();
            if (!completed) said += ", completion not called?!";
            return said;
        }
        case Kind::deleteAll: {
            // As the settings' Delete All: the deletions, then a save.
            onQueue([&] { workouts_->deleteAllWorkouts(); });
            stack_->save();
            onQueue([] {});
            dispatch::drain();
            m.list.clear();
            m.last.reset();
            m.saved();
            return "Delete All";
        }
        case Kind::restoreBackup: {
            social::BackupResponse response;
            std::string said = "restore a backup of";
            Model after = m;
            for (std::size_t i = 0; i < step.more.size(); ++i) {
                const std::uint32_t r = step.more[i];
                Date date;
                if (r % 5 == 0 && !response.workouts.empty()) {
                    // The same second as an item before it.
                    const Date other = response.workouts[(r / 5) % response.workouts.size()].date;
                    date = Date::fromSecondsSince2001(std::floor(other.secondsSince2001()) + ((r / 7) % 4) * 0.25);
                } else {
                    date = pickDate(r % 6 == 0 ? 5 : (r / 3) % 6, r / 11, r / 13);
                }
                const long long pushUps = 1 + (r / 17) % 15;
                response.workouts.push_back({date, pushUps});
                said += " [" + text(date) + " " + std::to_string(pushUps) + "]";
                if (after.sameSecondAs(date)) {
                    said += " (kept out)";
                    continue;
                }
                ModelWorkout restored{date, "serverRestoredBackup", {std::vector<Date>(pushUps, date)}};
                restored.row = after.nextRow++;
                after.add(std::move(restored));
            }
            download_->restoreWorkouts(response);
            onQueue([] {});
            dispatch::drain();
            const bool inserted = after.list.size() != m.list.size();
            m = std::move(after);
            if (inserted) m.saved();
            return said;
        }
        case Kind::removeRestored: {
            workouts_->deleteRestoredWorkouts();
            onQueue([] {});
            dispatch::drain();
            const bool lastGoes = m.lastWorkout() && m.lastWorkout()->type == "serverRestoredBackup";
            std::erase_if(m.list, [](const ModelWorkout& w) { return w.type == "serverRestoredBackup"; });
            if (lastGoes) m.lastIsNewest();
            m.saved();
            return "remove the restored workouts";
        }
        case Kind::saveThenKill: {
            if (!m.live) return std::nullopt;
            // A deletion of a stored workout when there is one, else an entry: either saves the running workout,
            // unended, as far as it has come.
            std::optional<std::string> saving;
            if (!m.list.empty() && step.b % 3 != 0) saving = apply(Step{Kind::deleteByDate, step.c, step.d, step.b});
            if (!saving) saving = apply(Step{Kind::insert, step.c, step.d, step.b, step.c});
            const std::optional<std::string> counted = apply(Step{Kind::count, step.d});
            const std::optional<std::string> killed = apply(Step{Kind::restart, step.a});
            return "while the workout runs, " + saving.value_or("-") + "; " + counted.value_or("-") +
                   "; killed: " + killed.value_or("-");
        }
        case Kind::timePasses: {
            static constexpr double spans[] = {7, 300, 3600, 4 * 3600};
            const double seconds = spans[step.a % 4] * (1 + step.b % 5) + (step.c % 10) * 0.1;
            if (m.live && seconds > 600) return std::nullopt;
            dispatch::manualClock().advance(seconds);
            return "time passes: now " + text(now());
        }
    }
    return std::nullopt;
}

// ---- The checks

template <class T>
std::string listed(const std::vector<T>& values) {
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < values.size(); ++i) out << (i ? " " : "") << values[i];
    out << "]";
    return out.str();
}

std::optional<std::string> Run::check() {
    if (auto problem = checkFile()) return "the file read afresh: " + *problem;
    if (auto problem = checkTables()) return "the store: " + *problem;
    if (auto problem = checkStatistics()) return "the statistics: " + *problem;
    if (auto problem = checkCalendar()) return "the calendar: " + *problem;
    if (auto problem = checkWidget()) return "the widget: " + *problem;
    return std::nullopt;
}

struct Row {
    Date start;
    std::string type;
    long long pushUps = 0, sets = 0, largest = 0;
    bool ended = false;
    auto operator<=>(const Row&) const = default;
};

std::string describe(const Row& r) {
    return text(r.start) + " " + r.type + " " + std::to_string(r.pushUps) + "/" + std::to_string(r.sets) + "/" +
           std::to_string(r.largest) + (r.ended ? "" : " unended");
}

std::optional<std::string> Run::checkFile() {
    if (!reader_) {
        // A connection of its own, read-only, as another process would read the file; each check is a new read.
        store::StoreOptions options;
        options.readOnly = true;
        auto opened = store::PersistentStore::open(PushUpsModel::shared(), file(), options);
        if (!opened) return "cannot open: " + opened.error().localizedDescription;
        reader_ = store::Context::make(std::move(opened.value()), "model.reader");
    }
    store::Context* context = reader_.get();
    std::vector<Row> rows;
    long long rests = -1;
    std::optional<std::string> problem;
    context->performAndWait([&] {
        // Nothing of this read is kept for the next: its objects go once it is done (a row id may come back
        // as another workout's).
        struct Forget {
            store::Context* context;
            ~Forget() { context->releaseUnusedObjects(); }
        } forget{context};
        auto fetched = context->fetch(Workout::fetchRequest());
        auto counts = context->countAlongPath(Workout::entityName, "sets.pushUps");
        auto restRows = context->fetch(store::FetchRequest(Rest::entityName));
        if (!fetched || !counts || !restRows) {
            problem = "cannot read";
            return;
        }
        rests = static_cast<long long>(restRows.value().size());
        std::map<std::int64_t, store::Context::PathCounts> byId;
        for (const auto& c : counts.value()) byId[c.storeId] = c;
        for (const auto& workout : fetched.value()) {
            Row row{workout->start(), workout->workoutType().value_or("(none)")};
            row.ended = workout->end().has_value();
            if (const auto c = byId.find(workout->storeId()); c != byId.end()) {
                row.pushUps = c->second.grandchildren;
                row.sets = c->second.children;
                row.largest = c->second.largestChild;
            }
            rows.push_back(row);
        }
    });
    if (problem) return problem;
    std::vector<Row> expected;
    long long expectedRests = 0;
    for (const auto& w : model_.file()) {
        expected.push_back(
            {w.start, w.type, w.pushUps(), static_cast<long long>(w.sets.size()), w.largestSet(), w.ended});
        expectedRests += w.rests;
    }
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    if (rows != expected) {
        std::string out =
            "holds " + std::to_string(rows.size()) + " workouts, the model " + std::to_string(expected.size()) + ";";
        for (const auto& r : rows) {
            if (!std::binary_search(expected.begin(), expected.end(), r)) out += " extra " + describe(r) + ";";
        }
        for (const auto& r : expected) {
            if (!std::binary_search(rows.begin(), rows.end(), r)) out += " missing " + describe(r) + ";";
        }
        return out;
    }
    if (rests != expectedRests) {
        return "holds " + std::to_string(rests) + " rests, the model " + std::to_string(expectedRests);
    }
    return std::nullopt;
}

std::optional<std::string> Run::checkTables() {
    std::optional<std::string> problem;
    const auto say = [&](const std::string& what) {
        if (!problem) problem = what;
    };
    const Date at = now();
    const Model& m = model_;
    onQueue([&] {
        const auto& list = workouts_->workouts();
        if (list.size() != m.list.size()) {
            say("lists " + std::to_string(list.size()) + " workouts, the model " + std::to_string(m.list.size()));
            return;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            int pushUps = 0;
            workouts_->addPushUpCount(*list[i], pushUps);
            const ModelWorkout& w = m.list[i];
            if (list[i]->start() != w.start || list[i]->workoutType().value_or("") != w.type ||
                pushUps != w.pushUps()) {
                say("workout " + std::to_string(i) + " is " + text(list[i]->start()) + " " +
                    list[i]->workoutType().value_or("") + " " + std::to_string(pushUps) + ", the model " +
                    w.describe());
                return;
            }
        }
        // Lifetime, best, first, last.
        int lifetime = 0;
        workouts_->addLifetimePushUps(lifetime);
        int expectedLifetime = 0;
        for (const auto& w : m.list) expectedLifetime += w.pushUps();
        if (lifetime != expectedLifetime)
            say("lifetime " + std::to_string(lifetime) + ", the model " + std::to_string(expectedLifetime));
        std::optional<Date> first;
        workouts_->findFirstWorkoutDate(first);
        const std::optional<Date> expectedFirst = m.list.empty() ? std::nullopt : std::optional(m.list.front().start);
        if (first != expectedFirst) say("the first workout differs");
        const auto& last = workouts_->lastWorkout();
        const ModelWorkout* expectedLast = m.lastWorkout();
        if (bool(last) != bool(expectedLast)) {
            say(std::string("the last workout ") + (last ? "is " + text(last->start()) : "is none") + ", the model " +
                (expectedLast ? expectedLast->describe() : "none"));
        } else if (last) {
            int pushUps = 0;
            workouts_->addPushUpCount(*last, pushUps);
            if (last->start() != expectedLast->start || pushUps != expectedLast->pushUps() ||
                last->workoutType().value_or("") != expectedLast->type) {
                say("the last workout is " + text(last->start()) + " " + std::to_string(pushUps) + ", the model " +
                    expectedLast->describe());
            }
        }
        // Totals and workout counts by period, around now and around each stored start.
        std::vector<Date> probes = {at};
        for (std::size_t i = 0; i < m.list.size(); i += 1 + m.list.size() / 2) probes.push_back(m.list[i].start);
        const std::pair<PeriodComponent, std::optional<core::CalendarUnit>> periods[] = {
            {PeriodComponent::day, core::CalendarUnit::day},
            {PeriodComponent::weekOfYear, core::CalendarUnit::weekOfYear},
            {PeriodComponent::month, core::CalendarUnit::month},
            {PeriodComponent::year, core::CalendarUnit::year},
            {PeriodComponent::second, core::CalendarUnit::second},
            {PeriodComponent::all, std::nullopt}};
        for (const Date probe : probes) {
            for (const auto& [component, unit] : periods) {
                int total = 0, highest = 0;
                std::size_t count = 0;
                for (const auto& w : m.list) {
                    if (!samePeriod(w.start, probe, unit)) continue;
                    total += w.pushUps();
                    highest = std::max(highest, w.largestSet());
                    ++count;
                }
                const int gotTotal = workouts_->totalPushUps(probe, component);
                int gotHighest = 0;
                workouts_->findHighestSetInPeriod(probe, component, gotHighest);
                std::vector<WorkoutContext::WorkoutPtr> in;
                workouts_->collectWorkoutsInPeriod(in, probe, component);
                if (gotTotal != total || gotHighest != highest || in.size() != count) {
                    say("period " + std::to_string(static_cast<int>(component)) + " of " + text(probe) +
                        ": total/highest/count " + std::to_string(gotTotal) + "/" + std::to_string(gotHighest) + "/" +
                        std::to_string(in.size()) + ", the model " + std::to_string(total) + "/" +
                        std::to_string(highest) + "/" + std::to_string(count));
                }
            }
        }
        // Each stored start is held with its push-ups, a millisecond later nothing is.
        for (const auto& w : m.list) {
            if (w.ended && !workouts_->holdsWorkout(w.start, w.pushUps())) say("does not hold " + w.describe());
            if (workouts_->holdsWorkout(w.start.addingSeconds(0.001), 1) != m.holds(w.start.addingSeconds(0.001), 1))
                say("holds a workout a millisecond after " + text(w.start));
        }
        // The running workout.
        const int live = m.live ? m.live->pushUps() : 0;
        const int sets = m.live ? static_cast<int>(m.live->sets.size()) : 0;
        if (workouts_->hasCurrentWorkout() != m.live.has_value() || workouts_->pushUpCountThisWorkout() != live ||
            workouts_->setCountThisWorkout() != sets) {
            say("the running workout: " + std::to_string(workouts_->pushUpCountThisWorkout()) + " push-ups in " +
                std::to_string(workouts_->setCountThisWorkout()) + " sets, the model " + std::to_string(live) + " in " +
                std::to_string(sets));
        }
    });
    if (problem) return problem;
    int best = -1;
    workouts_->fetchBestWorkoutPushUps([&](int value) { best = value; });
    onQueue([] {});
    int expectedBest = 0;
    for (const auto& w : m.list) expectedBest = std::max(expectedBest, w.pushUps());
    if (best != expectedBest)
        return "best workout " + std::to_string(best) + ", the model " + std::to_string(expectedBest);
    return std::nullopt;
}

std::optional<std::string> Run::checkStatistics() {
    const Date at = now();
    const time_range::DayCounts counts{calendar(), at, userStart_};
    std::optional<std::string> problem;
    const Model& m = model_;
    // Day numbers of the starts, for the streaks.
    std::vector<std::int64_t> days;
    for (const auto& w : m.list) days.push_back(dayOf(w.start));
    std::vector<std::int64_t> distinct = days;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    int longest = 0, run = 0;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        run = (i > 0 && distinct[i] == distinct[i - 1] + 1) ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    int current = 0;
    for (std::int64_t day = dayOf(at); std::binary_search(distinct.begin(), distinct.end(), day); --day) ++current;
    std::optional<Date> lastStart;
    for (const auto& w : m.list) {
        if (!lastStart || w.start > *lastStart) lastStart = w.start;
    }
    onQueue([&] {
        for (const TimeRange range : time_range::allCases) {
            const StatsFigures got = StatsFigures::compute(*workouts_, range, at, counts);
            // Each range's unit, in the order of `TimeRange` (none: the whole history).
            static const std::optional<core::CalendarUnit> units[] = {
                core::CalendarUnit::weekOfYear, core::CalendarUnit::month, core::CalendarUnit::year, std::nullopt};
            const std::optional<core::CalendarUnit>& unit = units[static_cast<std::size_t>(range)];
            StatsFigures want;
            int sets = 0;
            for (const auto& w : m.list) {
                if (!samePeriod(w.start, at, unit)) continue;
                want.pushUps += w.pushUps();
                want.highestSet = std::max(want.highestSet, w.largestSet());
                ++want.workoutCount;
                sets += static_cast<int>(w.sets.size());
            }
            const int dayCount = counts.daysForAverage(range, at);
            want.averageDaily = dayCount >= 1 ? static_cast<double>(want.pushUps) / dayCount : 0;
            want.averageWorkout = want.workoutCount ? static_cast<double>(want.pushUps) / want.workoutCount : 0;
            want.averageSet = sets ? static_cast<double>(want.pushUps) / sets : 0;
            want.lastWorkout = lastStart;
            want.currentStreak = current;
            want.longestStreak = longest;
            if (!(got == want) && !problem) {
                char out[2048];
                std::snprintf(out, sizeof out,
                              "range %d: push-ups %d/%d, highest set %d/%d, workouts %d/%d, daily %.4f/%.4f, per "
                              "workout %.4f/%.4f, per set %.4f/%.4f, last %s/%s, streak %d/%d, longest %d/%d "
                              "(app/model)",
                              static_cast<int>(range), got.pushUps, want.pushUps, got.highestSet, want.highestSet,
                              got.workoutCount, want.workoutCount, got.averageDaily, want.averageDaily,
                              got.averageWorkout, want.averageWorkout, got.averageSet, want.averageSet,
                              got.lastWorkout ? text(*got.lastWorkout).c_str() : "none",
                              want.lastWorkout ? text(*want.lastWorkout).c_str() : "none", got.currentStreak,
                              want.currentStreak, got.longestStreak, want.longestStreak);
                problem = out;
            }
        }
    });
    return problem;
}

std::optional<std::string> Run::checkCalendar() {
    // The month of now and the month before it, one cell per day from the first of the month.
    const core::DateComponents c = calendar().components(now());
    std::optional<std::string> problem;
    for (int back = 0; back < 2 && !problem; ++back) {
        int year = c.year.value_or(2024), month = c.month.value_or(1) - back;
        if (month < 1) month += 12, --year;
        static std::map<std::pair<int, int>, std::vector<Date>> months;
        std::vector<Date>& days = months[{year, month}];
        for (int day = 1; days.size() < 31 && day == static_cast<int>(days.size()) + 1; ++day) {
            core::DateComponents d;
            d.year = year;
            d.month = month;
            d.day = day;
            const Date date = *calendar().date(d);
            if (calendar().components(date).month != month) break;
            days.push_back(date);
        }
        std::vector<int> totals(days.size()), highest(days.size());
        const std::int64_t firstDay = core::civilDay(year, month, 1);
        for (const auto& w : model_.list) {
            const Place& s = placeOf(w.start);
            if (s.year != year || s.month != month) continue;
            const auto i = static_cast<std::size_t>(s.day - firstDay);
            totals[i] += w.pushUps();
            highest[i] = std::max(highest[i], w.largestSet());
        }
        onQueue([&] {
            const auto gotTotals = history::dayValues(*workouts_, days, history::CalendarDataOption::totalReps);
            const auto gotHighest = history::dayValues(*workouts_, days, history::CalendarDataOption::highestReps);
            if (gotTotals != totals) {
                problem = std::to_string(year) + "-" + std::to_string(month) + " totals " + listed(gotTotals) +
                          ", the model " + listed(totals);
            } else if (gotHighest != highest) {
                problem = std::to_string(year) + "-" + std::to_string(month) + " largest sets " + listed(gotHighest) +
                          ", the model " + listed(highest);
            }
        });
    }
    return problem;
}

std::optional<std::string> Run::checkWidget() {
    const Date at = now();
    const auto got = widgetProbe().week(file(), at);
    if (!got) return "cannot read the store";
    std::vector<int> want(7, 0);
    const int first = calendar().firstWeekday();
    for (const auto& w : model_.file()) {
        for (const auto& set : w.sets) {
            for (const Date stamp : set) {
                if (!samePeriod(stamp, at, core::CalendarUnit::weekOfYear)) continue;
                const int weekday = placeOf(stamp).weekday;
                ++want[static_cast<std::size_t>((weekday - first + 7) % 7)];
            }
        }
    }
    if (*got != want) return "week " + listed(*got) + ", the model " + listed(want);
    return std::nullopt;
}

// ---- Generating, running, shrinking

Step generate(std::mt19937& rng, const Model& m) {
    std::uniform_int_distribution<std::uint32_t> any;
    Step step{Kind::timePasses, any(rng), any(rng), any(rng), any(rng), {}};
    struct Weighted {
        Kind kind;
        int weight;
    };
    std::vector<Weighted> weights;
    if (m.live) {
        // Mostly the workout; now and then something else that saves while it runs (a deletion, an entry, a
        // restore coming in).
        weights = {{Kind::count, 60},        {Kind::pause, 6},          {Kind::resume, 6},      {Kind::finish, 8},
                   {Kind::restart, 4},       {Kind::timePasses, 3},     {Kind::insert, 2},      {Kind::deleteByDate, 2},
                   {Kind::restoreBackup, 1}, {Kind::removeRestored, 1}, {Kind::saveThenKill, 3}};
    } else {
        const int big = m.list.size() > 40 ? 6 : 1;
        weights = {{Kind::insert, 24},     {Kind::count, 8},         {Kind::deleteByDate, 22},
                   {Kind::deleteAll, big}, {Kind::restoreBackup, 6}, {Kind::removeRestored, 2 * big},
                   {Kind::restart, 6},     {Kind::timePasses, 6},    {Kind::resume, 1}};
    }
    int total = 0;
    for (const auto& w : weights) total += w.weight;
    int pick = std::uniform_int_distribution<int>(0, total - 1)(rng);
    for (const auto& w : weights) {
        if (pick < w.weight) {
            step.kind = w.kind;
            break;
        }
        pick -= w.weight;
    }
    if (step.kind == Kind::restoreBackup) {
        const std::uint32_t items = 1 + any(rng) % 5;
        for (std::uint32_t i = 0; i < items; ++i) step.more.push_back(any(rng));
    }
    return step;
}

struct Outcome {
    std::optional<std::size_t> failedAt;  // the step after which the app and the model differ
    std::string problem;
    std::vector<std::string> said;  // each step in words ("-" for one that did not apply)
};

Date runStart() { return local(2024, 3, 30, 21, 0); }

Outcome replay(const std::vector<Step>& steps) {
    Outcome outcome;
    Run run(runStart());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto said = run.apply(steps[i]);
        outcome.said.push_back(said.value_or("-"));
        if (said && said->find("?!") != std::string::npos) {
            outcome.failedAt = i;
            outcome.problem = *said;
            return outcome;
        }
        if (auto problem = run.check()) {
            outcome.failedAt = i;
            outcome.problem = *problem;
            return outcome;
        }
    }
    return outcome;
}

// A run of `count` steps from `seed`, generated against the model as it goes.
std::pair<std::vector<Step>, Outcome> explore(std::uint32_t seed, std::size_t count) {
    std::mt19937 rng(seed);
    std::vector<Step> steps;
    Outcome outcome;
    Run run(runStart());
    for (std::size_t i = 0; i < count; ++i) {
        steps.push_back(generate(rng, run.model()));
        const auto said = run.apply(steps.back());
        outcome.said.push_back(said.value_or("-"));
        std::optional<std::string> problem;
        if (said && said->find("?!") != std::string::npos) problem = *said;
        if (!problem) problem = run.check();
        if (problem) {
            outcome.failedAt = i;
            outcome.problem = *problem;
            break;
        }
    }
    return {std::move(steps), std::move(outcome)};
}

// Leaves steps out, half the run at a time down to one step at a time, while the run still fails (with any
// divergence), and cuts the run at its first divergence.
std::pair<std::vector<Step>, Outcome> shrink(std::vector<Step> steps, Outcome failed, int& replays) {
    steps.resize(*failed.failedAt + 1);
    bool smaller = true;
    // Each replay starts from a fresh store; past this many the shortest run so far is shown.
    constexpr int kMostReplays = 400;
    while (smaller && replays < kMostReplays) {
        smaller = false;
        for (std::size_t chunk = std::max<std::size_t>(1, steps.size() / 2); chunk >= 1; chunk /= 2) {
            for (std::size_t at = 0; at + chunk <= steps.size() && replays < kMostReplays;) {
                std::vector<Step> fewer = steps;
                fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at),
                            fewer.begin() + static_cast<std::ptrdiff_t>(at + chunk));
                ++replays;
                Outcome tried = replay(fewer);
                if (tried.failedAt) {
                    fewer.resize(*tried.failedAt + 1);
                    steps = std::move(fewer);
                    failed = std::move(tried);
                    smaller = true;
                } else {
                    at += chunk;
                }
            }
            if (chunk == 1) break;
        }
    }
    return {std::move(steps), std::move(failed)};
}

std::vector<std::uint32_t> seeds() {
    if (const char* given = std::getenv("WORKOUT_MODEL_SEED"); given != nullptr && *given != '\0') {
        return {static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10))};
    }
    return {20240331u, 1u, 7u, 62u};
}

std::size_t stepsPerSeed() {
    if (const char* given = std::getenv("WORKOUT_MODEL_STEPS"); given != nullptr && *given != '\0') {
        return std::strtoul(given, nullptr, 10);
    }
    return 500;
}

}  // namespace

class WorkoutStoreModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        core::setCurrentTimeZone(std::string(kZone));
        core::setCurrentLocale(std::string(kLocale));
        ASSERT_TRUE(widgetProbe().loaded()) << "the widget's module did not load: " << WIDGET_WEEK_PROBE;
    }
    void TearDown() override {
        core::setCurrentTimeZone(std::nullopt);
        core::setCurrentLocale(std::nullopt);
    }

    plimset::test::ShellFakes fakes;
};

TEST_F(WorkoutStoreModelTest, RandomRunsAgreeWithThePlainModelAfterEveryStep) {
    std::size_t total = 0;
    for (const std::uint32_t seed : seeds()) {
        auto [steps, outcome] = explore(seed, stepsPerSeed());
        total += steps.size();
        if (!outcome.failedAt) continue;
        int replays = 0;
        auto [shortest, shown] = shrink(steps, outcome, replays);
        std::ostringstream out;
        out << "seed " << seed << " (WORKOUT_MODEL_SEED=" << seed << "): after step " << (*outcome.failedAt + 1)
            << " of the run: " << outcome.problem << "\nshortest run found (" << shortest.size() << " steps, "
            << replays << " replays):\n";
        for (std::size_t i = 0; i < shown.said.size(); ++i) out << "  " << (i + 1) << ". " << shown.said[i] << "\n";
        out << "  => " << shown.problem << "\n";
        ADD_FAILURE() << out.str();
        return;
    }
    std::printf("%zu steps agreed with the model\n", total);
}
