// The paged collection: one page per item, cells reused with prepare-for-reuse, will-display and end-of-move
// calls, the visible items in order, scrolls to an item and reloads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <string>
#include <vector>

#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "ui/PagedCollectionView.h"

namespace {

// Page stores the item it was configured for and counts its recycles. prepareForReuse sets item
// back to -1, so a recycled cell shown without being configured again would show up as -1 in
// shownItems.
class Page : public ui::CollectionCell {
public:
    int item = -1;
    int reuses = 0;
    void prepareForReuse() override {
        ++reuses;
        item = -1;
    }
};

// Logs what the view asks and tells, one entry a call.
class Source : public ui::PagedCollectionDataSource {
public:
    // The view reads count on every numberOfItems call, so a test sets it before show() or
    // reloadData() for the view to see the new size.
    int count = 0;
    std::vector<std::string> log;
    int numberOfItems(ui::PagedCollectionView&) override { return count; }
    // This relies on SetUp registering the "Page" factory before the view asks for any cell. Each
    // call logs one "cell n" entry, which is how the tests count the cells the view requests.
    ui::CollectionCell* cellForItem(ui::PagedCollectionView& view, int item) override {
        auto* page = dynamic_cast<Page*>(view.dequeueCell(QStringLiteral("Page")));
        page->item = item;
        log.push_back("cell " + std::to_string(item));
        return page;
    }
    // The check inside a data-source callback requires the cell to be shown already when the view
    // announces it. A display call before the cell is made visible fails the test that caused it.
    void willDisplay(ui::PagedCollectionView&, ui::CollectionCell& cell, int item) override {
        EXPECT_FALSE(cell.isHidden());
        log.push_back("display " + std::to_string(item));
    }
    // Logs the page the motion settled on, or -1 when the view has no current item.
    void didEndDecelerating(ui::PagedCollectionView& view) override {
        log.push_back("rest " + std::to_string(view.currentItem().value_or(-1)));
    }
};

class PagedCollectionViewTest : public ::testing::Test {
protected:
    // The factory is registered before the source is attached. At 300 wide, page n starts at
    // content offset n * 300. The view is not shown yet, so each test sets source.count before
    // show().
    void SetUp() override {
        view.registerCell(QStringLiteral("Page"), [] { return new Page; });
        view.setDataSource(&source);
        view.resize(300, 500);
    }
    // Unhooks the source before the fixture's members are destroyed.
    void TearDown() override { view.setDataSource(nullptr); }
    // Reads the item stored in each visible cell, in visibleCells order. This shows the cells were
    // really configured, while visibleItems only gives the view's own list of indices.
    std::vector<int> shownItems() {
        std::vector<int> items;
        for (ui::CollectionCell* cell : view.visibleCells()) items.push_back(dynamic_cast<Page*>(cell)->item);
        return items;
    }
    // source is declared before view, so view is destroyed first and never outlives the data
    // source it points to.
    Source source;
    ui::PagedCollectionView view;
};

// With 1000 items, showing the view builds only the first page: one cell request and one display.
TEST_F(PagedCollectionViewTest, ShowsOnePagePerItemAndScrollsToAnItemAtOnce) {
    source.count = 1000;
    view.show();
    EXPECT_EQ(view.numberOfItems(), 1000);
    EXPECT_EQ(view.visibleItems(), (std::vector<int>{0}));
    EXPECT_EQ(source.log, (std::vector<std::string>{"cell 0", "display 0"}));

    source.log.clear();
    // The jump needs no clock. The offset becomes 700 * 300 = 210000, and cell 700 sits at x 0
    // filling the 300x500 view.
    view.scrollToItem(700);
    EXPECT_EQ(view.visibleItems(), (std::vector<int>{700}));
    EXPECT_EQ(shownItems(), (std::vector<int>{700}));
    EXPECT_EQ(view.currentItem(), 700);
    EXPECT_DOUBLE_EQ(view.contentOffset(), 700 * 300.0);
    ASSERT_EQ(view.cellForItem(700), view.visibleCells().front());
    EXPECT_EQ(view.cellForItem(700)->geometry(), QRect(0, 0, 300, 500));
    // A programmatic scroll tells nothing about a rest.
    EXPECT_EQ(source.log, (std::vector<std::string>{"cell 700", "display 700"}));

    // Out of range: nothing moves.
    view.scrollToItem(1000);
    // 1000 is one past the last index, 999. Neither call changes the current item.
    view.scrollToItem(-1);
    EXPECT_EQ(view.currentItem(), 700);
}

// An offset of 2.5 pages (750) splits the screen. Item 2 starts at 2*300 - 750 = -150 and item 3
// at 3*300 - 750 = 150, so both are visible in ascending order.
TEST_F(PagedCollectionViewTest, PagesBetweenTwoItemsAreVisibleInOrderAndCellsAreReused) {
    source.count = 50;
    view.show();
    view.setContentOffset(2.5 * 300);
    EXPECT_EQ(view.visibleItems(), (std::vector<int>{2, 3}));
    EXPECT_EQ(shownItems(), (std::vector<int>{2, 3}));
    EXPECT_EQ(view.cellForItem(2)->geometry().left(), -150);
    EXPECT_EQ(view.cellForItem(3)->geometry().left(), 150);

    // Paging through every item keeps two cells: a cell leaving the screen is prepared and reused.
    for (int item = 0; item < 50; ++item) view.scrollToItem(item);
    // At most three cells are created across 49 page changes, so nearly every change must recycle
    // a cell. The bound of 45 reuses leaves a little slack.
    EXPECT_LE(view.createdCellCount(), 3);
    int reuses = 0;
    // This counts reuses over the view's Page children, so it expects the cells to be parented to
    // the view.
    for (Page* page : view.findChildren<Page*>()) reuses += page->reuses;
    EXPECT_GE(reuses, 45);
    EXPECT_EQ(shownItems(), (std::vector<int>{49}));
}

// Shrinking from 10 items to 5 while on item 8 clamps the page to the new last index, 4. The
// reload asks the source only for that one cell.
TEST_F(PagedCollectionViewTest, ReloadAsksAgainAndKeepsThePageWithinTheNewRange) {
    source.count = 10;
    view.show();
    view.scrollToItem(8);
    source.count = 5;
    source.log.clear();
    view.reloadData();
    EXPECT_EQ(view.numberOfItems(), 5);
    EXPECT_EQ(view.currentItem(), 4);
    EXPECT_EQ(source.log, (std::vector<std::string>{"cell 4", "display 4"}));

    // With zero items there is no current item, and every cell created so far goes back to the
    // pool.
    source.count = 0;
    view.reloadData();
    EXPECT_TRUE(view.visibleItems().empty());
    EXPECT_FALSE(view.currentItem());
    EXPECT_EQ(view.pooledCellCount(), view.createdCellCount());
}

// The scroll is requested before the view has a size or is shown. It must still land on item 12
// once the view is sized to 320x400.
TEST_F(PagedCollectionViewTest, AScrollBeforeTheViewHasItsSizeLandsOnTheItem) {
    source.count = 30;
    // This second view shares the fixture's source, so it detaches the source itself before the
    // test ends.
    ui::PagedCollectionView late;
    late.registerCell(QStringLiteral("Page"), [] { return new Page; });
    late.setDataSource(&source);
    late.scrollToItem(12);
    late.resize(320, 400);
    late.show();
    EXPECT_EQ(late.currentItem(), 12);
    EXPECT_EQ(late.visibleItems(), (std::vector<int>{12}));
    late.setDataSource(nullptr);
}

// Starting from item 4, the log is cleared so that only the user's moves are checked.
TEST_F(PagedCollectionViewTest, TheUsersMovesComeToRestOnAWholePageAndTellTheSource) {
    source.count = 10;
    view.show();
    view.scrollToItem(4);
    source.log.clear();

    // Arrow keys turn one page and rest at once.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // Right arrow from item 4 goes to item 5 and logs "rest 5" at once, without any clock advance.
    QCoreApplication::sendEvent(&view, &right);
    EXPECT_EQ(view.currentItem(), 5);
    EXPECT_EQ(source.log.back(), "rest 5");

    // A wheel turn part of the way rests on the nearest page 0.15 s after the last step.
    source.log.clear();
    // A horizontal angle delta of -360 (three notches of 120) moves the content 225 px forward.
    // The offset becomes 5*300 + 225 = 1725, so pages 5 and 6 share the screen.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(-120 * 3, 0), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    EXPECT_DOUBLE_EQ(view.contentOffset(), 5 * 300.0 + 225);
    EXPECT_EQ(view.visibleItems(), (std::vector<int>{5, 6}));
    // At 0.1 s the view has not yet come to rest. At 0.2 s (past 0.15 s) it rests on page 6,
    // because 225 is more than half of 300. The offset then snaps to 6 * 300 = 1800.
    dispatch::manualClock().advance(0.1);
    EXPECT_TRUE(std::find(source.log.begin(), source.log.end(), "rest 6") == source.log.end());
    dispatch::manualClock().advance(0.1);
    EXPECT_EQ(source.log.back(), "rest 6");
    EXPECT_DOUBLE_EQ(view.contentOffset(), 6 * 300.0);
    EXPECT_EQ(view.visibleItems(), (std::vector<int>{6}));
}

}  // namespace
