// The store stack: the cloud account check, start-up while protected data is unavailable, saving, a store that
// fails to load, and a second process reading the file.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "TestEnvironment.h"
#include "core/Analytics.h"
#include "core/Container.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "model/CoreDataInitializationController.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"

// posix_spawn takes the environment explicitly; passing environ gives the reader this process's
// variables.
extern char** environ;

namespace {

using core::Date;
using Event = std::pair<std::string, nlohmann::json>;

// Calls the completion with its fixed result inside requestAccountStatus, so the account check
// needs no clock advance.
class AnsweringProvider : public store::AccountStatusProvider {
public:
    explicit AnsweringProvider(core::Result<int> answer) : answer_(std::move(answer)) {}
    void requestAccountStatus(std::function<void(core::Result<int>)> completion) override { completion(answer_); }

private:
    core::Result<int> answer_;
};

// Keeps the completion and never answers by itself.
class SilentProvider : public store::AccountStatusProvider {
public:
    void requestAccountStatus(std::function<void(core::Result<int>)> completion) override {
        completion_ = std::move(completion);
    }
    // Public so a test can answer late, after the stack has already given up waiting.
    std::function<void(core::Result<int>)> completion_;
};

class UpdatedCoreDataStackTest : public ::testing::Test {
protected:
    // Routes Analytics events to a recording sink for this test and keeps the previous sink to
    // restore in TearDown.
    void SetUp() override { previousSink_ = core::Analytics::shared().setSink(sink_); }
    void TearDown() override {
        // Queued work is drained first, while this test's sink and shared stack are still in
        // place; the shared stack and its options are then cleared for the next test.
        dispatch::drain();
        UpdatedCoreDataStack::resetShared();
        UpdatedCoreDataStack::setSharedOptions({});
        core::Analytics::shared().setSink(previousSink_);
    }
    std::vector<Event> events() {
        std::vector<Event> out;
        for (const auto& e : sink_->events()) {
            out.emplace_back(e.name, e.parameters);
        }
        return out;
    }
    void clearEvents() { sink_->clear(); }
    // Every stack in one test uses the same file in the test's folder, so a second stack reopens
    // what the first saved; a null provider leaves accountStatus unset.
    UpdatedCoreDataStack::Options options(std::shared_ptr<store::AccountStatusProvider> provider = nullptr) {
        UpdatedCoreDataStack::Options o;
        o.storeFile = folder.path() / "SingleViewCoreData.sqlite";
        o.accountStatus = std::move(provider);
        return o;
    }

    plimset::test::TemporaryFolder folder;
    std::shared_ptr<core::RecordingAnalyticsSink> sink_ = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<core::AnalyticsSink> previousSink_;
};

// Statuses 1 and the unknown 5 turn mirroring on with no event; 0, 2, 3 and 4 turn it off and log
// iCloudBadAccessStatus with the number; an error turns it off and logs its message as
// iCloudAccessCheckError.
TEST_F(UpdatedCoreDataStackTest, TheAccountStatusDecidesMirroringAndReportsBadAnswers) {
    struct Case {
        core::Result<int> answer;
        bool mirrored;
        std::vector<Event> expected;
    };
    const core::Error failure = core::Error::make("cloud", 7, "The network is unavailable");
    const std::vector<Case> cases = {
        {0, false, {{"iCloudBadAccessStatus", {{"status", 0}}}}},
        {1, true, {}},
        {2, false, {{"iCloudBadAccessStatus", {{"status", 2}}}}},
        {3, false, {{"iCloudBadAccessStatus", {{"status", 3}}}}},
        {4, false, {{"iCloudBadAccessStatus", {{"status", 4}}}}},
        {5, true, {}},  // a status newer than the known ones
        {failure, false, {{"iCloudAccessCheckError", {{"error", "The network is unavailable"}}}}},
    };
    for (const auto& c : cases) {
        // Events are cleared per case, so each stack's check is judged on its own.
        clearEvents();
        UpdatedCoreDataStack stack(options(std::make_shared<AnsweringProvider>(c.answer)));
        // The streamed value labels a failing case; -1 marks the error case.
        EXPECT_EQ(stack.iCloud(), c.mirrored) << (c.answer ? c.answer.value() : -1);
        EXPECT_EQ(events(), c.expected) << (c.answer ? c.answer.value() : -1);
    }
}

// With no options set, shared() gets status 3 from the account check, names the container PushUps
// and creates the store file in the group folder.
TEST_F(UpdatedCoreDataStackTest, ByDefaultThereIsNoCloudAccountAndTheFileIsInTheAppGroupContainer) {
    auto& stack = UpdatedCoreDataStack::shared();
    EXPECT_FALSE(stack.iCloud());
    EXPECT_EQ(events(), (std::vector<Event>{{"iCloudBadAccessStatus", {{"status", 3}}}}));
    const auto& container = stack.persistentContainer();
    EXPECT_EQ(container.name, "PushUps");
    EXPECT_EQ(container.storeURL, core::Container::groupFolder() / "SingleViewCoreData.sqlite");
    EXPECT_FALSE(container.loadError);
    EXPECT_TRUE(std::filesystem::exists(container.storeURL));
    EXPECT_TRUE(stack.canSave());
    EXPECT_EQ(&UpdatedCoreDataStack::shared(), &stack);
}

// The check waits on the manual clock: 2.9 seconds is not enough, the next 0.1 reaches the
// 3-second limit, and the constructor then returns with mirroring off and one iCloudTimeout event.
TEST_F(UpdatedCoreDataStackTest, AnAccountCheckThatNeverAnswersTimesOutAfterThreeSeconds) {
    auto provider = std::make_shared<SilentProvider>();
    std::unique_ptr<UpdatedCoreDataStack> stack;
    std::atomic<bool> created{false};
    // The constructor blocks, so it runs on its own thread while this one drives the clock.
    std::thread launch([&] {
        stack = std::make_unique<UpdatedCoreDataStack>(options(provider));
        created = true;
    });
    // Waits until the constructor is blocked on the clock, so the advances below cannot happen
    // before its wait begins.
    dispatch::manualClock().waitForBlockedWaiters(1);
    dispatch::manualClock().advance(2.9);
    EXPECT_FALSE(created);
    dispatch::manualClock().advance(0.1);
    launch.join();
    EXPECT_FALSE(stack->iCloud());
    EXPECT_EQ(events(), (std::vector<Event>{{"iCloudTimeout", nlohmann::json::object()}}));
    // A late answer changes nothing.
    provider->completion_(core::Result<int>(1));
    EXPECT_FALSE(stack->iCloud());
}

// start(false) holds the store back until the fallback fires after exactly one second of
// manual-clock time; the completion gets the shared stack, loaded without error, and a later
// startCoreData does not run it a second time.
TEST_F(UpdatedCoreDataStackTest, WhileLockedTheStoreStartsAfterTheFallbackOnlyOnce) {
    UpdatedCoreDataStack::setSharedOptions(options());
    int completions = 0;
    CoreDataInitializationController controller([&](UpdatedCoreDataStack& stack) {
        ++completions;
        EXPECT_EQ(&stack, &UpdatedCoreDataStack::shared());
        EXPECT_FALSE(stack.persistentContainer().loadError);
    });
    controller.start(false);
    // Draining queued work shows that only the clock can trigger the fallback start.
    dispatch::drain();
    EXPECT_EQ(completions, 0);
    dispatch::manualClock().advance(0.999);
    EXPECT_EQ(completions, 0);
    dispatch::manualClock().advance(0.001);
    EXPECT_EQ(completions, 1);
    controller.startCoreData();  // the notification arriving late
    EXPECT_EQ(completions, 1);
}

// startCoreData runs the completion at once and the pending one-second fallback then adds nothing,
// even two seconds on; a controller started with start() completes immediately.
TEST_F(UpdatedCoreDataStackTest, TheProtectedDataNotificationStartsTheStoreBeforeTheFallback) {
    UpdatedCoreDataStack::setSharedOptions(options());
    int completions = 0;
    {
        CoreDataInitializationController controller([&](UpdatedCoreDataStack&) { ++completions; });
        controller.start(false);
        controller.startCoreData();
        EXPECT_EQ(completions, 1);
        dispatch::manualClock().advance(2.0);
        EXPECT_EQ(completions, 1);
    }
    CoreDataInitializationController unlocked([&](UpdatedCoreDataStack&) { ++completions; });
    unlocked.start();
    EXPECT_EQ(completions, 2);
}

// save() with no changes calls back synchronously; with changes the callback runs later on the
// background context's queue, and waiting on an empty block there lets that queued save finish
// first.
TEST_F(UpdatedCoreDataStackTest, SavingWithNothingChangedCallsBackAtOnceAndOtherwiseOnTheContextQueue) {
    UpdatedCoreDataStack stack(options());
    bool called = false;
    stack.save([&] { called = true; });
    EXPECT_TRUE(called);

    std::shared_ptr<Workout> workout;
    stack.backgroundContext().performAndWait(
        [&] { workout = Workout::insertOpenGoal(stack.backgroundContext(), Date::fromSecondsSince2001(1000)); });
    EXPECT_TRUE(stack.backgroundContext().hasChanges());
    std::atomic<bool> onQueue{false};
    std::atomic<bool> done{false};
    stack.save([&] {
        onQueue = stack.backgroundContext().isCurrent();
        done = true;
    });
    stack.backgroundContext().performAndWait([] {});
    EXPECT_TRUE(done);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(stack.backgroundContext().hasChanges());
    // A failed save would log coreDataFailedToSave; its parameters are printed if one appears.
    for (const auto& [name, parameters] : events()) EXPECT_NE(name, "coreDataFailedToSave") << parameters;

    // The workout is in the file: a second stack on it, as the next launch, finds it.
    UpdatedCoreDataStack reopened(options());
    std::vector<core::Date> starts;
    reopened.backgroundContext().performAndWait([&] {
        auto found = reopened.backgroundContext().fetch(Workout::fetchRequest());
        ASSERT_TRUE(found);
        for (const auto& stored : found.value()) starts.push_back(stored->start());
    });
    EXPECT_EQ(starts, std::vector<core::Date>{Date::fromSecondsSince2001(1000)});
}

// 8192 bytes of the letter g make a file the store cannot load. The stack records one
// coreDataLoadPersistentStoresError with all seven keys: options and suggestion as the text nil,
// domain store.sqlite, an integer code and the file's path inside the userInfo JSON. canSave() is
// then false.
TEST_F(UpdatedCoreDataStackTest, AStoreThatFailsToLoadIsReportedKeptOnDiskAndNeverSaved) {
    const auto file = folder.path() / "SingleViewCoreData.sqlite";
    const std::string garbage(8192, 'g');
    {
        std::ofstream out(file, std::ios::binary);
        out << garbage;
    }
    UpdatedCoreDataStack stack(options());
    clearEvents();
    ASSERT_TRUE(stack.persistentContainer().loadError);
    auto recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].first, "coreDataLoadPersistentStoresError");
    const auto& params = recorded[0].second;
    for (const char* key : {"error", "reason", "options", "domain", "code", "suggestion", "userInfo"}) {
        EXPECT_TRUE(params.contains(key)) << key;
    }
    EXPECT_EQ(params["options"], "nil");
    EXPECT_EQ(params["suggestion"], "nil");
    EXPECT_EQ(params["domain"], "store.sqlite");
    EXPECT_TRUE(params["code"].is_number_integer());
    EXPECT_EQ(nlohmann::json::parse(params["userInfo"].get<std::string>())["path"], file.string());
    EXPECT_FALSE(stack.canSave());

    clearEvents();
    auto& context = stack.backgroundContext();
    // Inserts into a context whose store failed to load; a fetch there fails.
    context.performAndWait([&] {
        Workout::insertOpenGoal(context, Date::fromSecondsSince2001(5));
        EXPECT_FALSE(context.fetch(Workout::fetchRequest()));
    });
    // With no callback the save is still queued; the empty performAndWait lets it run, leaving one
    // coreDataFailedToSave, the changes still in the context and the file's bytes unchanged.
    stack.save();
    context.performAndWait([] {});
    recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].first, "coreDataFailedToSave");
    EXPECT_TRUE(context.hasChanges());
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

// Spawns StoreReader with the store path and the since value, collects its standard output through
// a pipe until end of file, and sets exitCode to its exit status, or -1 when spawning failed or
// the child did not exit normally.
std::string runReader(const std::filesystem::path& file, double since, int& exitCode) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return "pipe failed";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The child gets the pipe's write end as stdout and closes its copy of the read end.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string path = file.string();
    const std::string sinceText = std::to_string(since);
    char* const argv[] = {const_cast<char*>(STORE_READER), const_cast<char*>(path.c_str()),
                          const_cast<char*>(sinceText.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, STORE_READER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading; while it still held one, read would never
    // see end of file.
    close(pipeFds[1]);
    std::string output;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    // Waits only for a child that was started; after a failed spawn there is no pid to wait for.
    if (spawned == 0) {
        waitpid(pid, &status, 0);
    }
    exitCode = spawned == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// The reader opens the file read-only while this stack keeps it open, so it reports canSave=0.
// Push-ups are stamped 1000 to 1002, then 5000 to 5003; since 5001 counts 5001, 5002 and 5003, so
// pushUpsSince=3 of 7.
TEST_F(UpdatedCoreDataStackTest, ASecondProcessReadsWhatTheAppSavedWithoutWriting) {
    UpdatedCoreDataStack stack(options());
    auto& context = stack.backgroundContext();
    auto addWorkout = [&](double start, int pushUps) {
        context.performAndWait([&] {
            auto workout = Workout::insertOpenGoal(context, Date::fromSecondsSince2001(start));
            auto set = PushUpSet::insert(context);
            set->setWorkout(workout);
            for (int i = 0; i < pushUps; ++i) {
                auto p = PushUp::insert(context);
                p->setTimeStamp(Date::fromSecondsSince2001(start + i));
                p->setSet(set);
            }
        });
        // Each workout is saved and the queued save waited out before the reader runs.
        stack.save();
        context.performAndWait([] {});
    };
    addWorkout(1000, 3);
    int exitCode = -1;
    EXPECT_EQ(runReader(stack.persistentContainer().storeURL, 0, exitCode),
              "workouts=1 pushUps=3 pushUpsSince=3 canSave=0\n");
    EXPECT_EQ(exitCode, 0);
    addWorkout(5000, 4);  // while the reader's earlier look is over and the app keeps the file open
    EXPECT_EQ(runReader(stack.persistentContainer().storeURL, 5001, exitCode),
              "workouts=2 pushUps=7 pushUpsSince=3 canSave=0\n");
    EXPECT_EQ(exitCode, 0);
}

}  // namespace
