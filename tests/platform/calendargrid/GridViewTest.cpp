// The grid on screen: cells only for the rows in view and reused, scrolls asked for before the data is there,
// settled dates split by owner, selection by a click as a person or a script makes it, reloads of chosen dates,
// and a row of weeks that rests on whole pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "calendargrid/GridView.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"

using namespace calendargrid;
using core::Date;

namespace {

core::Calendar utc(int firstWeekday = 1) {
    return core::Calendar(core::Locale("en_US"), *core::TimeZone::named("UTC"), firstWeekday);
}

Date day(int year, int month, int d) {
    return *utc().date(core::DateComponents{.year = year, .month = month, .day = d});
}

class DayCell : public GridCell {
public:
    std::optional<CellState> state;
    void prepareForReuse() override { state.reset(); }
};

// Records every call-back; shows month headers of 30 points.
class RecordingDelegate : public GridDelegate {
public:
    Configuration configuration;
    std::vector<Date> asked;  // cellForDate
    std::vector<Date> selected;
    std::vector<VisibleDates> settled;
    int configurations = 0;

    Configuration configureCalendar(GridView&) override {
        ++configurations;
        return configuration;
    }
    GridCell* cellForDate(GridView& grid, const CellState& state) override {
        asked.push_back(state.date);
        auto* cell = dynamic_cast<DayCell*>(grid.dequeueCell("day"));
        if (cell) cell->state = state;
        return cell;
    }
    void didSelect(GridView&, const CellState& state, GridCell*) override { selected.push_back(state.date); }
    double headerHeight(GridView&) override { return 30; }
    void didSettle(GridView&, const VisibleDates& dates) override { settled.push_back(dates); }
};

class GridViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        delegate.configuration.start = day(2015, 1, 1);
        delegate.configuration.end = day(2024, 12, 31);
        delegate.configuration.calendar = utc();
        delegate.configuration.firstWeekday = 1;
        grid.registerCell("day", [] { return new DayCell; });
        grid.setGridDelegate(&delegate);
        grid.setCellHeight(60);
        grid.setSpacing(5);
        grid.resize(390, 600);
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            dispatch::drain();
            QCoreApplication::processEvents();
        }
    }
    // Every cell on screen is placed where the layout puts its day (a month day is found by its date).
    void expectCellsMatchTheirPlaces() {
        for (GridCell* cell : grid.visibleCells()) {
            auto* day = dynamic_cast<DayCell*>(cell);
            ASSERT_TRUE(day && day->state);
            const QRect expected =
                grid.contentRectOf(day->state->indexPath)
                    .translated(-grid.horizontalScrollBar()->value(), -grid.verticalScrollBar()->value())
                    .toAlignedRect();
            EXPECT_EQ(cell->geometry(), expected);
            if (day->state->isInMonth()) {
                EXPECT_EQ(grid.cellForDate(day->state->date), cell);
            }
        }
    }
    void click(QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), grid.viewport()->mapToGlobal(QPointF(at)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), grid.viewport()->mapToGlobal(QPointF(at)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &release);
    }

    RecordingDelegate delegate;
    GridView grid;
};

}  // namespace

TEST_F(GridViewTest, TenYearsKeepAboutOneScreenOfCellsWhileScrollingThrough) {
    grid.show();
    settle();
    ASSERT_TRUE(grid.isReady());
    ASSERT_EQ(grid.layout().sections().size(), 120u);
    const double step = 250;
    for (double offset = 0; offset < 120 * 6 * 65; offset += step) {
        grid.setContentOffset(offset);
        expectCellsMatchTheirPlaces();
        ASSERT_LE(grid.visibleCells().size(), 77u);
    }
    // Cells are reused: about one screen and a row were ever made.
    EXPECT_LE(grid.createdCellCount(), 77);
    EXPECT_GT(delegate.asked.size(), 3000u);
}

TEST_F(GridViewTest, AScrollAskedForBeforeTheDataHappensAfterTheLoadAndThenCompletes) {
    bool completed = false;
    grid.scrollToDate(day(2020, 6, 17), ScrollRequest{true, 0, [&] { completed = true; }});
    bool reloaded = false;
    grid.reloadData([&] { reloaded = true; });
    settle();
    EXPECT_FALSE(completed) << "not on screen yet";
    EXPECT_FALSE(grid.cellForDate(day(2020, 6, 17)));
    grid.show();
    settle();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(reloaded);
    ASSERT_TRUE(grid.cellForDate(day(2020, 6, 17)));
    // The day's row is at the top.
    const auto state = grid.cellState(day(2020, 6, 17));
    ASSERT_TRUE(state);
    EXPECT_EQ(grid.contentRectOf(state->indexPath).top(), grid.contentOffset());
    ASSERT_FALSE(delegate.settled.empty());
    // Settled: June 2020 begins on a Monday, so its first row has one in-date, 31 May.
    const VisibleDates& dates = delegate.settled.back();
    ASSERT_FALSE(dates.monthDates.empty());
    for (const auto& s : dates.monthDates) EXPECT_TRUE(s.isInMonth());
    for (const auto& s : dates.inDates) EXPECT_EQ(s.owner, DateOwner::inDate);
    EXPECT_TRUE(dates.outDates.empty());
}

TEST_F(GridViewTest, AHeaderScrollAddsItsExtraOffset) {
    grid.show();
    settle();
    grid.scrollToHeader(day(2019, 3, 1), ScrollRequest{false, -40, {}});
    const auto state = grid.cellState(day(2019, 3, 1));
    ASSERT_TRUE(state);
    // The header lies 30 points above the first row.
    EXPECT_EQ(grid.contentOffset(), grid.contentRectOf(state->indexPath).top() - 30 - 40);
}

TEST_F(GridViewTest, AClickOnAMonthDaySelectsItAndInDatesAreNotSelectable) {
    grid.show();
    settle();
    grid.scrollToDate(day(2024, 3, 1), ScrollRequest{false, 0, {}});
    const auto first = grid.cellState(day(2024, 3, 1));
    ASSERT_TRUE(first);
    click(grid.visualRect(grid.model()->index(grid.layout().flatIndexOf(first->indexPath), 0)).center());
    ASSERT_EQ(delegate.selected.size(), 1u);
    EXPECT_EQ(delegate.selected[0], day(2024, 3, 1));
    // 25 February is an in-date of March's first row (March 2024 begins on a Friday): no selection.
    const IndexPath inDate{first->indexPath.section, 0};
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(grid.layout().flatIndexOf(inDate), 0)) & Qt::ItemIsEnabled);
    click(grid.visualRect(grid.model()->index(grid.layout().flatIndexOf(inDate), 0)).center());
    EXPECT_EQ(delegate.selected.size(), 1u);
    // Items carry the day written out, which is what a script selects.
    EXPECT_EQ(grid.model()->index(grid.layout().flatIndexOf(first->indexPath), 0).data().toString(), "March 1, 2024");
}

TEST_F(GridViewTest, ReloadingDatesAsksOnlyForThoseCellsAndAFullReloadAsksForTheConfigurationAgain) {
    grid.show();
    settle();
    grid.scrollToDate(day(2024, 3, 1), ScrollRequest{false, 0, {}});
    delegate.asked.clear();
    bool done = false;
    grid.reloadDates({day(2024, 3, 5), day(2024, 3, 6), day(2010, 1, 1)}, [&] { done = true; });
    settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(delegate.asked, (std::vector<Date>{day(2024, 3, 5), day(2024, 3, 6)}));
    const int before = delegate.configurations;
    grid.reloadData();
    EXPECT_EQ(delegate.configurations, before + 1);
    expectCellsMatchTheirPlaces();
}

TEST_F(GridViewTest, ARowOfWeeksRestsOnWholePages) {
    delegate.configuration.strictMonths = false;
    delegate.configuration.rows = 1;
    delegate.configuration.start = day(2024, 2, 1);
    delegate.configuration.end = day(2024, 3, 20);
    grid.setScrollDirection(ScrollDirection::horizontal);
    grid.setCellHeight(0);
    grid.show();
    settle();
    grid.scrollToDate(day(2024, 3, 13), ScrollRequest{true, 0, {}});
    settle();
    ASSERT_FALSE(delegate.settled.empty());
    const VisibleDates& week = delegate.settled.back();
    ASSERT_EQ(week.monthDates.size(), 7u);
    EXPECT_EQ(week.monthDates.front().date, day(2024, 3, 10));
    EXPECT_EQ(week.monthDates.back().date, day(2024, 3, 16));
    // A swipe that stops between two weeks comes to rest on the nearer one.
    grid.horizontalScrollBar()->setValue(static_cast<int>(grid.contentOffset() + grid.viewport()->width() * 0.7));
    dispatch::manualClock().advance(0.2);
    settle();
    EXPECT_EQ(delegate.settled.back().monthDates.front().date, day(2024, 3, 17));
    EXPECT_EQ(delegate.settled.back().monthDates.size(), 4u) << "the last week ends with the end day";
}

// A header whose month is still on screen but whose own place has scrolled out leaves the screen: it is not left
// where it was last placed, over the rows now there.
TEST_F(GridViewTest, AHeaderScrolledOutOfViewIsNotLeftOverTheRows) {
    class Headed : public RecordingDelegate {
    public:
        GridHeader* headerForSection(GridView& grid, core::Date, core::Date) override {
            return grid.dequeueHeader("month");
        }
    } headed;
    headed.configuration = delegate.configuration;
    grid.registerHeader("month", [] { return new GridHeader; });
    grid.setGridDelegate(&headed);
    grid.show();
    settle();
    const auto shownHeaders = [&] {
        std::vector<QRect> shown;
        // Found with dynamic_cast: the helper classes have no meta-object of their own.
        for (QWidget* child : grid.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (dynamic_cast<GridHeader*>(child) && child->isVisible()) shown.push_back(child->geometry());
        }
        return shown;
    };
    // Where each month's header lies in the content.
    std::vector<int> headerTops;
    for (int month = 1; month <= 12; ++month) {
        const auto first = grid.cellState(day(2015, month, 1));
        ASSERT_TRUE(first);
        headerTops.push_back(static_cast<int>(std::lround(grid.contentRectOf(first->indexPath).top() - 30)));
    }
    // Down by less than the first month's height, then to just above and just below February's header: every
    // header shown is on screen, at its own month's place.
    for (double offset : {0.0, 35.0, headerTops[1] - 3.0, headerTops[1] + 10.0}) {
        grid.setContentOffset(offset);
        const auto shown = shownHeaders();
        EXPECT_FALSE(shown.empty()) << offset;
        for (const QRect& header : shown) {
            EXPECT_TRUE(header.intersects(grid.viewport()->rect())) << offset;
            const int top = header.top() + static_cast<int>(std::lround(grid.contentOffset()));
            EXPECT_NE(std::find(headerTops.begin(), headerTops.end(), top), headerTops.end())
                << "a header at " << header.top() << " after a scroll to " << offset;
        }
    }
    grid.setGridDelegate(&delegate);
}

// The keyboard on the grid: the focus puts it on a day in view; the arrows move it by a day and by a week, across
// months (never onto a leading day of another month) and no further than the grid's ends, the grid scrolling with
// it; Return and Space select it as a click does.
TEST_F(GridViewTest, TheArrowsMoveTheDayByDaysAndWeeksAndReturnOrSpaceSelectsIt) {
    grid.show();
    settle();
    grid.scrollToDate(day(2024, 3, 1), ScrollRequest{false, 0, {}});
    QApplication::setActiveWindow(&grid);
    const auto current = [&] { return grid.currentIndex().data().toString().toStdString(); };
    const auto key = [&](int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier,
                        code == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(&grid, &press);
        settle();
    };
    const auto whollyInView = [&] { return grid.viewport()->rect().contains(grid.visualRect(grid.currentIndex())); };
    grid.clearFocus();
    grid.setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(current(), "March 5, 2024") << "today (the tests' clock), in view";

    // Up from March 5 lands on February's own row, never on March's leading days.
    const struct {
        int key;
        const char* day;
    } moves[] = {
        {Qt::Key_Right, "March 6, 2024"}, {Qt::Key_Down, "March 13, 2024"},  {Qt::Key_Left, "March 12, 2024"},
        {Qt::Key_Up, "March 5, 2024"},    {Qt::Key_Up, "February 27, 2024"}, {Qt::Key_Left, "February 26, 2024"},
        {Qt::Key_Down, "March 4, 2024"},  {Qt::Key_Right, "March 5, 2024"},
    };
    for (const auto& move : moves) {
        key(move.key);
        EXPECT_EQ(current(), move.day);
        EXPECT_TRUE(whollyInView()) << move.day;
    }
    // Weeks down, past what the screen holds: the grid follows, as little as it takes, leaving the ring's room
    // under the day.
    int scrolls = 0;
    for (int week = 0; week < 12; ++week) {
        const double before = grid.contentOffset();
        key(Qt::Key_Down);
        EXPECT_TRUE(whollyInView()) << current();
        if (grid.contentOffset() == before) continue;
        ++scrolls;
        EXPECT_NEAR(grid.visualRect(grid.currentIndex()).bottom(),
                    grid.viewport()->height() - 1 - calendargrid::GridView::kRevealRoom, 2)
            << current();
    }
    EXPECT_GT(scrolls, 0);
    EXPECT_EQ(current(), "May 28, 2024");

    key(Qt::Key_Return);
    key(Qt::Key_Space);
    EXPECT_EQ(delegate.selected, (std::vector<Date>{day(2024, 5, 28), day(2024, 5, 28)}));

    // The ends stop it: the focus coming back, today out of view, finds the first day wholly in view.
    grid.scrollToDate(day(2015, 1, 1), ScrollRequest{false, 0, {}});
    grid.clearFocus();
    grid.setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(current(), "January 1, 2015");
    key(Qt::Key_Left);
    key(Qt::Key_Up);
    EXPECT_EQ(current(), "January 1, 2015");
    grid.scrollToDate(day(2024, 12, 31), ScrollRequest{false, 0, {}});
    grid.clearFocus();
    grid.setFocus(Qt::TabFocusReason);
    settle();
    for (int i = 0; i < 10; ++i) key(Qt::Key_Down);
    for (int i = 0; i < 10; ++i) key(Qt::Key_Right);
    EXPECT_EQ(current(), "December 31, 2024");
    EXPECT_TRUE(whollyInView());
}
