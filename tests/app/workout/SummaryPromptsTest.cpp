// The summary's prompts without a window: which one each summary makes over the summary count and the
// lifetime push-ups, and the health write that follows the permission.
#include "../session/WorkoutStoreFixture.h"
#include "ShellFakes.h"
#include "core/Analytics.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"
#include "ports/HealthKitSetupAssistant.h"
#include "ports/HealthKitWorkoutManager.h"
#include "ports/ReviewPrompt.h"
#include "ports/SiriAuthorization.h"
#include "session/RatingManager.h"
#include "store/Context.h"
#include "workout/SummaryPrompts.h"

using core::Date;
using Prompt = SummaryPrompts::Prompt;

namespace {

using plimset::test::FakeHealthPermission;
using plimset::test::FakeReview;
using plimset::test::FakeSiri;

// Each test gets a fresh SummaryPrompts over the store fixture's workouts. SetUp swaps in the fake
// review prompt and a recording analytics sink, keeping what each swap returned. TearDown puts
// those back in reverse order before the store fixture goes.
class SummaryPromptsTest : public WorkoutStoreFixture {
protected:
    void SetUp() override {
        WorkoutStoreFixture::SetUp();
        previousReview_ = ReviewPrompt::install(review);
        previousSink_ = core::Analytics::shared().setSink(analytics);
    }
    void TearDown() override {
        core::Analytics::shared().setSink(previousSink_);
        ReviewPrompt::install(previousReview_);
        WorkoutStoreFixture::TearDown();
    }

    // Builds a new SummaryPrompts on each call, but all of them share the standard settings, so a
    // second call sees the flags the first one set. The fake health permission fills two slots,
    // and the last argument sends the rating step to RatingManager.
    SummaryPrompts prompts() {
        core::SettingsSuite& standard = core::SettingsSuite::standard();
        WorkoutContext* context = workouts.get();
        return SummaryPrompts(
            {standard, *workouts, core::Analytics::shared(), health, health, siri,
             [context, &standard](Date start, int pushUps) {
                 // Passes the summarised workout's start and count as JustEnded. The cases below
                 // expect those push-ups to count once, whether or not the workout is already
                 // stored.
                 RatingManager::requestReviewIfNeeded(*context, standard, RatingManager::JustEnded{start, pushUps});
             }});
    }
    // A finished workout of `count` push-ups starting at `start`, in the list.
    void stored(Date start, int count) {
        // The insert runs on the store through run(), and the expectation sits inside it, so a
        // failed insert is reported in the case that made it.
        run([&] { EXPECT_TRUE(workouts->insertWithPushUps(start, WorkoutType::openGoal, count)); });
    }
    // A workout of `count` push-ups from `start` that has just ended: the last workout.
    void ended(Date start, int count) {
        run([&] {
            // Each push-up is one second after the one before: a count of 12 spans start to start
            // + 11 s.
            for (int i = 0; i < count; ++i) workouts->addPushUp(start.addingSeconds(i));
        });
        // The end is called outside run(), and the drain and the empty run() after it wait for the
        // work it queued. This puts the workout in the list before the caller answers a
        // permission.
        workouts->endWorkout(Date::now());
        dispatch::drain();
        run([] {});
    }
    // Only the start date and the push-up count are set; every other field keeps its default.
    static SummaryViewModel summarised(Date start, int count) {
        SummaryViewModel model;
        model.startDate = start;
        model.pushUpCount = count;
        return model;
    }

    // The same fake answers both health slots. Tests read its request count, its pending answer
    // callback, the workouts it saved and the error it gives on save.
    std::shared_ptr<FakeHealthPermission> health = std::make_shared<FakeHealthPermission>();
    std::shared_ptr<FakeSiri> siri = std::make_shared<FakeSiri>();
    std::shared_ptr<FakeReview> review = std::make_shared<FakeReview>();
    std::shared_ptr<core::RecordingAnalyticsSink> analytics = std::make_shared<core::RecordingAnalyticsSink>();

private:
    std::shared_ptr<ReviewPrompt> previousReview_;
    std::shared_ptr<core::AnalyticsSink> previousSink_;
};

}  // namespace

TEST(SummaryPromptOrder, HealthThenTheAssistantThenTheRating) {
    // With the first flag false, the health prompt comes whatever the second flag says; Siri comes
    // only after it, and the rating comes last.
    EXPECT_EQ(SummaryPrompts::next(false, false), Prompt::healthAuthorization);
    EXPECT_EQ(SummaryPrompts::next(false, true), Prompt::healthAuthorization);
    EXPECT_EQ(SummaryPrompts::next(true, false), Prompt::siriAuthorization);
    EXPECT_EQ(SummaryPrompts::next(true, true), Prompt::rating);
}

// Each case: earlier summaries shown, push-ups stored before, the summarised workout (already in the list or
// not yet): the prompt made and whether the review is asked for.
TEST_F(SummaryPromptsTest, EachSummaryMakesItsPromptAndTheReviewWaitsForFiftyOnePushUps) {
    struct Case {
        const char* name;
        int earlierSummaries;
        int storedBefore;
        int thisWorkout;
        bool listed;
        Prompt prompt;
        bool review;
    };
    // For example, "third summary, 51 in all": both flags are set, 40 push-ups are stored and 11
    // are summarised unlisted, so 40 + 11 = 51 and the review is asked for. In the listed case, 49
    // + 1 = 50 (the listed workout is not added twice), so no review.
    const Case cases[] = {
        {"first summary, many push-ups", 0, 100, 60, false, Prompt::healthAuthorization, false},
        {"second summary", 1, 100, 60, false, Prompt::siriAuthorization, false},
        {"third summary, 50 in all", 2, 40, 10, false, Prompt::rating, false},
        {"third summary, 51 in all", 2, 40, 11, false, Prompt::rating, true},
        {"the 51st in the workout just ended, not listed yet", 2, 50, 1, false, Prompt::rating, true},
        {"the workout just ended already listed counts once", 2, 49, 1, true, Prompt::rating, false},
        {"later summary, listed, 51 in all", 5, 50, 1, true, Prompt::rating, true},
    };
    core::SettingsSuite& standard = core::SettingsSuite::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty list, with the flags set from earlierSummaries and no
        // rating date kept. The health and Siri counters are only read before the case, while the
        // review counter is reset.
        run([&] { workouts->deleteAllWorkouts(); });
        standard.setValue(SummaryPrompts::hasPromptedHealthKitKey, c.earlierSummaries >= 1);
        standard.setValue(SummaryPrompts::hasPromptedSiriAuthKey, c.earlierSummaries >= 2);
        standard.removeValue(std::string(RatingManager::kPromptDateKey));
        review->requests = 0;
        const int healthBefore = health->requests;
        const int siriBefore = siri->requests;

        const Date start = Date::now().addingSeconds(-600);
        // The earlier push-ups sit a day before the summarised workout's start.
        if (c.storedBefore > 0) stored(start.addingSeconds(-86400), c.storedBefore);
        // A listed case also stores the summarised workout itself, at the same start and count.
        if (c.listed) stored(start, c.thisWorkout);
        EXPECT_EQ(prompts().run(summarised(start, c.thisWorkout)), c.prompt);

        EXPECT_EQ(health->requests - healthBefore, c.prompt == Prompt::healthAuthorization ? 1 : 0);
        EXPECT_EQ(siri->requests - siriBefore, c.prompt == Prompt::siriAuthorization ? 1 : 0);
        EXPECT_EQ(review->requests, c.review ? 1 : 0);
        EXPECT_TRUE(standard.boolValue(SummaryPrompts::hasPromptedHealthKitKey)) << "set before any answer";
        // The Siri flag is true exactly when earlierSummaries ≥ 1: a first summary sets only the
        // health flag, and a second one sets Siri's.
        EXPECT_EQ(standard.boolValue(SummaryPrompts::hasPromptedSiriAuthKey), c.earlierSummaries >= 1);
        if (c.review) {
            // Run again with the rating date left in place: the same prompt comes, but the review
            // count stays at 1.
            EXPECT_EQ(prompts().run(summarised(start, c.thisWorkout)), Prompt::rating);
            EXPECT_EQ(review->requests, 1) << "the review is asked for once";
        }
    }
}

TEST_F(SummaryPromptsTest, ThePermissionsAnswerWritesTheWorkoutSummarisedOnly) {
    const Date earlier = Date::now().addingSeconds(-7200);
    const Date start = Date::now().addingSeconds(-600);
    // The stored 20-push-up workout starts two hours earlier than the summarised one, so it is the
    // last workout until ended() adds the 12-push-up one.
    stored(earlier, 20);
    prompts().run(summarised(start, 12));
    ASSERT_TRUE(health->pending);

    // The workout's end has not reached the list: the last workout is another one, and nothing is written.
    health->pending(true, std::nullopt);
    dispatch::drain();
    EXPECT_TRUE(health->saved.empty());
    ASSERT_EQ(analytics->events("healthKitError").size(), 1u);
    EXPECT_EQ(analytics->events("healthKitError")[0].parameters,
              (nlohmann::json{{"error", "unknown HealthKit error"}}));

    // Once the workout's end has been stored, the same answer writes it.
    ended(start, 12);
    // The first argument is false here and the workout is still written: only the match of the
    // start decides the write.
    health->pending(false, std::nullopt);
    dispatch::drain();
    ASSERT_EQ(health->saved.size(), 1u);
    EXPECT_EQ(health->saved[0].start, start);

    // An error of the answer or of the write is logged, and an erroneous answer writes nothing.
    analytics->clear();
    // The fake keeps its callback, so the same answer can be given again; this time it carries an
    // error and writes nothing.
    health->pending(true, core::Error::make("HK", 5, "denied"));
    health->saveError = core::Error::make("HK", 7, "disk full");
    // The handler is called straight away on a new SummaryPrompts with no error. Its save fails
    // with saveError, and the fake still records the workout, which makes the count 2.
    prompts().healthAuthorizationAnswered(start, std::nullopt);
    dispatch::drain();
    EXPECT_EQ(health->saved.size(), 2u);
    const auto errors = analytics->events("healthKitError");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].parameters, (nlohmann::json{{"error", "denied"}}));
    EXPECT_EQ(errors[1].parameters, (nlohmann::json{{"error", "disk full"}}));
}
