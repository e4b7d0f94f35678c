#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/NotificationCenter.h"

class QVBoxLayout;

// A thin bar that fills with the theme colour. The progress is kept as given (also above 1); the drawing is
// clamped to 0...1.
class GoalProgressBar : public QWidget {
public:
    explicit GoalProgressBar(QWidget* parent = nullptr);
    float progress() const { return progress_; }
    void setProgress(float progress);
    QColor progressTintColor() const { return tint_; }
    void setProgressTintColor(const QColor& colour);
    QSize sizeHint() const override { return {200, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float progress_ = 0;
    QColor tint_;
};

// A row's "12/20" text, optionally followed by a filled check-mark circle drawn in the text colour.
class GoalDetailLabel : public QLabel {
public:
    explicit GoalDetailLabel(QWidget* parent = nullptr);
    bool showsCheckmark() const { return checkmark_; }
    void setShowsCheckmark(bool shows);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool checkmark_ = false;
};

// Four rows, daily to yearly, each with a caption, a "progress/goal" text and a bar. The start screen works
// out the numbers; this view only shows them. Rows are found by the object names of their parts
// ("dailyGoalStackView", "dailyDetailLabel", "dailyGoalProgressView", and so on).
class GoalProgressView : public QWidget {
public:
    explicit GoalProgressView(QWidget* parent = nullptr);

    GoalProgressBar* dailyGoalProgressView = nullptr;
    GoalProgressBar* weeklyGoalProgressView = nullptr;
    GoalProgressBar* monthlyGoalProgressView = nullptr;
    GoalProgressBar* yearlyGoalProgressView = nullptr;
    QWidget* dailyGoalStackView = nullptr;
    QWidget* weeklyGoalStackView = nullptr;
    QWidget* monthlyGoalStackView = nullptr;
    QWidget* yearlyGoalStackView = nullptr;
    GoalDetailLabel* dailyDetailLabel = nullptr;
    GoalDetailLabel* weeklyDetailLabel = nullptr;
    GoalDetailLabel* monthlyDetailLabel = nullptr;
    GoalDetailLabel* yearlyDetailLabel = nullptr;

    // Each row shows progress/goal (with a check mark once reached) and its bar, or hides itself when the
    // progress or the goal is absent or the goal is below 1. Main thread.
    void updateDaily(std::optional<int> progress, std::optional<int> goal);
    void updateWeekly(std::optional<int> progress, std::optional<int> goal);
    void updateMonthly(std::optional<int> progress, std::optional<int> goal);
    void updateYearly(std::optional<int> progress, std::optional<int> goal);
    // The start screen's form: a hidden row passes no goal.
    void updateDaily(std::optional<int> progress, int goal, bool hidden) { updateDaily(progress, shown(goal, hidden)); }
    void updateWeekly(std::optional<int> progress, int goal, bool hidden) {
        updateWeekly(progress, shown(goal, hidden));
    }
    void updateMonthly(std::optional<int> progress, int goal, bool hidden) {
        updateMonthly(progress, shown(goal, hidden));
    }
    void updateYearly(std::optional<int> progress, int goal, bool hidden) {
        updateYearly(progress, shown(goal, hidden));
    }

    void updateRow(std::optional<int> progress, std::optional<int> goal, GoalDetailLabel* label, GoalProgressBar* bar,
                   QWidget* stack);

private:
    // The bars in the theme colour stored now; the "themeColorChange" observer calls it again.
    void tintBars();
    std::unique_ptr<core::ObserverToken> themeObserver_;
    void relayout();
    static std::optional<int> shown(int goal, bool hidden) { return hidden ? std::nullopt : std::optional<int>(goal); }
    void addRow(QVBoxLayout* layout, const QString& name, const QString& caption, QWidget*& stack,
                GoalDetailLabel*& label, GoalProgressBar*& bar);
};
