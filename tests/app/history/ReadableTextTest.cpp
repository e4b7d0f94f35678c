// What a person reads on the history's screens, from the pixels of their pictures: the day's workout list, the
// workout page's tiles and the goals screen's refusal, in every colour theme where the theme colours them.
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <string>

#include "DetailServicesForTest.h"
#include "HistoryScreenFixture.h"
#include "Readability.h"
#include "WorkoutBuilder.h"
#include "controls/PushUpButtonView.h"
#include "history/screens/CalendarDetailCollectionViewController.h"
#include "history/screens/DayDetailCellViewController.h"
#include "history/screens/DayWorkoutDetailViewController.h"
#include "history/screens/DayWorkoutsTableViewController.h"
#include "history/screens/GoalsTableViewController.h"
#include "history/screens/WorkoutDetailViews.h"
#include "model/ColorTheme.h"
#include "model/Preferences.h"
#include "session/User.h"
#include "support/DateHelpers.h"
#include "ui/AlertController.h"
#include "ui/Resources.h"

using core::Date;
using plimset::test::drawnText;
using Key = Preferences::PreferenceType;

namespace {

// Builds a moment from calendar parts in the app calendar, at noon unless an hour is given. The
// result is dereferenced without a check, so the parts must form a real date.
Date at(int year, int month, int day, int hour = 12) {
    return *appCalendar().date(core::DateComponents{.year = year, .month = month, .day = day, .hour = hour});
}

// A delegate that ignores date changes. configure receives it for both of its delegate arguments.
class NoDays : public QObject, public history::CalendarDetailDelegate {
public:
    void calendarDetailDidChangeDate(Date) override {}
};

// Formats the ink colour, the background colour and the measured contrast for failure messages.
std::string describe(const plimset::test::DrawnText& drawn) {
    return drawn.ink.name().toStdString() + " on " + drawn.background.name().toStdString() + ", contrast " +
           std::to_string(drawn.contrast);
}

}  // namespace

class ReadableTextTest : public HistoryScreenFixture {
protected:
    // The first drain runs queued work. The clock advance lets timed effects end, and the second
    // drain runs any work the advance made due.
    void settle() override {
        HistoryScreenFixture::settle();
        dispatch::manualClock().advance(1);  // fades and appear animations run out
        HistoryScreenFixture::settle();
    }
    // Stores the theme's raw value under the theme colour key. Each loop pass does this before it
    // builds its screens.
    void useTheme(ColorTheme theme) { Preferences::shared().setString(std::string(theme.rawValue()), Key::themeColor); }
    // Renders the whole window. drawnText then measures one label's region within that image.
    QImage picture() { return ui::renderImage(window.get()); }

    NoDays days;
};

// Monday 4 March 2024: three workouts listed under the day's total.
TEST_F(ReadableTextTest, TheDaysWorkoutListReadsInEveryTheme) {
    insert(at(2024, 3, 4, 7), 20, 2);
    insert(at(2024, 3, 4, 12), 4, 1);
    insert(at(2024, 3, 4, 19), 115, 1);
    for (const ColorTheme theme : ColorTheme::allCases()) {
        SCOPED_TRACE(std::string(theme.rawValue()));
        useTheme(theme);
        // A plain root is shown first so that the pager can be pushed onto a live navigation
        // controller.
        show(std::make_unique<ui::ViewController>());
        auto pager = std::make_unique<history::CalendarDetailCollectionViewController>(
            detailServicesOver(*workouts, [] { return at(2024, 1, 1); }));
        pager->view();
        // The pager covers every day from 1 January 2024 up to now and opens on 4 March, the day
        // that holds the three inserted workouts.
        pager->configure(User::allDays(at(2024, 1, 1, 0), Date::now(), appCalendar()), at(2024, 3, 4), &days, &days);
        auto* shown = pager.get();
        navigation_->pushViewController(std::move(pager), false);
        settle();
        // The visible page exists only after the push has settled, which is why this lookup comes
        // after settle().
        history::DayDetailCellViewController* page = shown->visiblePage();
        ASSERT_TRUE(page && page->workoutTableViewController);
        auto* list = page->workoutTableViewController->tableView;
        ASSERT_EQ(list->count(), 3);
        const QImage image = picture();
        for (int row = 0; row < list->count(); ++row) {
            auto* cell = dynamic_cast<history::DayWorkoutCell*>(list->itemWidget(list->item(row)));
            ASSERT_TRUE(cell);
            // The push-up count needs a contrast of at least 3.0. The title and subtitle below
            // need at least 4.5.
            const auto count = drawnText(image, window.get(), cell->pushUpButtonView->repLabel, 0.5);
            EXPECT_GE(count.contrast, 3.0) << "row " << row << " count: " << describe(count);
            for (QLabel* label : {cell->titleLabel, cell->subtitleLabel}) {
                const auto drawn = drawnText(image, window.get(), label);
                EXPECT_GE(drawn.contrast, 4.5)
                    << "row " << row << " " << label->objectName().toStdString() << ": " << describe(drawn);
            }
        }
        // The window is dropped at the end of each pass, so the next theme starts with a new
        // window and a fresh screen.
        window.reset();
    }
}

TEST_F(ReadableTextTest, TheWorkoutPagesTilesSpaceTheCalorieUnitAndReadOnTheirBackground) {
    const Date start = at(2024, 3, 5, 7);
    // One set of 12 push-ups, starting 5 s in and spaced 2 s apart, with a daily goal snapshot of
    // 50. The workout is stored on the store's queue.
    run([&] {
        plimset::test::storeWorkout(
            *workouts, {.start = start, .seconds = 600, .sets = {plimset::test::evenSet(12, 5, 2)}, .dailyGoal = 50});
    });
    // The page is set up from the model loaded by the workout's start, the same path the history
    // screens use.
    const auto model = DayWorkoutViewModel::load(*workouts, start);
    ASSERT_TRUE(model);
    show(std::make_unique<ui::ViewController>());
    auto page = std::make_unique<history::DayWorkoutDetailViewController>(detailServicesOver(*workouts));
    page->view();
    page->configure(*model);
    auto* shown = page.get();
    navigation_->pushViewController(std::move(page), false);
    settle();
    ASSERT_EQ(shown->dayAggregateDataViews.size(), 3u);
    // The catalogue's "{cal}CAL" with a space before the unit.
    EXPECT_EQ(shown->dayAggregateDataViews[0]->statLabel1->text(), "3 CAL");
    const QImage image = picture();
    for (const auto* tile : shown->dayAggregateDataViews) {
        for (QLabel* label : {tile->titleLabel1, tile->statLabel1, tile->titleLabel2, tile->statLabel2}) {
            // Labels a tile does not show are skipped, since they have no drawn pixels to measure.
            if (!label->isVisibleTo(shown->view())) continue;
            const auto drawn = drawnText(image, window.get(), label);
            EXPECT_GE(drawn.contrast, 3.0) << label->objectName().toStdString() << " \"" << label->text().toStdString()
                                           << "\": " << describe(drawn);
        }
    }
}

TEST_F(ReadableTextTest, TheGoalsRefusalReadsOnItsAlert) {
    // The weekly goal is switched on so that its text field row exists in section 1.
    Preferences::shared().setBool(true, Key::weeklyGoalEnabled);
    show(std::make_unique<history::GoalsTableViewController>());
    auto* goals = dynamic_cast<history::GoalsTableViewController*>(navigation_->topViewController());
    ASSERT_TRUE(goals);
    // Selects the weekly text field and types 0, which the goals model refuses. Selecting another
    // row ends the edit, and the refusal alert appears.
    goals->didSelectRow(1, 1);
    goals->weeklyPushUpTextField->setText("0");
    goals->didSelectRow(0, 0);
    settle();
    // The alert is presented above the navigation stack, so it is found from the window's root
    // rather than from navigation_.
    auto* alert = dynamic_cast<ui::AlertController*>(ui::topViewController(window->rootViewController()));
    ASSERT_TRUE(alert);
    const QImage image = picture();
    for (const char* name : {"alertTitle", "alertMessage"}) {
        // The alert's title and message are located by object name inside the alert's view.
        const auto drawn = drawnText(image, window.get(), ui::findControl(alert->view(), name));
        EXPECT_GE(drawn.contrast, 4.5) << name << ": " << describe(drawn);
    }
}
