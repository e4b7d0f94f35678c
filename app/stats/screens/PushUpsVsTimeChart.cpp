/*
 * Draws one period's push-ups as bars on a Qt chart that is built on first need. An invisible
 * scatter series carries the value axes, RoundedChartRender draws the bars, text items of our own
 * label the x axis, and a transparent checkable button per bar in an exclusive group takes taps
 * and keys. configure empties the chart and starts a load on the store's queue, whose plain bar
 * values come back on the main queue, and applyEntries drops them if the shown date has changed.
 * updateChart replaces bars, axes, labels and buttons while layout is held off, and layoutBars
 * then places everything from the plot area whenever it or the widget's size changes.
 */
#include "stats/screens/PushUpsVsTimeChart.h"

#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QGraphicsSimpleTextItem>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>

#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "dispatch/Queue.h"
#include "session/WorkoutContext.h"
#include "stats/screens/ChartMarkerView.h"
#include "stats/screens/RoundedChartRender.h"
#include "store/Context.h"
#include "support/DateHelpers.h"
#include "ui/ActivityIndicator.h"
#include "ui/Resources.h"

namespace {

const QColor kAxisLine = QColor::fromRgbF(0.196f, 0.196f, 0.2f);
const QColor kGrid(72, 72, 76);

// Month charts label every fifth day from the 1st, where their grid lines are.
bool labelled(TimeRange range, double x) { return range != TimeRange::month || static_cast<long long>(x - 1) % 5 == 0; }

}  // namespace

PushUpsVsTimeChart::PushUpsVsTimeChart(WorkoutContext& workouts, QWidget* parent)
    : QWidget(parent), workouts_(workouts), activityDebouncer_(0.3, dispatch::Queue::main()) {
    // The spinner covers the whole widget and starts stopped and hidden. makeChart raises it again
    // above the chart view it adds later.
    activityIndicator = new ui::ActivityIndicator(ui::ActivityIndicator::Size::large, this);
    activityIndicator->setColor(shell::themeColor());
    activityIndicator->setHidesWhenStopped(true);
    activityIndicator->stopAnimating();
    shell::pinEdges(activityIndicator, this);
    activityIndicator->raise();
}

PushUpsVsTimeChart::~PushUpsVsTimeChart() = default;

QChart* PushUpsVsTimeChart::chart() {
    // chart() and markerView() both build the chart on first use, so callers can reach it before
    // any configure.
    if (!chart_) makeChart();
    return chart_;
}

ChartMarkerView* PushUpsVsTimeChart::markerView() {
    if (!chart_) makeChart();
    return marker_;
}

// This returns false before the chart exists instead of building it.
bool PushUpsVsTimeChart::isMarkerShown() const { return marker_ && marker_->isVisible(); }

void PushUpsVsTimeChart::makeChart() {
    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setBackgroundVisible(false);
    chart_->setPlotAreaBackgroundVisible(false);
    // The 24-pixel bottom margin leaves room for our own axis labels, which layoutBars places 4
    // pixels below the plot.
    chart_->setMargins(QMargins(0, 8, 12, 24));
    chart_->setAnimationOptions(QChart::NoAnimation);

    series_ = new QScatterSeries;  // carries the axes the bars are placed by; draws nothing itself
    // With zero marker size and transparent colours the series draws nothing; it is used only to
    // map values to positions.
    series_->setMarkerSize(0);
    series_->setColor(Qt::transparent);
    series_->setBorderColor(Qt::transparent);
    chart_->addSeries(series_);

    const QFont labelFont = ui::systemFont(15);
    xAxis_ = new QValueAxis;
    xAxis_->setLabelsVisible(false);  // the labels are texts of our own (see layoutBars)
    xAxis_->setLinePen(QPen(kAxisLine, 1));
    xAxis_->setTickType(QValueAxis::TicksDynamic);
    // Ticks are anchored at 1, so grid lines fall on whole x values. updateChart switches the
    // interval to 5 for months, which gives lines at 1, 6, 11 and so on, matching labelled().
    xAxis_->setTickAnchor(1);
    xAxis_->setTickInterval(1);
    xAxis_->setMinorTickCount(0);
    QPen dashed(kGrid, 1);
    dashed.setDashPattern({2, 2});
    xAxis_->setGridLinePen(dashed);
    chart_->addAxis(xAxis_, Qt::AlignBottom);

    yAxis_ = new QValueAxis;
    yAxis_->setLabelFormat("%d");
    yAxis_->setLabelsFont(labelFont);
    yAxis_->setLabelsColor(Qt::white);
    yAxis_->setLinePen(QPen(kAxisLine, 1));
    yAxis_->setGridLinePen(QPen(kGrid, 1));
    yAxis_->setGridLineVisible(true);
    yAxis_->setMinorTickCount(0);
    chart_->addAxis(yAxis_, Qt::AlignLeft);
    series_->attachAxis(xAxis_);
    series_->attachAxis(yAxis_);

    renderer_ = std::make_unique<RoundedChartRender>(*chart_, *series_);
    // The marker is a child of the chart, so it lives in the chart's scene. It stays hidden until
    // a bar with push-ups is selected.
    marker_ = new ChartMarkerView(chart_);
    marker_->hide();

    chartView_ = new QChartView(chart_, this);
    chartView_->setObjectName("pushUpsVsTimeChart");
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setFrameShape(QFrame::NoFrame);
    chartView_->setStyleSheet("background: transparent;");
    chartView_->setBackgroundBrush(Qt::NoBrush);
    // The view itself takes no input; bar taps arrive through the per-bar buttons that updateChart
    // adds.
    chartView_->setInteractive(false);
    // The pager around the chart turns its pages by keys, and the bars are a stop of their own (below): a click
    // beside the bars takes the keyboard nowhere.
    chartView_->setFocusPolicy(Qt::NoFocus);
    chartView_->viewport()->setFocusPolicy(Qt::NoFocus);
    shell::pinEdges(chartView_, this);
    // The chart view was created after the spinner and would otherwise cover it.
    activityIndicator->raise();
    // Any change of the plot area, such as new axis ranges or a resize, lays out the bars, labels
    // and buttons again.
    QObject::connect(chart_, &QChart::plotAreaChanged, this, [this] { layoutBars(); });
    updateChart(currentTimeRange, {});
}

void PushUpsVsTimeChart::configure(TimeRange timeRange, core::Date date) {
    currentTimeRange = timeRange;
    // The marker is hidden before the new period arrives, so it never points at a bar of the old
    // one.
    if (marker_) marker_->hide();
    currentDate = date;
    // The spinner starts only if the debouncer's wait ends before applyEntries cancels it.
    activityDebouncer_.call(dispatch::Guard(this), [this] { activityIndicator->startAnimating(); });
    // The chart is emptied at once, so the old period's bars are not shown while the new ones
    // load.
    updateChart(timeRange, {});
    fetchEntries(timeRange, date);
}

void PushUpsVsTimeChart::reset() {
    if (!chart_) makeChart();
    updateChart(currentTimeRange, {});
    marker_->hide();
    currentDate.reset();
}

void PushUpsVsTimeChart::fetchEntries(TimeRange timeRange, core::Date date) {
    WorkoutContext& workouts = workouts_;
    const dispatch::Guard live(this);
    workouts.context().perform([this, &workouts, live, timeRange, date] {
        // Plain values leave the store's queue; the chart never touches a store object.
        std::vector<PeriodBar> bars = period_bars::build(workouts, timeRange, date, appCalendar());
        // The lambda is mutable so that the captured bars can be moved again into applyEntries.
        dispatch::Queue::main()->async(live, [this, bars = std::move(bars), date, timeRange]() mutable {
            applyEntries(std::move(bars), date, timeRange);
        });
    });
}

void PushUpsVsTimeChart::applyEntries(std::vector<PeriodBar> bars, core::Date date, TimeRange timeRange) {
    // For example, after configure(week, Monday) and then configure(month, Tuesday), the Monday
    // result arrives with currentDate set to Tuesday and is dropped. After reset, currentDate is
    // empty, so every result is dropped.
    if (!currentDate || *currentDate != date) return;  // made for a date this chart no longer shows
    updateChart(timeRange, std::move(bars));
    // Cancelling the pending start means a fast load never shows the spinner; stopAnimating hides
    // it if it has already started.
    if (const auto& pending = activityDebouncer_.workItem()) pending->cancel();
    activityIndicator->stopAnimating();
}

void PushUpsVsTimeChart::updateChart(TimeRange timeRange, std::vector<PeriodBar> bars) {
    if (!chart_) makeChart();
    // The axes' changes below move the plot area, which lays the bars out: not before they are all in place.
    updating_ = true;
    bars_ = std::move(bars);
    shownRange_ = timeRange;
    // The old selection is an index into the previous bars, so it is cleared.
    selected_.reset();
    int highest = 0;
    QList<QPointF> points;
    for (const PeriodBar& bar : bars_) {
        highest = std::max(highest, bar.y);
        points.append(QPointF(bar.x, bar.y));
    }
    series_->replace(points);
    const auto axis = period_bars::valueAxis(highest);
    yAxis_->setRange(0, axis.maximum);
    // For example, a maximum of 40 with a step of 10 gives 5 ticks, at 0, 10, 20, 30 and 40.
    yAxis_->setTickCount(axis.maximum / axis.step + 1);
    const double count = std::max<double>(static_cast<double>(bars_.size()), 1);
    // The range reaches half a unit past the first and last bar: 7 bars give 0.5 to 7.5, so bars
    // at x 1 to 7 each get a full unit. With no bars, the count of 1 keeps the range at 0.5 to 1.5
    // instead of an empty one.
    xAxis_->setRange(0.5, count + 0.5);
    xAxis_->setTickInterval(timeRange == TimeRange::month ? 5 : 1);

    for (auto* label : labels_) delete label;
    labels_.clear();
    const core::Calendar& calendar = appCalendar();
    for (const PeriodBar& bar : bars_) {
        // In a month only x 1, 6, 11, 16, 21, 26 and 31 are labelled, and every bar is labelled in
        // the other ranges.
        if (!labelled(timeRange, bar.x)) continue;
        auto* label = new QGraphicsSimpleTextItem(
            QString::fromStdString(period_bars::axisLabel(timeRange, bar.x, calendar)), chart_);
        label->setFont(ui::systemFont(15));
        label->setBrush(Qt::white);
        // The label keeps its bar's x so layoutBars can centre it under the bar.
        label->setData(0, bar.x);
        labels_.push_back(label);
    }
    // The buttons are rebuilt on each update, and a deleted button leaves its group. The group
    // itself is made once and reused.
    for (auto* hit : hitAreas_) delete hit;
    hitAreas_.clear();
    // The bars are one choice, as segments are: Tab stops on the selected bar (else the first), the arrows move
    // among them, Space or Return selects one, and once one is selected the arrows select as they move.
    if (!barGroup_) {
        barGroup_ = new QButtonGroup(chartView_);
        barGroup_->setExclusive(true);
    }
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        auto* hit = new QPushButton(chartView_);
        hit->setObjectName(QStringLiteral("chartBar%1").arg(i + 1));
        hit->setFlat(true);
        hit->setCheckable(true);
        hit->setFocusPolicy(Qt::StrongFocus);
        barGroup_->addButton(hit);
        hit->setStyleSheet("QPushButton { background: transparent; border: none; }");
        hit->setAccessibleName(QString::fromStdString(period_bars::markerValueText(bars_[i].y)));
        // Each button captures its index, so a click selects the bar at that index.
        QObject::connect(hit, &QPushButton::clicked, this, [this, i] { selectBar(static_cast<int>(i)); });
        hit->show();
        hitAreas_.push_back(hit);
    }
    marker_->hide();
    updating_ = false;
    // Layout runs only now that the axes, labels and buttons are all in place.
    layoutBars();
}

void PushUpsVsTimeChart::layoutBars() {
    // Nothing is laid out before the chart exists or while updateChart is still changing the axes.
    if (!chart_ || updating_) return;
    // The bars are redrawn on every layout with the current theme colour, and the selection is
    // passed along.
    renderer_->drawDataSet(bars_, shell::themeColor(), selected_);
    const QRectF plot = chart_->plotArea();
    for (auto* label : labels_) {
        const double x = label->data(0).toDouble();
        const QPointF at = chart_->mapToPosition(QPointF(x, 0), series_);
        const QRectF box = label->boundingRect();
        // Each label is centred on its bar's x and placed 4 pixels below the plot's bottom edge.
        label->setPos(at.x() - box.width() / 2, plot.bottom() + 4);
    }
    for (std::size_t i = 0; i < hitAreas_.size(); ++i) {
        const double x = bars_[i].x;
        // Each button spans half a unit either side of its bar and the full plot height. Its
        // corners go from chart coordinates to scene coordinates to view coordinates, because the
        // buttons are widgets inside the chart view.
        const QPointF left = chart_->mapToPosition(QPointF(x - 0.5, 0), series_);
        const QPointF right = chart_->mapToPosition(QPointF(x + 0.5, 0), series_);
        const QPoint topLeft = chartView_->mapFromScene(chart_->mapToScene(QPointF(left.x(), plot.top())));
        const QPoint bottomRight = chartView_->mapFromScene(chart_->mapToScene(QPointF(right.x(), plot.bottom())));
        hitAreas_[i]->setGeometry(QRect(topLeft, bottomRight));
    }
    if (selected_ && marker_->isVisible()) {
        const PeriodBar& bar = bars_[static_cast<std::size_t>(*selected_)];
        // The bounds reach 8 pixels above and to the right of the plot, so the marker may overhang
        // it there.
        marker_->placeAbove(chart_->mapToPosition(QPointF(bar.x, bar.y), series_), plot.adjusted(0, -8, 8, 0));
    }
}

void PushUpsVsTimeChart::selectBar(int index) {
    // Indices outside the bars, such as -1, are ignored.
    if (!chart_ || index < 0 || index >= static_cast<int>(bars_.size())) return;
    selected_ = index;
    // Checking the button in the exclusive group unchecks the previous one, even when the
    // selection comes from a script rather than a click.
    hitAreas_[static_cast<std::size_t>(index)]->setChecked(true);
    const PeriodBar& bar = bars_[static_cast<std::size_t>(index)];
    const std::string date =
        bar.y > 0 ? period_bars::markerDateText(shownRange_, bar.date, appCalendar()) : std::string();
    if (date.empty()) {
        marker_->hide();
    } else {
        marker_->setTexts(QString::fromStdString(date), QString::fromStdString(period_bars::markerValueText(bar.y)));
        // The colour is refreshed on each show, so a theme change since the last selection
        // appears.
        marker_->refreshColour();
        marker_->show();
    }
    // Layout places the marker above the bar now that the marker is visible.
    layoutBars();
}

QStringList PushUpsVsTimeChart::axisLabels() const {
    QStringList texts;
    for (auto* label : labels_) texts << label->text();
    return texts;
}

void PushUpsVsTimeChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize re-lays the bars, labels and buttons to the new size.
    layoutBars();
}
