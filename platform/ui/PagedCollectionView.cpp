/*
 * Shows a horizontal pager whose offset is in pixels, page n starting at n times the view's width.
 * layoutCells finds the pages that cross the visible span, recycles cells of pages that left into
 * per-identifier pools, and asks the data source for cells of pages that came. Drags and wheel
 * steps move the offset directly; a release settles at once, while wheel steps settle after a
 * delay. Any press or programmatic scroll bumps settleGeneration_, which cancels a pending settle.
 * The data is loaded lazily on the first show, offset change or scroll.
 */
#include "ui/PagedCollectionView.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "dispatch/Guard.h"
#include "dispatch/Queue.h"

namespace ui {
namespace {

// A drag of more than this share of a page turns the page.
constexpr double kTurnShare = 0.2;
// In seconds, passed to asyncAfter.
constexpr double kSettleDelay = 0.15;

}  // namespace

CollectionCell::CollectionCell(QWidget* parent) : QWidget(parent) {}

PagedCollectionView::PagedCollectionView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

PagedCollectionView::~PagedCollectionView() = default;

void PagedCollectionView::registerCell(const QString& reuseIdentifier, std::function<CollectionCell*()> factory) {
    factories_[reuseIdentifier] = std::move(factory);
}

CollectionCell* PagedCollectionView::dequeueCell(const QString& reuseIdentifier) {
    // operator[] creates an empty pool for an identifier seen for the first time. Pooled cells are
    // still hidden from recycle; layoutCells shows them.
    auto& pool = pool_[reuseIdentifier];
    if (!pool.empty()) {
        CollectionCell* cell = pool.back();
        pool.pop_back();
        return cell;
    }
    const auto factory = factories_.find(reuseIdentifier);
    if (factory == factories_.end()) return nullptr;
    CollectionCell* cell = factory->second();
    if (!cell) return nullptr;
    cell->reuseIdentifier_ = reuseIdentifier;
    // Parented to the view, so the view owns every cell it made, shown or pooled.
    cell->setParent(this);
    cell->hide();
    ++created_;
    return cell;
}

int PagedCollectionView::pooledCellCount() const {
    int count = 0;
    for (const auto& [identifier, cells] : pool_) count += static_cast<int>(cells.size());
    return count;
}

// At least 1, so the divisions by the page width never divide by zero while the view has no width.
double PagedCollectionView::pageWidth() const { return std::max(1, width()); }

// For example, 5 items at width 400 give 1600. An empty collection gives -400, which is clamped to
// 0.
double PagedCollectionView::maximumOffset() const { return std::max(0.0, (count_ - 1) * pageWidth()); }

void PagedCollectionView::reloadData() {
    recycleAll();
    count_ = source_ ? std::max(0, source_->numberOfItems(*this)) : 0;
    loaded_ = true;
    // For example, going from 5 items to 2 at width 400 pulls an offset of 1600 back to 400.
    offset_ = std::clamp(offset_, 0.0, maximumOffset());
    layoutCells();
}

void PagedCollectionView::setContentOffset(double offset) {
    if (!loaded_) reloadData();
    offset_ = std::clamp(offset, 0.0, maximumOffset());
    layoutCells();
}

void PagedCollectionView::scrollToItem(int item) {
    if (!loaded_) reloadData();
    if (item < 0 || item >= count_) return;
    ++settleGeneration_;  // a programmatic scroll ends any wait for the user's move to settle
    setContentOffset(item * pageWidth());
}

std::optional<int> PagedCollectionView::currentItem() const {
    if (count_ <= 0) return std::nullopt;
    // For example, at width 400 an offset of 500 gives 1.25, so item 1, and 600 gives 1.5, which
    // lround rounds to item 2.
    return std::clamp(static_cast<int>(std::lround(offset_ / pageWidth())), 0, count_ - 1);
}

std::vector<int> PagedCollectionView::visibleItems() const {
    std::vector<int> items;
    for (const auto& [item, cell] : cells_) items.push_back(item);  // the map keeps them in order
    return items;
}

std::vector<CollectionCell*> PagedCollectionView::visibleCells() const {
    std::vector<CollectionCell*> cells;
    for (const auto& [item, cell] : cells_) cells.push_back(cell);
    return cells;
}

CollectionCell* PagedCollectionView::cellForItem(int item) const {
    const auto found = cells_.find(item);
    return found == cells_.end() ? nullptr : found->second;
}

std::optional<int> PagedCollectionView::itemOf(const CollectionCell* cell) const {
    for (const auto& [item, shown] : cells_) {
        if (shown == cell) return item;
    }
    return std::nullopt;
}

void PagedCollectionView::recycle(int item) {
    const auto found = cells_.find(item);
    if (found == cells_.end()) return;
    CollectionCell* cell = found->second;
    cells_.erase(found);
    cell->hide();
    cell->prepareForReuse();
    pool_[cell->reuseIdentifier()].push_back(cell);
}

void PagedCollectionView::recycleAll() {
    while (!cells_.empty()) recycle(cells_.begin()->first);
}

void PagedCollectionView::layoutCells() {
    // A data source that reloads from inside `cellForItem` or `willDisplay` gets its pages on the outer pass.
    if (layingOut_ || !loaded_ || !source_) return;
    // Set before calling into the data source, so a reload from its callbacks returns early
    // instead of laying out again.
    layingOut_ = true;
    const double page = pageWidth();
    // Remembered so that resizeEvent can turn the offset back into a page index.
    laidOutWidth_ = page;
    std::vector<int> wanted;
    if (count_ > 0 && width() > 0) {
        const int first = std::max(0, static_cast<int>(std::floor(offset_ / page)));
        // At width 400 and offset 500, first is 1 and last is ceil(900/400) - 1 = 2. At offset
        // 800, first and last are both 2.
        const int last = std::min(count_ - 1, static_cast<int>(std::ceil((offset_ + width()) / page)) - 1);
        for (int item = first; item <= last; ++item) wanted.push_back(item);
    }
    std::vector<int> leaving;
    for (const auto& [item, cell] : cells_) {
        if (std::find(wanted.begin(), wanted.end(), item) == wanted.end()) leaving.push_back(item);
    }
    // Leaving cells go back to the pool before new ones are asked for, so the data source's
    // dequeue can reuse them.
    for (int item : leaving) recycle(item);
    for (int item : wanted) {
        const QRect rect(static_cast<int>(std::lround(item * page - offset_)), 0, width(), height());
        if (CollectionCell* shown = cellForItem(item)) {
            shown->setGeometry(rect);
            continue;
        }
        CollectionCell* cell = source_->cellForItem(*this, item);
        // When the data source gives no cell, the page stays empty.
        if (!cell) continue;
        // Recorded before willDisplay, so cellForItem and itemOf find the cell during that
        // callback.
        cells_[item] = cell;
        cell->setGeometry(rect);
        cell->show();
        source_->willDisplay(*this, *cell, item);
        // The page scrolls with this view's keys; a stop of its own would ring the same area a second time.
        for (QAbstractScrollArea* area : pageScrollAreas(*cell)) area->setFocusPolicy(Qt::NoFocus);
    }
    layingOut_ = false;
}

void PagedCollectionView::settleOn(int item) {
    // The target is clamped, so Left on the first page settles on page 0 and still tells the data
    // source.
    setContentOffset(std::clamp(item, 0, std::max(0, count_ - 1)) * pageWidth());
    if (source_) source_->didEndDecelerating(*this);
}

void PagedCollectionView::scheduleSettle() {
    // The task acts only if no later wheel step, press or scroll has bumped the counter, so only
    // the last step of a burst settles.
    const unsigned generation = ++settleGeneration_;
    dispatch::Queue::main()->asyncAfter(kSettleDelay, dispatch::Guard(this), [this, generation] {
        if (generation != settleGeneration_) return;
        if (const auto item = currentItem()) settleOn(*item);
    });
}

void PagedCollectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The page in view stays in view. The offset counts pages of the width last laid out (a scroll asked for
    // before the view had its size counted pages of that size, and a first resize reports no old size).
    if (loaded_ && count_ > 0) {
        // For example, laid out at width 400, an offset of 800 is item 2; after a resize to 500
        // the offset becomes 1000.
        const int item = std::clamp(static_cast<int>(std::lround(offset_ / laidOutWidth_)), 0, count_ - 1);
        offset_ = item * pageWidth();
    }
    layoutCells();
}

void PagedCollectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!loaded_) reloadData();
    layoutCells();
}

void PagedCollectionView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // Wheel turns that are mostly vertical, or have no horizontal part, are ignored and go on to
    // the parent.
    if (delta.x() == 0 || std::abs(delta.x()) < std::abs(delta.y())) {
        event->ignore();
        return;
    }
    event->accept();
    // One 120-unit notch moves a quarter page. A positive x delta lowers the offset, moving back a
    // page.
    setContentOffset(offset_ - delta.x() / 120.0 * pageWidth() / 4);
    scheduleSettle();
}

std::vector<QAbstractScrollArea*> PagedCollectionView::pageScrollAreas(const CollectionCell& cell) {
    std::vector<QAbstractScrollArea*> areas;
    for (QAbstractScrollArea* area : cell.findChildren<QAbstractScrollArea*>()) {
        // Item views are left out of the keyboard scrolling.
        if (qobject_cast<QAbstractItemView*>(area)) continue;
        bool inner = false;
        for (QWidget* up = area->parentWidget(); up && up != &cell; up = up->parentWidget()) {
            if (qobject_cast<QAbstractScrollArea*>(up)) inner = true;
        }
        // An area nested in another scroll area inside the cell is left out, so only the outermost
        // areas are returned.
        if (!inner) areas.push_back(area);
    }
    return areas;
}

bool PagedCollectionView::scrollPageInView(int key) {
    const auto item = currentItem();
    const CollectionCell* cell = item ? cellForItem(*item) : nullptr;
    if (!cell) return false;
    for (QAbstractScrollArea* area : pageScrollAreas(*cell)) {
        QScrollBar* bar = area->verticalScrollBar();
        // The first area that is visible and has range to scroll takes the key.
        if (!area->isVisible() || !bar || bar->maximum() <= bar->minimum()) continue;
        switch (key) {
            case Qt::Key_Up:
                bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
                break;
            case Qt::Key_Down:
                bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
                break;
            case Qt::Key_PageUp:
                bar->triggerAction(QAbstractSlider::SliderPageStepSub);
                break;
            case Qt::Key_PageDown:
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
                break;
            case Qt::Key_Home:
                bar->triggerAction(QAbstractSlider::SliderToMinimum);
                break;
            case Qt::Key_End:
                bar->triggerAction(QAbstractSlider::SliderToMaximum);
                break;
            default:
                // Any other key is refused at once, without trying the remaining areas.
                return false;
        }
        return true;
    }
    return false;
}

void PagedCollectionView::keyPressEvent(QKeyEvent* event) {
    const auto item = currentItem();
    if (item && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        event->accept();
        // settleOn clamps, so at either end the page stays put but the data source is still told.
        settleOn(*item + (event->key() == Qt::Key_Right ? 1 : -1));
        return;
    }
    // The keypad modifier is ignored so that keypad keys still scroll; any other modifier passes
    // the key on to QWidget.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && scrollPageInView(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PagedCollectionView::mousePressEvent(QMouseEvent* event) {
    dragFrom_ = event->position();
    dragStartOffset_ = offset_;
    // A press cancels a pending wheel settle.
    ++settleGeneration_;
    event->accept();
}

void PagedCollectionView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragFrom_) return;
    // The offset follows the pointer: dragging right lowers it. setContentOffset clamps it to the
    // range.
    setContentOffset(dragStartOffset_ - (event->position().x() - dragFrom_->x()));
    event->accept();
}

void PagedCollectionView::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a tracked press is ignored.
    if (!dragFrom_) return;
    const double moved = dragFrom_->x() - event->position().x();
    dragFrom_.reset();
    event->accept();
    // For example, starting at offset 400 with width 400 gives start 1. A leftward drag of 100
    // pixels is more than 80 and turns to page 2, while 60 pixels stays on page 1.
    const int start = static_cast<int>(std::lround(dragStartOffset_ / pageWidth()));
    int target = start;
    if (moved > kTurnShare * pageWidth()) target = start + 1;
    if (moved < -kTurnShare * pageWidth()) target = start - 1;
    settleOn(target);
}

}  // namespace ui
