// The day pager over a history: a day with several workouts, one with a single workout and an empty day, the
// week strip following the pages, pages going when their cells are reused, a workout opened from a day's list,
// a deletion reloading the pages once the store has it, and the bar's buttons acting on the page in view.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

#include "CutText.h"
#include "DetailServicesForTest.h"
#include "HistoryScreenFixture.h"
#include "controls/PushUpButtonView.h"
#include "controls/ShareService.h"
#include "dispatch/Queue.h"
#include "history/screens/CalendarDetailCollectionViewController.h"
#include "history/screens/DayDetailCellViewController.h"
#include "history/screens/DaySummaryView.h"
#include "history/screens/DayWorkoutDetailViewController.h"
#include "history/screens/DayWorkoutsTableViewController.h"
#include "history/screens/WorkoutDetailViews.h"
#include "model/WorkoutType.h"
#include "session/User.h"
#include "support/DateHelpers.h"
#include "ui/AlertController.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"
#include "ui/Testing.h"
#include "ui/Window.h"

using core::Date;
using history::CalendarDetailCollectionViewController;
using history::DayDetailCellViewController;

namespace {

Date at(int year, int month, int day, int hour = 12) {
    return *appCalendar().date(core::DateComponents{.year = year, .month = month, .day = day, .hour = hour});
}

// Records the days the pager reports.
class Days : public QObject, public history::CalendarDetailDelegate {
public:
    std::vector<Date> told;
    void calendarDetailDidChangeDate(Date date) override { told.push_back(date); }
};

// Stands in for the manual entry: records who will hear of the entry and for which day.
class FakeEntry : public ui::ViewController, public shell::PushUpEntryScreen {
public:
    static inline shell::PushUpEntryContainerViewControllerDelegate* delegate = nullptr;
    static inline std::optional<Date> day;
    void setDelegate(shell::PushUpEntryContainerViewControllerDelegate* d) override { delegate = d; }
    void selectDate(Date d) override { day = d; }
};

// Counts the workout cards shared.
class CountingShareService : public shell::ShareService {
public:
    std::vector<int> cards;
    std::unique_ptr<QWidget> makeWorkoutCard(int pushUps, const QString&, const QString&,
                                             const std::optional<QString>&) override {
        cards.push_back(pushUps);
        return std::make_unique<QWidget>();
    }
    void share(QWidget*, ui::ViewController*, QWidget*) override {}
};

// A click on the row of a day's list of workouts.
void clickRow(QListWidget* list, int row) {
    const QPoint centre = list->visualRect(list->model()->index(row, 0)).center();
    ASSERT_EQ(list->indexAt(centre).row(), row);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(centre), list->viewport()->mapToGlobal(QPointF(centre)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(centre), list->viewport()->mapToGlobal(QPointF(centre)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &release);
}

}  // namespace

class DayPagerTest : public HistoryScreenFixture {
protected:
    void SetUp() override {
        HistoryScreenFixture::SetUp();
        // The clock stands at Tuesday 5 March 2024, 14:07 UTC.
        insert(at(2024, 1, 15, 8), 12, 1);
        insert(at(2024, 3, 4, 7), 20, 2);
        insert(at(2024, 3, 4, 12), 4, 1);
        insert(at(2024, 3, 4, 19), 15, 1);
        insert(at(2024, 3, 5, 9), 9, 3);
        show(std::make_unique<ui::ViewController>());
    }
    void settle() override {
        HistoryScreenFixture::settle();
        // The strip follows the pages 0.05 s after the last display.
        dispatch::manualClock().advance(0.1);
        dispatch::drain();
        QCoreApplication::processEvents();
    }
    CalendarDetailCollectionViewController* open(Date day) {
        auto pager = std::make_unique<CalendarDetailCollectionViewController>(
            detailServicesOver(*workouts, [] { return at(2024, 1, 10); }));
        pager->view();
        pager->configure(User::allDays(at(2024, 1, 1, 0), Date::now(), appCalendar()), day, &days, &days);
        CalendarDetailCollectionViewController* shown = pager.get();
        navigation_->pushViewController(std::move(pager), false);
        settle();
        return shown;
    }
    static QString total(DayDetailCellViewController* page) {
        return page->daySummaryView->pushUpButtonView->repLabel->text();
    }

    Days days;
};

TEST_F(DayPagerTest, ADayWithSeveralWorkoutsListsThemUnderItsTotal) {
    auto* pager = open(at(2024, 3, 4));
    ASSERT_TRUE(pager->currentDate);
    EXPECT_TRUE(appCalendar().isDateInSameDay(*pager->currentDate, at(2024, 3, 4)));
    ASSERT_FALSE(days.told.empty());
    EXPECT_TRUE(appCalendar().isDateInSameDay(days.told.back(), at(2024, 3, 4)));
    EXPECT_TRUE(appCalendar().isDateInSameDay(*pager->weekStrip->currentDate, at(2024, 3, 4)));

    DayDetailCellViewController* page = pager->visiblePage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->daySummaryView->dateLabel->text(), "Monday, Mar 04, 2024");
    EXPECT_EQ(total(page), "39");
    EXPECT_DOUBLE_EQ(page->daySummaryView->counterAlpha(), 1.0);
    ASSERT_TRUE(page->workoutsLabel);
    EXPECT_EQ(page->workoutsLabel->text(), "Workouts");
    ASSERT_TRUE(page->workoutTableViewController);
    auto* list = page->workoutTableViewController->tableView;
    ASSERT_EQ(list->count(), 3);
    const char* names[] = {"Workout #1", "Workout #2", "Workout #3"};
    const char* counts[] = {"20", "4", "15"};
    for (int row = 0; row < 3; ++row) {
        auto* cell = dynamic_cast<history::DayWorkoutCell*>(list->itemWidget(list->item(row)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->titleLabel->text(), names[row]);
        EXPECT_EQ(cell->pushUpButtonView->repLabel->text(), counts[row]);
        EXPECT_FALSE(cell->accessoryLabel->text().isEmpty());
    }
    EXPECT_FALSE(page->workoutSummaryView);
    // Several workouts: add alone.
    EXPECT_TRUE(pager->addButton->isVisibleTo(pager->view()));
    EXPECT_FALSE(pager->shareButton->isVisibleTo(pager->view()));
    EXPECT_FALSE(pager->deleteButton->isVisibleTo(pager->view()));

    // A click on a row opens that workout's page on the pager's stack.
    clickRow(list, 2);
    settle();
    auto* detail = dynamic_cast<history::DayWorkoutDetailViewController*>(navigation_->topViewController());
    ASSERT_TRUE(detail);
    ASSERT_TRUE(detail->viewModel);
    EXPECT_EQ(detail->viewModel->totalPushUps, 15);
    EXPECT_EQ(detail->viewModel->workoutName, "Workout #3");
}

TEST_F(DayPagerTest, ASingleWorkoutShowsInFullAndAnEmptyDayOnlyItsFadedSummary) {
    auto* pager = open(at(2024, 3, 5));
    DayDetailCellViewController* page = pager->visiblePage();
    ASSERT_TRUE(page);
    EXPECT_EQ(total(page), "9");
    ASSERT_TRUE(page->workoutSummaryView);
    EXPECT_FALSE(page->workoutsLabel);
    ASSERT_TRUE(page->daySetsView);
    EXPECT_EQ(page->daySetsView->rows().size(), 3u);
    EXPECT_FALSE(page->dayAggregateDataViews.empty());
    EXPECT_TRUE(page->timeVsPushUpChart);
    EXPECT_FALSE(page->peakTroughVsPushUpChart);  // no push-up carries a height
    EXPECT_TRUE(pager->shareButton->isVisibleTo(pager->view()));
    EXPECT_TRUE(pager->deleteButton->isVisibleTo(pager->view()));

    pager->weeklyCalendarNavHeaderDidSelect(at(2024, 3, 3));
    settle();
    page = pager->visiblePage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->daySummaryView->dateLabel->text(), "Sunday, Mar 03, 2024");
    EXPECT_EQ(total(page), "0");
    EXPECT_DOUBLE_EQ(page->daySummaryView->counterAlpha(), 0.1);
    EXPECT_FALSE(page->daySummaryView->shouldAnimate);
    EXPECT_FALSE(page->workoutSummaryView);
    EXPECT_FALSE(page->workoutsLabel);
    EXPECT_FALSE(pager->shareButton->isVisibleTo(pager->view()));
}

TEST_F(DayPagerTest, TheStripFollowsThePagesAndIgnoresDaysOutsideTheHistory) {
    auto* pager = open(at(2024, 3, 4));
    days.told.clear();
    // The user turns a page on.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(pager->collectionView, &right);
    settle();
    EXPECT_TRUE(appCalendar().isDateInSameDay(*pager->currentDate, at(2024, 3, 5)));
    EXPECT_TRUE(appCalendar().isDateInSameDay(*pager->weekStrip->currentDate, at(2024, 3, 5)));
    ASSERT_FALSE(days.told.empty());
    EXPECT_TRUE(appCalendar().isDateInSameDay(days.told.back(), at(2024, 3, 5)));

    // After today and before the first month of the history: nothing changes.
    for (Date outside : {at(2024, 3, 6), at(2023, 12, 31)}) {
        pager->weeklyCalendarNavHeaderDidSelect(outside);
        settle();
        EXPECT_TRUE(appCalendar().isDateInSameDay(*pager->currentDate, at(2024, 3, 5)));
    }
    pager->weeklyCalendarNavHeaderDidSelect(at(2024, 1, 15));
    settle();
    EXPECT_TRUE(appCalendar().isDateInSameDay(*pager->currentDate, at(2024, 1, 15)));
    ASSERT_TRUE(pager->visiblePage());
    EXPECT_EQ(total(pager->visiblePage()), "12");
}

TEST_F(DayPagerTest, PagesGoWhenTheirCellsAreReused) {
    auto* pager = open(at(2024, 1, 1));
    const int days = static_cast<int>(pager->dates.size());
    for (int item = 0; item < days; ++item) {
        pager->collectionView->scrollToItem(item);
        dispatch::drain();
    }
    settle();
    ui::flushDeferredDeletes();
    EXPECT_LE(pager->collectionView->createdCellCount(), 3);
    // Only the page on screen is still the pager's child.
    EXPECT_EQ(pager->children().size(), 1u);
    ASSERT_TRUE(pager->visiblePage());
    EXPECT_EQ(pager->visiblePage()->daySummaryView->dateLabel->text(), "Tuesday, Mar 05, 2024");
}

// The deletion also sends the backend the totals without the workout (the leaderboard sync); Keep does not.
TEST_F(DayPagerTest, DeletingTheDaysWorkoutReloadsOnceTheStoreHasIt) {
    fakes.signInToBackend();
    auto* pager = open(at(2024, 3, 5));
    ASSERT_TRUE(pager->deleteButton->isVisibleTo(pager->view()));
    ui::tap(pager->deleteButton);
    auto* alert = dynamic_cast<ui::AlertController*>(ui::topViewController(window->rootViewController()));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Delete Workout");
    ASSERT_TRUE(alert->tapAction("Keep"));
    settle();
    run([&] { EXPECT_EQ(workouts->workouts().size(), 5u); });
    EXPECT_EQ(fakes.backend->syncs(), 0);

    ui::tap(pager->deleteButton);
    alert = dynamic_cast<ui::AlertController*>(ui::topViewController(window->rootViewController()));
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->tapAction("Delete"));
    settle();
    settle();
    ui::flushDeferredDeletes();
    run([&] { EXPECT_EQ(workouts->workouts().size(), 4u); });
    DayDetailCellViewController* page = pager->visiblePage();
    ASSERT_TRUE(page);
    EXPECT_EQ(total(page), "0");
    EXPECT_FALSE(page->workoutSummaryView);
    EXPECT_FALSE(pager->deleteButton->isVisibleTo(pager->view()));
    EXPECT_EQ(fakes.backend->syncs(), 1);
}

// A deletion from a day's page takes exactly the workout chosen: a day of one through the bar's button (one day
// follows it; or it is the newest), a day of three through a row's workout page (its first, a middle one and its
// last, which another day follows). The list, the file a new launch reads, the health records, the leaderboard
// sync and the page in view all follow.
struct DayPageDeletion {
    const char* name;
    int month;
    int day;
    int row;            // on the day's list; -1: the bar's button of a day of one
    std::size_t index;  // in the history of five
};

class DayPagerDeletionTest : public DayPagerTest, public ::testing::WithParamInterface<DayPageDeletion> {};

TEST_P(DayPagerDeletionTest, TheChosenWorkoutIsTheOneDeleted) {
    fakes.health->setStatus(HealthKitSetupAssistant::sharingAuthorized);
    fakes.signInToBackend();
    const auto history = listedWorkouts();
    ASSERT_EQ(history.size(), 5u);
    const DayPageDeletion& chosen = GetParam();
    const Date start = history[chosen.index].start;
    auto* pager = open(at(2024, chosen.month, chosen.day));
    if (chosen.row < 0) {
        ui::tap(pager->deleteButton);
    } else {
        ASSERT_TRUE(pager->visiblePage()->workoutTableViewController);
        clickRow(pager->visiblePage()->workoutTableViewController->tableView, chosen.row);
        settle();
        auto* detail = dynamic_cast<history::DayWorkoutDetailViewController*>(navigation_->topViewController());
        ASSERT_TRUE(detail);
        ASSERT_EQ(detail->workoutStartDate, start);
        ui::tap(detail->deleteButton);
    }
    auto* alert = dynamic_cast<ui::AlertController*>(ui::topViewController(window->rootViewController()));
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->tapAction("Delete"));
    settle();
    settle();
    ui::flushDeferredDeletes();

    const auto kept = without(history, chosen.index);
    EXPECT_EQ(listedWorkouts(), kept);
    EXPECT_EQ(storedWorkouts(), kept);
    EXPECT_EQ(fakes.health->deleted(), std::vector<Date>{start});
    EXPECT_EQ(fakes.backend->syncs(), 1);
    long long dayTotal = 0;
    for (const auto& workout : kept) {
        if (appCalendar().isDateInSameDay(workout.start, start)) dayTotal += workout.pushUps;
    }
    EXPECT_EQ(navigation_->topViewController(), pager);
    ASSERT_TRUE(pager->visiblePage());
    EXPECT_EQ(total(pager->visiblePage()), QString::number(dayTotal));
}

INSTANTIATE_TEST_SUITE_P(EachPlace, DayPagerDeletionTest,
                         ::testing::Values(DayPageDeletion{"TheOnlyOneOfADayBeforeAnother", 1, 15, -1, 0},
                                           DayPageDeletion{"TheFirstOfADay", 3, 4, 0, 1},
                                           DayPageDeletion{"AMiddleOne", 3, 4, 1, 2},
                                           DayPageDeletion{"TheLastOfADayBeforeAnother", 3, 4, 2, 3},
                                           DayPageDeletion{"TheOnlyOneOfTheNewestDay", 3, 5, -1, 4}),
                         [](const ::testing::TestParamInfo<DayPageDeletion>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DayPagerTest, TheBarsButtonsActOnThePageInViewEvenBeforeTheBarFollows) {
    ui::Storyboard::Definition file;
    file.initial = [] { return std::make_unique<ui::NavigationController>(std::make_unique<FakeEntry>()); };
    ui::Storyboard::registerStoryboard(QStringLiteral("PushUpEntry"), std::move(file));
    auto sharing = std::make_shared<CountingShareService>();
    shell::ShareService::install(sharing);
    auto* pager = open(at(2024, 3, 5));
    const auto item = [&](Date day) {
        const auto found = std::find_if(pager->dates.begin(), pager->dates.end(),
                                        [&](Date d) { return appCalendar().isDateInSameDay(d, day); });
        return static_cast<int>(found - pager->dates.begin());
    };
    const auto presented = [&] { return pager->presentedViewController(); };
    const auto dismiss = [&] {
        if (presented()) pager->dismiss(false);
        settle();
        ui::flushDeferredDeletes();
    };

    // Right after a reload every page is new, and the old ones are gone once deletions run.
    pager->dayDetailDidSaveEntry();
    ui::flushDeferredDeletes();
    ui::tap(pager->addButton);
    ASSERT_NE(presented(), nullptr);
    EXPECT_EQ(FakeEntry::delegate, pager->visiblePage());
    ASSERT_TRUE(FakeEntry::day);
    EXPECT_TRUE(appCalendar().isDateInSameDay(*FakeEntry::day, at(2024, 3, 5)));
    dismiss();

    pager->dayDetailDidSaveEntry();
    ui::flushDeferredDeletes();
    ui::tap(pager->shareButton);
    EXPECT_EQ(sharing->cards, std::vector<int>{9});
    ui::tap(pager->deleteButton);
    auto* alert = dynamic_cast<ui::AlertController*>(presented());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Delete Workout");
    ASSERT_TRUE(alert->tapAction("Keep"));
    dismiss();

    // A page turned a moment ago, before the bar followed: a day of three workouts has nothing to share or
    // delete, and its bar says so at once; the add button opens that day.
    pager->collectionView->scrollToItem(item(at(2024, 3, 4)));
    ui::tap(pager->deleteButton);
    EXPECT_EQ(presented(), nullptr);
    ui::tap(pager->shareButton);
    EXPECT_EQ(sharing->cards, std::vector<int>{9});
    EXPECT_FALSE(pager->deleteButton->isVisibleTo(pager->view()));
    ui::tap(pager->addButton);
    ASSERT_TRUE(FakeEntry::day);
    EXPECT_TRUE(appCalendar().isDateInSameDay(*FakeEntry::day, at(2024, 3, 4)));
    dismiss();
    shell::ShareService::install(nullptr);
    run([&] { EXPECT_EQ(workouts->workouts().size(), 5u); });
}

// At the window's smallest width a day's long title, its rows' dates and the strip's month keep their beginning.
TEST_F(DayPagerTest, LongDatesKeepTheirBeginningAtTheSmallestWidth) {
    window->resize(ui::Window::minimumSize.width(), 844);
    for (const Date day : {at(2024, 3, 4), at(2024, 3, 5), at(2024, 2, 28)}) {
        auto* pager = open(day);
        SCOPED_TRACE(pager->visiblePage()->daySummaryView->dateLabel->text().toStdString());
        EXPECT_EQ(plimset::test::labelsCutAtTheStart(window.get()), "");
        navigation_->popViewController(false);
        settle();
    }
}
