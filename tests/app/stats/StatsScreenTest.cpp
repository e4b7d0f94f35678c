// The Stats tab's screens over a real store: the figures and their spinners, the ranges, a back-dated entry in
// the all-time figures, the pager's pages (across a width change) and the period bar chart with its marker.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "../session/WorkoutStoreFixture.h"
#include "CutText.h"
#include "core/SettingsSuite.h"
#include "model/WorkoutType.h"
#include "session/User.h"
#include "stats/screens/ChartCollectionViewController.h"
#include "stats/screens/ChartMarkerView.h"
#include "stats/screens/PushUpsVsTimeChart.h"
#include "stats/screens/RoundedChartRender.h"
#include "stats/screens/StatsViewController.h"
#include "store/Context.h"
#include "support/DateHelpers.h"
#include "ui/ActivityIndicator.h"
#include "ui/KeyboardFocus.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

using core::Date;

namespace {

// Builds a date in the app's calendar from its parts, at noon unless an hour is given. The
// optional the calendar returns is dereferenced without a check, so the parts must make a date it
// accepts.
Date at(int y, int m, int d, int hour = 12, int minute = 0) {
    core::DateComponents parts;
    parts.year = y;
    parts.month = m;
    parts.day = d;
    parts.hour = hour;
    parts.minute = minute;
    return *appCalendar().date(parts);
}

// Looks a control up by its object name under root and reads its shown text, so the tests check
// what is on screen rather than the controller's fields.
QString text(QWidget* root, const char* name) { return ui::text(ui::findControl(root, name)); }

}  // namespace

class StatsScreenTest : public WorkoutStoreFixture {
protected:
    // The window goes first because its screens hold references to the store and the user. They,
    // and any deletions they queued, are gone before the fixture tears the store down.
    void TearDown() override {
        window.reset();
        ui::flushDeferredDeletes();
        WorkoutStoreFixture::TearDown();
    }
    // Runs queued work and deferred deletions three times over, so work that one round posts (a
    // deletion queued by a task, a task queued by a deletion) still runs. A longer chain than that
    // would be left pending.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            dispatch::drain();
            ui::flushDeferredDeletes();
        }
    }
    // Builds a fresh user over the store with the standard settings, and a stats screen under a
    // navigation controller in a new key window, then settles. The raw pointer is taken before
    // ownership moves into the window, so it is valid only while this window lives. The user is
    // replaced before the window, so a caller showing the screen again resets the window first.
    StatsViewController* showStats() {
        user = std::make_unique<User>(*workouts, core::SettingsSuite::standard());
        auto stats = std::make_unique<StatsViewController>(*workouts, *user);
        auto* s = stats.get();
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::make_unique<ui::NavigationController>(std::move(stats)));
        window->makeKeyAndVisible();
        settle();
        dispatch::manualClock().advance(0.1);  // the pager's report
        settle();
        return s;
    }

    std::unique_ptr<User> user;
    std::unique_ptr<ui::Window> window;
};

TEST_F(StatsScreenTest, FiguresFollowTheRangeAndTheChartsHideUnderAll) {
    // Wednesday 6 March 2024, 18:00; weeks from Sunday.
    dispatch::manualClock().setWallTime(at(2024, 3, 6, 18).secondsSince1970());
    // The expectations read the third argument as the number of sets, one when left out, so the
    // week's 75 push-ups in 6 sets give 12.50 a set. The daily average divides by the days from
    // the range's start to today: 75 over 4 days is 18.75, over 6 days of March 12.50, over 66
    // days of 2024 1.14. All time adds 41 in two sets: 116 over 68 days is 1.71, over 8 sets
    // 14.50, highest set 21.
    insert(at(2023, 12, 30, 8), 41, 2);
    insert(at(2024, 3, 4, 7, 30), 30, 3);
    insert(at(2024, 3, 5, 7, 30), 25, 2);
    insert(at(2024, 3, 6, 7, 30), 20);
    StatsViewController* stats = showStats();
    QWidget* view = stats->view();
    struct Case {
        int segment;
        const char* title;
        const char* range;
        const char* pushUps;
        const char* workouts;
        const char* highest;
        const char* daily;
        const char* perSet;
        bool charts;
    };
    // The last case goes back from All to Weekly, checking that the charts come back and the
    // week's figures return.
    const std::vector<Case> cases = {
        {0, "Weekly Stats", "Mar 03-Mar 09, 2024", "75", "3", "20", "18.75", "12.50", true},
        {1, "Monthly Stats", "Mar 2024", "75", "3", "20", "12.50", "12.50", true},
        {2, "Yearly Stats", "2024", "75", "3", "20", "1.14", "12.50", true},
        // The whole history to today: 30 December to 6 March are 68 calendar days.
        {3, "All Stats", "", "116", "4", "21", "1.71", "14.50", false},
        {0, "Weekly Stats", "Mar 03-Mar 09, 2024", "75", "3", "20", "18.75", "12.50", true},
    };
    // Each tap is followed by the same settle, 0.1 s advance and settle as showStats, so the
    // pager's delayed report has reached the figures before they are read.
    for (const Case& c : cases) {
        ui::tap(stats->timeRangeSegmentedControl->button(c.segment));
        settle();
        dispatch::manualClock().advance(0.1);
        settle();
        EXPECT_EQ(stats->title(), c.title);
        EXPECT_EQ(text(view, "dateRangeLabel"), c.range) << c.title;
        EXPECT_EQ(text(view, "pushUpsLabel"), c.pushUps) << c.title;
        EXPECT_EQ(text(view, "workoutCountLabel"), c.workouts) << c.title;
        EXPECT_EQ(text(view, "highestRepLabel"), c.highest) << c.title;
        EXPECT_EQ(text(view, "averageDailyLabel"), c.daily) << c.title;
        EXPECT_EQ(text(view, "averageSetLabel"), c.perSet) << c.title;
        EXPECT_EQ(text(view, "lastWorkoutLabel"), "Wednesday, Mar 06, 2024") << c.title;
        // Both streaks come from the three days in a row, 4 to 6 March, whichever range is chosen.
        EXPECT_EQ(text(view, "currentStreakLabel"), "3") << c.title;
        EXPECT_EQ(text(view, "longestStreakLabel"), "3") << c.title;
        EXPECT_EQ(ui::findControl(view, "chartRow")->isVisible(), c.charts) << c.title;
    }
}

// With no workouts every count reads 0 and every average 0.00, while the last-workout label stays
// empty with its spinner stopped rather than left spinning.
TEST_F(StatsScreenTest, AnEmptyStoreShowsZerosAndStopsEverySpinner) {
    StatsViewController* stats = showStats();
    QWidget* view = stats->view();
    for (const char* name :
         {"pushUpsLabel", "highestRepLabel", "workoutCountLabel", "currentStreakLabel", "longestStreakLabel"}) {
        EXPECT_EQ(text(view, name), "0") << name;
    }
    for (const char* name : {"averageDailyLabel", "averageWorkoutLabel", "averageSetLabel"}) {
        EXPECT_EQ(text(view, name), "0.00") << name;
    }
    EXPECT_EQ(text(view, "lastWorkoutLabel"), "");
    EXPECT_FALSE(StatsViewController::isLoading(stats->lastWorkoutLabel)) << "no last workout: the spinner goes";
    EXPECT_TRUE(stats->chartCollectionViewController->chartDates.empty()) << "no workout, no charts";
}

TEST_F(StatsScreenTest, ASpinnerTurnsOnlyWhenAFigureTakesLongerThanAThirdOfASecond) {
    QLabel label("12");
    StatsViewController::startLoading(&label);
    EXPECT_TRUE(StatsViewController::isLoading(&label));
    EXPECT_EQ(ui::text(&label), "");
    // Scans the label's direct children on each call, since finishLoading takes the spinner away
    // and a list taken earlier would be out of date.
    const auto spinners = [&] {
        std::vector<ui::ActivityIndicator*> found;
        for (QObject* child : label.children()) {
            if (auto* spinner = dynamic_cast<ui::ActivityIndicator*>(child)) found.push_back(spinner);
        }
        return found;
    };
    ASSERT_EQ(spinners().size(), 1u);
    // The spinner exists from startLoading but only animates past 0.3 s: it is still at 0.29 s and
    // turning at 0.31 s.
    dispatch::manualClock().advance(0.29);
    EXPECT_FALSE(spinners()[0]->isAnimating()) << "quick answers show no spinner";
    dispatch::manualClock().advance(0.02);
    EXPECT_TRUE(spinners()[0]->isAnimating());
    // Starting again while already loading keeps the one spinner instead of adding another.
    StatsViewController::startLoading(&label);
    EXPECT_EQ(spinners().size(), 1u) << "one spinner at a time";
    StatsViewController::finishLoading(&label, "13");
    EXPECT_TRUE(spinners().empty());
    EXPECT_EQ(ui::text(&label), "13");
    // A value that comes before the third of a second: the spinner never turns.
    StatsViewController::startLoading(&label);
    StatsViewController::finishLoading(&label, "14");
    dispatch::manualClock().advance(0.5);
    EXPECT_FALSE(StatsViewController::isLoading(&label));
}

TEST_F(StatsScreenTest, ThePagerShowsTheNewestChartAndComesBackToTheOneShownPerRange) {
    dispatch::manualClock().setWallTime(at(2024, 3, 6, 18).secondsSince1970());
    // Ten Monday entries a week apart from 1 January, with 10 to 19 push-ups. Days past January's
    // end go to the calendar as they stand, and the expectations count on them landing in the ten
    // weeks up to the one of 3 March.
    for (int week = 0; week < 10; ++week) insert(at(2024, 1, 1 + 7 * week, 9), 10 + week);
    StatsViewController* stats = showStats();
    ChartCollectionViewController* pager = stats->chartCollectionViewController;
    ASSERT_EQ(pager->chartDates.size(), 10u);
    // The pager opens on the newest of its ten pages, index 9, the week holding today.
    EXPECT_EQ(pager->currentPage(), 9);
    EXPECT_EQ(text(stats->view(), "dateRangeLabel"), "Mar 03-Mar 09, 2024");

    // Page 3 is the fourth week, 21 to 27 January, whose Monday entry (1 + 21 = 22 January) has 13
    // push-ups.
    pager->scrollToPage(3);
    settle();
    dispatch::manualClock().advance(0.1);
    settle();
    EXPECT_EQ(text(stats->view(), "dateRangeLabel"), "Jan 21-Jan 27, 2024") << "the figures follow the chart";
    EXPECT_EQ(text(stats->view(), "pushUpsLabel"), "13");
    const auto cells = pager->visibleCells();
    ASSERT_EQ(cells.size(), 1u) << "only the page on screen has a cell";

    // Switching to Monthly and back to Weekly shows the pager keeps the page left in each range
    // rather than jumping back to the newest.
    for (int segment : {1, 0}) {
        ui::tap(stats->timeRangeSegmentedControl->button(segment));
        settle();
        dispatch::manualClock().advance(0.1);
        settle();
    }
    EXPECT_EQ(pager->currentPage(), 3);
    EXPECT_EQ(text(stats->view(), "dateRangeLabel"), "Jan 21-Jan 27, 2024");
}

// The chart pager is a stop for the keyboard whose Left and Right turn a whole page, no further than the first or
// the newest, with the figures following; inside it the bars of the page in view are one stop of their own (the
// first bar while none is selected), whose arrows go from bar to bar and never turn the page.
TEST_F(StatsScreenTest, TheChartIsOneKeyboardStopWhoseArrowsTurnWholePages) {
    dispatch::manualClock().setWallTime(at(2024, 3, 6, 18).secondsSince1970());
    for (int week = 0; week < 3; ++week) insert(at(2024, 2, 18 + 7 * week, 9), 10 + week);
    StatsViewController* stats = showStats();
    ChartCollectionViewController* pager = stats->chartCollectionViewController;
    ASSERT_EQ(pager->chartDates.size(), 3u);
    // The pager's view must be a scroll area so that whole pages can be checked from its
    // horizontal scroll bar further down.
    QWidget* area = pager->view();
    auto* scroll = qobject_cast<QScrollArea*>(area);
    ASSERT_NE(scroll, nullptr);
    // Collects every tab stop under the pager's view: only chartBar1 may be one, while the pager's
    // own view is a stop as well.
    std::vector<QWidget*> stops;
    for (QWidget* w : area->findChildren<QWidget*>()) {
        if (ui::KeyboardFocus::takesTabFocus(w)) stops.push_back(w);
    }
    ASSERT_EQ(stops.size(), 1u) << "one stop inside the chart";
    EXPECT_EQ(stops.front()->objectName(), "chartBar1");
    EXPECT_TRUE(ui::KeyboardFocus::takesTabFocus(area));
    stops.front()->setFocus(Qt::TabFocusReason);
    // From chartBar1, Right, Right, Left ends on chartBar2; the page stays at the newest, 2,
    // because these keys go to the focused bar.
    for (const int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        settle();
    }
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "chartBar2");
    EXPECT_EQ(pager->currentPage(), 2) << "the bars' arrows turn no page";
    // Eight Rights from chartBar2 would pass the week's seven bars, so focus stops on chartBar7
    // and the page still does not turn.
    for (int i = 0; i < 8; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        settle();
    }
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "chartBar7") << "the last bar of the week";
    EXPECT_EQ(pager->currentPage(), 2) << "not even past the last bar";
    // Space selects the bar with the keyboard (the marker shows its count); then the arrows select as they move.
    const auto chartInFocus = [] {
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
            if (auto* chart = dynamic_cast<PushUpsVsTimeChart*>(w)) return chart;
        }
        return static_cast<PushUpsVsTimeChart*>(nullptr);
    };
    // Sends both a press and a release carrying the given text, so a key acts whichever of the two
    // events handles it; the earlier loops send presses only.
    const auto press = [this](int key, const QString& text = {}) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QApplication::sendEvent(QApplication::focusWidget(), &event);
        }
        settle();
    };
    // Home and then eight Lefts bring focus back to chartBar1 whatever Home does, since six Lefts
    // already suffice from chartBar7.
    press(Qt::Key_Home);
    for (int i = 0; i < 8; ++i) press(Qt::Key_Left);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "chartBar1");
    // Bar names count from 1 while selectedBar counts from 0, so chartBar1 is bar 0, Sunday 3
    // March on the newest page.
    press(Qt::Key_Space, QStringLiteral(" "));
    ASSERT_NE(chartInFocus(), nullptr);
    EXPECT_EQ(chartInFocus()->selectedBar(), std::optional<int>(0));
    EXPECT_TRUE(chartInFocus()->isMarkerShown()) << "the Sunday's twelve push-ups";
    // Once a bar is selected, Right moves both the focus and the selection, to bar 1.
    press(Qt::Key_Right);
    ASSERT_NE(chartInFocus(), nullptr);
    EXPECT_EQ(chartInFocus()->selectedBar(), std::optional<int>(1));

    struct Step {
        int key;
        int page;
        const char* range;
    };
    // Keys sent to the pager itself turn pages. Right on the newest page 2 stays there, two Lefts
    // reach page 0, a third Left stays at 0, and Right comes back to page 1, the week of 25
    // February.
    const std::vector<Step> steps = {
        {Qt::Key_Right, 2, "Mar 03-Mar 09, 2024"}, {Qt::Key_Left, 1, "Feb 25-Mar 02, 2024"},
        {Qt::Key_Left, 0, "Feb 18-Feb 24, 2024"},  {Qt::Key_Left, 0, "Feb 18-Feb 24, 2024"},
        {Qt::Key_Right, 1, "Feb 25-Mar 02, 2024"},
    };
    for (const Step& step : steps) {
        QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier);
        QApplication::sendEvent(area, &press);
        settle();
        dispatch::manualClock().advance(0.1);
        settle();
        EXPECT_EQ(pager->currentPage(), step.page);
        // A scroll offset that is a multiple of the viewport width means the pager rests on a
        // whole page. The max with 1 keeps the remainder from dividing by zero while the viewport
        // has no width.
        EXPECT_EQ(scroll->horizontalScrollBar()->value() % std::max(1, scroll->viewport()->width()), 0)
            << "a whole page";
        EXPECT_EQ(text(stats->view(), "dateRangeLabel"), step.range);
    }
}

TEST_F(StatsScreenTest, ABackDatedEntryCountsInTheAllTimeDailyAverageAtOnceAsAfterARestart) {
    // The first launch is today, Wednesday 6 March 2024: the start date is today.
    dispatch::manualClock().setWallTime(at(2024, 3, 6, 18).secondsSince1970());
    insert(at(2024, 3, 6, 9), 12);
    StatsViewController* stats = showStats();
    // Taps All and lets the pager report before reading the daily average, so each call reads the
    // all-time figure afresh.
    const auto all = [&] {
        ui::tap(stats->timeRangeSegmentedControl->button(3));
        settle();
        dispatch::manualClock().advance(0.1);
        settle();
        return text(stats->view(), "averageDailyLabel");
    };
    // One day, today, with 12 push-ups gives 12.00.
    ASSERT_EQ(all(), "12.00");
    struct Case {
        const char* name;
        Date entry;
        int count;
        const char* daily;  // the push-ups so far over the days from the earliest one's day to today
    };
    // 12 + 20 = 32 over the four days 3 to 6 March is 8.00. Adding 8 on 25 February gives 40 over
    // eleven days (five in February, six in March), 3.64. The 5 on 1 March makes 45 over the same
    // eleven days, 4.09.
    for (const Case& c : {Case{"an entry three days back", at(2024, 3, 3, 8), 20, "8.00"},
                          Case{"one more, a week before that", at(2024, 2, 25, 8), 8, "3.64"},
                          Case{"one later than the earliest changes only the total", at(2024, 3, 1, 8), 5, "4.09"}}) {
        SCOPED_TRACE(c.name);
        // The entry is written to the store directly, not through the screen, and the shown figure
        // must still pick it up.
        run([&] { ASSERT_TRUE(workouts->insertWithPushUps(c.entry, WorkoutType::manualEntry, c.count)); });
        // Tapping Weekly first makes the tap on All inside all() a real change of range rather
        // than a repeat.
        ui::tap(stats->timeRangeSegmentedControl->button(0));
        settle();
        EXPECT_EQ(all(), c.daily) << "right after the entry";
        // A restart: a new user and screen over the same store and settings.
        window.reset();
        ui::flushDeferredDeletes();
        stats = showStats();
        EXPECT_EQ(all(), c.daily) << "after a restart";
    }
}

// At the window's smallest width the longest dates (a Wednesday in September) and large figures keep their
// beginning: a figure too wide for its row shrinks or ends in an ellipsis, never loses its first letters.
TEST_F(StatsScreenTest, LongDatesKeepTheirBeginningAtTheSmallestWidth) {
    dispatch::manualClock().setWallTime(at(2026, 9, 23, 18).secondsSince1970());
    insert(at(2026, 9, 16, 7), 1234, 3);
    insert(at(2026, 9, 23, 7), 987, 2);
    StatsViewController* stats = showStats();
    for (const int segment : {0, 1, 2, 3}) {
        SCOPED_TRACE(segment);
        ui::tap(stats->timeRangeSegmentedControl->button(segment));
        window->resize(ui::Window::minimumSize.width(), 844);
        settle();
        dispatch::manualClock().advance(0.1);
        settle();
        EXPECT_EQ(text(stats->view(), "lastWorkoutLabel"), "Wednesday, Sep 23, 2026");
        // An empty string means no label in the window lost the start of its text.
        EXPECT_EQ(plimset::test::labelsCutAtTheStart(window.get()), "");
    }
}

TEST_F(StatsScreenTest, ThePagerKeepsItsPageAcrossAWidthChange) {
    dispatch::manualClock().setWallTime(at(2024, 3, 6, 18).secondsSince1970());
    for (int week = 0; week < 10; ++week) insert(at(2024, 1, 1 + 7 * week, 9), 10 + week);
    StatsViewController* stats = showStats();
    ChartCollectionViewController* pager = stats->chartCollectionViewController;
    ASSERT_EQ(pager->chartDates.size(), 10u);
    // Pages 3, 9, 0 and 6 take in the first, newest and middle pages, each tried at a narrow, a
    // wide and a middle width.
    for (const int page : {3, 9, 0, 6}) {
        pager->scrollToPage(page);
        settle();
        dispatch::manualClock().advance(0.1);
        settle();
        const QString range = text(stats->view(), "dateRangeLabel");
        for (const int width : {300, 640, 390}) {
            SCOPED_TRACE(std::to_string(page) + " at " + std::to_string(width));
            window->resize(width, 844);
            settle();
            dispatch::manualClock().advance(0.1);
            settle();
            EXPECT_EQ(pager->currentPage(), page);
            const auto cells = pager->visibleCells();
            // Exactly one visible cell carrying the page's index shows the offset stayed on a page
            // boundary through the resize, not between two pages.
            ASSERT_EQ(cells.size(), 1u) << "one whole page in view";
            EXPECT_EQ(*cells.front()->index, page);
            EXPECT_EQ(text(stats->view(), "dateRangeLabel"), range) << "the figures stay with the chart";
        }
    }
}

// ---- The period bar chart alone

class ChartTest : public StatsScreenTest {
protected:
    // Puts a chart straight over the store in a 390 by 300 host with no stats screen. The host
    // owns the chart as its Qt parent, so the raw pointer lives as long as the host does.
    PushUpsVsTimeChart* makeChart() {
        host = std::make_unique<QWidget>();
        host->resize(390, 300);
        chart = new PushUpsVsTimeChart(*workouts, host.get());
        chart->setGeometry(0, 0, 390, 300);
        host->show();
        return chart;
    }
    // Reads each bar's y, which the expectations treat as that day's or month's push-up count.
    std::vector<int> heights() const {
        std::vector<int> y;
        for (const PeriodBar& bar : chart->bars()) y.push_back(bar.y);
        return y;
    }
    // The host, and with it the chart over the store, goes before the fixture's teardown.
    void TearDown() override {
        host.reset();
        StatsScreenTest::TearDown();
    }
    std::unique_ptr<QWidget> host;
    PushUpsVsTimeChart* chart = nullptr;
};

TEST_F(ChartTest, BarsMarkerAndLabelsOfAWeek) {
    insert(at(2024, 3, 3, 9), 1);   // Sunday
    insert(at(2024, 3, 6, 9), 25);  // Wednesday
    makeChart();
    // Configured on Tuesday 5 March, the chart shows the whole week from Sunday 3 to Saturday 9
    // March: 1 push-up on the first bar, 25 on the fourth, none elsewhere.
    chart->configure(TimeRange::week, at(2024, 3, 5));
    settle();
    EXPECT_EQ(heights(), (std::vector<int>{1, 0, 0, 25, 0, 0, 0}));
    EXPECT_EQ(chart->axisLabels(), (QStringList{"S", "M", "T", "W", "T", "F", "S"}));
    EXPECT_FALSE(chart->isMarkerShown());

    struct Case {
        const char* bar;
        bool shown;
        const char* date;
        const char* value;
    };
    // chartBar4 is Wednesday with 25 push-ups; chartBar2, the Monday with none, hides the marker;
    // chartBar1 shows the singular Push-Up for a count of one.
    for (const Case& c : {Case{"chartBar4", true, "Mar 6\n2024", "25 Push-Ups"}, Case{"chartBar2", false, "", ""},
                          Case{"chartBar1", true, "Mar 3\n2024", "1 Push-Up"}}) {
        ui::tap(ui::findControl(chart, c.bar));
        EXPECT_EQ(chart->isMarkerShown(), c.shown) << c.bar;
        if (c.shown) {
            EXPECT_EQ(chart->markerView()->dateText(), c.date);
            EXPECT_EQ(chart->markerView()->valueText(), c.value);
        }
    }
    chart->configure(TimeRange::week, at(2024, 3, 5));
    EXPECT_FALSE(chart->isMarkerShown()) << "a new configuration hides the marker";
}

TEST_F(ChartTest, OnlyTheLastOfQuickConfigurationsIsAppliedAndAResetDropsALoad) {
    insert(at(2024, 1, 10, 9), 5);
    insert(at(2024, 2, 10, 9), 6);
    insert(at(2024, 3, 4, 9), 7);
    makeChart();
    // Three configurations with no settling in between, of which only the last, March, is loaded.
    chart->configure(TimeRange::month, at(2024, 1, 5));
    chart->configure(TimeRange::month, at(2024, 2, 5));
    chart->configure(TimeRange::month, at(2024, 3, 5));
    settle();
    dispatch::manualClock().advance(0.5);
    EXPECT_FALSE(chart->activityIndicator->isAnimating()) << "a quick load shows no spinner";
    // March gives 31 bars. bars[3] is 4 March with 7, and the January and February entries are
    // outside it.
    EXPECT_EQ(chart->bars().size(), 31u);
    EXPECT_EQ(chart->bars()[3].y, 7);
    EXPECT_FALSE(chart->activityIndicator->isAnimating());
    EXPECT_EQ(chart->axisLabels(), (QStringList{"1", "6", "11", "16", "21", "26", "31"}));

    chart->configure(TimeRange::year, at(2024, 3, 5));
    settle();
    // The year gives one bar per month: January 5, February 6, March 7, the rest zero.
    EXPECT_EQ(heights(), (std::vector<int>{5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(chart->axisLabels().size(), 12);
    EXPECT_EQ(chart->axisLabels().front(), "J");
    // The week configuration is still loading when reset is called, so settling afterwards leaves
    // no bars and no current date.
    chart->configure(TimeRange::week, at(2024, 3, 5));
    chart->reset();
    settle();
    EXPECT_TRUE(chart->bars().empty()) << "a reset drops the load under way";
    EXPECT_FALSE(chart->currentDate);

    // All is configured and yields no bars.
    chart->configure(TimeRange::all, at(2024, 3, 5));
    settle();
    EXPECT_TRUE(chart->bars().empty()) << "all has no bars";
}
