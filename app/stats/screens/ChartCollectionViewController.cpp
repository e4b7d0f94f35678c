/*
 * Runs the horizontal pager of period bar charts on the statistics screen. `reloadChartDates`
 * reads the first workout on the store's queue and builds the page dates, then on the main queue
 * stores them in `chartDates` and reconfigures the pages. `layoutPages` sizes the content to one
 * viewport width per date, keeps the page in view across width changes, and binds only the visible
 * pages to reused cells. Each time the scroller comes to rest, a key turns the page or a cell is
 * newly configured, `willDisplayCell` runs, and its debounced report passes the first wholly
 * visible page to the pager and the delegate.
 */
#include "stats/screens/ChartCollectionViewController.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <algorithm>
#include <cmath>

#include "controls/ViewHelpers.h"
#include "dispatch/Queue.h"
#include "model/Workout.h"
#include "session/WorkoutContext.h"
#include "stats/screens/PushUpsVsTimeChart.h"
#include "store/Context.h"
#include "support/DateHelpers.h"

namespace {

// Tells its owner of every resize of the viewport, and of the Left and Right keys, which turn a whole page (the
// area's own steps would leave two halves in view). Other keys go on to the screen around it.
class PageArea : public QScrollArea {
public:
    std::function<void()> resized;
    std::function<void(int)> turned;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        if (resized) resized();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Only a key without modifiers counts, keypad arrows included; arrows with Shift or Alt
        // are passed on.
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && turned && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
            turned(event->key() == Qt::Key_Left ? -1 : 1);
            return;
        }
        // Ignoring the event lets the parent widget handle every other key.
        event->ignore();
    }
};

}  // namespace

ChartCollectionViewCell::ChartCollectionViewCell(WorkoutContext& workouts, QWidget* parent)
    : QWidget(parent), workouts_(workouts) {}

void ChartCollectionViewCell::configure(TimeRange timeRange, core::Date date) {
    // The chart is made on the first configure and kept, so reuse only reconfigures it.
    if (!chart) {
        chart = new PushUpsVsTimeChart(workouts_, this);
        shell::pinEdges(chart, this);
        chart->show();
    }
    chart->configure(timeRange, date);
}

void ChartCollectionViewCell::prepareForReuse() {
    if (chart) chart->reset();
    // Clearing the index marks the cell as free for `layoutPages` to take again.
    index.reset();
}

// Scroll reports are debounced by 0.05 seconds on the main queue.
ChartCollectionViewController::ChartCollectionViewController(WorkoutContext& workouts)
    : workouts_(workouts), chartScrollingDebouncerFunction_(0.05, dispatch::Queue::main()) {}

ChartCollectionViewController::~ChartCollectionViewController() = default;

void ChartCollectionViewController::loadView() {
    auto* area = new PageArea;
    area->setObjectName("chartCollectionView");
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area does not resize the content; `layoutPages` gives it one viewport width per page.
    area->setWidgetResizable(false);
    area->setStyleSheet("background: transparent;");
    content_ = new QWidget;
    content_->setAttribute(Qt::WA_TranslucentBackground);
    area->setWidget(content_);
    area->resized = [this] { layoutPages(false); };
    // A key turn moves one page, held between the first and last; at an end nothing moves and
    // nothing is reported.
    area->turned = [this](int by) {
        const int last = std::max(0, static_cast<int>(chartDates.size()) - 1);
        const int page = std::clamp(currentPage() + by, 0, last);
        if (page == currentPage()) return;
        scrollToPage(page);
        willDisplayCell();
    };
    scrollArea_ = area;

    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller* scroller = QScroller::scroller(area->viewport());
    QScrollerProperties properties = scroller->scrollerProperties();
    // Overshoot is turned off in both directions, so a drag stops at the first or last page.
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    scroller->setScrollerProperties(properties);
    QObject::connect(scroller, &QScroller::stateChanged, this, [this](QScroller::State state) {
        if (state == QScroller::Inactive) willDisplayCell();  // the scroll has come to rest
    });
    // Every scroll-bar move, whether from dragging or from code, lays the pages out again so the
    // cells follow the visible range.
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutPages(false); });
    setView(area);
}

void ChartCollectionViewController::viewDidLayoutSubviews() { layoutPages(false); }

int ChartCollectionViewController::pageWidth() const {
    // At least 1, so the page arithmetic never divides by zero before the viewport has a width.
    return scrollArea_ ? std::max(1, scrollArea_->viewport()->width()) : 1;
}

int ChartCollectionViewController::currentPage() const {
    if (!scrollArea_) return 0;
    // Rounded to the nearest page: with width 400, an offset of 650 is page 2.
    return static_cast<int>(std::lround(double(scrollArea_->horizontalScrollBar()->value()) / pageWidth()));
}

void ChartCollectionViewController::scrollToPage(int index) {
    view();
    // Laying out first widens the content, so the scroll bar's maximum can reach the page; the
    // second pass binds cells at the new offset.
    layoutPages(false);
    scrollArea_->horizontalScrollBar()->setValue(index * pageWidth());
    layoutPages(false);
}

void ChartCollectionViewController::reloadChartDates(std::function<void()> completion) {
    const TimeRange range = timeRange;
    WorkoutContext& workouts = workouts_;
    const dispatch::Guard live(this);
    // The store's queue only reads the store; `chartDates` and the pages change only in the
    // main-queue step.
    workouts.context().perform([this, &workouts, live, range, completion = std::move(completion)]() mutable {
        WorkoutContext::WorkoutPtr first;
        workouts.findFirstWorkout(first);
        std::optional<std::vector<core::Date>> dates;
        // Without any workout `dates` stays empty, the current pages are kept and `completion`
        // still runs.
        if (first) dates = ChartPager::makeChartDates(first->start(), range, core::Date::now(), appCalendar());
        dispatch::Queue::main()->async(live, [this, dates = std::move(dates), completion = std::move(completion)] {
            if (dates) {
                chartDates = *dates;
                layoutPages(true);
            }
            if (completion) completion();
        });
    });
}

void ChartCollectionViewController::scrollToSavedChart() {
    view();
    layoutPages(false);
    if (const auto index = pager_.chartToShow(timeRange, static_cast<int>(chartDates.size()))) scrollToPage(*index);
}

void ChartCollectionViewController::layoutPages(bool reconfigure) {
    if (!scrollArea_) return;
    const int width = pageWidth();
    const int height = std::max(1, scrollArea_->viewport()->height());
    const int count = static_cast<int>(chartDates.size());
    // A new width: the page in view stays in view. The page is read from the last layout, in pages of its
    // width: by now the scroll area may have cut the offset to the old content's end.
    std::optional<int> keptPage;
    if (laidOutWidth_ > 0 && laidOutWidth_ != width) {
        // For example, width 400 at offset 800 is page 2; at a new width of 500 the offset becomes
        // 1000.
        keptPage = static_cast<int>(std::lround(double(laidOutOffset_) / laidOutWidth_));
    }
    laidOutWidth_ = width;
    // The content is at least one page wide, so an empty pager still fills the view.
    content_->resize(std::max(1, count) * width, height);
    QScroller* scroller = QScroller::scroller(scrollArea_->viewport());
    // Snap points at every page width make a drag come to rest on a page edge.
    scroller->setSnapPositionsX(0, width);
    if (keptPage) {
        // Moving the scroll bar moves the content and lays the pages out again (this width is laid out already).
        scrollArea_->horizontalScrollBar()->setValue(std::clamp(*keptPage, 0, std::max(0, count - 1)) * width);
    }

    const int offset = scrollArea_->horizontalScrollBar()->value();
    laidOutOffset_ = offset;
    // The first and last pages touching the view: offset 450 at width 400 gives pages 1 and 2, and
    // offset 800 gives only page 2.
    const int first = std::clamp(offset / width, 0, std::max(0, count - 1));
    const int last = std::clamp((offset + width - 1) / width, 0, std::max(0, count - 1));
    // Pages that went off screen give their cells back; the new ones take a free cell.
    for (ChartCollectionViewCell* cell : cells_) {
        // A reconfigure frees every bound cell, so each visible page is built again with the new
        // dates.
        if (cell->index && (reconfigure || *cell->index < first || *cell->index > last || count == 0)) {
            cell->prepareForReuse();
        }
    }
    bool displayed = false;
    for (int i = first; count > 0 && i <= last; ++i) {
        ChartCollectionViewCell* cell = nullptr;
        for (ChartCollectionViewCell* candidate : cells_) {
            if (candidate->index == i) cell = candidate;
        }
        if (!cell) {
            for (ChartCollectionViewCell* candidate : cells_) {
                if (!candidate->index) {
                    cell = candidate;
                    break;
                }
            }
            if (!cell) {
                // A new cell is made only when no free one exists, and it stays in `cells_` from
                // then on.
                cell = new ChartCollectionViewCell(workouts_, content_);
                cell->setObjectName("ChartCollectionViewCell");
                cells_.push_back(cell);
            }
            cell->index = i;
            const core::Date date = i < count ? chartDates[static_cast<std::size_t>(i)] : core::Date::now();
            cell->configure(timeRange, date);
            // Only a newly bound page schedules a report; moves within pages that are already
            // bound do not.
            displayed = true;
        }
        cell->setGeometry(i * width, 0, width, height);
        cell->show();
    }
    for (ChartCollectionViewCell* cell : cells_) {
        // Free cells are hidden, not deleted, so the next page that needs a cell can take one.
        if (!cell->index) cell->hide();
    }
    if (displayed) willDisplayCell();
}

std::vector<ChartCollectionViewCell*> ChartCollectionViewController::visibleCells() const {
    std::vector<ChartCollectionViewCell*> visible;
    for (ChartCollectionViewCell* cell : cells_) {
        if (cell->index) visible.push_back(cell);
    }
    std::sort(visible.begin(), visible.end(), [](auto* a, auto* b) { return *a->index < *b->index; });
    return visible;
}

void ChartCollectionViewController::willDisplayCell() {
    // The debouncer merges calls within 0.05 seconds; the report itself is then queued on the main
    // queue.
    chartScrollingDebouncerFunction_.call(dispatch::Guard(this), [this] {
        dispatch::Queue::main()->async(dispatch::Guard(this), [this] { reportVisibleChart(); });
    });
}

void ChartCollectionViewController::reportVisibleChart() {
    if (!scrollArea_) return;
    const int offset = scrollArea_->horizontalScrollBar()->value();
    const int viewport = scrollArea_->viewport()->width();
    for (ChartCollectionViewCell* cell : visibleCells()) {
        const int left = cell->x() - offset;
        const int index = *cell->index;
        // Only a cell lying wholly inside the viewport counts, so a pair of half-scrolled pages
        // reports nothing.
        if (left < 0 || left + cell->width() > viewport) continue;
        if (index < 0 || index >= static_cast<int>(chartDates.size())) continue;
        pager_.didShow(timeRange, index);
        if (delegate) delegate->didShowChart(chartDates[static_cast<std::size_t>(index)], index);
        // Cells are checked in page order, and only the first match is reported.
        return;
    }
}
