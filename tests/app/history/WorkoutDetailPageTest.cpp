// The workout detail page: what it shows of a stored workout, its two charts, deleting and sharing; and
// pictures of it for a person to look at.
#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../session/WorkoutStoreFixture.h"
#include "DetailServicesForTest.h"
#include "Pictures.h"
#include "WorkoutBuilder.h"
#include "controls/PushUpButtonView.h"
#include "controls/ShareService.h"
#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "history/screens/DayWorkoutDetailViewController.h"
#include "history/screens/WorkoutCharts.h"
#include "history/screens/WorkoutDetailViews.h"
#include "ui/AlertController.h"
#include "ui/Haptics.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "ui/Testing.h"
#include "ui/Window.h"

using core::Date;
using history::DayWorkoutDetailViewController;
using plimset::test::evenSet;
using plimset::test::PlannedPushUp;
using plimset::test::PlannedWorkout;
using Key = Preferences::PreferenceType;

namespace {

// Tuesday 2024-03-05 07:05:00 UTC.
const Date kMorning = Date::fromSecondsSince1970(1709622300);

// Records what the page hands the share service.
class RecordingShareService : public shell::ShareService {
public:
    // Keeps the count, date and duration exactly as the page passes them, but only whether a
    // streak was given at all. It returns an empty widget so the page has a non-null card to hand
    // to share.
    std::unique_ptr<QWidget> makeWorkoutCard(int pushUps, const QString& date, const QString& duration,
                                             const std::optional<QString>& streak) override {
        cards.push_back({pushUps, date, duration, streak.has_value()});
        return std::make_unique<QWidget>();
    }
    // Counts a call only when the view, the presenter and the anchor are all non-null, so `shared
    // == 1` shows the page passed all three.
    void share(QWidget* view, ui::ViewController* presenter, QWidget* anchor) override {
        shared += view && presenter && anchor ? 1 : 0;
    }
    struct Card {
        int pushUps;
        QString date;
        QString duration;
        bool streak;
    };
    std::vector<Card> cards;
    int shared = 0;
};

// Looks the label up by object name. When no QLabel has that name it answers "(no <name>)", so a
// missing label fails the comparison with a readable value instead of dereferencing null.
QString text(const QWidget* root, const QString& name) {
    const auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("(no %1)").arg(name);
}

}  // namespace

class WorkoutDetailPageTest : public WorkoutStoreFixture {
protected:
    // The navigation controller starts with one empty root controller, so the stack depth is 1
    // before a page is pushed and 2 after; stackDepth and the deletion test rely on this. Recorded
    // haptics are cleared so each test sees only its own impacts.
    void SetUp() override {
        WorkoutStoreFixture::SetUp();
        auto navigation = std::make_unique<ui::NavigationController>(std::make_unique<ui::ViewController>());
        navigation_ = navigation.get();
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::move(navigation));
        window->makeKeyAndVisible();
        ui::Haptics::clearRecorded();
    }
    // The window goes first and deferred deletes are flushed, so pages and their widgets are
    // destroyed before the store fixture tears down. A share service a test installed is removed
    // so it cannot reach the next test.
    void TearDown() override {
        window.reset();
        ui::flushDeferredDeletes();
        shell::ShareService::install(nullptr);
        WorkoutStoreFixture::TearDown();
    }
    // Stores the workout, builds its record and pushes its page, configured.
    DayWorkoutDetailViewController* open(const PlannedWorkout& planned) {
        // The workout is stored through run, then read back as a view model keyed by its start
        // date. EXPECT_TRUE is used because gtest's ASSERT_* macros only compile in functions
        // returning void.
        run([&] { plimset::test::storeWorkout(*workouts, planned); });
        const auto model = DayWorkoutViewModel::load(*workouts, planned.start);
        EXPECT_TRUE(model);
        auto page = std::make_unique<DayWorkoutDetailViewController>(detailServicesOver(*workouts));
        // Calling view() before configure makes the page build its views, so configure has labels,
        // tiles and charts to fill.
        page->view();
        page->configure(*model);
        auto* raw = page.get();
        // The page is pushed without animation and the dispatch queue is drained, so work queued
        // when it appears has run before the test reads it.
        navigation_->pushViewController(std::move(page), false);
        dispatch::drain();
        return raw;
    }
    // Moves the manual dispatch clock, which is what drives timed work such as the charts' rise.
    void advance(double seconds) { dispatch::manualClock().advance(seconds); }
    std::size_t stackDepth() const { return navigation_->viewControllers().size(); }
    // The position of `view` among the stack's arranged views.
    // The position of `view` among the stack's arranged views, the separator lines between them not counted.
    static int indexIn(const DayWorkoutDetailViewController* page, QWidget* view) {
        // Non-widget items such as spacers are skipped. The view itself is matched before the tag
        // test, so a tagged view would still be found. The answer is -1 when the view is not
        // arranged in the stack; the header counts as 0, so the tiles expect 1 to 3.
        int index = 0;
        for (int i = 0; i < page->stackView->count(); ++i) {
            QWidget* arranged = page->stackView->itemAt(i)->widget();
            if (arranged == view) return index;
            if (arranged && shell::tag(arranged) != 999) ++index;
        }
        return -1;
    }

    std::unique_ptr<ui::Window> window;
    ui::NavigationController* navigation_ = nullptr;
};

TEST_F(WorkoutDetailPageTest, ShowsTheCountSummaryTilesAndSets) {
    // The start and 16 × 60 = 960 seconds give the time label "7:05 AM - 7:21 AM". The expected
    // set times match the third argument times one less than the count: 11 × 2 = 22 s and 7 × 3 =
    // 21 s.
    auto* page =
        open({.start = kMorning, .seconds = 16 * 60, .sets = {evenSet(12, 5, 2), evenSet(8, 200, 3)}, .dailyGoal = 50});
    const QWidget* root = page->view();
    EXPECT_EQ(page->title(), QStringLiteral("Tue, Mar 05"));
    EXPECT_EQ(text(root, "totalPushUpsLabel"), "20");
    EXPECT_EQ(page->pushUpButtonView->accessibleName(), "20 push-ups");
    EXPECT_EQ(text(root, "workoutTypeLabel"), "Open Goal");
    EXPECT_EQ(text(root, "workoutTimeLabel"), "7:05 AM - 7:21 AM");
    EXPECT_EQ(page->workoutStartDate, kMorning);

    // Three tiles (a goal of 50 on a day of 20) right after the header, in their order.
    ASSERT_EQ(page->dayAggregateDataViews.size(), 3u);
    const QStringList firstTitles = {"Calories", "Sets", "Goal"};
    for (int i = 0; i < 3; ++i) {
        auto* tile = page->dayAggregateDataViews[static_cast<std::size_t>(i)];
        EXPECT_EQ(indexIn(page, tile), 1 + i);
        EXPECT_EQ(tile->titleLabel1->text(), firstTitles[i]);
        EXPECT_FALSE(tile->infoButton->isVisibleTo(tile));
    }
    // The Sets tile shows two sets and, as its second figure, 12, the larger of the two sets'
    // counts (12 and 8).
    EXPECT_EQ(page->dayAggregateDataViews[1]->statLabel1->text(), "2");
    EXPECT_EQ(page->dayAggregateDataViews[1]->statLabel2->text(), "12");
    // The Goal tile shows the day's count over the goal, 20 of 50, and hides its second figure.
    EXPECT_EQ(page->dayAggregateDataViews[2]->statLabel1->text(), "20/50");
    EXPECT_FALSE(page->dayAggregateDataViews[2]->statLabel2->isVisibleTo(page->dayAggregateDataViews[2]));

    EXPECT_EQ(text(root, "setRow1Count"), "12");
    EXPECT_EQ(text(root, "setRow1Time"), "0:00:22");
    EXPECT_EQ(text(root, "setRow2Count"), "8");
    EXPECT_EQ(text(root, "setRow2Time"), "0:00:21");
    EXPECT_EQ(page->daySetsView->rows().size(), 2u);
}

// Both charts stay in the stack; each is hidden when it does not apply.
TEST_F(WorkoutDetailPageTest, ChartsShowWhereTheyApply) {
    // Each row names the expected visibility of the two charts and the tile count. None of these
    // plans gives a daily goal, and each expects two tiles against three in the goal-of-50 test.
    struct Case {
        const char* what;
        std::optional<std::string> type;
        std::vector<std::vector<PlannedPushUp>> sets;
        bool timeChart;
        bool depthChart;
        std::size_t tiles;
    };
    const std::vector<Case> cases = {
        {"counted by tapping", "openGoal", {evenSet(10, 1, 1)}, true, false, 2},
        {"face tracked", "openGoal", {evenSet(10, 1, 1.5, 44, 21)}, true, true, 2},
        {"a manual entry", "manualEntry", {evenSet(25, 0, 0)}, false, false, 2},
        {"without sets", "openGoal", {}, true, false, 2},
    };
    // Each case starts one hour after the last, so the stored workouts never share the start date
    // the page is loaded by.
    double hours = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* page = open({.start = kMorning.addingSeconds(3600 * hours++), .type = c.type, .sets = c.sets});
        EXPECT_EQ(page->timeVsPushUpChart->isVisibleTo(page->view()), c.timeChart);
        EXPECT_EQ(page->peakTroughVsPushUpChart->isVisibleTo(page->view()), c.depthChart);
        // Even a hidden chart must still be arranged in the stack after the header.
        EXPECT_GE(indexIn(page, page->timeVsPushUpChart), 1);
        EXPECT_GE(indexIn(page, page->peakTroughVsPushUpChart), 1);
        EXPECT_EQ(page->dayAggregateDataViews.size(), c.tiles);
        // The page is popped and deletes are flushed, so the next case pushes onto a stack of
        // depth 1 again.
        navigation_->popViewController(false);
        ui::flushDeferredDeletes();
    }
}

TEST_F(WorkoutDetailPageTest, ChartValuesRiseFromTheAxisOverTwoSeconds) {
    // The two sets hold 120 + 180 = 300 push-ups, so the time chart has one line of 300 points.
    // The depth chart has two lines, one for each of the last two numbers.
    auto* page = open({.start = kMorning, .sets = {evenSet(120, 1, 1, 40, 20), evenSet(180, 300, 1, 42, 22)}});
    const auto* time = page->timeVsPushUpChart;
    const auto* depth = page->peakTroughVsPushUpChart;
    ASSERT_EQ(time->shownLines().size(), 1u);
    ASSERT_EQ(depth->shownLines().size(), 2u);
    EXPECT_EQ(time->shownLines()[0].size(), 250u) << "the first 250 of 300 points";
    EXPECT_EQ(time->shownLines()[0].back().y, 0) << "starts on the axis";
    // One second into the two-second rise, the last shown value must lie strictly between the axis
    // (0) and its full height (250).
    advance(1.0);
    const double halfway = time->shownLines()[0].back().y;
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 250);
    // After 2.1 seconds in all the rise is over and values are exact. y is 250 = 120 from the
    // first set + 130 from the second.
    advance(1.1);
    EXPECT_EQ(time->shownLines()[0].back(), (ChartPoint{429, 250})) << "the 130th push-up of the second set";
    // In inches: the tests' locale is en_US.
    EXPECT_EQ(depth->shownLines()[0].back().x, 250);
    // Centimetre values are divided by 2.54 for inches: 42 becomes about 16.54 and 22 about 8.66.
    EXPECT_NEAR(depth->shownLines()[0].back().y, 42 / 2.54, 1e-5);
    EXPECT_NEAR(depth->shownLines()[1].back().y, 22 / 2.54, 1e-5);
    EXPECT_FALSE(time->noDataLabel()->isVisibleTo(time));
    EXPECT_EQ(depth->yAxisLabel()->text(), "Inches") << "the tests' locale is en_US";
    EXPECT_EQ(depth->titleLabel()->text(), "Push-Up Depth and Height Analysis");
    EXPECT_EQ(time->xAxisLabel()->text(), "Time (Seconds)");
    EXPECT_EQ(time->yAxisLabel()->text(), "Push-Ups");
}

TEST_F(WorkoutDetailPageTest, AnEmptyChartSaysSoInWhite) {
    // A bare chart is configured with no data, without any page. It still reports one shown line,
    // and that line is empty.
    history::WorkoutTimeVsPushUpChartView chart;
    chart.resize(300, 350);
    chart.configure({});
    ASSERT_NE(chart.noDataLabel(), nullptr);
    EXPECT_TRUE(chart.noDataLabel()->isVisibleTo(&chart));
    EXPECT_EQ(chart.noDataLabel()->text(), "No chart data available.");
    EXPECT_TRUE(chart.shownLines()[0].empty());
}

TEST_F(WorkoutDetailPageTest, SelectingAPointGivesALightImpactWhenVibrationIsOn) {
    auto* page = open({.start = kMorning, .sets = {evenSet(10, 1, 1, 40, 20)}});
    struct Case {
        bool vibration;
        QStringList felt;
    };
    // The page is opened once. Each case sets the vibration preference and clears the recorded
    // haptics, then selects a point on each chart. With vibration on, that gives one light impact
    // per chart, two in all; with it off, none.
    for (const Case& c : {Case{true, {"impact:light", "impact:light"}}, Case{false, {}}}) {
        Preferences::shared().setBool(c.vibration, Key::vibration);
        ui::Haptics::clearRecorded();
        page->timeVsPushUpChart->selectPointNear(0, {100, 100});
        page->peakTroughVsPushUpChart->selectPointNear(1, {100, 100});
        EXPECT_EQ(ui::Haptics::recorded(), c.felt) << c.vibration;
    }
}

// Deleting also sends the backend the totals without the workout (the leaderboard sync), and Keep does not.
TEST_F(WorkoutDetailPageTest, KeepChangesNothingAndDeleteLeavesAtOnce) {
    // Signing in is what lets a deletion reach the fake backend, whose sync count the test checks.
    fakes.signInToBackend();
    auto* page = open({.start = kMorning, .sets = {evenSet(10, 1, 1)}});
    int reloads = 0;
    int listedAtReload = -1;
    // The handler counts its calls and reads, through the store, how many workouts exist at the
    // moment it runs.
    page->setDeletionHandler([&] {
        ++reloads;
        run([&] { listedAtReload = static_cast<int>(workouts->workouts().size()); });
    });
    ASSERT_EQ(stackDepth(), 2u);

    // Tapping Delete presents the confirmation alert as the top view controller above the
    // navigation stack.
    ui::tap(page->deleteButton);
    auto* alert = dynamic_cast<ui::AlertController*>(ui::topViewController(window->rootViewController()));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Delete Workout");
    EXPECT_EQ(alert->message(), "Are you sure you want to delete this workout?");
    EXPECT_EQ(alert->actionTitles(), QStringList({"Keep", "Delete"}));
    // Keep must leave the page pushed, the workout stored and the backend unsynced.
    ASSERT_TRUE(alert->tapAction("Keep"));
    dispatch::drain();
    EXPECT_EQ(stackDepth(), 2u);
    run([&] { EXPECT_EQ(workouts->workouts().size(), 1u); });
    EXPECT_EQ(fakes.backend->syncs(), 0);

    ui::tap(page->deleteButton);
    alert = dynamic_cast<ui::AlertController*>(ui::topViewController(window->rootViewController()));
    ASSERT_NE(alert, nullptr);
    // Delete pops the page at once, before the queued store work has run. Draining then removes
    // the workout, calls the handler exactly once and sends one sync.
    ASSERT_TRUE(alert->tapAction("Delete"));
    EXPECT_EQ(stackDepth(), 1u) << "the page leaves before the store is done";
    EXPECT_EQ(reloads, 0);
    dispatch::drain();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(listedAtReload, 0) << "the reload comes once the workout is gone";
    EXPECT_EQ(fakes.backend->syncs(), 1);
}

// A workout's page deletes the workout it shows, wherever it stands in the list: the list, the file a new launch
// reads, the health records and the leaderboard sync follow.
class WorkoutDetailPageDeletionTest : public WorkoutDetailPageTest,
                                      public ::testing::WithParamInterface<DeletedPosition> {};

TEST_P(WorkoutDetailPageDeletionTest, TheWorkoutShownIsTheOneDeleted) {
    // Health sharing is authorized so that deleting also reaches the fake health store, whose
    // deleted dates are checked.
    fakes.health->setStatus(HealthKitSetupAssistant::sharingAuthorized);
    fakes.signInToBackend();
    // The page is built by hand rather than through open, because these workouts are already
    // stored; its count must match the chosen workout's.
    const auto history = insertDayOfThreeAfterADayOfOne(kMorning);
    const Date chosen = history[GetParam().index].start;
    const auto model = DayWorkoutViewModel::load(*workouts, chosen);
    ASSERT_TRUE(model);
    auto page = std::make_unique<DayWorkoutDetailViewController>(detailServicesOver(*workouts));
    page->view();
    page->configure(*model);
    EXPECT_EQ(page->viewModel->totalPushUps, history[GetParam().index].pushUps);
    DayWorkoutDetailViewController* shown = page.get();
    navigation_->pushViewController(std::move(page), false);
    dispatch::drain();

    ui::tap(shown->deleteButton);
    auto* alert = dynamic_cast<ui::AlertController*>(ui::topViewController(window->rootViewController()));
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->tapAction("Delete"));
    dispatch::drain();
    // The expected history is the inserted one minus the chosen index. Both the listed workouts
    // and those read from the stored file must equal it.
    const auto kept = without(history, GetParam().index);
    EXPECT_EQ(listedWorkouts(), kept);
    EXPECT_EQ(storedWorkouts(), kept);
    EXPECT_EQ(fakes.health->deleted(), std::vector<Date>{chosen});
    EXPECT_EQ(fakes.backend->syncs(), 1);
}

// One instance runs for each entry in kDeletedPositions, named by deletedPositionName.
INSTANTIATE_TEST_SUITE_P(EachPlace, WorkoutDetailPageDeletionTest, ::testing::ValuesIn(kDeletedPositions),
                         deletedPositionName);

TEST_F(WorkoutDetailPageTest, ShareHandsTheCardItsCountDateAndDuration) {
    auto service = std::make_shared<RecordingShareService>();
    shell::ShareService::install(service);
    // A single set of a single push-up gives a count of 1. 125 seconds is shown as "0:02:05", two
    // minutes and five seconds.
    auto* page = open({.start = kMorning, .seconds = 125, .sets = {{{1}}}});
    ui::tap(page->shareButton);
    ASSERT_EQ(service->cards.size(), 1u);
    EXPECT_EQ(service->cards[0].pushUps, 1);
    EXPECT_EQ(service->cards[0].date, "March 05, 2024");
    EXPECT_EQ(service->cards[0].duration, "0:02:05");
    // The recorder keeps only whether the page passed a streak, and here it passed none.
    EXPECT_FALSE(service->cards[0].streak);
    EXPECT_EQ(service->shared, 1);
}

// Share is the page's item in the navigation bar, on the title's row at the bar's right end, in the low and the
// smallest window: the page's content begins right under the bar, so with the content scrolled nothing of it is
// drawn beside Share (no figure cut in half beside it), and Share is drawn in the theme colour.
TEST_F(WorkoutDetailPageTest, ShareSitsInTheNavigationBarAboveTheScrolledContent) {
    // When PLIMSET_SCREENS is set, each scrolled picture is saved there; otherwise nothing is
    // written.
    const char* screens = std::getenv("PLIMSET_SCREENS");
    for (const QSize size : {QSize(390, 728), QSize(330, 600)}) {
        const std::string named = std::to_string(size.width()) + "x" + std::to_string(size.height());
        SCOPED_TRACE(named);
        window->resize(size);
        auto* page = open({.start = kMorning, .seconds = 300, .sets = {evenSet(12, 0, 2), evenSet(8, 120, 2)}});
        // 2.5 seconds passes the charts' two-second rise, so rendering sees their final values.
        advance(2.5);
        QWidget* bar = navigation_->navigationBar();
        QWidget* share = page->shareButton;
        ASSERT_NE(share, nullptr);
        EXPECT_EQ(page->rightBarButtonItem(), share);
        ASSERT_TRUE(bar->isAncestorOf(share)) << "Share is in the navigation bar";
        ASSERT_TRUE(share->isVisible());
        auto* title = ui::findControl<QLabel>(bar, QStringLiteral("navigationTitle"));
        // The bar, Share and the title are mapped into window coordinates, so their rectangles
        // compare in one space.
        const QRect barArea(bar->mapTo(window.get(), QPoint(0, 0)), bar->size());
        const QRect shareArea(share->mapTo(window.get(), QPoint(0, 0)), share->size());
        const QRect titleArea(title->mapTo(window.get(), QPoint(0, 0)), title->size());
        EXPECT_TRUE(barArea.contains(shareArea));
        EXPECT_NEAR(shareArea.center().y(), titleArea.center().y(), 2) << "on the title's row";
        EXPECT_GE(shareArea.left(), titleArea.right()) << "clear of the title";

        // Scrolled so that the tiles' figures pass under the bar.
        QWidget* viewport = page->scrollView->viewport();
        const QRect shownArea(viewport->mapTo(window.get(), QPoint(0, 0)), viewport->size());
        // The viewport's top may lie at most 1 pixel below the bar's bottom.
        EXPECT_LE(shownArea.top() - barArea.bottom(), 1) << "no band of the page's own between bar and content";
        EXPECT_FALSE(shownArea.intersects(shareArea));
        ASSERT_FALSE(page->dayAggregateDataViews.empty());
        const QLabel* figure = page->dayAggregateDataViews.front()->statLabel1;
        // After this scroll the figure's top sits at viewport y = 10 − height/2. So its vertical
        // centre is 10 pixels below the viewport's top and its upper part is cut off by the
        // viewport's edge.
        page->scrollView->verticalScrollBar()->setValue(figure->mapTo(page->scrollView->widget(), QPoint(0, 0)).y() +
                                                        figure->height() / 2 - 10);
        dispatch::drain();
        const QImage picture = ui::renderImage(window.get());
        if (screens) {
            picture.save(QString::fromStdString(
                (std::filesystem::path(screens) / ("workout-detail-scrolled-" + named + ".png")).string()));
        }
        const QColor figureColour = figure->palette().color(QPalette::WindowText);
        // The cut figure's colour must appear in more than 10 pixels of the viewport's area and in
        // none of the bar's, with a tolerance of 30.
        EXPECT_GT(plimset::test::pixelsLike(picture, shownArea, figureColour, 30), 10) << "the cut figure shows below";
        EXPECT_EQ(plimset::test::pixelsLike(picture, barArea, figureColour, 30), 0) << "and nothing of it in the bar";
        EXPECT_GT(plimset::test::pixelsLike(picture, window.get(), share, shell::themeColor(), 40), 10)
            << "Share is drawn";
        // QPointer becomes null when its widget is destroyed. After the pop and the flush, Share
        // must have been destroyed along with its page.
        const QPointer<QWidget> kept = share;
        navigation_->popViewController(false);
        ui::flushDeferredDeletes();
        EXPECT_TRUE(kept.isNull()) << "Share goes with its page";
    }
}

// Pictures for a person to look at, written to $PLIMSET_SCREENSHOTS when set, else to a temporary folder: a
// long workout of many sets, a manual entry and a face-tracked workout, each the window and the whole page. In
// the window's picture every tile shows its title and its figure, each in its own colour.
TEST_F(WorkoutDetailPageTest, RendersLongManualAndFaceTrackedWorkouts) {
    const char* folder = std::getenv("PLIMSET_SCREENSHOTS");
    const plimset::test::TemporaryFolder temp{"plimset-detail-shots"};
    const std::filesystem::path out = folder && *folder ? std::filesystem::path(folder) : temp.path();
    std::vector<std::vector<PlannedPushUp>> many;
    // Fourteen sets with counts 8 + (7s mod 23): s = 0 gives 8, s = 3 gives 29, s = 4 gives 13.
    // Set starts are spaced 150 seconds apart from 40.
    for (int s = 0; s < 14; ++s) many.push_back(evenSet(8 + (s * 7) % 23, 40 + 150.0 * s, 1.6));
    std::vector<std::vector<PlannedPushUp>> face;
    for (int s = 0; s < 3; ++s) {
        std::vector<PlannedPushUp> set;
        for (int i = 0; i < 15; ++i) {
            // Times step 2.2 seconds within a set and 120 seconds between sets. For s = 0 and i =
            // 1, the first value is 44 + 2 × 0.8 = 45.6 and the second is 22 + 3 = 25. The second
            // value falls by 2 for each later set.
            set.push_back({10 + 120.0 * s + 2.2 * i, 44.0f + static_cast<float>((i * 37) % 7) * 0.8f,
                           22.0f - static_cast<float>(s * 2) + static_cast<float>((i * 13) % 5)});
        }
        face.push_back(set);
    }
    struct Case {
        const char* name;
        PlannedWorkout planned;
    };
    // The three starts are 0, 5 and 9 hours after kMorning, so each workout loads by its own
    // start.
    const std::vector<Case> cases = {
        {"detail-long", {.start = kMorning, .seconds = 2400, .sets = many, .dailyGoal = 200}},
        {"detail-manual",
         {.start = kMorning.addingSeconds(5 * 3600), .seconds = 0, .type = "manualEntry", .sets = {evenSet(40, 0, 0)}}},
        {"detail-face", {.start = kMorning.addingSeconds(9 * 3600), .seconds = 420, .sets = face}},
    };
    for (const Case& c : cases) {
        auto* page = open(c.planned);
        advance(2.5);  // the charts' values have risen
        const auto window_png = out / (std::string(c.name) + ".png");
        // The window is written to a PNG and read back, so the pixel checks run on the saved file.
        EXPECT_TRUE(ui::renderToPng(window.get(), window_png)) << c.name;
        const QImage shot(QString::fromStdString(window_png.string()));
        ASSERT_FALSE(shot.isNull()) << c.name;
        ASSERT_GE(page->dayAggregateDataViews.size(), 2u) << c.name;
        // Every tile's title and first figure must have text, and more than 10 pixels in that
        // label's own text colour in the window's picture.
        for (const auto* tile : page->dayAggregateDataViews) {
            for (const QLabel* label : {tile->titleLabel1, tile->statLabel1}) {
                SCOPED_TRACE(std::string(c.name) + " " + label->text().toStdString());
                EXPECT_FALSE(label->text().isEmpty());
                EXPECT_GT(
                    plimset::test::pixelsLike(shot, window.get(), label, label->palette().color(QPalette::WindowText)),
                    10);
            }
        }
        QWidget* content = page->scrollView->widget();
        // Grabbing the scroll content renders the whole page at the content widget's size, not
        // just the part inside the viewport.
        const QImage whole = content->grab().toImage();
        EXPECT_FALSE(whole.isNull());
        EXPECT_TRUE(whole.save(QString::fromStdString((out / (std::string(c.name) + "-page.png")).string())));
        // The page is popped and deletes are flushed before the next case pushes its own.
        navigation_->popViewController(false);
        ui::flushDeferredDeletes();
    }
}
