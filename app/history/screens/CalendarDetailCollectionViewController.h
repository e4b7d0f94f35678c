#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

#include "core/Date.h"
#include "history/screens/WeeklyCalendarNavHeader.h"
#include "ui/ViewController.h"

class WorkoutContext;

namespace history {

// Told which day the day pager shows now.
class CalendarDetailDelegate {
public:
    virtual ~CalendarDetailDelegate() = default;
    virtual void calendarDetailDidChangeDate(core::Date date) = 0;
};

// The day pager: the week strip over one page per day. A page carries its date; the day's figures and
// workouts fill it in a later step.
class CalendarDetailCollectionViewController : public ui::ViewController, public WeeklyCalendarNavHeaderDelegate {
public:
    explicit CalendarDetailCollectionViewController(WorkoutContext* workouts = nullptr,
                                                    std::function<core::Date()> userStartDate = {});
    ~CalendarDetailCollectionViewController() override;

    // Every day the pager can show, oldest first.
    std::vector<core::Date> dates;
    std::optional<core::Date> currentDate;
    WeeklyCalendarNavHeader* weekStrip = nullptr;
    QLabel* pageDateLabel = nullptr;

    void setDelegate(CalendarDetailDelegate* delegate, QObject* owner);
    core::Date startDate();
    void setStartDate(core::Date date);
    // Shows the page of `currentDate` and moves the strip there.
    void scrollToCurrentDate();

    void weeklyCalendarNavHeaderDidSelect(core::Date date) override;

protected:
    void viewDidLoad() override;

private:
    WorkoutContext* workouts_;
    std::function<core::Date()> userStartDate_;
    CalendarDetailDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateOwner_;
    std::optional<core::Date> startDate_;
};

}  // namespace history
