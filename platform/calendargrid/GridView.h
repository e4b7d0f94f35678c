#pragma once

#include <QAbstractItemView>
#include <QMargins>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "calendargrid/GridLayout.h"

namespace calendargrid {

class GridView;

// A day cell. Cells are made by the factory registered for their reuse identifier, handed out by
// `GridView::dequeueCell`, and taken back when they leave the screen (hidden, `prepareForReuse`), so a grid of
// any length keeps about one screen of cells. Clicks go through a cell to the grid.
class GridCell : public QWidget {
public:
    explicit GridCell(QWidget* parent = nullptr);
    const QString& reuseIdentifier() const { return reuseIdentifier_; }
    virtual void prepareForReuse() {}

private:
    friend class GridView;
    QString reuseIdentifier_;
};

// A month header, reused like the cells.
class GridHeader : public QWidget {
public:
    explicit GridHeader(QWidget* parent = nullptr);
    const QString& reuseIdentifier() const { return reuseIdentifier_; }
    virtual void prepareForReuse() {}

private:
    friend class GridView;
    QString reuseIdentifier_;
};

// The dates on screen once a scroll settled, in grid order.
struct VisibleDates {
    std::vector<CellState> inDates;
    std::vector<CellState> monthDates;
    std::vector<CellState> outDates;
};

// The grid's data source and delegate in one. Main thread.
class GridDelegate {
public:
    virtual ~GridDelegate() = default;
    // The dates the grid shows; asked at the first load and at every full reload.
    virtual Configuration configureCalendar(GridView& grid) = 0;
    // The cell for a date coming on screen: dequeued from the grid and configured.
    virtual GridCell* cellForDate(GridView& grid, const CellState& state) = 0;
    // Right after `cellForDate`, with the cell placed and shown.
    virtual void willDisplay(GridView& /*grid*/, GridCell& /*cell*/, const CellState& /*state*/) {}
    virtual bool shouldSelect(GridView& /*grid*/, const CellState& /*state*/) { return true; }
    virtual void didSelect(GridView& /*grid*/, const CellState& /*state*/, GridCell* /*cell*/) {}
    // The header of a month section (the range of its month days); none shows no header.
    virtual GridHeader* headerForSection(GridView& /*grid*/, core::Date /*start*/, core::Date /*end*/) {
        return nullptr;
    }
    // The height of every month header; 0 for none.
    virtual double headerHeight(GridView& /*grid*/) { return 0; }
    // A scroll came to rest: the dates on screen.
    virtual void didSettle(GridView& /*grid*/, const VisibleDates& /*dates*/) {}
    // The person moved the grid (a wheel, a drag, the keys); it may still be moving.
    virtual void didScroll(GridView& /*grid*/) {}
    // What names the cell for a person and for scripts (its item text); by default the date written out.
    virtual QString accessibleText(GridView& grid, const CellState& state);
};

enum class ScrollDirection { vertical, horizontal };

// Where a scroll to a date or a header ends and what follows it.
struct ScrollRequest {
    bool notifyDelegate = true;  // `didSettle` follows
    double extraOffset = 0;      // added to the offset that puts the row or the header at the top
    std::function<void()> completion;
};

// A calendar grid over Qt's item views: vertical month sections with headers, or a horizontal row of weeks
// that rests on whole pages. Rows are laid out from the layout's arithmetic and cells exist only for the rows on
// screen. Each cell is an item of the view's model (text: `accessibleText`; only month days are enabled), so
// item-view tools find and click days. A scroll asked for before the grid has its data and its size is carried
// out once it has both.
class GridView : public QAbstractItemView {
public:
    // The room a day the keyboard moves to is shown with beyond its edges: a focus ring drawn round it (3 px out)
    // and the hairline of a bar laid over the grid's top edge stay clear of it.
    static constexpr double kRevealRoom = 5;

    explicit GridView(QWidget* parent = nullptr);
    ~GridView() override;

    void setGridDelegate(GridDelegate* delegate) { delegate_ = delegate; }
    GridDelegate* gridDelegate() const { return delegate_; }

    void registerCell(const QString& reuseIdentifier, std::function<GridCell*()> factory);
    void registerHeader(const QString& reuseIdentifier, std::function<GridHeader*()> factory);
    // A cell of the identifier: a reused one when one is free, else a new one. Null for an unknown identifier.
    GridCell* dequeueCell(const QString& reuseIdentifier);
    GridHeader* dequeueHeader(const QString& reuseIdentifier);

    void setScrollDirection(ScrollDirection direction);
    ScrollDirection scrollDirection() const { return direction_; }
    // The height of a row (0: a horizontal grid's rows share its height).
    void setCellHeight(double height);
    double cellHeight() const { return cellHeight_; }
    // Space between cells of a row and between rows.
    void setSpacing(double spacing);
    double spacing() const { return spacing_; }
    void setContentInsets(QMargins insets);
    QMargins contentInsets() const { return insets_; }

    // Asks the delegate for the configuration again and shows every cell anew; `completion` runs on the main
    // queue once the cells are laid out.
    void reloadData(std::function<void()> completion = {});
    // Asks the delegate again for the cells of these dates that are on screen.
    void reloadDates(const std::vector<core::Date>& dates, std::function<void()> completion = {});
    bool isLoaded() const { return loaded_; }
    // Loaded and on screen with a size: offsets and visible dates mean something.
    bool isReady() const;
    const GridLayout& layout() const { return layout_; }

    // The state of `date`'s day (none outside the grid), and its cell while on screen.
    std::optional<CellState> cellState(core::Date date) const;
    GridCell* cellForDate(core::Date date) const;
    std::optional<CellState> selectedState() const { return selected_; }
    // Selects the date as a tap would (the delegate is asked and told); false when it is not selectable.
    bool selectDate(core::Date date);
    // The day the keyboard is on (the view's current item), if any. With the focus, the arrows move it by a day
    // (left, right) and by a week (up, down) among the month days the grid can scroll to, the grid scrolling as
    // little as it takes to show it; Return or Space selects it as a tap does. The focus coming by the keyboard
    // puts it on today when today is in view, else on the first month day wholly in view.
    std::optional<CellState> currentState() const;

    void scrollToDate(core::Date date, ScrollRequest request = {});
    void scrollToHeader(core::Date month, ScrollRequest request = {});
    // The dates on screen now.
    VisibleDates visibleDates() const;
    // The cells on screen (for tests and the owner's refreshes).
    std::vector<GridCell*> visibleCells() const;
    int createdCellCount() const { return createdCells_; }
    // The cell's rectangle in content coordinates.
    QRectF contentRectOf(IndexPath path) const;
    double contentOffset() const;
    void setContentOffset(double offset);

    // QAbstractItemView
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    class Model;
    struct Pending {
        bool header = false;
        core::Date date;
        ScrollRequest request;
    };

    bool hasSize() const;
    bool select(const CellState& state);
    std::optional<CellState> stateOf(const QModelIndex& index) const;
    QModelIndex indexOf(const CellState& state) const;
    // Where the keyboard starts: today in view, else the first month day wholly in view, else the first in view.
    QModelIndex startingIndex() const;
    // The cell's rectangle in the viewport's coordinates.
    QRect viewportRectOf(IndexPath path) const;
    // A scroll can bring the whole cell into view (the last rows of a grid with a negative bottom inset cannot).
    bool canShow(IndexPath path) const;
    void setCurrentQuietly(const QModelIndex& index);
    // Scrolls as little as it takes to show the cell whole with `kRevealRoom` round it (a horizontal grid: to its
    // page).
    void reveal(IndexPath path);
    void load();
    void computeGeometry();
    double pageWidth() const;
    double columnWidth() const;
    double rowHeight() const;
    int globalRow(IndexPath path) const;
    double maximumOffset() const;
    void layoutCells();
    void layoutPass();
    void recycle(int flat);
    void recycleAll();
    void placeCell(int flat, const CellState& state);
    void scrollToOffset(double offset, ScrollRequest request);
    void runPending();
    void runWaiting();
    void scheduleSettle();
    void settle();
    void finish(std::function<void()> completion);

    GridDelegate* delegate_ = nullptr;
    Model* model_ = nullptr;
    GridLayout layout_;
    bool loaded_ = false;
    ScrollDirection direction_ = ScrollDirection::vertical;
    double cellHeight_ = 50;
    double spacing_ = 0;
    QMargins insets_;
    double headerHeight_ = 0;
    std::vector<double> sectionTops_;
    std::vector<int> sectionRows_;  // first global row of each section
    double contentLength_ = 0;
    std::map<QString, std::function<GridCell*()>> cellFactories_;
    std::map<QString, std::function<GridHeader*()>> headerFactories_;
    std::map<QString, std::vector<GridCell*>> cellPool_;
    std::map<QString, std::vector<GridHeader*>> headerPool_;
    std::map<int, GridCell*> cells_;      // by flat index
    std::map<int, GridHeader*> headers_;  // by section
    std::optional<CellState> selected_;
    std::optional<Pending> pending_;
    std::vector<std::function<void()>> waiting_;
    bool programmatic_ = false;
    bool layingOut_ = false;
    bool layoutAgain_ = false;
    unsigned settleGeneration_ = 0;
    int createdCells_ = 0;
    std::optional<QPoint> pressedAt_;
};

}  // namespace calendargrid
