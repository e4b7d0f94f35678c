#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAbstractScrollArea;

namespace ui {

class PagedCollectionView;

// A page of a `PagedCollectionView`. Cells are made by the factory registered for their reuse identifier,
// handed out by `PagedCollectionView::dequeueCell`, and taken back when their page leaves the screen (hidden,
// then `prepareForReuse`), so a collection of any length keeps about two cells alive.
class CollectionCell : public QWidget {
public:
    explicit CollectionCell(QWidget* parent = nullptr);
    const QString& reuseIdentifier() const { return reuseIdentifier_; }
    virtual void prepareForReuse() {}
    // The parts of the cell a person points at one by one (a podium's places), in the order they are seen, in the
    // cell's coordinates: the keyboard goes through them as through rows. By default the whole cell.
    virtual std::vector<QRect> keyboardParts() const { return {rect()}; }

private:
    friend class PagedCollectionView;
    QString reuseIdentifier_;
};

// The collection's data source and delegate in one. Main thread.
class PagedCollectionDataSource {
public:
    virtual ~PagedCollectionDataSource() = default;
    virtual int numberOfItems(PagedCollectionView& view) = 0;
    // The cell of an item coming on screen: dequeued from the view and configured.
    virtual CollectionCell* cellForItem(PagedCollectionView& view, int item) = 0;
    // Right after `cellForItem`, with the cell placed and shown.
    virtual void willDisplay(PagedCollectionView& /*view*/, CollectionCell& /*cell*/, int /*item*/) {}
    // A move by the user came to rest on a whole page.
    virtual void didEndDecelerating(PagedCollectionView& /*view*/) {}
};

// A horizontal collection with one item per page, each page the size of the view. Only the pages on screen
// have cells. The user moves a page on or back by dragging, with the horizontal wheel or with the arrow keys;
// a drag or a wheel turn comes to rest on a whole page (0.15 s after the last wheel step, on the dispatch
// clock) and then tells the data source. Programmatic scrolls are immediate and do not tell it.
// The view is the pages' one keyboard stop: a scroll area a page lays out as its own (not a list) is no stop of its
// own; Left and Right turn the pages, Up, Down, Page Up, Page Down, Home and End scroll the page in view.
class PagedCollectionView : public QWidget {
public:
    explicit PagedCollectionView(QWidget* parent = nullptr);
    ~PagedCollectionView() override;

    void setDataSource(PagedCollectionDataSource* source) { source_ = source; }
    PagedCollectionDataSource* dataSource() const { return source_; }

    void registerCell(const QString& reuseIdentifier, std::function<CollectionCell*()> factory);
    // A cell of the identifier: a reused one when one is free, else a new one. Null for an unknown identifier.
    CollectionCell* dequeueCell(const QString& reuseIdentifier);

    // Takes back every cell, asks the data source for the number of items again and shows the pages in view
    // anew (the offset is kept, within the new range).
    void reloadData();
    int numberOfItems() const { return count_; }

    // Puts the item's page in view at once (no animation); an item outside the collection is ignored.
    void scrollToItem(int item);
    // The item whose page covers most of the view; none while the collection is empty.
    std::optional<int> currentItem() const;
    // The items whose pages are on screen, left to right, and their cells in the same order.
    std::vector<int> visibleItems() const;
    std::vector<CollectionCell*> visibleCells() const;
    CollectionCell* cellForItem(int item) const;
    std::optional<int> itemOf(const CollectionCell* cell) const;

    double contentOffset() const { return offset_; }
    void setContentOffset(double offset);
    // Cells made so far, and cells waiting for reuse (for tests and benchmarks).
    int createdCellCount() const { return created_; }
    int pooledCellCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double pageWidth() const;
    double maximumOffset() const;
    void layoutCells();
    void recycle(int item);
    void recycleAll();
    // Rests on `item`'s page and tells the data source.
    void settleOn(int item);
    void scheduleSettle();
    // The scroll areas a cell lays out as its own (not lists, nor inside another scroll area), outermost first.
    static std::vector<QAbstractScrollArea*> pageScrollAreas(const CollectionCell& cell);
    // Up, Down, Page Up, Page Down, Home or End on the page in view; false when there is nothing to scroll.
    bool scrollPageInView(int key);

    PagedCollectionDataSource* source_ = nullptr;
    int count_ = 0;
    bool loaded_ = false;
    double offset_ = 0;
    double laidOutWidth_ = 1;  // the page width `offset_` counts in
    std::map<QString, std::function<CollectionCell*()>> factories_;
    std::map<QString, std::vector<CollectionCell*>> pool_;
    std::map<int, CollectionCell*> cells_;  // by item
    int created_ = 0;
    bool layingOut_ = false;
    unsigned settleGeneration_ = 0;
    std::optional<QPointF> dragFrom_;
    double dragStartOffset_ = 0;
};

}  // namespace ui
