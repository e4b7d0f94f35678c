#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "history/WorkoutChartModels.h"

class QAbstractSeries;
class QAreaSeries;
class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace history {

// A caption that reads from bottom to top (text turned a quarter turn anticlockwise).
class VerticalCaption : public QWidget {
public:
    explicit VerticalCaption(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// What the two workout charts share: a line chart on Qt Charts inset 25 points from the leading and bottom
// edges, with white axis labels, dashed vertical grid lines, whole-number value steps, no dragging or zooming,
// areas filled with vertical gradients, a white text when there is nothing to draw, captions under and beside
// the plot, and values that rise from the axis over 2 seconds (ease-in-out cubic) once configured.
//
// Qt Charts has no text for an empty chart and no caption turned on its side; both are widgets of ours laid
// over the chart. A line's points grow from zero by rewriting the series on each animation step (Qt's own
// series animation runs on wall time and grows lines along x).
class WorkoutChartView : public QWidget {
public:
    static constexpr double kFontSize = 15;
    static constexpr double kChartMargin = 25;
    static constexpr double kAnimationSeconds = 2.0;

    // The chart; null before it is configured.
    QChartView* chart() const { return chart_; }
    // The caption under the plot and the one beside it; null until set up.
    QLabel* xAxisLabel() const { return xAxisLabel_; }
    VerticalCaption* yAxisLabel() const { return yAxisLabel_; }
    // The white text shown over a chart without points.
    QLabel* noDataLabel() const { return noDataLabel_; }
    // Where the plotted series are now, for tests: the points of each line (the animation's current step).
    std::vector<std::vector<ChartPoint>> shownLines() const;
    // The point of `line` nearest to `position` (widget coordinates) counts as selected: runs `pointSelected`.
    void selectPointNear(int line, QPointF position);
    // What a selected point does (the screen's haptic); nothing when unset.
    std::function<void()> pointSelected;

protected:
    explicit WorkoutChartView(QWidget* parent);
    // Makes the chart with one filled line per entry, drawn in that order, each with its colour.
    struct Line {
        QString name;
        std::vector<ChartPoint> points;
        QColor colour;
    };
    void makeChart(const std::vector<Line>& lines, bool legend);
    void makeXAxisLabel(const QString& text);
    void makeYAxisLabel(const QString& text);
    // Sets line `index`'s fill: a vertical gradient from `bottom` to `top` colour.
    void setFill(int index, const QColor& bottom, const QColor& top);
    int topInset() const { return topInset_; }
    void setTopInset(int inset);
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();
    void showStep(double fraction);

    QChartView* chart_ = nullptr;
    QLabel* xAxisLabel_ = nullptr;
    VerticalCaption* yAxisLabel_ = nullptr;
    QLabel* noDataLabel_ = nullptr;
    std::vector<std::vector<ChartPoint>> lines_;
    std::vector<QLineSeries*> lineSeries_;  // the lines with their points
    std::vector<QLineSeries*> areaUppers_;  // the fills' upper edges, the same points
    std::vector<QLineSeries*> baselines_;
    std::vector<QAreaSeries*> areas_;
    QValueAxis* xAxis_ = nullptr;
    QValueAxis* yAxis_ = nullptr;
    int topInset_ = 0;
};

// Push-ups over a workout's time: the running count against the seconds since the start, filled in the theme
// colour, captioned "Time (Seconds)" and "Push-Ups". Draws the first 250 points.
class WorkoutTimeVsPushUpChartView : public WorkoutChartView {
public:
    explicit WorkoutTimeVsPushUpChartView(QWidget* parent = nullptr);
    // Builds the chart from the points; once per view, before the captions.
    void configure(const std::vector<ChartPoint>& points);
    void setupXAxisLabel();
    void setupYAxisLabel();
    // The fill in the theme colour now: at alpha 0.5 below, opaque above. Runs on configure and every show.
    void applyThemeGradient();

protected:
    void showEvent(QShowEvent* event) override;
};

// A workout's push-up depth and height: the highest ("Peak", green) and lowest ("Trough", white) face
// distance per push-up, with a legend, the title "Push-Up Depth and Height Analysis", captioned "Push-Ups" and
// the unit. Draws the first 250 push-ups.
class WorkoutPeakTroughVsPushUpChart : public WorkoutChartView {
public:
    explicit WorkoutPeakTroughVsPushUpChart(QWidget* parent = nullptr);
    QLabel* titleLabel() const { return titleLabel_; }
    void setupTitleLabel();
    void configure(const std::vector<ChartPoint>& highPoints, const std::vector<ChartPoint>& lowPoints);
    void setupXAxisLabel();
    // The unit's caption: "Centimeters" or "Inches".
    void setupYAxisLabel(const QString& unit);
    // Peak in the theme colour (alpha 0.5 to opaque), Trough in dark grey over it.
    void applyGradients();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutTitle();

    QLabel* titleLabel_ = nullptr;
};

}  // namespace history
