// The month calendar on a store with a history: the values its cells show, the data option (and no tip), reused
// cells with late values, opening a day (by a tap or the keyboard), the way in from the router, and a resize
// keeping the month.
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <cstdlib>
#include <filesystem>

#include "CutText.h"
#include "DetailServicesForTest.h"
#include "HistoryScreenFixture.h"
#include "Pictures.h"
#include "controls/CircleButton.h"
#include "controls/PushUpButtonView.h"
#include "controls/ThemeColor.h"
#include "controls/TipView.h"
#include "core/NotificationCenter.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "history/screens/CalendarDetailCollectionViewController.h"
#include "history/screens/CalendarViewController.h"
#include "history/screens/PushCalendarCell.h"
#include "history/screens/WeekDayNavHeader.h"
#include "model/Preferences.h"
#include "model/WorkoutType.h"
#include "support/DateHelpers.h"
#include "ui/Animator.h"
#include "ui/KeyboardFocus.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "ui/TabBarController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

using core::Date;
using history::CalendarViewController;
using history::PushCalendarCell;

namespace {

Date at(int year, int month, int day, int hour = 12) {
    return *appCalendar().date(core::DateComponents{.year = year, .month = month, .day = day, .hour = hour});
}

}  // namespace

class CalendarScreenTest : public HistoryScreenFixture {
protected:
    void SetUp() override {
        HistoryScreenFixture::SetUp();
        // The clock stands at 5 March 2024, 14:07 UTC.
        insert(at(2024, 1, 15, 8), 12, 1);
        insert(at(2024, 3, 4, 7), 20, 2);
        insert(at(2024, 3, 4, 19), 15, 1);
        insert(at(2024, 3, 5, 9), 9, 3);
        auto screen = std::make_unique<CalendarViewController>(CalendarViewController::Services{
            detailServicesOver(*workouts, [] { return at(2024, 1, 10); }), core::SettingsSuite::standard()});
        calendar = screen.get();
        show(std::move(screen));
    }
    PushCalendarCell* cell(Date date) { return dynamic_cast<PushCalendarCell*>(calendar->calendar->cellForDate(date)); }
    QString count(Date date) {
        PushCalendarCell* shown = cell(date);
        return shown ? shown->pushUpButtonView->repLabel->text() : QStringLiteral("<no cell>");
    }
    int expectedTotal(Date date) {
        int total = 0;
        run([&] { total = workouts->totalPushUps(date, PeriodComponent::day); });
        return total;
    }

    // A new calendar screen over the store as it is now, in a new window.
    void reopen() {
        auto screen = std::make_unique<CalendarViewController>(CalendarViewController::Services{
            detailServicesOver(*workouts, [] { return at(2024, 1, 10); }), core::SettingsSuite::standard()});
        calendar = screen.get();
        show(std::move(screen));
    }
    // The tip shown inside `root`, if any (the tip class has no meta-object of its own to search by).
    static shell::TipView* tipIn(QWidget* root) {
        for (QWidget* child : root->findChildren<QWidget*>()) {
            if (auto* tip = dynamic_cast<shell::TipView*>(child)) return tip;
        }
        return nullptr;
    }
    QString middleMonth() {
        const auto dates = calendar->calendar->visibleDates().monthDates;
        return dates.empty() ? QString()
                             : QString::fromStdString(appFormatter().string(dates[dates.size() / 2].date, "MMMM yyyy"));
    }

    CalendarViewController* calendar = nullptr;
};

TEST_F(CalendarScreenTest, OpensOnTheCurrentMonthWithEachDaysTotal) {
    ASSERT_TRUE(calendar->calendar->isReady());
    EXPECT_EQ(calendar->weekDayView->monthYearLabel->text(), "March 2024");
    // From the month before the first workout's to three weeks past this one.
    const auto& sections = calendar->calendar->layout().sections();
    EXPECT_EQ(appFormatter().string(calendar->calendar->layout().sectionStart(0), "yyyy-MM-dd"), "2023-12-01");
    EXPECT_EQ(sections.size(), 5u);
    EXPECT_EQ(count(at(2024, 3, 4)), "35");
    EXPECT_EQ(count(at(2024, 3, 5)), "9");
    EXPECT_EQ(count(at(2024, 3, 3)), "0");
    EXPECT_DOUBLE_EQ(cell(at(2024, 3, 3))->contentAlpha(), history::kDimmedAlpha);
    EXPECT_DOUBLE_EQ(cell(at(2024, 3, 4))->contentAlpha(), 1.0);
    EXPECT_DOUBLE_EQ(cell(at(2024, 3, 6))->contentAlpha(), history::kDimmedAlpha);
    EXPECT_EQ(cell(at(2024, 3, 4))->pushUpButtonView->accessibleName(), "35 push-ups");
    // March 2024 begins on a Friday: its first row's leading days (25 to 29 February) are hidden. February's own
    // last row, with the same days shown, may be in view above it: only the cells on March's first row count.
    PushCalendarCell* first = cell(at(2024, 3, 1));
    ASSERT_TRUE(first);
    int hiddenLeading = 0;
    for (calendargrid::GridCell* shown : calendar->calendar->visibleCells()) {
        auto* day = dynamic_cast<PushCalendarCell*>(shown);
        if (day && day->date && *day->date >= at(2024, 2, 25, 0) && *day->date < at(2024, 3, 1, 0) &&
            day->geometry().y() == first->geometry().y()) {
            EXPECT_TRUE(day->isHidden()) << appFormatter().string(*day->date, "yyyy-MM-dd");
            ++hiddenLeading;
        }
    }
    EXPECT_EQ(hiddenLeading, 5);
}

TEST_F(CalendarScreenTest, TheDataOptionSwitchesToTheLargestSetAndKeepsThePosition) {
    calendar->calendar->setContentOffset(calendar->calendar->contentOffset() - 120);
    const double offset = calendar->calendar->contentOffset();
    calendar->chooseCalendarDataOption(history::CalendarDataOption::highestReps);
    settle();
    EXPECT_EQ(core::SettingsSuite::standard().stringValue("calDataOptionK"), "Highest Reps");
    EXPECT_EQ(calendar->weekDayView->dataOptionButton->text(), "Highest Reps");
    EXPECT_EQ(calendar->calendar->contentOffset(), offset);
    EXPECT_EQ(count(at(2024, 3, 4)), "15");
    EXPECT_EQ(count(at(2024, 3, 5)), "3");
    calendar->chooseCalendarDataOption(history::CalendarDataOption::totalReps);
    settle();
    EXPECT_EQ(count(at(2024, 3, 4)), "35");
}

TEST_F(CalendarScreenTest, ACellReusedBeforeItsValueArrivesShowsOnlyItsOwnDay) {
    // March's cells ask for their values; before the answers come they are reused for January's days.
    calendar->calendar->scrollToDate(at(2024, 3, 1), calendargrid::ScrollRequest{false, 0, {}});
    calendar->calendar->scrollToDate(at(2024, 1, 1), calendargrid::ScrollRequest{false, 0, {}});
    settle();
    int checked = 0;
    for (calendargrid::GridCell* shown : calendar->calendar->visibleCells()) {
        auto* day = dynamic_cast<PushCalendarCell*>(shown);
        ASSERT_TRUE(day && day->date);
        if (day->isHidden()) continue;
        EXPECT_EQ(day->pushUpButtonView->repLabel->text(), QString::number(expectedTotal(*day->date)))
            << appFormatter().string(*day->date, "yyyy-MM-dd");
        ++checked;
    }
    EXPECT_GT(checked, 20);
    EXPECT_EQ(count(at(2024, 1, 15)), "12");
}

TEST_F(CalendarScreenTest, APastDayOpensItsPagerAndAFutureDayNothing) {
    calendar->calendar->selectDate(at(2024, 3, 6));
    settle();
    EXPECT_EQ(navigation_->topViewController(), calendar);
    ASSERT_TRUE(calendar->calendar->selectDate(at(2024, 2, 20)));
    settle();
    auto* pager = dynamic_cast<history::CalendarDetailCollectionViewController*>(navigation_->topViewController());
    ASSERT_TRUE(pager);
    ASSERT_TRUE(pager->currentDate);
    EXPECT_TRUE(appCalendar().isDateInSameDay(*pager->currentDate, at(2024, 2, 20)));
    // The back button names the shown day's month; the pager's days start a month before the first workout.
    EXPECT_EQ(calendar->title(), "February");
    ASSERT_FALSE(pager->dates.empty());
    EXPECT_EQ(appFormatter().string(pager->dates.front(), "yyyy-MM-dd"), "2024-01-01");
    EXPECT_TRUE(appCalendar().isDateInSameDay(pager->dates.back(), core::Date::now()));
}

// The day pager comes in with a half-second cross-fade from the month: a picture of the month lies over the
// pager and fades out on the dispatch clock, then goes.
TEST_F(CalendarScreenTest, TheDayPagerComesInWithAHalfSecondCrossFade) {
    ui::Animator::clearRecorded();
    ASSERT_TRUE(calendar->calendar->selectDate(at(2024, 2, 20)));
    ASSERT_NE(dynamic_cast<history::CalendarDetailCollectionViewController*>(navigation_->topViewController()),
              nullptr);
    auto* fade = navigation_->view()->findChild<QLabel*>(QStringLiteral("calendarFade"));
    ASSERT_NE(fade, nullptr) << "the month's picture lies over the pager";
    bool recorded = false;
    for (const ui::AnimationRecord& record : ui::Animator::recorded()) {
        if (record.target.data() != static_cast<QObject*>(fade)) continue;
        recorded = true;
        EXPECT_EQ(record.key, "fade");
        EXPECT_DOUBLE_EQ(record.duration, 0.5);
    }
    EXPECT_TRUE(recorded);
    // The fade runs at an even pace: a quarter of the way through, a quarter of the month's picture has gone.
    const char* dir = std::getenv("PLIMSET_SCREENS");
    const double frames[] = {0.125, 0.25};
    double elapsed = 0;
    for (int i = 0; i < 2; ++i) {
        dispatch::manualClock().advance(frames[i]);
        elapsed += frames[i];
        EXPECT_NEAR(ui::alpha(fade), 1.0 - elapsed / 0.5, 0.04) << elapsed << " s in";
        if (dir) {
            EXPECT_TRUE(ui::renderToPng(
                window.get(), std::filesystem::path(dir) / ("calendar-push-fade-" + std::to_string(i + 1) + ".png")));
        }
    }
    dispatch::manualClock().advance(0.2);
    settle();
    EXPECT_EQ(navigation_->view()->findChild<QLabel*>(QStringLiteral("calendarFade")), nullptr) << "gone after it";
}

// The grid's scroll ends a little past its last row (which the plus button never covers), and the entry button
// springs 30 points up into its place each time the screen shows.
TEST_F(CalendarScreenTest, TheGridsBottomInsetAndTheEntryButtonsRise) {
    EXPECT_EQ(calendar->calendar->contentInsets().bottom(), CalendarViewController::kBottomInset);
    EXPECT_EQ(calendar->calendar->contentInsets().top(), 0);
    QWidget* root = calendar->view();
    const int place = root->height() - 18 - 50;
    // Shown by the fixture: still below its place until the clock moves.
    EXPECT_EQ(calendar->entryButton->y(), place + 30) << "starts 30 points below its place";
    dispatch::manualClock().advance(1.0);
    settle();
    EXPECT_EQ(calendar->entryButton->y(), place);

    // Shown again, back from a day: it rises again, on a spring.
    ui::Animator::clearRecorded();
    ASSERT_TRUE(calendar->calendar->selectDate(at(2024, 2, 20)));
    settle();
    navigation_->popViewController(false);
    settle();
    EXPECT_EQ(calendar->entryButton->y(), place + 30);
    bool sprung = false;
    for (const ui::AnimationRecord& record : ui::Animator::recorded()) {
        if (record.target.data() != static_cast<QObject*>(calendar->entryButton) || record.key != "rise") continue;
        sprung = true;
        EXPECT_DOUBLE_EQ(record.duration, 0.5);
        ASSERT_TRUE(record.spring.has_value());
        EXPECT_DOUBLE_EQ(record.spring->damping, 0.5);
        EXPECT_DOUBLE_EQ(record.spring->initialVelocity, 0.5);
        EXPECT_DOUBLE_EQ(record.from.toDouble(), 30.0);
        EXPECT_DOUBLE_EQ(record.to.toDouble(), 0.0);
    }
    EXPECT_TRUE(sprung);
    dispatch::manualClock().advance(1.0);
    settle();
    EXPECT_EQ(calendar->entryButton->y(), place);
    EXPECT_EQ(calendar->entryButton->x(), root->width() - 18 - 50);
}

// In the tab bar, in a window lower than the one the screen was made for and in the smallest: where the grid
// opens and at the very end of its scroll, every day number drawn lies clear of the tab bar and of the plus
// button (none of the button's colour is drawn over one), and at the end the last row shows whole above both.
TEST_F(CalendarScreenTest, EveryRowComesClearOfTheTabBarAndThePlusButton) {
    const QColor plus = shell::themeColor();
    for (const QSize size : {QSize(390, 728), QSize(330, 600)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        window.reset();
        auto screen = std::make_unique<CalendarViewController>(CalendarViewController::Services{
            detailServicesOver(*workouts, [] { return at(2024, 1, 10); }), core::SettingsSuite::standard()});
        calendar = screen.get();
        std::vector<std::unique_ptr<ui::ViewController>> tabs;
        tabs.push_back(std::make_unique<ui::NavigationController>(std::move(screen)));
        auto tabBarController = std::make_unique<ui::TabBarController>();
        tabBarController->setViewControllers(std::move(tabs));
        ui::TabBarController* tabsShown = tabBarController.get();
        window = std::make_unique<ui::Window>(size);
        window->setRootViewController(std::move(tabBarController));
        window->makeKeyAndVisible();
        settle();
        dispatch::manualClock().advance(1.0);  // the plus button has risen into its place
        settle();
        ASSERT_TRUE(calendar->calendar->isReady());
        const QRect tabBar(tabsShown->tabBar()->mapTo(window.get(), QPoint(0, 0)), tabsShown->tabBar()->size());
        const QRect button(calendar->entryButton->mapTo(window.get(), QPoint(0, 0)), calendar->entryButton->size());
        QWidget* viewport = calendar->calendar->viewport();
        const QRect gridArea(viewport->mapTo(window.get(), QPoint(0, 0)), viewport->size());
        ASSERT_TRUE(window->rect().contains(button));
        const Date last = calendar->calendar->layout().configuration().end;

        for (const char* where : {"opened", "scrolled to the end"}) {
            SCOPED_TRACE(where);
            if (std::string(where) != "opened") {
                calendar->calendar->setContentOffset(1e9);
                settle();
            }
            const QImage picture = ui::renderImage(window.get());
            ASSERT_EQ(picture.size(), size);
            if (const char* dir = std::getenv("PLIMSET_SCREENS")) {
                picture.save(QString::fromStdString(
                    (std::filesystem::path(dir) /
                     ("calendar-" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + "-" +
                      (where[0] == 'o' ? "opened" : "end") + ".png"))
                        .string()));
            }
            int numbers = 0;
            for (calendargrid::GridCell* shown : calendar->calendar->visibleCells()) {
                auto* day = dynamic_cast<PushCalendarCell*>(shown);
                if (!day || day->isHidden() || !day->date) continue;
                const QRect number = QRect(day->dayLabel->mapTo(window.get(), QPoint(0, 0)), day->dayLabel->size())
                                         .intersected(gridArea);
                if (number.isEmpty()) continue;
                ++numbers;
                const std::string name = appFormatter().string(*day->date, "yyyy-MM-dd");
                EXPECT_FALSE(number.intersects(tabBar)) << name << " under the tab bar";
                EXPECT_FALSE(number.intersects(button)) << name << " under the plus button";
                if (!appCalendar().isDateInSameDay(*day->date, Date::now())) {
                    EXPECT_EQ(plimset::test::pixelsLike(picture, number, plus, 24), 0)
                        << name << ": the plus button is drawn over its number";
                }
            }
            EXPECT_GT(numbers, 14);
        }
        PushCalendarCell* lastCell = cell(last);
        ASSERT_NE(lastCell, nullptr) << "the last day is on screen at the end";
        int lastRow = 0;
        for (calendargrid::GridCell* shown : calendar->calendar->visibleCells()) {
            auto* day = dynamic_cast<PushCalendarCell*>(shown);
            if (!day || day->isHidden() || day->geometry().y() != lastCell->geometry().y()) continue;
            ++lastRow;
            const QRect whole(day->mapTo(window.get(), QPoint(0, 0)), day->size());
            EXPECT_TRUE(gridArea.contains(whole)) << "the last row shows whole";
            EXPECT_LT(whole.bottom(), tabBar.top());
            EXPECT_FALSE(whole.intersects(button));
        }
        EXPECT_GT(lastRow, 0);
    }
}

TEST_F(CalendarScreenTest, TheRoutersScrollOpensTodayOnceItsCellExists) {
    calendar->calendar->scrollToDate(at(2023, 12, 1), calendargrid::ScrollRequest{false, 0, {}});
    settle();
    ASSERT_FALSE(cell(core::Date::now()));
    calendar->scrollToDateAndOpen(core::Date::now());
    settle();
    auto* pager = dynamic_cast<history::CalendarDetailCollectionViewController*>(navigation_->topViewController());
    ASSERT_TRUE(pager);
    EXPECT_TRUE(appCalendar().isDateInSameDay(*pager->currentDate, core::Date::now()));
    EXPECT_FALSE(calendar->deeplinkShouldSelectToday);
}

// A day opened with the keyboard alone: Tab reaches the grid, which starts on today; the arrows move the day
// (the focus ring around it) and Return opens it as a tap does, a future day included (nothing opens).
TEST_F(CalendarScreenTest, TheKeyboardOpensADayWithTheArrowsAndReturn) {
    QApplication::setActiveWindow(window.get());
    window->setFocus(Qt::OtherFocusReason);
    settle();
    const auto key = [&](int code) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        settle();
    };
    calendargrid::GridView* grid = calendar->calendar;
    for (int i = 0; i < 20 && QApplication::focusWidget() != grid; ++i) key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), grid) << "Tab reaches the month grid";
    const auto current = [&] { return grid->currentIndex().data().toString().toStdString(); };
    EXPECT_EQ(current(), "March 5, 2024") << "today, in view";

    key(Qt::Key_Right);
    EXPECT_EQ(current(), "March 6, 2024");
    key(Qt::Key_Return);
    EXPECT_EQ(navigation_->topViewController(), calendar) << "a future day opens nothing";

    key(Qt::Key_Left);
    key(Qt::Key_Left);
    key(Qt::Key_Up);
    EXPECT_EQ(current(), "February 26, 2024");
    PushCalendarCell* day = cell(at(2024, 2, 26));
    ASSERT_TRUE(day);
    const QRect place(day->mapTo(window.get(), QPoint(0, 0)), day->size());
    // The day the arrows reached at the grid's top is scrolled into view with room for its ring: the whole day
    // can be seen, and the ring goes round it on every side, none of it cut off by the bar or the grid's edge.
    const QRect ring = window->keyboardFocus().ringRect();
    EXPECT_EQ(place.intersected(ui::KeyboardFocus::clipOf(day)), place) << "the day is wholly in view";
    EXPECT_TRUE(ring.contains(place.adjusted(-2, -2, 2, 2)))
        << "the ring goes round the day: ring " << ring.top() << ".." << ring.bottom() << ", day " << place.top()
        << ".." << place.bottom();
    EXPECT_LT(ring.height(), place.height() + 10);

    key(Qt::Key_Return);
    auto* pager = dynamic_cast<history::CalendarDetailCollectionViewController*>(navigation_->topViewController());
    ASSERT_TRUE(pager) << "Return opens the day";
    ASSERT_TRUE(pager->currentDate);
    EXPECT_TRUE(appCalendar().isDateInSameDay(*pager->currentDate, at(2024, 2, 26)));
}

TEST_F(CalendarScreenTest, AResizeKeepsTheMonthInViewAndItsTitle) {
    insert(at(2022, 1, 10), 5);
    reopen();
    calendar->calendar->scrollToHeader(at(2023, 6, 1, 0), calendargrid::ScrollRequest{true, 0, {}});
    settle();
    ASSERT_EQ(middleMonth(), "June 2023");
    for (const int width : {300, 600, 390, 520}) {
        SCOPED_TRACE(width);
        window->resize(width, 844);
        settle();
        EXPECT_NEAR(calendar->calendar->cellHeight(), calendar->view()->width() / 7.0 * 1.62, 0.5);
        EXPECT_EQ(middleMonth(), "June 2023");
        EXPECT_EQ(calendar->weekDayView->monthYearLabel->text(), "June 2023");
        EXPECT_EQ(plimset::test::labelsCutAtTheStart(window.get()), "");
        const auto dates = calendar->calendar->visibleDates().monthDates;
        ASSERT_FALSE(dates.empty());
        EXPECT_EQ(appFormatter().string(dates.front().date, "yyyy-MM-dd"), "2023-06-01")
            << "the month header stays on top";
        if (const char* dir = std::getenv("PLIMSET_RENDER_DIR")) {
            const auto file = std::filesystem::path(dir) / ("calendar-resized-" + std::to_string(width) + ".png");
            EXPECT_TRUE(ui::renderToPng(window.get(), file));
        }
    }
    // Halfway down a month, the same rows stay in view.
    calendar->calendar->scrollToDate(at(2023, 9, 17), calendargrid::ScrollRequest{true, 0, {}});
    settle();
    const auto before = calendar->calendar->visibleDates().monthDates.front().date;
    window->resize(340, 844);
    settle();
    EXPECT_EQ(calendar->calendar->visibleDates().monthDates.front().date, before);
    EXPECT_EQ(calendar->weekDayView->monthYearLabel->text(), middleMonth());
}

// Near the grid's end a narrower window cannot keep this month's header on top (the grid ends sooner): back at
// the width it had, the grid is where it was, not where the narrow window had to stop.
TEST_F(CalendarScreenTest, AResizeNearTheEndComesBackToWhereTheGridWas) {
    insert(at(2022, 1, 10), 5);
    reopen();
    calendar->calendar->scrollToHeader(startOfMonth(Date::now()), calendargrid::ScrollRequest{true, 0, {}});
    settle();
    const int width = window->width();
    const double offset = calendar->calendar->contentOffset();
    const std::string title = calendar->weekDayView->monthYearLabel->text().toStdString();
    for (const int narrow : {330, 360, 330}) {
        SCOPED_TRACE(narrow);
        window->resize(narrow, window->height());
        settle();
        window->resize(width, window->height());
        settle();
        EXPECT_NEAR(calendar->calendar->contentOffset(), offset, 1.0);
        EXPECT_EQ(calendar->weekDayView->monthYearLabel->text().toStdString(), title);
    }
    // A scroll in between is the new place to keep.
    calendar->calendar->scrollToHeader(at(2023, 6, 1, 0), calendargrid::ScrollRequest{true, 0, {}});
    settle();
    window->resize(330, window->height());
    settle();
    const auto dates = calendar->calendar->visibleDates().monthDates;
    ASSERT_FALSE(dates.empty());
    EXPECT_EQ(appFormatter().string(dates.front().date, "yyyy-MM-dd"), "2023-06-01");
}

// A theme chosen while the calendar exists reaches its plus button at once, not after a restart.
TEST_F(CalendarScreenTest, ThePlusButtonTakesANewThemeColourAsItIsChosen) {
    for (const char* theme : {"pink", "green", "blue"}) {
        SCOPED_TRACE(theme);
        Preferences::shared().setString(theme, Preferences::PreferenceType::themeColor);
        core::NotificationCenter::defaultCenter().post(shell::themeColorChange, nullptr);
        const QColor now = shell::qColor(ColorTheme::fromRawValue(theme)->color());
        EXPECT_EQ(calendar->entryButton->backgroundColor(), now);
        EXPECT_EQ(calendar->entryButton->color, now);
    }
}

// Scrolled by a person, the title names the month in view at every step, before the grid comes to rest.
TEST_F(CalendarScreenTest, TheTitleFollowsTheMonthWhileTheGridMoves) {
    insert(at(2022, 1, 10), 5);
    reopen();
    calendar->calendar->scrollToHeader(at(2023, 1, 1, 0), calendargrid::ScrollRequest{true, 0, {}});
    settle();
    ASSERT_EQ(calendar->weekDayView->monthYearLabel->text(), "January 2023");
    QScrollBar* bar = calendar->calendar->verticalScrollBar();
    const int step = static_cast<int>(calendar->calendar->cellHeight() * 2);
    for (int i = 0; i < 12; ++i) {
        bar->setValue(bar->value() + step);  // no time passes: the grid never rests
        SCOPED_TRACE(bar->value());
        EXPECT_EQ(calendar->weekDayView->monthYearLabel->text(), middleMonth());
    }
    EXPECT_NE(middleMonth(), "January 2023") << "the grid moved on by some months";
}

// The calendar keeps a slot for a tip at its data-option button, and nothing fills it: with no option ever
// chosen, as the screen shows, after a resize and after an option is chosen, no tip is on the screen.
TEST_F(CalendarScreenTest, NoTipIsShownOnTheCalendar) {
    core::SettingsSuite::standard().removeValue(history::kCalendarDataOptionKey);  // no option chosen yet
    reopen();
    QWidget* root = calendar->view();
    dispatch::manualClock().advance(1);
    settle();
    EXPECT_EQ(tipIn(root), nullptr);
    EXPECT_EQ(tipIn(window.get()), nullptr) << "nor anywhere in the window";
    EXPECT_TRUE(calendar->calendarDataOptionToolTip.isNull());
    window->resize(600, 844);
    settle();
    EXPECT_EQ(tipIn(root), nullptr);
    window->resize(390, 844);
    settle();
    if (const char* dir = std::getenv("PLIMSET_SCREENS")) {
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / "calendar-no-tip.png"));
    }
    calendar->chooseCalendarDataOption(history::CalendarDataOption::highestReps);
    dispatch::manualClock().advance(1);
    settle();
    EXPECT_EQ(tipIn(root), nullptr);
    EXPECT_TRUE(calendar->calendarDataOptionToolTip.isNull());
    core::SettingsSuite::standard().removeValue(history::kCalendarDataOptionKey);
}
