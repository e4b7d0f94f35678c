/*
 * Builds the two workout charts on Qt Charts. makeChart turns each Line into a gradient-filled
 * area series plus a line series on shared value axes, and sizes both axes from the final values.
 * It then animates every y from zero to its value by rewriting the series through showStep.
 * layoutParts places the chart view, the no-data text and the two captions inside the margins and
 * any top inset, and runs again on each resize and whenever a caption or the inset changes. The
 * two subclasses call makeChart once from configure and recolour their fills from the theme colour
 * on each show; the depth chart also adds a wrapped title that pushes the plot down.
 */
#include "history/screens/WorkoutCharts.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLinearGradient>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "controls/ThemeColor.h"
#include "support/LocalizedStrings.h"
#include "ui/Animator.h"

namespace history {
namespace {

const QColor kWhite(Qt::white);
const QColor kSystemGreen(52, 199, 89);
const QColor kTroughGrey(23, 23, 23);

// A default font with only the point size and weight changed.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

// Centred white label on a transparent background in the chart font; used for the caption under
// the plot.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(WorkoutChartView::kFontSize, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A step of 1, 2 or 5 times a power of ten that cuts `range` into about five parts; never below 1, so the
// axis shows whole numbers only.
double niceStep(double range, double parts) {
    // Zero, negative and NaN ranges all fall back to a step of 1.
    if (!(range > 0)) return 1;
    const double raw = range / parts;
    // The power of ten at or below the raw step: for a range of 47 cut into 5 parts, raw is 9.4
    // and the magnitude is 1.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    // Takes the first of 1, 2, 5 and 10 times the magnitude that reaches raw; with raw 9.4 that is
    // 10, so the axis gets about five steps of 10.
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * magnitude;
        if (step >= raw) break;
    }
    // Small ranges give fractional steps (a range of 0.4 gives 0.1); raising them to 1 keeps the
    // labels, printed without decimals, from repeating the same number.
    return std::max(1.0, step);
}

void styleAxis(QValueAxis* axis) {
    axis->setLabelsColor(kWhite);
    axis->setLabelsFont(systemFont(WorkoutChartView::kFontSize));
    // Labels print with no decimals, which is why niceStep never returns a step below 1.
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setLinePenColor(QColor(255, 255, 255, 120));
    axis->setGridLineColor(QColor(255, 255, 255, 60));
    // Dynamic ticks start at the anchor 0 and repeat every tick interval that setRange sets, so
    // tick marks land on multiples of the step.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
}

// `parts`: about how many steps the axis shows (fewer where the labels are wide).
void setRange(QValueAxis* axis, double low, double high, double parts) {
    // An empty, reversed or NaN span becomes one unit wide, so niceStep gets a positive range.
    if (!(high > low)) high = low + 1;
    const double step = niceStep(high - low, parts);
    // Both ends snap outward to multiples of the step: low 0 and high 47 with step 10 give an axis
    // from 0 to 50 with ticks every 10.
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
    // Keeps at least one step between the ends if snapping still leaves no span.
    if (high <= low) high = low + step;
    axis->setTickInterval(step);
    axis->setRange(low, high);
}

}  // namespace

VerticalCaption::VerticalCaption(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(systemFont(WorkoutChartView::kFontSize, QFont::Medium));
    // Clicks and touches pass through to the chart beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VerticalCaption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(kWhite);
    painter.setFont(font());
    // Moving the origin to the bottom-left corner and turning by -90 degrees makes x run upward
    // and y rightward, so the text rectangle is height wide and width tall in the turned frame.
    painter.translate(0, height());
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, height(), width()), Qt::AlignCenter, text_);
}

WorkoutChartView::WorkoutChartView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground, false); }

void WorkoutChartView::makeChart(const std::vector<Line>& lines, bool legend) {
    auto* chart = new QChart;
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 4, 8, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    chart->setAnimationOptions(QChart::NoAnimation);

    xAxis_ = new QValueAxis;
    yAxis_ = new QValueAxis;
    styleAxis(xAxis_);
    styleAxis(yAxis_);
    // Dashed vertical grid lines: dashes of 10 and gaps of 10.
    QPen grid(QColor(255, 255, 255, 70), 1, Qt::CustomDashLine);
    grid.setDashPattern({10, 10});
    grid.setDashOffset(0);
    xAxis_->setGridLinePen(grid);
    chart->addAxis(xAxis_, Qt::AlignBottom);
    chart->addAxis(yAxis_, Qt::AlignLeft);

    // Bounds of all drawn points across every line; `any` records whether a point was seen, so the
    // first point seeds the bounds instead of the zeros.
    double xLow = 0, xHigh = 0, yHigh = 0;
    bool any = false;
    for (const Line& line : lines) {
        // lines_ keeps the points as drawn, for showStep to scale on each animation step.
        const auto drawn = drawnChartPoints(line.points);
        lines_.push_back(drawn);
        for (const ChartPoint& p : drawn) {
            xLow = any ? std::min(xLow, p.x) : p.x;
            xHigh = any ? std::max(xHigh, p.x) : p.x;
            yHigh = any ? std::max(yHigh, p.y) : p.y;
            any = true;
        }
        // The fill: an area between the line and the axis, without an outline of its own.
        auto* upper = new QLineSeries(chart);  // an area series does not own its bounding lines
        // The lower edge holds y 0 at every drawn x, so the fill reaches down to the x axis; the
        // upper edge stays empty until showStep fills it.
        auto* lower = new QLineSeries(chart);
        for (const ChartPoint& p : drawn) lower->append(p.x, 0);
        auto* area = new QAreaSeries(upper, lower);
        area->setName(line.name);
        area->setPen(Qt::NoPen);
        chart->addSeries(area);
        area->attachAxis(xAxis_);
        area->attachAxis(yAxis_);
        // areaUppers_, baselines_ and areas_ each get one entry per line in the order of `lines`,
        // the same order lineSeries_ gets below, so index i names the same line in each.
        areaUppers_.push_back(upper);
        baselines_.push_back(lower);
        areas_.push_back(area);
    }
    // The lines with their points, over every fill.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto* series = new QLineSeries;
        series->setName(lines[i].name);
        QPen pen(lines[i].colour, 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        series->setPen(pen);
        series->setPointsVisible(true);
        series->setMarkerSize(3);
        series->setPointLabelsVisible(false);
        chart->addSeries(series);
        series->attachAxis(xAxis_);
        series->attachAxis(yAxis_);
        // Every click on a line runs pointSelected, whatever point was hit; selectPointNear
        // reaches this handler by emitting the same signal.
        QObject::connect(series, &QLineSeries::clicked, this, [this] {
            if (pointSelected) pointSelected();
        });
        lineSeries_.push_back(series);
    }
    // The axes are sized from the final values before the animation starts, so they stay still
    // while the lines rise. The x axis always takes in 0 and aims at about 3 steps; the y axis
    // runs from 0 in about 5. With no points both run from 0 to 1.
    setRange(xAxis_, any ? std::min(0.0, xLow) : 0, any ? xHigh : 1, 3);
    setRange(yAxis_, 0, any ? yHigh : 1, 5);

    chart->legend()->setVisible(legend);
    if (legend) {
        chart->legend()->setAlignment(Qt::AlignBottom);
        chart->legend()->setMarkerShape(QLegend::MarkerShapeCircle);
        chart->legend()->setLabelColor(kWhite);
        chart->legend()->setFont(systemFont(kFontSize));
        // One circle per line in its colour; the fills have no marker.
        for (std::size_t i = 0; i < areas_.size(); ++i) {
            // Indexing lineSeries_ by the area's index holds because makeChart appends to both
            // once per line, in the same order.
            for (QLegendMarker* marker : chart->legend()->markers(areas_[i])) marker->setVisible(false);
            for (QLegendMarker* marker : chart->legend()->markers(lineSeries_[i])) {
                marker->setBrush(lines[i].colour);
                marker->setPen(QPen(lines[i].colour));
            }
        }
    }

    // The view becomes the chart's owner; the overlays made after it are later siblings and so
    // stack above it.
    chart_ = new QChartView(chart, this);
    chart_->setObjectName(QStringLiteral("chartView"));
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setFrameShape(QFrame::NoFrame);
    chart_->setBackgroundBrush(Qt::NoBrush);
    chart_->setStyleSheet(QStringLiteral("background: transparent;"));
    chart_->setRubberBand(QChartView::NoRubberBand);
    chart_->setDragMode(QGraphicsView::NoDrag);
    chart_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chart_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chart_->show();

    // Made after the chart view so it lies over it; shown only when no line had a single point.
    noDataLabel_ = new QLabel(QStringLiteral("No chart data available."), this);
    noDataLabel_->setObjectName(QStringLiteral("noChartDataLabel"));
    noDataLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    noDataLabel_->setAlignment(Qt::AlignCenter);
    noDataLabel_->setVisible(!any);

    // Starts every line at y 0 before the first frame, then animates the fraction from 0 to 1 over
    // kAnimationSeconds; at fraction 0.5 a point of y 20 is drawn at 10.
    showStep(0);
    ui::Animator::Options options;
    options.curve = QEasingCurve(QEasingCurve::InOutCubic);
    ui::Animator::animate(
        this, QStringLiteral("chartValues"), 0.0, 1.0, kAnimationSeconds,
        [this](const QVariant& value) { showStep(value.toDouble()); }, options);
    // Gives the new chart view and label the current plot rectangle; until now they had no
    // geometry.
    layoutParts();
}

// Rewrites the area's upper edge and the line with the same scaled points, so fill and line rise
// together; x values never change.
void WorkoutChartView::showStep(double fraction) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(lines_[i].size()));
        for (const ChartPoint& p : lines_[i]) points.append(QPointF(p.x, p.y * fraction));
        areaUppers_[i]->replace(points);
        lineSeries_[i]->replace(points);
    }
}

// Reads the series back, so the result is the current animation step rather than the final values.
std::vector<std::vector<ChartPoint>> WorkoutChartView::shownLines() const {
    std::vector<std::vector<ChartPoint>> lines;
    for (const QLineSeries* series : lineSeries_) {
        std::vector<ChartPoint> line;
        for (const QPointF& p : series->points()) line.push_back({p.x(), p.y()});
        lines.push_back(std::move(line));
    }
    return lines;
}

void WorkoutChartView::selectPointNear(int line, QPointF position) {
    // Out-of-range line indices and calls before makeChart do nothing.
    if (!chart_ || line < 0 || line >= static_cast<int>(lineSeries_.size())) return;
    QLineSeries* series = lineSeries_[static_cast<std::size_t>(line)];
    // Maps the widget position into chart-view coordinates, then scene coordinates, then values on
    // this series' axes.
    const QPointF value =
        chart_->chart()->mapToValue(chart_->mapToScene(chart_->mapFrom(this, position.toPoint())), series);
    // Emitting the series' own clicked signal runs the handler connected in makeChart, which calls
    // pointSelected.
    Q_EMIT series->clicked(value);
}

void WorkoutChartView::makeXAxisLabel(const QString& text) {
    // Each call makes a new caption; layoutParts then places it under the plot.
    xAxisLabel_ = caption(text, this);
    xAxisLabel_->setObjectName(QStringLiteral("chartXAxisLabel"));
    xAxisLabel_->show();
    layoutParts();
}

void WorkoutChartView::makeYAxisLabel(const QString& text) {
    yAxisLabel_ = new VerticalCaption(text, this);
    yAxisLabel_->setObjectName(QStringLiteral("chartYAxisLabel"));
    yAxisLabel_->show();
    layoutParts();
}

void WorkoutChartView::setFill(int index, const QColor& bottom, const QColor& top) {
    if (index < 0 || index >= static_cast<int>(areas_.size())) return;
    // In ObjectBoundingMode, (0,1) is the bottom and (0,0) the top of the area's own bounding box,
    // so `bottom` sits at the fill's lowest point whatever the axis range.
    QLinearGradient gradient(0, 1, 0, 0);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, bottom);
    gradient.setColorAt(1, top);
    areas_[static_cast<std::size_t>(index)]->setBrush(QBrush(gradient));
}

// Pushes the plot down by `inset` pixels, leaving room above it for a title.
void WorkoutChartView::setTopInset(int inset) {
    topInset_ = inset;
    layoutParts();
}

void WorkoutChartView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

void WorkoutChartView::layoutParts() {
    const int margin = static_cast<int>(kChartMargin);
    // The plot keeps kChartMargin free on the left for the y caption and at the bottom for the x
    // caption: a 400 by 300 view with inset 0 gives a plot at (25, 0) sized 375 by 275.
    const QRect plot(margin, topInset_, std::max(0, width() - margin), std::max(0, height() - topInset_ - margin));
    if (chart_) chart_->setGeometry(plot);
    if (noDataLabel_) noDataLabel_->setGeometry(plot);
    // The x caption fills the margin strip just under the plot, shifted 8 right; the y caption
    // fills the left strip, raised by 8.
    if (xAxisLabel_) xAxisLabel_->setGeometry(plot.x() + 8, plot.bottom() + 1, plot.width(), margin);
    if (yAxisLabel_) yAxisLabel_->setGeometry(0, plot.y() - 8, margin, plot.height());
}

// ---- Push-ups over time

WorkoutTimeVsPushUpChartView::WorkoutTimeVsPushUpChartView(QWidget* parent) : WorkoutChartView(parent) {
    setObjectName(QStringLiteral("timeVsPushUpChart"));
}

void WorkoutTimeVsPushUpChartView::configure(const std::vector<ChartPoint>& points) {
    // Only the first call builds; later calls leave the chart and its points as they are.
    if (chart()) return;
    // One white line named with the localized push-up string, without a legend.
    makeChart({{QString::fromStdString(LocalizedStrings::push_up()), points, kWhite}}, false);
    applyThemeGradient();
}

void WorkoutTimeVsPushUpChartView::setupXAxisLabel() {
    makeXAxisLabel(QString::fromStdString(LocalizedStrings::calendar_time_in_seconds()));
}

void WorkoutTimeVsPushUpChartView::setupYAxisLabel() {
    makeYAxisLabel(QString::fromStdString(LocalizedStrings::push_ups()));
}

void WorkoutTimeVsPushUpChartView::applyThemeGradient() {
    if (!chart()) return;
    // Half-transparent theme colour at the bottom of the fill, opaque at the top.
    QColor half = shell::themeColor();
    half.setAlphaF(0.5);
    setFill(0, half, shell::themeColor());
}

void WorkoutTimeVsPushUpChartView::showEvent(QShowEvent* event) {
    WorkoutChartView::showEvent(event);
    // Reapplied on each show so the fill takes the theme colour current at that time.
    applyThemeGradient();
}

// ---- Depth and height

WorkoutPeakTroughVsPushUpChart::WorkoutPeakTroughVsPushUpChart(QWidget* parent) : WorkoutChartView(parent) {
    setObjectName(QStringLiteral("peakTroughVsPushUpChart"));
}

void WorkoutPeakTroughVsPushUpChart::setupTitleLabel() {
    // At most one title is made per view.
    if (titleLabel_) return;
    titleLabel_ = new QLabel(QStringLiteral("Push-Up Depth and Height Analysis"), this);
    titleLabel_->setObjectName(QStringLiteral("depthChartTitleLabel"));
    titleLabel_->setFont(systemFont(20, QFont::Bold));
    titleLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    titleLabel_->setWordWrap(true);
    titleLabel_->show();
    layoutTitle();
}

void WorkoutPeakTroughVsPushUpChart::layoutTitle() {
    if (!titleLabel_) return;
    // A narrow view wraps the title onto a second line; the chart starts under it.
    const int titleWidth = std::max(0, width() - 18);
    // The height the wrapped text needs at that width; a height of 26 gives a top inset of 30.
    const int titleHeight = titleLabel_->heightForWidth(titleWidth);
    titleLabel_->setGeometry(18, 0, titleWidth, titleHeight);
    // Setting the inset only when it differs spares a relayout of the chart on every call.
    if (topInset() != titleHeight + 4) setTopInset(titleHeight + 4);
}

void WorkoutPeakTroughVsPushUpChart::resizeEvent(QResizeEvent* event) {
    // The base class lays out the plot with the old inset first; layoutTitle may then change the
    // inset, which lays it out again.
    WorkoutChartView::resizeEvent(event);
    layoutTitle();
}

void WorkoutPeakTroughVsPushUpChart::configure(const std::vector<ChartPoint>& highPoints,
                                               const std::vector<ChartPoint>& lowPoints) {
    if (chart()) return;
    makeChart({{QStringLiteral("Peak"), highPoints, kSystemGreen}, {QStringLiteral("Trough"), lowPoints, kWhite}},
              true);
    applyGradients();
}

void WorkoutPeakTroughVsPushUpChart::setupXAxisLabel() {
    makeXAxisLabel(QString::fromStdString(LocalizedStrings::push_ups()));
}

void WorkoutPeakTroughVsPushUpChart::setupYAxisLabel(const QString& unit) { makeYAxisLabel(unit); }

void WorkoutPeakTroughVsPushUpChart::applyGradients() {
    if (!chart()) return;
    QColor half = shell::themeColor();
    half.setAlphaF(0.5);
    setFill(0, half, shell::themeColor());
    // Dark grey at alpha 0.9 at the bottom of the Trough fill, opaque at the top.
    QColor grey = kTroughGrey;
    grey.setAlphaF(0.9);
    setFill(1, grey, kTroughGrey);
}

void WorkoutPeakTroughVsPushUpChart::showEvent(QShowEvent* event) {
    WorkoutChartView::showEvent(event);
    // Laid out again on show, since the title's wrapped height depends on the width the view has
    // by then.
    layoutTitle();
    applyGradients();
}

}  // namespace history
