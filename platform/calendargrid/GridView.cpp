/*
 * Shows a GridLayout as a scrolling Qt item view whose cells and section headers are pooled
 * widgets made by factories registered under reuse identifiers. A private list model exposes one
 * item per cell in flat order, so keyboard movement, accessibility text and clicks go through
 * standard model indexes. load builds the layout from the delegate's configuration, and
 * computeGeometry derives section tops, row counts and the content length. layoutPass then places
 * only the cells and headers touching the viewport, recycling the rest. Scroll requests and
 * completions wait until the view has both data and a size; after user scrolling, a delayed,
 * generation-checked settle reports the visible dates.
 */
#include "calendargrid/GridView.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "core/DateFormatter.h"
#include "dispatch/Queue.h"

namespace calendargrid {

GridCell::GridCell(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

GridHeader::GridHeader(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

QString GridDelegate::accessibleText(GridView& /*grid*/, const CellState& state) {
    // One formatter is shared by every call, so each cell's text comes from the same pattern.
    static const core::DateFormatter formatter;
    return QString::fromStdString(formatter.string(state.date, "MMMM d, yyyy"));
}

// One item per cell of the layout, in grid order.
class GridView::Model : public QAbstractListModel {
public:
    explicit Model(GridView& view) : QAbstractListModel(&view), view_(view) {}

    // A flat list with no children: any valid parent has zero rows.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : view_.layout_.cellCount(); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || !view_.delegate_) return {};
        const auto state = view_.layout_.cellState(view_.layout_.pathOfFlatIndex(index.row()));
        if (!state) return {};
        return view_.delegate_->accessibleText(view_, *state);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        const IndexPath path = view_.layout_.pathOfFlatIndex(index.row());
        const auto& section = view_.layout_.sections().at(static_cast<std::size_t>(path.section));
        // In-dates get no flags, so they can be neither enabled nor selected as items.
        return path.item < section.inDates ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    // Runs the change between begin and end reset, so attached views never see a row count from
    // one layout with data from another.
    void reset(std::function<void()> change) {
        beginResetModel();
        change();
        endResetModel();
    }

private:
    GridView& view_;
};

GridView::GridView(QWidget* parent) : QAbstractItemView(parent) {
    model_ = new Model(*this);
    setModel(model_);
    // The view keeps its own selected_ state; Qt's selection model is only used for the current
    // index.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(true);
    // A row acted on as a click (the window's keyboard handling reports Return and Space on a list's row so).
    QObject::connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (const auto state = stateOf(index)) select(*state);
    });
}

GridView::~GridView() = default;

void GridView::registerCell(const QString& reuseIdentifier, std::function<GridCell*()> factory) {
    cellFactories_[reuseIdentifier] = std::move(factory);
}

void GridView::registerHeader(const QString& reuseIdentifier, std::function<GridHeader*()> factory) {
    headerFactories_[reuseIdentifier] = std::move(factory);
}

GridCell* GridView::dequeueCell(const QString& reuseIdentifier) {
    // The most recently pooled widget is reused first. A new one is made only when the pool is
    // empty and a factory is registered; otherwise nullptr. createdCells_ counts only new widgets.
    auto& pool = cellPool_[reuseIdentifier];
    if (!pool.empty()) {
        GridCell* cell = pool.back();
        pool.pop_back();
        return cell;
    }
    const auto factory = cellFactories_.find(reuseIdentifier);
    if (factory == cellFactories_.end()) return nullptr;
    GridCell* cell = factory->second();
    if (!cell) return nullptr;
    cell->reuseIdentifier_ = reuseIdentifier;
    cell->setParent(viewport());
    ++createdCells_;
    return cell;
}

GridHeader* GridView::dequeueHeader(const QString& reuseIdentifier) {
    auto& pool = headerPool_[reuseIdentifier];
    if (!pool.empty()) {
        GridHeader* header = pool.back();
        pool.pop_back();
        return header;
    }
    const auto factory = headerFactories_.find(reuseIdentifier);
    if (factory == headerFactories_.end()) return nullptr;
    GridHeader* header = factory->second();
    if (!header) return nullptr;
    // The identifier is stored so recycling can return the header to the matching pool.
    header->reuseIdentifier_ = reuseIdentifier;
    header->setParent(viewport());
    return header;
}

void GridView::setScrollDirection(ScrollDirection direction) {
    direction_ = direction;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only vertical grids show a scroll bar; a horizontal grid moves by pages set through its
    // offset.
    setVerticalScrollBarPolicy(direction == ScrollDirection::vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    computeGeometry();
}

void GridView::setCellHeight(double height) {
    cellHeight_ = std::max(0.0, height);
    computeGeometry();
}

void GridView::setSpacing(double spacing) {
    spacing_ = std::max(0.0, spacing);
    computeGeometry();
}

void GridView::setContentInsets(QMargins insets) {
    insets_ = insets;
    computeGeometry();
}

// A hidden view or one with a zero height or a width under 7 counts as having no size, and layout
// and pending scrolls wait.
bool GridView::hasSize() const { return isVisible() && viewport()->width() >= 7 && viewport()->height() > 0; }

bool GridView::isReady() const { return loaded_ && hasSize(); }

void GridView::load() {
    if (!delegate_) return;
    // Widgets are pooled before the layout changes, because the flat indexes they are filed under
    // will not mean the same cells afterwards.
    recycleAll();
    const std::optional<CellState> current = currentState();
    model_->reset([this] {
        layout_ = GridLayout(delegate_->configureCalendar(*this));
        headerHeight_ = direction_ == ScrollDirection::vertical ? std::max(0.0, delegate_->headerHeight(*this)) : 0;
        // The selection is looked up again by date in the new layout and becomes empty when that
        // day is gone.
        if (selected_) selected_ = layout_.cellState(selected_->date);
    });
    loaded_ = true;
    computeGeometry();
    // The keyboard stays on its day (a reload keeps its own scroll position).
    if (current) {
        if (const auto state = layout_.cellState(current->date); state && state->isInMonth()) {
            setCurrentQuietly(indexOf(*state));
        }
    }
}

void GridView::reloadData(std::function<void()> completion) {
    load();
    // A scroll requested before the data arrived can run now, ahead of the completion.
    runPending();
    finish(std::move(completion));
}

void GridView::reloadDates(const std::vector<core::Date>& dates, std::function<void()> completion) {
    for (core::Date date : dates) {
        const auto state = layout_.cellState(date);
        if (!state) continue;
        const int flat = layout_.flatIndexOf(state->indexPath);
        // Only dates whose cells are on screen are rebuilt; off-screen dates are made fresh when
        // they scroll in.
        if (!cells_.count(flat)) continue;
        recycle(flat);
        placeCell(flat, *state);
    }
    finish(std::move(completion));
}

void GridView::finish(std::function<void()> completion) {
    if (!completion) return;
    // Before the grid has its data and its size, completions wait for both (after a waiting scroll).
    if (!isReady()) {
        waiting_.push_back(std::move(completion));
        return;
    }
    // Completions always run on a later turn of the main queue, and not at all once the view is
    // gone.
    dispatch::Queue::main()->async(dispatch::Guard(this), std::move(completion));
}

std::optional<CellState> GridView::cellState(core::Date date) const {
    if (!loaded_) return std::nullopt;
    return layout_.cellState(date);
}

GridCell* GridView::cellForDate(core::Date date) const {
    const auto state = cellState(date);
    if (!state) return nullptr;
    const auto found = cells_.find(layout_.flatIndexOf(state->indexPath));
    return found == cells_.end() ? nullptr : found->second;
}

// At least 1, so the page arithmetic below never divides by zero.
double GridView::pageWidth() const { return std::max(1, viewport()->width()); }

double GridView::columnWidth() const {
    // For a 700-wide viewport with no insets and spacing 10: (700 − 60) / 7 ≈ 91.4 per column.
    const double width = pageWidth() - insets_.left() - insets_.right() - 6 * spacing_;
    return std::max(1.0, width / 7);
}

double GridView::rowHeight() const {
    if (direction_ == ScrollDirection::vertical || cellHeight_ > 0) return cellHeight_;
    const int rows = std::max(1, layout_.configuration().rows);
    // A horizontal grid with no fixed cell height splits the viewport among its rows: height 600,
    // 6 rows and spacing 10 give (600 − 50) / 6 ≈ 91.7.
    const double height = viewport()->height() - insets_.top() - insets_.bottom() - (rows - 1) * spacing_;
    return std::max(1.0, height / rows);
}

int GridView::globalRow(IndexPath path) const {
    return sectionRows_.at(static_cast<std::size_t>(path.section)) + layout_.rowOf(path);
}

void GridView::computeGeometry() {
    sectionTops_.clear();
    sectionRows_.clear();
    // Each section's top is the sum of the headers and rows above it; sectionRows_ holds the
    // matching running row count.
    double y = insets_.top();
    int rows = 0;
    for (const auto& section : layout_.sections()) {
        sectionTops_.push_back(y);
        sectionRows_.push_back(rows);
        rows += section.rowCount();
        y += headerHeight_ + section.rowCount() * (cellHeight_ + spacing_);
    }
    if (direction_ == ScrollDirection::vertical) {
        contentLength_ = y + insets_.bottom();
    } else {
        const int perPage = std::max(1, layout_.configuration().rows);
        // Pages are whole: 14 rows at 6 per page need 3 pages.
        contentLength_ = std::ceil(static_cast<double>(rows) / perPage) * pageWidth();
    }
    updateGeometries();
    layoutCells();
}

double GridView::maximumOffset() const {
    const double visible = direction_ == ScrollDirection::vertical ? viewport()->height() : pageWidth();
    return std::max(0.0, contentLength_ - visible);
}

void GridView::updateGeometries() {
    QScrollBar* bar = direction_ == ScrollDirection::vertical ? verticalScrollBar() : horizontalScrollBar();
    QScrollBar* other = direction_ == ScrollDirection::vertical ? horizontalScrollBar() : verticalScrollBar();
    const bool wasProgrammatic = programmatic_;
    // Marks range changes as programmatic, so the scroll they may cause neither notifies the
    // delegate nor schedules a settle; the old value is restored for nested calls.
    programmatic_ = true;
    other->setRange(0, 0);
    bar->setRange(0, static_cast<int>(std::ceil(maximumOffset())));
    bar->setPageStep(direction_ == ScrollDirection::vertical ? viewport()->height() : viewport()->width());
    // A vertical step is half a row; a horizontal step is a whole page.
    bar->setSingleStep(direction_ == ScrollDirection::vertical ? static_cast<int>(cellHeight_ + spacing_) / 2
                                                               : viewport()->width());
    programmatic_ = wasProgrammatic;
}

double GridView::contentOffset() const {
    return direction_ == ScrollDirection::vertical ? verticalScrollBar()->value() : horizontalScrollBar()->value();
}

void GridView::setContentOffset(double offset) {
    const bool wasProgrammatic = programmatic_;
    programmatic_ = true;
    // The offset is clamped to the content and rounded, because the scroll bar holds integers.
    const int value = static_cast<int>(std::lround(std::clamp(offset, 0.0, maximumOffset())));
    (direction_ == ScrollDirection::vertical ? verticalScrollBar() : horizontalScrollBar())->setValue(value);
    programmatic_ = wasProgrammatic;
    // Cells are laid out even when the value did not change, since setValue only scrolls on a
    // change.
    layoutCells();
}

int GridView::horizontalOffset() const { return horizontalScrollBar()->value(); }
int GridView::verticalOffset() const { return verticalScrollBar()->value(); }

QRectF GridView::contentRectOf(IndexPath path) const {
    const double width = columnWidth();
    const double height = rowHeight();
    const int column = layout_.columnOf(path);
    if (direction_ == ScrollDirection::vertical) {
        const double top = sectionTops_.at(static_cast<std::size_t>(path.section)) + headerHeight_ +
                           layout_.rowOf(path) * (cellHeight_ + spacing_);
        return {insets_.left() + column * (width + spacing_), top, width, height};
    }
    const int perPage = std::max(1, layout_.configuration().rows);
    const int row = globalRow(path);
    // A horizontal cell's page is its global row divided by rows per page: with 6 per page, global
    // row 8 lands on page 1, row 2 of that page.
    const double left = (row / perPage) * pageWidth() + insets_.left() + column * (width + spacing_);
    return {left, insets_.top() + (row % perPage) * (height + spacing_), width, height};
}

void GridView::recycle(int flat) {
    const auto found = cells_.find(flat);
    if (found == cells_.end()) return;
    GridCell* cell = found->second;
    cells_.erase(found);
    cell->hide();
    // Hidden and reset before pooling, so dequeuing returns it ready to configure.
    cell->prepareForReuse();
    cellPool_[cell->reuseIdentifier()].push_back(cell);
}

void GridView::recycleAll() {
    while (!cells_.empty()) recycle(cells_.begin()->first);
    for (auto& [section, header] : headers_) {
        header->hide();
        header->prepareForReuse();
        headerPool_[header->reuseIdentifier()].push_back(header);
    }
    headers_.clear();
}

void GridView::placeCell(int flat, const CellState& state) {
    GridCell* cell = delegate_->cellForDate(*this, state);
    if (!cell) return;
    cells_[flat] = cell;
    // Content coordinates are shifted by the scroll offsets into viewport coordinates.
    const QRectF rect = contentRectOf(state.indexPath).translated(-horizontalOffset(), -verticalOffset());
    cell->setGeometry(rect.toAlignedRect());
    cell->show();
    // Shown first: a delegate may hide the cell here (a leading day it does not show).
    delegate_->willDisplay(*this, *cell, state);
}

void GridView::layoutCells() {
    // Showing a cell or a header can change the scroll range and so call back here: the outer pass lays out
    // again instead of two passes placing the same rows.
    if (layingOut_) {
        layoutAgain_ = true;
        return;
    }
    layingOut_ = true;
    do {
        layoutAgain_ = false;
        layoutPass();
    } while (layoutAgain_);
    layingOut_ = false;
}

void GridView::layoutPass() {
    // Without data, a delegate or sections, every widget is pooled; with no size at all the
    // widgets are left alone until it returns.
    if (!loaded_ || !delegate_ || !hasSize() || layout_.empty()) {
        if (!hasSize()) return;
        recycleAll();
        return;
    }
    const QRectF visible(horizontalOffset(), verticalOffset(), viewport()->width(), viewport()->height());
    std::map<int, CellState> wanted;
    std::vector<int> sections;
    const auto& all = layout_.sections();
    if (direction_ == ScrollDirection::vertical) {
        // Starts from the last section whose top is at or above the viewport's top, since its rows
        // may still be in view.
        auto first = std::upper_bound(sectionTops_.begin(), sectionTops_.end(), visible.top());
        std::size_t index =
            first == sectionTops_.begin() ? 0 : static_cast<std::size_t>(first - sectionTops_.begin()) - 1;
        for (; index < all.size() && sectionTops_[index] < visible.bottom(); ++index) {
            sections.push_back(static_cast<int>(index));
            const auto& section = all[index];
            const double rowsTop = sectionTops_[index] + headerHeight_;
            const double pitch = cellHeight_ + spacing_;
            // Rows come from the distance below the section's header: a visible top 500, rows
            // starting at 420 and a 50 pitch give first row 1.
            const int firstRow = std::max(0, static_cast<int>(std::floor((visible.top() - rowsTop) / pitch)));
            const int lastRow =
                std::min(section.rowCount() - 1, static_cast<int>(std::floor((visible.bottom() - rowsTop) / pitch)));
            for (int row = firstRow; row <= lastRow; ++row) {
                for (int slot = row * 7; slot < row * 7 + 7; ++slot) {
                    // Slots before leadingBlanks and past the last cell are empty columns.
                    const int item = slot - section.leadingBlanks;
                    if (item < 0 || item >= section.cellCount()) continue;
                    const IndexPath path{static_cast<int>(index), item};
                    // Cells in a visible row that still miss the viewport are skipped.
                    if (!contentRectOf(path).intersects(visible)) continue;
                    if (auto state = layout_.cellState(path)) wanted.emplace(layout_.flatIndexOf(path), *state);
                }
            }
        }
    } else {
        // The pages that touch the viewport; a page is `rows` rows of the running weeks.
        const int perPage = std::max(1, layout_.configuration().rows);
        const int firstPage = static_cast<int>(std::floor(visible.left() / pageWidth()));
        const int lastPage = static_cast<int>(std::floor((visible.right() - 1) / pageWidth()));
        for (std::size_t index = 0; index < all.size(); ++index) {
            const auto& section = all[index];
            for (int row = 0; row < section.rowCount(); ++row) {
                // Every section's rows are checked against the pages from firstPage to lastPage.
                const int page = (sectionRows_[index] + row) / perPage;
                if (page < firstPage || page > lastPage) continue;
                for (int slot = row * 7; slot < row * 7 + 7; ++slot) {
                    const int item = slot - section.leadingBlanks;
                    if (item < 0 || item >= section.cellCount()) continue;
                    const IndexPath path{static_cast<int>(index), item};
                    if (auto state = layout_.cellState(path)) wanted.emplace(layout_.flatIndexOf(path), *state);
                }
            }
        }
    }

    // Departing cells are collected first, because recycling erases from cells_.
    std::vector<int> leaving;
    for (const auto& [flat, cell] : cells_) {
        if (!wanted.count(flat)) leaving.push_back(flat);
    }
    for (int flat : leaving) recycle(flat);
    for (const auto& [flat, state] : wanted) {
        const auto found = cells_.find(flat);
        if (found == cells_.end()) {
            placeCell(flat, state);
        } else {
            // Cells already placed are only moved to their current place, not rebuilt.
            found->second->setGeometry(
                contentRectOf(state.indexPath).translated(-horizontalOffset(), -verticalOffset()).toAlignedRect());
        }
    }

    // Headers of the sections on screen.
    for (auto it = headers_.begin(); it != headers_.end();) {
        // Headers of sections no longer on screen go back to their pools.
        if (std::find(sections.begin(), sections.end(), it->first) == sections.end()) {
            it->second->hide();
            it->second->prepareForReuse();
            headerPool_[it->second->reuseIdentifier()].push_back(it->second);
            it = headers_.erase(it);
        } else {
            ++it;
        }
    }
    // With no header height, no headers are placed.
    if (headerHeight_ <= 0) return;
    for (int index : sections) {
        const auto& section = all[static_cast<std::size_t>(index)];
        const QRectF rect(insets_.left(), sectionTops_[static_cast<std::size_t>(index)],
                          pageWidth() - insets_.left() - insets_.right(), headerHeight_);
        if (!rect.intersects(visible)) {
            // A section still on screen whose header has scrolled out: its header goes back to the pool (left in
            // place it would stay where it was last placed, over the rows now there).
            if (const auto found = headers_.find(index); found != headers_.end()) {
                found->second->hide();
                found->second->prepareForReuse();
                headerPool_[found->second->reuseIdentifier()].push_back(found->second);
                headers_.erase(found);
            }
            continue;
        }
        GridHeader* header = nullptr;
        if (const auto found = headers_.find(index); found != headers_.end()) {
            header = found->second;
        } else {
            const core::Date start = layout_.sectionStart(index);
            core::Date end = start;
            // A new header is given the section's first month day and the date of its last cell.
            if (auto last = layout_.cellState(IndexPath{index, section.cellCount() - 1})) end = last->date;
            header = delegate_->headerForSection(*this, start, end);
            if (!header) continue;
            headers_[index] = header;
        }
        header->setGeometry(rect.translated(-horizontalOffset(), -verticalOffset()).toAlignedRect());
        header->show();
    }
}

void GridView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    // Scrolling is done by placing widgets again instead of moving pixels.
    layoutCells();
    viewport()->update();
    if (programmatic_) return;
    if (delegate_ && loaded_) delegate_->didScroll(*this);
    // Only user scrolling reports didScroll and restarts the settle timer.
    scheduleSettle();
}

void GridView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    // The first load waits until the view is visible with a size.
    if (!loaded_ && delegate_ && isVisible() && hasSize()) load();
    // Column widths and pages depend on the viewport, so geometry is recomputed on every resize.
    computeGeometry();
    runPending();
}

void GridView::showEvent(QShowEvent* event) {
    QAbstractItemView::showEvent(event);
    if (!loaded_ && delegate_ && hasSize()) load();
    computeGeometry();
    runPending();
}

void GridView::scrollToDate(core::Date date, ScrollRequest request) {
    // A new request replaces any that is still waiting.
    pending_ = Pending{false, date, std::move(request)};
    runPending();
}

void GridView::scrollToHeader(core::Date month, ScrollRequest request) {
    pending_ = Pending{true, month, std::move(request)};
    runPending();
}

void GridView::runPending() {
    // Not ready: the request stays for the next resize, show or reload.
    if (!isReady()) return;
    if (!pending_) {
        runWaiting();
        return;
    }
    Pending pending = std::move(*pending_);
    pending_.reset();
    const auto state = layout_.cellState(pending.date);
    if (!state) {
        // A date outside the grid scrolls nowhere, but its completion still runs.
        finish(std::move(pending.request.completion));
        return;
    }
    double offset = 0;
    if (direction_ == ScrollDirection::vertical) {
        const auto section = static_cast<std::size_t>(state->indexPath.section);
        // Vertically, a header request goes to its section's top and a date request to the cell's
        // top; horizontally, both go to the start of the page holding the cell.
        offset = pending.header ? sectionTops_.at(section) : contentRectOf(state->indexPath).top();
    } else {
        const int perPage = std::max(1, layout_.configuration().rows);
        offset = (globalRow(state->indexPath) / perPage) * pageWidth();
    }
    scrollToOffset(offset + pending.request.extraOffset, std::move(pending.request));
    runWaiting();
}

void GridView::runWaiting() {
    std::vector<std::function<void()>> waiting;
    // The list is emptied before the completions are queued.
    waiting.swap(waiting_);
    for (auto& completion : waiting) dispatch::Queue::main()->async(dispatch::Guard(this), std::move(completion));
}

void GridView::scrollToOffset(double offset, ScrollRequest request) {
    setContentOffset(offset);
    if (request.notifyDelegate) {
        // Bumping the generation cancels a settle that user scrolling had scheduled, so only this
        // one reports.
        ++settleGeneration_;
        dispatch::Queue::main()->async(dispatch::Guard(this), [this] { settle(); });
    }
    finish(std::move(request.completion));
}

void GridView::scheduleSettle() {
    const unsigned generation = ++settleGeneration_;
    // Each call starts a newer generation, so only the last scroll within 0.15 seconds settles.
    dispatch::Queue::main()->asyncAfter(0.15, dispatch::Guard(this), [this, generation] {
        if (generation != settleGeneration_) return;
        if (direction_ == ScrollDirection::horizontal) {
            // A horizontal grid rests on whole pages.
            setContentOffset(std::round(contentOffset() / pageWidth()) * pageWidth());
        }
        settle();
    });
}

void GridView::settle() {
    if (delegate_ && loaded_) delegate_->didSettle(*this, visibleDates());
}

VisibleDates GridView::visibleDates() const {
    VisibleDates dates;
    const QRectF visible(horizontalOffset(), verticalOffset(), viewport()->width(), viewport()->height());
    // Only placed cells are reported, each split into in-dates or month days by its owner.
    for (const auto& [flat, cell] : cells_) {
        const IndexPath path = layout_.pathOfFlatIndex(flat);
        if (!contentRectOf(path).intersects(visible)) continue;
        const auto state = layout_.cellState(path);
        if (!state) continue;
        (state->owner == DateOwner::inDate ? dates.inDates : dates.monthDates).push_back(*state);
    }
    return dates;
}

std::vector<GridCell*> GridView::visibleCells() const {
    std::vector<GridCell*> cells;
    for (const auto& [flat, cell] : cells_) cells.push_back(cell);
    return cells;
}

bool GridView::selectDate(core::Date date) {
    const auto state = cellState(date);
    return state && select(*state);
}

bool GridView::select(const CellState& state) {
    // Leading days are not selectable: their day is selected in its own month.
    if (!state.isInMonth() || !delegate_) return false;
    if (!delegate_->shouldSelect(*this, state)) return false;
    selected_ = state;
    // The keyboard goes on from the day last selected, however it was.
    if (currentIndex() != indexOf(state)) setCurrentQuietly(indexOf(state));
    const auto cell = cells_.find(layout_.flatIndexOf(state.indexPath));
    // The cell is passed only when the day is on screen; otherwise nullptr.
    delegate_->didSelect(*this, state, cell == cells_.end() ? nullptr : cell->second);
    return true;
}

QRect GridView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || !loaded_ || index.row() >= layout_.cellCount()) return {};
    return contentRectOf(layout_.pathOfFlatIndex(index.row()))
        .translated(-horizontalOffset(), -verticalOffset())
        .toAlignedRect();
}

void GridView::scrollTo(const QModelIndex& index, ScrollHint /*hint*/) {
    if (!index.isValid() || !loaded_ || index.row() >= layout_.cellCount()) return;
    const QRect rect = visualRect(index);
    const bool vertical = direction_ == ScrollDirection::vertical;
    const int extent = vertical ? viewport()->height() : viewport()->width();
    const int start = vertical ? rect.top() : rect.left();
    const int end = vertical ? rect.bottom() : rect.right();
    // A cell already fully visible along the scroll axis needs no scroll.
    if (start >= 0 && end < extent) return;
    const auto state = layout_.cellState(layout_.pathOfFlatIndex(index.row()));
    if (state) scrollToDate(state->date, ScrollRequest{true, 0, {}});
}

void GridView::reveal(IndexPath path) {
    if (direction_ == ScrollDirection::horizontal) {
        // A horizontal grid turns to the page of the day.
        scrollTo(model_->index(layout_.flatIndexOf(path), 0));
        return;
    }
    // As little as it takes to show the whole cell and the room round it where a focus ring is drawn: up to a
    // little above its top, or down to a little below its bottom (the grid's ends permitting).
    const QRectF cell = contentRectOf(path).adjusted(-kRevealRoom, -kRevealRoom, kRevealRoom, kRevealRoom);
    const double offset = contentOffset();
    const double height = viewport()->height();
    double wanted = offset;
    // Scrolls down just enough for the cell's bottom plus kRevealRoom; a cell taller than that is
    // then aligned to its top. At offset 0 with a height of 600, a padded bottom at 650 gives 50.
    if (cell.bottom() > offset + height) wanted = cell.bottom() - height;
    if (cell.top() < wanted) wanted = cell.top();
    wanted = std::max(0.0, std::min(wanted, maximumOffset()));
    // Offsets that round to the same scroll bar value leave the view alone.
    if (std::lround(wanted) == std::lround(offset)) return;
    scrollToOffset(wanted, ScrollRequest{true, 0, {}});
}

QModelIndex GridView::indexAt(const QPoint& point) const {
    if (!loaded_) return {};
    const QPointF content = QPointF(point) + QPointF(horizontalOffset(), verticalOffset());
    // Only placed cells can be hit, and each is tested in turn.
    for (const auto& [flat, cell] : cells_) {
        if (contentRectOf(layout_.pathOfFlatIndex(flat)).contains(content)) return model_->index(flat, 0);
    }
    return {};
}

std::optional<CellState> GridView::stateOf(const QModelIndex& index) const {
    if (!index.isValid() || !loaded_ || index.row() >= layout_.cellCount()) return std::nullopt;
    return layout_.cellState(layout_.pathOfFlatIndex(index.row()));
}

QModelIndex GridView::indexOf(const CellState& state) const {
    return model_->index(layout_.flatIndexOf(state.indexPath), 0);
}

std::optional<CellState> GridView::currentState() const {
    auto state = stateOf(currentIndex());
    // A current index on an in-date counts as none.
    if (state && !state->isInMonth()) return std::nullopt;
    return state;
}

QRect GridView::viewportRectOf(IndexPath path) const {
    return contentRectOf(path).translated(-horizontalOffset(), -verticalOffset()).toAlignedRect();
}

bool GridView::canShow(IndexPath path) const {
    if (direction_ == ScrollDirection::horizontal) return true;
    const QRectF cell = contentRectOf(path);
    // A vertical cell must lie inside the content the scroll can reach, with half a unit allowed
    // for rounding.
    return cell.top() >= 0 && cell.bottom() <= maximumOffset() + viewport()->height() + 0.5;
}

QModelIndex GridView::startingIndex() const {
    if (!loaded_ || layout_.empty()) return {};
    const QRect area = viewport()->rect();
    if (const auto today = layout_.cellState(core::Date::now()); today && today->isInMonth()) {
        // Today wins when it is a month day fully inside the viewport.
        if (area.contains(viewportRectOf(today->indexPath))) return indexOf(*today);
    }
    std::optional<CellState> whole;
    std::optional<CellState> partly;
    for (const auto& [flat, cell] : cells_) {
        const auto state = layout_.cellState(layout_.pathOfFlatIndex(flat));
        if (!state || !state->isInMonth()) continue;
        const QRect rect = viewportRectOf(state->indexPath);
        if (!rect.intersects(area)) continue;
        // Otherwise the first fully visible month day met among the placed cells, or failing that
        // the first partly visible one.
        if (!partly) partly = state;
        if (area.contains(rect)) {
            whole = state;
            break;
        }
    }
    if (whole) return indexOf(*whole);
    if (partly) return indexOf(*partly);
    return {};
}

QModelIndex GridView::moveCursor(CursorAction action, Qt::KeyboardModifiers /*modifiers*/) {
    const auto current = currentState();
    // With no current day the cursor starts from startingIndex.
    if (!current) return startingIndex();
    int days = 0;
    switch (action) {
        case MoveLeft:
        case MovePrevious:
            days = -1;
            break;
        case MoveRight:
        case MoveNext:
            days = 1;
            break;
        case MoveUp:
            days = -7;
            break;
        case MoveDown:
            days = 7;
            break;
        default:
            return currentIndex();
    }
    // Arrows move by days through the calendar: left and right by one, up and down by a week.
    const auto target = layout_.configuration().calendar.dateByAdding(core::DateComponents{.day = days}, current->date);
    if (!target) return currentIndex();
    const auto state = layout_.cellState(*target);
    // The grid's ends stop it: the days outside, and those the scroll cannot reach.
    if (!state || !state->isInMonth() || !canShow(state->indexPath)) return currentIndex();
    return indexOf(*state);
}

void GridView::setCurrentQuietly(const QModelIndex& index) {
    const bool scrolls = hasAutoScroll();
    // Auto scroll is turned off so setting the current index does not scroll through Qt's own
    // scrollTo; NoUpdate leaves the selection model empty.
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    setAutoScroll(scrolls);
}

void GridView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Letters find no day (the items' texts are for scripts and readers): they go on to the window.
    if ((modifiers & ~Qt::ShiftModifier) == Qt::NoModifier && event->key() != Qt::Key_Space &&
        !event->text().isEmpty() && event->text().at(0).isPrint()) {
        event->ignore();
        return;
    }
    if (modifiers != Qt::NoModifier) {
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    CursorAction action = MoveRight;
    switch (event->key()) {
        case Qt::Key_Left:
            action = MoveLeft;
            break;
        case Qt::Key_Right:
            action = MoveRight;
            break;
        case Qt::Key_Up:
            action = MoveUp;
            break;
        case Qt::Key_Down:
            action = MoveDown;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Return, Enter and Space select the current day once per press, never on auto-repeat.
            if (!event->isAutoRepeat()) {
                if (const auto state = currentState()) select(*state);
            }
            event->accept();
            return;
        default:
            QAbstractItemView::keyPressEvent(event);
            return;
    }
    event->accept();
    const QModelIndex next = moveCursor(action, event->modifiers());
    if (!next.isValid()) return;
    if (next != currentIndex()) setCurrentQuietly(next);
    // After a move, the new day is scrolled into view with its focus room.
    if (const auto state = stateOf(next)) reveal(state->indexPath);
}

void GridView::focusInEvent(QFocusEvent* event) {
    QAbstractItemView::focusInEvent(event);
    // A mouse focus keeps whatever the click makes current.
    if (event->reason() == Qt::MouseFocusReason) return;
    // Reached by the keyboard: on a day in view, not one left behind by a scroll.
    const auto current = currentState();
    // A keyboard focus keeps the current day only while it is fully in view; otherwise it moves to
    // the starting index.
    if (current && viewport()->rect().contains(viewportRectOf(current->indexPath))) return;
    const QModelIndex start = startingIndex();
    if (start.isValid()) setCurrentQuietly(start);
}

bool GridView::isIndexHidden(const QModelIndex& /*index*/) const { return false; }

// Rectangle selection does nothing; selection goes only through select.
void GridView::setSelection(const QRect& /*rect*/, QItemSelectionModel::SelectionFlags /*command*/) {}

QRegion GridView::visualRegionForSelection(const QItemSelection& /*selection*/) const { return {}; }

void GridView::mousePressEvent(QMouseEvent* event) {
    // The press position is kept so the release can compare cells.
    pressedAt_ = event->position().toPoint();
    event->accept();
}

void GridView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void GridView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A release reaches the grid once through its viewport and may come again as the viewport's own event:
    // one release selects once.
    if (!pressedAt_) return;
    const QModelIndex pressed = pressedAt_ ? indexAt(*pressedAt_) : QModelIndex();
    // Clearing the press makes a second delivery of the same release return early.
    pressedAt_.reset();
    const QModelIndex released = indexAt(event->position().toPoint());
    // Selects only when press and release land on the same cell.
    if (!released.isValid() || released != pressed) return;
    if (const auto state = layout_.cellState(layout_.pathOfFlatIndex(released.row()))) select(*state);
}

}  // namespace calendargrid
