/*
 * Tests the health store against a real SQLite file in a temporary folder: how permission answers
 * are asked for and kept, the workout builder's step order, refusal of invalid samples, reads
 * gated on read permission, deletion limited to one source, and commits that fail. Every store is
 * opened through the fixture, which gives it the one shared AnsweringPrompt. Tests call
 * dispatch::drain after asynchronous calls so completions have run before results are checked.
 * Stores opened with different source names on the same file behave as separate apps sharing one
 * database.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "AnsweringPrompt.h"
#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "healthstore/HealthStore.h"
#include "healthstore/WorkoutBuilder.h"

namespace {

using core::Date;
using healthstore::AuthorizationStatus;
using healthstore::ObjectType;
using healthstore::QuantitySample;
using healthstore::Store;
using healthstore::Unit;
using healthstore::WorkoutBuilder;
using plimset::test::AnsweringPrompt;

// A fixed reference time; every sample and workout is placed relative to it, so no check depends
// on the real clock.
const Date kStart = Date::fromSecondsSince2001(700'000'000);

// Builds a valid active-energy sample in kilocalories; the bad-sample test changes one field of
// such a sample at a time to make invalid ones.
QuantitySample energy(double kcal, Date start, Date end) {
    QuantitySample sample;
    sample.type = ObjectType::activeEnergyBurned;
    sample.quantity = {kcal, Unit::kilocalorie};
    sample.start = start;
    sample.end = end;
    return sample;
}

// Every connection the test opens gets a commit hook that refuses commits while `refuseCommits` is set, as a
// database would whose commit fails (a full disk, an I/O error).
std::atomic<bool> refuseCommits{false};
// A nonzero return from an SQLite commit hook turns the commit into a rollback, so while the flag
// is set every transaction ends with its changes undone and the commit reported as failed.
int refuseCommit(void*) { return refuseCommits.load() ? 1 : 0; }
// Has the signature of an SQLite extension entry point, so sqlite3_auto_extension can run it on
// each connection opened afterwards; this puts the hook on the store's own connections without the
// test needing access to them.
int installCommitHook(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_commit_hook(db, refuseCommit, nullptr);
    return SQLITE_OK;
}

class HealthStoreTest : public ::testing::Test {
protected:
    // Each call opens another Store on the same health.sqlite under the given source name, which
    // deletion and the workouts query filter by. Every store gets the same prompt, so one
    // setAnswer answers for all of them.
    std::shared_ptr<Store> open(const std::string& source = "Plimset Pro") {
        auto store = Store::open(folder.path() / "health.sqlite", source);
        EXPECT_TRUE(store.ok());
        (*store)->setPermissionPrompt(prompt);
        return *store;
    }

    // Asks for the app's types and answers; the completion's outcome.
    std::pair<bool, std::optional<core::Error>> request(Store& store, const healthstore::TypeSet& share,
                                                        const healthstore::TypeSet& read = {}) {
        // Starts as a failure with no error, so a completion that never ran reads as a failure.
        std::pair<bool, std::optional<core::Error>> outcome{false, std::nullopt};
        store.requestAuthorization(share, read, [&](bool success, std::optional<core::Error> error) {
            outcome = {success, std::move(error)};
        });
        // Drains so the completion has run and filled the captured outcome before it is returned.
        dispatch::drain();
        return outcome;
    }

    // Grants exactly the types it then asks for, so afterwards the store may write workouts and
    // energy and read the four profile types; types this store already decided are not asked
    // again.
    void allowEverything(Store& store) {
        prompt->setAnswer(healthstore::PermissionAnswer{
            {ObjectType::workout, ObjectType::activeEnergyBurned},
            {ObjectType::height, ObjectType::bodyMass, ObjectType::dateOfBirth, ObjectType::biologicalSex}});
        request(store, {ObjectType::workout, ObjectType::activeEnergyBurned},
                {ObjectType::height, ObjectType::bodyMass, ObjectType::dateOfBirth, ObjectType::biologicalSex});
    }

    // Writes a finished workout through a builder.
    std::optional<healthstore::Workout> writeWorkout(Store& store, Date start, Date end,
                                                     std::vector<QuantitySample> samples = {}) {
        // The step completions are ignored; only finishWorkout's result is returned, and it is
        // nullopt when the store refused the workout, which tests use to see whether anything was
        // written.
        auto builder = store.makeWorkoutBuilder(20, "local");
        std::optional<healthstore::Workout> written;
        builder->beginCollection(start, [](bool, auto) {});
        builder->addSamples(std::move(samples), [](bool, auto) {});
        builder->endCollection(end, [](bool, auto) {});
        // All four steps are issued before draining, so the builder has to carry them out in call
        // order.
        builder->finishWorkout([&](std::optional<healthstore::Workout> workout, auto) { written = workout; });
        dispatch::drain();
        return written;
    }

    plimset::test::TemporaryFolder folder{"healthstore"};
    std::shared_ptr<AnsweringPrompt> prompt = std::make_shared<AnsweringPrompt>();
};

TEST_F(HealthStoreTest, PermissionsAreAskedOncePerTypeAndKeptInTheFile) {
    auto store = open();
    prompt->setAnswer(healthstore::PermissionAnswer{{ObjectType::workout}, {ObjectType::height}});
    EXPECT_EQ(store->authorizationStatus(ObjectType::workout), AuthorizationStatus::notDetermined);
    // Workout is granted, and active energy was asked for but not granted, so energy becomes
    // sharingDenied instead of staying notDetermined: a type that was asked about is decided
    // either way.
    const auto first = request(*store, {ObjectType::workout, ObjectType::activeEnergyBurned}, {ObjectType::height});
    EXPECT_TRUE(first.first);
    EXPECT_EQ(store->authorizationStatus(ObjectType::workout), AuthorizationStatus::sharingAuthorized);
    EXPECT_EQ(store->authorizationStatus(ObjectType::activeEnergyBurned), AuthorizationStatus::sharingDenied);

    // Asked again: nothing new, no dialog; one more read type: only that one is asked.
    EXPECT_TRUE(request(*store, {ObjectType::workout, ObjectType::activeEnergyBurned}, {ObjectType::height}).first);
    // Still one dialog: every type in the second request was already decided, so the store
    // answered from its records.
    EXPECT_EQ(prompt->requests().size(), 1u);
    request(*store, {ObjectType::workout}, {ObjectType::height, ObjectType::bodyMass});
    ASSERT_EQ(prompt->requests().size(), 2u);
    // Only bodyMass is new, so the second dialog gets an empty share set and that single read
    // type.
    EXPECT_TRUE(prompt->requests()[1].share.empty());
    EXPECT_EQ(prompt->requests()[1].read, healthstore::TypeSet{ObjectType::bodyMass});

    // Drops the first store and drains its queued work, then opens a new Store on the same file,
    // so the statuses below must come from the file rather than memory.
    store.reset();
    dispatch::drain();
    auto reopened = open();
    EXPECT_EQ(reopened->authorizationStatus(ObjectType::workout), AuthorizationStatus::sharingAuthorized);
    EXPECT_EQ(reopened->authorizationStatus(ObjectType::activeEnergyBurned), AuthorizationStatus::sharingDenied);
}

TEST_F(HealthStoreTest, AnUnansweredDialogOrNoDialogRecordsNothing) {
    auto store = open();
    // A nullopt answer is a dialog closed without a choice: the request fails with kCancelled and
    // workout stays notDetermined, so it can be asked again.
    prompt->setAnswer(std::nullopt);
    const auto dismissed = request(*store, {ObjectType::workout});
    EXPECT_FALSE(dismissed.first);
    ASSERT_TRUE(dismissed.second);
    EXPECT_EQ(dismissed.second->code, Store::kCancelled);
    EXPECT_EQ(store->authorizationStatus(ObjectType::workout), AuthorizationStatus::notDetermined);

    // With no prompt set at all, the request fails with kNoPrompt instead.
    store->setPermissionPrompt(nullptr);
    const auto nobody = request(*store, {ObjectType::workout});
    EXPECT_FALSE(nobody.first);
    ASSERT_TRUE(nobody.second);
    EXPECT_EQ(nobody.second->code, Store::kNoPrompt);
}

TEST_F(HealthStoreTest, BuilderStepsOutOfOrderOrAfterFinishingFailAndChangeNothing) {
    auto store = open();
    allowEverything(*store);
    auto builder = store->makeWorkoutBuilder(20, "local");
    std::vector<std::string> log;
    // Makes a completion that logs the step and its outcome, and checks that success and an error
    // never come together and are never both missing.
    const auto note = [&log](const std::string& step) {
        return [&log, step](bool success, std::optional<core::Error> error) {
            log.push_back(step + (success ? " ok" : " failed"));
            EXPECT_EQ(success, !error.has_value());
        };
    };
    // Fails because collection has not begun; the log shows a refused step is reported and later
    // calls are still handled.
    builder->endCollection(kStart, note("end before begin"));
    builder->beginCollection(kStart, note("begin"));
    // A second begin is refused and leaves the first start time in place.
    builder->beginCollection(kStart, note("begin again"));
    builder->addSamples({energy(3.5, kStart, kStart.addingSeconds(20))}, note("add"));
    builder->endCollection(kStart.addingSeconds(60), note("end"));
    builder->finishWorkout([&](std::optional<healthstore::Workout> workout, std::optional<core::Error> error) {
        log.push_back(workout && !error ? "finish ok" : "finish failed");
    });
    // Once finishWorkout has run the builder is finished and refuses every further step, a second
    // finish included.
    builder->addSamples({energy(1, kStart, kStart)}, note("add after finish"));
    builder->endCollection(kStart.addingSeconds(90), note("end after finish"));
    builder->finishWorkout([&](std::optional<healthstore::Workout> workout, std::optional<core::Error> error) {
        // Logs "ok" if the second finish returned a workout or no error, so it is logged as failed
        // only when it is refused with an error.
        log.push_back(workout || !error ? "finish again ok" : "finish again failed");
    });
    dispatch::drain();
    EXPECT_EQ(log, (std::vector<std::string>{"end before begin failed", "begin ok", "begin again failed", "add ok",
                                             "end ok", "finish ok", "add after finish failed",
                                             "end after finish failed", "finish again failed"}));
    EXPECT_EQ(builder->state(), WorkoutBuilder::State::finished);
    // Exactly one workout from kStart to kStart + 60 s with the one 3.5 kcal sample: the refused
    // calls added nothing, and the later end time of 90 s was not applied.
    const auto workouts = store->allWorkouts();
    ASSERT_TRUE(workouts.ok());
    ASSERT_EQ(workouts->size(), 1u);
    EXPECT_EQ((*workouts)[0].start, kStart);
    EXPECT_EQ((*workouts)[0].end, kStart.addingSeconds(60));
    EXPECT_EQ((*workouts)[0].activityType, 20);
    // The source is the name the store was opened with; the builder is given none.
    EXPECT_EQ((*workouts)[0].source, "Plimset Pro");
    const auto samples = store->samplesOfWorkout((*workouts)[0].id);
    ASSERT_TRUE(samples.ok());
    ASSERT_EQ(samples->size(), 1u);
    EXPECT_DOUBLE_EQ((*samples)[0].quantity.value, 3.5);
}

TEST_F(HealthStoreTest, WithoutWritePermissionNothingIsWritten) {
    auto store = open();
    prompt->setAnswer(healthstore::PermissionAnswer{});  // "Don't Allow"
    request(*store, {ObjectType::workout, ObjectType::activeEnergyBurned});
    // With workout sharing denied, the builder's finish gives back no workout.
    EXPECT_FALSE(writeWorkout(*store, kStart, kStart.addingSeconds(60), {energy(2, kStart, kStart)}));
    std::optional<core::Error> saveError;
    store->saveSample(energy(2, kStart, kStart), [&](bool, std::optional<core::Error> error) { saveError = error; });
    dispatch::drain();
    ASSERT_TRUE(saveError);
    // A single sample save is refused with kNotAuthorized, not dropped without notice.
    EXPECT_EQ(saveError->code, Store::kNotAuthorized);
    EXPECT_TRUE(store->allWorkouts()->empty());
}

TEST_F(HealthStoreTest, BadSamplesAreRefusedAndNothingIsStored) {
    auto store = open();
    allowEverything(*store);
    struct Case {
        const char* what;
        QuantitySample sample;
    };
    // Each case breaks one rule on an otherwise valid sample: time order, sign, a NaN value, a
    // unit that fits the type, and the type being a quantity type.
    QuantitySample wrongUnit = energy(1, kStart, kStart);
    wrongUnit.quantity.unit = Unit::meter;
    QuantitySample notQuantity = energy(1, kStart, kStart);
    notQuantity.type = ObjectType::workout;
    const std::vector<Case> cases{
        {"ends before it starts", energy(1, kStart, kStart.addingSeconds(-1))},
        {"negative", energy(-1, kStart, kStart)},
        {"not a number", energy(std::nan(""), kStart, kStart)},
        {"a length as energy", wrongUnit},
        {"not a quantity type", notQuantity},
    };
    for (const Case& c : cases) {
        // Starts true so a completion that never runs also fails the check.
        bool succeeded = true;
        store->saveSample(c.sample, [&](bool success, auto) { succeeded = success; });
        dispatch::drain();
        EXPECT_FALSE(succeeded) << c.what;
    }
    std::optional<QuantitySample> latest;
    // With distantFuture as the bound any stored sample would be found, so finding none shows no
    // refused case was stored.
    store->latestSample(ObjectType::activeEnergyBurned, Date::distantFuture(),
                        [&](auto sample, auto) { latest = sample; });
    dispatch::drain();
    EXPECT_FALSE(latest);
}

TEST_F(HealthStoreTest, LatestSampleIsTheNewestBeforeTheDateAndOnlyWhenReadingIsAllowed) {
    auto store = open();
    QuantitySample height;
    height.type = ObjectType::height;
    // Three heights at kStart, kStart + 100 s and kStart + 200 s, added as the person's own
    // entries through addUserSample before any permission has been asked.
    for (const auto& [metres, seconds] : std::vector<std::pair<double, double>>{{1.70, 0}, {1.72, 100}, {1.75, 200}}) {
        height.quantity = {metres, Unit::meter};
        height.start = height.end = kStart.addingSeconds(seconds);
        ASSERT_TRUE(store->addUserSample(height).ok());
    }
    const auto latestBefore = [&](Date before) {
        std::optional<QuantitySample> latest;
        store->latestSample(ObjectType::height, before, [&](auto sample, auto) { latest = sample; });
        dispatch::drain();
        return latest;
    };
    EXPECT_FALSE(latestBefore(Date::distantFuture()));  // reading not allowed yet: the records look empty
    allowEverything(*store);
    ASSERT_TRUE(latestBefore(Date::distantFuture()));
    // The value is converted on read: 1.75 m is 1.75 × 39.3700787 ≈ 68.8976 in.
    EXPECT_NEAR(*latestBefore(Date::distantFuture())->quantity.doubleValue(Unit::inch), 1.75 * 39.3700787, 1e-6);
    // The bound excludes a sample at exactly that time, so before kStart + 200 s the newest is the
    // 1.72 m entry at kStart + 100 s.
    EXPECT_DOUBLE_EQ(latestBefore(kStart.addingSeconds(200))->quantity.value, 1.72);  // strictly before
    // Nothing lies strictly before kStart, because the earliest sample is at kStart itself.
    EXPECT_FALSE(latestBefore(kStart));
}

TEST_F(HealthStoreTest, DeletingTakesOnlyThisSourcesWorkoutsAndTheirSamples) {
    // Two stores on one file under different source names; the other app writes its workout first.
    auto other = open("Other App");
    allowEverything(*other);
    const auto foreign = writeWorkout(*other, kStart, kStart.addingSeconds(60));
    ASSERT_TRUE(foreign);
    auto store = open();
    allowEverything(*store);  // each app answers for itself
    const auto own = writeWorkout(*store, kStart, kStart.addingSeconds(60), {energy(2, kStart, kStart)});
    ASSERT_TRUE(own);

    std::optional<core::Error> refused;
    // A request mixing this store's id with a foreign one fails as a whole with kForeignObject;
    // the count of two below shows the store's own workout was kept too.
    store->deleteWorkouts({own->id, foreign->id}, [&](std::optional<core::Error> error) { refused = error; });
    dispatch::drain();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Store::kForeignObject);
    EXPECT_EQ(store->allWorkouts()->size(), 2u);  // the whole call changed nothing

    std::vector<healthstore::Workout> found;
    // Filtered by this store's source, the query finds only its own workout, although both
    // workouts start at kStart.
    store->workouts(kStart, store->source(), [&](auto result) { found = *result; });
    dispatch::drain();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, own->id);
    store->deleteWorkouts({own->id}, [](auto) {});
    dispatch::drain();
    const auto left = store->allWorkouts();
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ((*left)[0].source, "Other App");
    // Deleting the workout also removed the samples attached to it.
    EXPECT_TRUE(store->samplesOfWorkout(own->id)->empty());
}

TEST_F(HealthStoreTest, ACommitThatFailsIsReportedAndKeepsNothing) {
    // Registered before open so the store's connection, opened afterwards, gets the hook; the
    // extension stays registered for later connections in the process, which refuse commits only
    // while the flag is set.
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(installCommitHook)), SQLITE_OK);
    auto store = open();
    allowEverything(*store);
    const auto kept = writeWorkout(*store, kStart, kStart.addingSeconds(60), {energy(2, kStart, kStart)});
    ASSERT_TRUE(kept);
    // A second app on the same file, whose permission request is answered while commits fail.
    auto other = open("Other App");
    prompt->setAnswer(healthstore::PermissionAnswer{{ObjectType::workout}, {}});

    // While set, every commit on any connection is rolled back, so the deletion, the storing of
    // the permission answer and the new workout all fail.
    refuseCommits = true;
    std::optional<core::Error> deleted;
    store->deleteWorkouts({kept->id}, [&](std::optional<core::Error> error) { deleted = error; });
    dispatch::drain();
    const auto permission = request(*other, {ObjectType::workout});
    const auto written = writeWorkout(*store, kStart.addingSeconds(600), kStart.addingSeconds(660));
    refuseCommits = false;

    // Each failed commit must come back as a failure and leave the file as it was: the workout and
    // its sample remain, the answer was not kept so workout stays notDetermined, and the builder
    // returned no workout.
    EXPECT_TRUE(deleted) << "a deletion that was not written is not reported done";
    EXPECT_EQ(store->allWorkouts()->size(), 1u);
    EXPECT_EQ(store->samplesOfWorkout(kept->id)->size(), 1u);
    EXPECT_FALSE(permission.first) << "an answer that was not kept is not reported kept";
    EXPECT_TRUE(permission.second);
    EXPECT_EQ(other->authorizationStatus(ObjectType::workout), AuthorizationStatus::notDetermined);
    EXPECT_FALSE(written);

    // The connection is usable again once commits go through.
    EXPECT_TRUE(request(*other, {ObjectType::workout}).first);
    EXPECT_EQ(other->authorizationStatus(ObjectType::workout), AuthorizationStatus::sharingAuthorized);
    // The same deletion now succeeds with no error, leaving the store without workouts.
    store->deleteWorkouts({kept->id}, [&](std::optional<core::Error> error) { deleted = error; });
    dispatch::drain();
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(store->allWorkouts()->empty());
}

}  // namespace
