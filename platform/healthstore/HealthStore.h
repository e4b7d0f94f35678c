#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Result.h"
#include "dispatch/Queue.h"
#include "healthstore/Types.h"

namespace healthstore {

class WorkoutBuilder;

// What the permission prompt is asked: the types to write and the types to read that the user has not
// answered yet.
struct PermissionRequest {
    TypeSet share;
    TypeSet read;
};

// The user's answer: the types allowed; every other asked type is denied.
struct PermissionAnswer {
    TypeSet share;
    TypeSet read;
};

// Shows the permission dialog. `answer` is called once, from any thread: with the user's choice, or with none
// when the dialog went away unanswered (nothing is recorded then and the types stay undetermined).
class PermissionPrompt {
public:
    virtual ~PermissionPrompt() = default;
    virtual void ask(const PermissionRequest& request, std::function<void(std::optional<PermissionAnswer>)> answer) = 0;
};

// The user's health records: one SQLite file, written only through this class. Every record carries the
// source (the app) that wrote it. Work runs on the store's own serial queue; completions are called there.
// Synchronous reads take that queue for their turn, so they are safe from any thread.
class Store : public std::enable_shared_from_this<Store> {
public:
    using Completion = std::function<void(bool success, std::optional<core::Error> error)>;

    static constexpr long long kNotAuthorized = 5;
    static constexpr long long kNoPrompt = 6;
    static constexpr long long kCancelled = 7;
    static constexpr long long kDatabase = 8;
    static constexpr long long kInvalidArgument = 3;
    static constexpr long long kForeignObject = 9;
    static constexpr const char* kErrorDomain = "healthstore";

    // Opens (creating when missing) the database at `file`, writing as `source`.
    static core::Result<std::shared_ptr<Store>> open(const std::filesystem::path& file, std::string source);
    // The app's store: `<dataFolder>/health/health.sqlite`, source "Plimset Pro", opened on first use and
    // again when the data folder changes; null when it cannot be opened.
    static std::shared_ptr<Store> shared();
    static std::filesystem::path defaultFile();

    // Health records exist on this system: always here, unless `setHealthDataAvailable(false)` took them away
    // (the program's scripts, to show what a computer without them shows). Any thread.
    static bool isHealthDataAvailable();
    static void setHealthDataAvailable(bool available);

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& source() const { return source_; }
    const dispatch::QueuePtr& queue() const { return queue_; }

    // The prompt asked by `requestAuthorization`; none means requests fail with `kNoPrompt`.
    void setPermissionPrompt(std::shared_ptr<PermissionPrompt> prompt);

    // ---- Permissions
    AuthorizationStatus authorizationStatus(ObjectType type) const;
    // Asks the prompt about the types not answered before (at once, with success, when there are none); the
    // answers are kept. The completion tells whether the prompt was answered.
    void requestAuthorization(const TypeSet& share, const TypeSet& read, Completion completion);
    // The person's change of mind on the app's permissions page, per type: whether writing (`share`) or
    // reading it is allowed; none while not asked. Setting none forgets the answer, so the next request asks.
    // Each change posts `decisionDidChangeNotification` (object: the store) on the thread that made it.
    static constexpr const char* decisionDidChangeNotification = "healthRecordsDecisionDidChange";
    enum class Access { share, read };
    std::optional<bool> decision(ObjectType type, Access access) const;
    void setDecision(ObjectType type, Access access, std::optional<bool> allowed);

    // ---- Characteristics (readable when the user allowed reading them)
    core::Result<std::optional<core::Date>> dateOfBirth() const;
    core::Result<BiologicalSex> biologicalSex() const;
    // The user's own entries (as the user would make them in the records themselves).
    core::Result<void> setDateOfBirth(std::optional<core::Date> date);
    core::Result<void> setBiologicalSex(BiologicalSex sex);

    // ---- Samples
    // Stores a sample of a quantity type the app may write.
    void saveSample(QuantitySample sample, Completion completion);
    // The user's own measurement (no permission needed), for setting up records.
    core::Result<std::int64_t> addUserSample(QuantitySample sample);
    // The sample of `type` with the latest start before `before` (strictly), when reading it is allowed.
    void latestSample(ObjectType type, core::Date before,
                      std::function<void(std::optional<QuantitySample>, std::optional<core::Error>)> completion);
    // The samples stored with a workout.
    core::Result<std::vector<QuantitySample>> samplesOfWorkout(std::int64_t workoutId) const;

    // ---- Workouts
    // Workouts starting exactly at `start` written by `source`.
    void workouts(core::Date start, const std::string& source,
                  std::function<void(core::Result<std::vector<Workout>>)> completion);
    core::Result<std::vector<Workout>> allWorkouts() const;
    // Deletes the workouts (and their samples); only those this source wrote. One foreign or unknown id fails
    // the whole call, deleting nothing.
    void deleteWorkouts(std::vector<std::int64_t> ids, std::function<void(std::optional<core::Error>)> completion);

    std::shared_ptr<WorkoutBuilder> makeWorkoutBuilder(int activityType, std::string device);

    // The open database; internal to this layer.
    struct Database;

private:
    friend class WorkoutBuilder;

    Store(std::unique_ptr<Database> database, std::string source);

    // Runs on the queue.
    AuthorizationStatus shareStatus(ObjectType type) const;
    bool mayRead(ObjectType type) const;
    core::Result<std::int64_t> insertSample(const QuantitySample& sample, std::optional<std::int64_t> workout);
    core::Result<Workout> insertWorkout(Workout workout, const std::vector<QuantitySample>& samples);

    std::unique_ptr<Database> db_;
    std::string source_;
    dispatch::QueuePtr queue_;
    std::shared_ptr<PermissionPrompt> prompt_;
};

core::Error makeError(long long code, std::string description);

}  // namespace healthstore
