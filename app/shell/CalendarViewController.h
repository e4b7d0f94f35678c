#pragma once

#include <optional>

#include "core/Date.h"
#include "ui/ViewController.h"

// The calendar screen, root of the Calendar tab. Until the month grid is built it shows a placeholder and
// remembers the date it was last scrolled to.
class CalendarViewController : public ui::ViewController {
public:
    CalendarViewController();

    // Scrolls the grid to the month of `date` without animation; when the scroll ends, the after-scroll step
    // runs with the date.
    void scrollToDate(core::Date date);
    // The after-scroll step: the day page of `date` (not in the future) opens on the navigation stack once day
    // pages exist; here it only remembers the date.
    void didScrollToDate(core::Date date);
    std::optional<core::Date> shownDate() const { return shownDate_; }

protected:
    void loadView() override;

private:
    std::optional<core::Date> shownDate_;
};
