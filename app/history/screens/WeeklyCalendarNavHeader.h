#pragma once

#include <QLabel>
#include <functional>
#include <optional>
#include <vector>

#include "calendargrid/GridView.h"
#include "controls/SelfIdentifiable.h"
#include "core/Date.h"

class WorkoutContext;

namespace history {

// Told which day the user chose in the week strip.
class WeeklyCalendarNavHeaderDelegate {
public:
    virtual ~WeeklyCalendarNavHeaderDelegate() = default;
    virtual void weeklyCalendarNavHeaderDidSelect(core::Date date) = 0;
};

// The one-row calendar above the day pager: the weekday letters with a filled circle behind the letter of the
// day in view, and one week of day cells with each day's push-ups. Tapping a day, or swiping to the previous or
// next week, tells the delegate which day to show; the pager tells the strip which day is in view.
class WeeklyCalendarNavHeader : public QWidget,
                                public calendargrid::GridDelegate,
                                public shell::SelfIdentifiable<WeeklyCalendarNavHeader> {
public:
    explicit WeeklyCalendarNavHeader(WorkoutContext& workouts, std::function<core::Date()> userStartDate,
                                     QWidget* parent = nullptr);
    ~WeeklyCalendarNavHeader() override;

    QWidget* calendarContainerView = nullptr;
    QWidget* circleDateIndicator = nullptr;
    std::vector<QLabel*> weekdaySymbolLabels;
    calendargrid::GridView* calendarView = nullptr;
    std::optional<core::Date> currentDate;

    // The first day of the month of the first activity; moved earlier by `configure`.
    core::Date startDate();
    // Becomes the grid's delegate and registers the day cell.
    void setUpCalendarView();
    // Makes `date` the day in view: the grid goes to its week and the circle to its weekday.
    void configure(core::Date date, WeeklyCalendarNavHeaderDelegate* delegate, bool animated);
    void updateSelectedWeekday(core::Date date);

    // calendargrid::GridDelegate
    calendargrid::Configuration configureCalendar(calendargrid::GridView& grid) override;
    calendargrid::GridCell* cellForDate(calendargrid::GridView& grid, const calendargrid::CellState& state) override;
    void willDisplay(calendargrid::GridView& grid, calendargrid::GridCell& cell,
                     const calendargrid::CellState& state) override;
    void didSelect(calendargrid::GridView& grid, const calendargrid::CellState& state,
                   calendargrid::GridCell* cell) override;
    void didSettle(calendargrid::GridView& grid, const calendargrid::VisibleDates& dates) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCircle();

    WorkoutContext& workouts_;
    std::function<core::Date()> userStartDate_;
    WeeklyCalendarNavHeaderDelegate* delegate_ = nullptr;
    std::optional<core::Date> startDate_;
    int selectedIndex_ = -1;
};

}  // namespace history
