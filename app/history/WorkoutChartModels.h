#pragma once

#include <cstddef>
#include <string>
#include <vector>

class Workout;

// One point of a workout chart.
struct ChartPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ChartPoint&) const = default;
};

// The most points a workout chart draws per line; the records keep them all.
inline constexpr std::size_t kMaximumDrawnChartPoints = 250;

// The first `kMaximumDrawnChartPoints` of `points` (all of them when there are fewer).
std::vector<ChartPoint> drawnChartPoints(const std::vector<ChartPoint>& points);

// The points of a workout's push-ups-over-time chart: x is seconds since the workout's start, y the push-up
// count reached. The count runs across all sets (sets by their first push-up, a set without push-ups counting
// as now; push-ups by time stamp); a push-up without a time stamp raises the count but adds no point.
struct WorkoutTimeVsPushUpViewModel {
    std::vector<ChartPoint> chartPoints;

    // Reads the workout's sets and push-ups: runs on the store context's queue.
    static WorkoutTimeVsPushUpViewModel make(const Workout& workout);
    bool operator==(const WorkoutTimeVsPushUpViewModel&) const = default;
};

// The points of a workout's depth chart: per push-up (x = 1, 2, ... across the sets, in the time chart's
// order) its highest and lowest face distance, in centimetres for a metric locale, else in inches.
struct WorkoutPeakTroughVsPushUpViewModel {
    std::vector<ChartPoint> highPoints;
    std::vector<ChartPoint> lowPoints;
    bool metric = true;

    // Reads the workout's sets and push-ups: runs on the store context's queue.
    static WorkoutPeakTroughVsPushUpViewModel make(const Workout& workout, bool metric);
    // The caption of the chart's vertical axis: "Centimeters" or "Inches".
    std::string unitCaption() const;
    bool operator==(const WorkoutPeakTroughVsPushUpViewModel&) const = default;
};
