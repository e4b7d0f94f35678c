// The summary screen: its fields, today's row and the personal best whatever the order of the workout's end and
// the screen's queries, the prompts of the first, second and later summaries, and its exits.
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <cstdlib>

#include "../WorkoutServicesForTest.h"
#include "Pictures.h"
#include "ScreenFixture.h"
#include "ShellFakes.h"
#include "controls/BorderButton.h"
#include "controls/ConfettiView.h"
#include "controls/ThemeColor.h"
#include "core/Analytics.h"
#include "core/SettingsSuite.h"
#include "ports/ReviewPrompt.h"
#include "ports/SiriAuthorization.h"
#include "session/RatingManager.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Resources.h"
#include "workout/SummaryViewModel.h"
#include "workout/screens/CountdownViewController.h"
#include "workout/screens/SummaryTableViewController.h"

using core::Date;
using Key = Preferences::PreferenceType;

namespace {

using plimset::test::FakeHealthPermission;
using plimset::test::FakeReview;
using plimset::test::FakeSiri;

class FakeMusic final : public MusicCoordinating {
public:
    FakeMusic(bool otherAudio, bool authorized) : otherAudio_(otherAudio), authorized_(authorized) {}
    bool wasOtherAudioPlayingOnStart() const override { return otherAudio_; }
    bool isCurrentServiceAuthorized() const override { return authorized_; }
    void stopCurrentService() override { ++stops; }
    int stops = 0;

private:
    bool otherAudio_;
    bool authorized_;
};

QString plain(const QLabel* label) {
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

}  // namespace

class SummaryScreenTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        HealthKitSetupAssistant::install(health);
        HealthKitWorkoutManager::install(health);
        SiriAuthorization::install(siri);
        ReviewPrompt::install(review);
        services = std::make_unique<plimset::test::WorkoutServicesForTest>(*workouts, fakes);
        services->services.healthSetup = health;
        services->services.healthWorkouts = health;
        services->services.siri = siri;
        previousSink = core::Analytics::shared().setSink(analytics);
        Preferences::shared().setBool(false, Key::countdownTimer);
    }
    void TearDown() override {
        core::Analytics::shared().setSink(previousSink);
        SiriAuthorization::install(nullptr);
        ReviewPrompt::install(nullptr);
        ScreenFixture::TearDown();
        services.reset();
    }

    // The road to the summary: start screen, countdown, (stand-in) workout screen, summary over it.
    SummaryTableViewController* showSummary(const SummaryViewModel& model,
                                            std::shared_ptr<MusicCoordinating> music = {}) {
        start = showStartScreen();
        EXPECT_TRUE(start->performSegue(StartPushUpWorkoutViewController::startCountdownSegue));
        auto* countdown = start->presentedViewController();
        auto* workout = countdown ? countdown->presentedViewController() : nullptr;
        EXPECT_NE(workout, nullptr);
        auto nav = SummaryTableViewController::makeInNavigationController(model, std::move(music), services->services);
        auto* summary = dynamic_cast<SummaryTableViewController*>(nav->topViewController());
        workout->present(std::move(nav), false);
        return summary;
    }
    SummaryViewModel make(double seconds = 309, int calories = 37) {
        return SummaryViewModel::make(seconds, calories, *workouts, Preferences::shared());
    }
    void endWorkout() {
        run([&] { workouts->endWorkout(Date::now()); });
    }
    // A complete workout that ends while its summary shows, as the workout screen runs it.
    SummaryTableViewController* workoutWithSummary(std::initializer_list<int> sets) {
        // Each workout starts at its own time. The clock jumps rather than runs: running ten minutes would step
        // every earlier summary's animations 36,000 times.
        auto& clock = dispatch::manualClock();
        clock.setWallTime(clock.wallTime() + 600);
        running(Date::now().addingSeconds(-120), sets);
        auto* summary = showSummary(make());
        endWorkout();
        settle();
        return summary;
    }

    std::unique_ptr<plimset::test::WorkoutServicesForTest> services;
    std::shared_ptr<FakeHealthPermission> health = std::make_shared<FakeHealthPermission>();
    std::shared_ptr<FakeSiri> siri = std::make_shared<FakeSiri>();
    std::shared_ptr<FakeReview> review = std::make_shared<FakeReview>();
    std::shared_ptr<core::RecordingAnalyticsSink> analytics = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<core::AnalyticsSink> previousSink;
    StartPushUpWorkoutViewController* start = nullptr;
};

TEST_F(SummaryScreenTest, FieldsComeFromTheViewModel) {
    struct Case {
        const char* name;
        SummaryViewModel model;
        std::vector<std::pair<const char*, QString>> texts;  // object name -> text
        std::vector<const char*> hidden;
        std::vector<const char*> shown;
        QString best;  // no workout stored: this one is the best
    };
    SummaryViewModel one;
    one.workoutNumber = 7;
    one.workoutType = "Open Goal";
    one.workoutTimeString = "2:02 PM - 2:07 PM";
    one.pushUpCount = 15;
    one.calorieCount = 37;
    one.timeString = "0:05:09";
    one.setCount = 1;
    one.allSets = "15";
    one.dateString = "March 05, 2024";
    one.startDate = Date::now().addingSeconds(-300);
    one.dailyPushUpCount = 15;
    SummaryViewModel two = one;
    two.setCount = 2;
    two.allSets = "12-10";
    two.pushUpCount = 22;
    two.streakText = "3 Day Streak 🔥";
    two.dailyGoalString = "22/50";
    const Case cases[] = {
        {"one set, no goal, no streak",
         one,
         {{"workoutCountLabel", "Workout #7"},
          {"goalTypeLabel", "Open Goal"},
          {"workoutTimeLabel", "2:02 PM - 2:07 PM"},
          {"pushUpsCountLabel", "15"},
          {"setsCountLabel", "1"},
          {"timeValueLabel", "0:05:09"},
          {"pushUpsTodayValueLabel", "15"}},
         {"allSetsRow", "goalRow", "currentStreakLabel", "pushUpsTodayStackView"},
         {},
         "15"},
        {"two sets, a goal and a streak",
         two,
         {{"allSetsCountsLabel", "12-10"}, {"goalValueLabel", "22/50"}, {"currentStreakLabel", "3 Day Streak 🔥"}},
         {"pushUpsTodayStackView"},
         {"allSetsRow", "goalRow", "currentStreakLabel"},
         "22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* summary = showSummary(c.model);
        settle();
        QWidget* v = summary->view();
        for (const auto& [name, text] : c.texts) EXPECT_EQ(ui::text(ui::findControl(v, name)), text) << name;
        for (const char* name : c.hidden) EXPECT_TRUE(ui::findControl(v, name)->isHidden()) << name;
        for (const char* name : c.shown) EXPECT_FALSE(ui::findControl(v, name)->isHidden()) << name;
        EXPECT_EQ(plain(summary->calorieCountLabel), "37CAL");
        EXPECT_TRUE(summary->calorieCountLabel->text().contains("font-size:15px")) << "the unit is smaller";
        EXPECT_EQ(ui::text(summary->personalBestCountLabel), c.best);
        EXPECT_EQ(ui::text(summary->siriButton).trimmed(),
                  QString::fromStdString(LocalizedStrings::summary_add_voice_phrase_button()))
            << "the voice-phrase button's title comes from the string catalogue";
        EXPECT_EQ(ui::text(summary->siriButton).trimmed(), "Add to Assistant");
        EXPECT_NE(summary->shareView, nullptr);
        EXPECT_NE(summary->confettiView, nullptr);
    }
}

// Earlier today: 20 push-ups. This workout: the count below. Its end may reach the store before or after the
// summary asks for today's workouts and the best workout; the summary shows the same either way.
TEST_F(SummaryScreenTest, TodayAndTheBestCountThisWorkoutOnceWhicheverComesFirst) {
    struct Case {
        const char* name;
        bool endFirst;
        int count;
        QString best;
        bool newBest;
    };
    const Case cases[] = {
        {"queries first, a new best", false, 25, "25", true},      {"end first, a new best", true, 25, "25", true},
        {"queries first, a tie", false, 20, "20", true},           {"end first, a tie", true, 20, "20", true},
        {"queries first, below the best", false, 12, "20", false}, {"end first, below the best", true, 12, "20", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run([&] { workouts->deleteAllWorkouts(); });
        finished(Date::now().addingSeconds(-3600), 20);
        running(Date::now().addingSeconds(-120), {c.count});
        const SummaryViewModel model = make();
        SummaryTableViewController* summary = nullptr;
        if (c.endFirst) {
            endWorkout();
            settle();
            summary = showSummary(model);
        } else {
            summary = showSummary(model);
            endWorkout();
        }
        settle();
        EXPECT_EQ(ui::text(summary->pushUpsTodayValueLabel), QString::number(20 + c.count));
        EXPECT_FALSE(summary->pushUpsTodayStackView->isHidden()) << "the second workout today";
        EXPECT_EQ(ui::text(summary->personalBestCountLabel), c.best);
        EXPECT_EQ(!summary->newBestLabel->isHidden(), c.newBest);
        EXPECT_EQ(model.workoutNumber, 2);
    }
    // The only workout of the day: no today row, in either order.
    for (bool endFirst : {false, true}) {
        run([&] { workouts->deleteAllWorkouts(); });
        running(Date::now().addingSeconds(-120), {9});
        const SummaryViewModel model = make();
        if (endFirst) endWorkout();
        settle();
        auto* summary = showSummary(model);
        if (!endFirst) endWorkout();
        settle();
        EXPECT_TRUE(summary->pushUpsTodayStackView->isHidden()) << endFirst;
        EXPECT_EQ(ui::text(summary->pushUpsTodayValueLabel), "9");
    }
}

// A new best of three figures in the window the app was made for, a low one and the smallest: the "new best" badge
// is drawn whole, its text in the middle of its pill, and the caption beside it gives way. Read from the pixels.
TEST_F(SummaryScreenTest, TheNewBestBadgeStaysWholeInTheSmallestWindow) {
    auto& standard = core::SettingsSuite::standard();
    standard.setValue(SummaryTableViewController::hasPromptedHealthKitKey, true);
    standard.setValue(SummaryTableViewController::hasPromptedSiriAuthKey, true);
    standard.setValue(std::string(RatingManager::kPromptDateKey), true);
    finished(Date::now().addingSeconds(-7200), 100);
    running(Date::now().addingSeconds(-600), {150});
    auto* summary = showSummary(make());
    endWorkout();
    settle();
    ASSERT_FALSE(summary->newBestLabel->isHidden());
    for (const QSize size : {QSize(390, 844), QSize(390, 728), ui::Window::minimumSize}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        window->resize(size);
        dispatch::manualClock().advance(2);  // the rows have slid into place
        settle();
        const QImage picture = ui::renderImage(window.get());
        QLabel* badge = summary->newBestLabel;
        const QRect badgeArea(badge->mapTo(window.get(), QPoint(0, 0)), badge->size());
        EXPECT_TRUE(window->rect().contains(badgeArea));
        EXPECT_GE(badge->width(), badge->sizeHint().width()) << "the badge keeps its size";
        // The text's white ink inside the pill: all of it, with as much of the pill on its left as on its right.
        const QColor pill = shell::themeColor();
        const int middle = badgeArea.center().y();
        int pillLeft = -1;
        int pillRight = -1;
        for (int x = badgeArea.left(); x <= badgeArea.right(); ++x) {
            if (!plimset::test::looksLike(picture.pixelColor(x, middle), pill, 12)) continue;
            if (pillLeft < 0) pillLeft = x;
            pillRight = x;
        }
        int inkLeft = -1;
        int inkRight = -1;
        for (int y = badgeArea.top(); y <= badgeArea.bottom(); ++y)
            for (int x = badgeArea.left(); x <= badgeArea.right(); ++x) {
                if (picture.pixelColor(x, y).lightness() < 200) continue;
                if (inkLeft < 0 || x < inkLeft) inkLeft = x;
                inkRight = std::max(inkRight, x);
            }
        ASSERT_GE(pillLeft, 0) << "the pill is drawn in the theme colour";
        ASSERT_GE(inkLeft, 0) << "its text is drawn";
        const QFontMetrics metrics(badge->font());
        EXPECT_GE(inkRight - inkLeft + 1, metrics.horizontalAdvance(badge->text()) - 4) << "the whole text";
        EXPECT_GE(inkLeft - pillLeft, 4);
        EXPECT_GE(pillRight - inkRight, 4) << "the text ends inside the pill";
        EXPECT_LE(std::abs((inkLeft - pillLeft) - (pillRight - inkRight)), 3) << "in its middle";
        // Beside it, the caption ends before the badge starts and the count is whole.
        const QRect captionArea(summary->personalBestLabel->mapTo(window.get(), QPoint(0, 0)),
                                summary->personalBestLabel->size());
        EXPECT_LE(captionArea.right(), badgeArea.left());
        EXPECT_GE(summary->personalBestCountLabel->width(), summary->personalBestCountLabel->sizeHint().width());
        EXPECT_EQ(ui::text(summary->personalBestCountLabel), "150");
    }
}

TEST_F(SummaryScreenTest, PromptsHealthThenSiriThenTheRatingOnce) {
    auto& standard = core::SettingsSuite::standard();
    // First summary ever: the health permission; the flag is set before the answer.
    workoutWithSummary({30});
    EXPECT_EQ(health->requests, 1);
    EXPECT_TRUE(standard.boolValue(SummaryTableViewController::hasPromptedHealthKitKey));
    EXPECT_EQ(siri->requests, 0);
    ASSERT_TRUE(health->pending);
    health->pending(false, std::nullopt);  // the answer carries no error: the workout just ended is written
    settle();
    ASSERT_EQ(health->saved.size(), 1u);
    EXPECT_EQ(health->saved[0].energy.size(), 1u);
    health->pending(true, core::Error::make("HK", 5, "denied"));
    EXPECT_EQ(health->saved.size(), 1u) << "an error writes nothing";
    ASSERT_EQ(analytics->events("healthKitError").size(), 1u);
    EXPECT_EQ(analytics->events("healthKitError")[0].parameters, (nlohmann::json{{"error", "denied"}}));

    // Second: the voice assistant.
    workoutWithSummary({25});
    EXPECT_EQ(health->requests, 1);
    EXPECT_EQ(siri->requests, 1);
    EXPECT_TRUE(standard.boolValue(SummaryTableViewController::hasPromptedSiriAuthKey));
    EXPECT_EQ(review->requests, 0);

    // Third: 30 + 25 + 1 push-ups in all: the review is asked for, once.
    auto* third = workoutWithSummary({1});
    EXPECT_EQ(review->requests, 1);
    EXPECT_TRUE(standard.value(std::string(RatingManager::kPromptDateKey)));
    third->viewDidAppear(false);  // a second appearance runs the chain again: the rating check, which is done
    workoutWithSummary({1});
    EXPECT_EQ(review->requests, 1);
    EXPECT_EQ(siri->requests, 1);
    EXPECT_EQ(health->requests, 1);
}

// With the permission settled earlier the answer can come before the workout screen has handed the workout's
// end to the store (the summary appears first). The workout written is still the one summarised, never the one
// before it.
TEST_F(SummaryScreenTest, AnEarlyHealthAnswerWritesTheWorkoutJustEnded) {
    health->answerAtOnce = true;
    finished(Date::now().addingSeconds(-7200), 20);
    const Date start = Date::now().addingSeconds(-120);
    running(start, {12, 10});
    const SummaryViewModel model = make();
    showSummary(model);  // in the workout screen's turn: the summary appears, then the end is queued
    endWorkout();
    settle();
    ASSERT_EQ(health->saved.size(), 1u);
    EXPECT_EQ(health->saved[0].start, model.startDate);
    EXPECT_EQ(health->saved[0].energy.size(), 2u);
    EXPECT_TRUE(analytics->events("healthKitError").empty());
}

TEST_F(SummaryScreenTest, TheRatingWaitsForFiftyOnePushUps) {
    auto& standard = core::SettingsSuite::standard();
    standard.setValue(SummaryTableViewController::hasPromptedHealthKitKey, true);
    standard.setValue(SummaryTableViewController::hasPromptedSiriAuthKey, true);
    workoutWithSummary({49});
    EXPECT_EQ(review->requests, 0);
    workoutWithSummary({1});
    EXPECT_EQ(review->requests, 0) << "50 push-ups";
    // The 51st push-up is in the workout being summarised, whose end has not reached the list yet.
    workoutWithSummary({1});
    EXPECT_EQ(review->requests, 1);
}

TEST_F(SummaryScreenTest, SaveTellsTheWatchAndGoesBackToTheStartScreen) {
    auto* summary = workoutWithSummary({10});
    fakes.watch->sent();
    const auto before = fakes.watch->sent().size();
    ui::tap(summary->saveButton);
    settle();
    const auto sent = fakes.watch->sent();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().first, WatchNetwork::summaryClosed);
    EXPECT_EQ(sent.back().second, "");
    EXPECT_EQ(start->presentedViewController(), nullptr) << "summary, workout and countdown are gone";
    EXPECT_TRUE(start->isAppeared());
    run([&] { EXPECT_EQ(workouts->workouts().size(), 1u); });
}

// The deletion sends the backend the totals without the workout (the leaderboard sync); Keep does not.
TEST_F(SummaryScreenTest, DeleteAsksThenRemovesTheWorkoutWithoutTellingTheWatch) {
    auto* summary = workoutWithSummary({10});
    fakes.signInToBackend();
    const auto before = fakes.watch->sent().size();
    ui::tap(summary->deleteButton);
    auto* alert = dynamic_cast<ui::AlertController*>(summary->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Delete Workout");
    EXPECT_EQ(alert->actionTitles(), (QStringList{"Keep", "Delete"}));
    EXPECT_TRUE(alert->tapAction("Keep"));
    EXPECT_EQ(summary->presentedViewController(), nullptr);
    run([&] { EXPECT_EQ(workouts->workouts().size(), 1u); });
    EXPECT_EQ(fakes.backend->syncs(), 0);

    ui::tap(summary->deleteButton);
    dynamic_cast<ui::AlertController*>(summary->presentedViewController())->tapAction("Delete");
    EXPECT_EQ(start->presentedViewController(), nullptr) << "back at once";
    settle();
    run([&] { EXPECT_TRUE(workouts->workouts().empty()); });
    EXPECT_EQ(fakes.watch->sent().size(), before);
    EXPECT_EQ(fakes.backend->syncs(), 1);
}

// The summary deletes the workout it sums up, wherever it stands in the list (one restored or entered for a later
// time may follow it): the list, the file a new launch reads, the health records and the leaderboard sync follow.
class SummaryDeletionTest : public SummaryScreenTest, public ::testing::WithParamInterface<DeletedPosition> {};

TEST_P(SummaryDeletionTest, TheWorkoutSummedUpIsTheOneDeleted) {
    HealthKitSetupAssistant::install(fakes.health);
    HealthKitWorkoutManager::install(fakes.health);
    fakes.health->setStatus(HealthKitSetupAssistant::sharingAuthorized);
    fakes.signInToBackend();
    const auto history = insertDayOfThreeAfterADayOfOne(Date::now().addingSeconds(-2 * 86400));
    const Date chosen = history[GetParam().index].start;
    SummaryViewModel model = make();
    model.startDate = chosen;
    auto* summary = showSummary(model);
    settle();

    ui::tap(summary->deleteButton);
    auto* alert = dynamic_cast<ui::AlertController*>(summary->presentedViewController());
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->tapAction("Delete"));
    settle();
    const auto kept = without(history, GetParam().index);
    EXPECT_EQ(listedWorkouts(), kept);
    EXPECT_EQ(storedWorkouts(), kept);
    EXPECT_EQ(fakes.health->deleted(), std::vector<Date>{chosen});
    EXPECT_EQ(fakes.backend->syncs(), 1);
}

INSTANTIATE_TEST_SUITE_P(EachPlace, SummaryDeletionTest, ::testing::ValuesIn(kDeletedPositions), deletedPositionName);

TEST_F(SummaryScreenTest, SeeMoreDetailsOpensTheCalendarAndMusicStopsOnlyIfTheAppStartedIt) {
    auto* summary = workoutWithSummary({10});
    ui::tap(summary->seeMoreDetailButton);
    EXPECT_EQ(routes, (std::vector<std::string>{"calendar"}));

    struct Case {
        bool otherAudio;
        bool authorized;
        int stops;
    };
    for (const Case& c : {Case{false, true, 1}, Case{true, true, 0}, Case{false, false, 0}}) {
        auto music = std::make_shared<FakeMusic>(c.otherAudio, c.authorized);
        SummaryViewModel model;
        model.pushUpCount = 3;
        auto* s = showSummary(model, music);
        settle();
        s->save();
        settle();
        EXPECT_EQ(music->stops, c.stops) << c.otherAudio << c.authorized;
    }
}

TEST_F(SummaryScreenTest, PullingRaisesTheConfettiUpToTwo) {
    auto* summary = workoutWithSummary({10});
    ASSERT_TRUE(summary->confettiView);
    EXPECT_FLOAT_EQ(summary->confettiView->intensity(), 1.1f);
    ui::Haptics::clearRecorded();
    for (int i = 0; i < 5; ++i) {
        summary->confettiButtonPressed();
        settle();
        dispatch::manualClock().advance(0.02);
    }
    EXPECT_FLOAT_EQ(summary->confettiView->intensity(), 2.0f);
    EXPECT_EQ(ui::Haptics::recorded().count("notification:success"), 5);
    dispatch::manualClock().advance(3.0);
    EXPECT_EQ(summary->confettiView->emitter()->birthRate(), 0.0) << "the confetti stops after 2.5 s";
}
