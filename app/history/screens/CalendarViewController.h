#pragma once

#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "calendargrid/GridView.h"
#include "core/Date.h"
#include "core/NotificationCenter.h"
#include "history/CalendarModel.h"
#include "history/screens/CalendarDetailCollectionViewController.h"
#include "shell/PushUpEntry.h"
#include "ui/ViewController.h"

class WorkoutContext;
namespace core {
class SettingsSuite;
}
namespace shell {
class CircleButton;
class TipView;
}  // namespace shell

namespace history {

class PushCalendarCell;
class WeekDayNavHeader;

// The Calendar tab's first screen: a vertically scrolling month grid from one month before the first activity
// to three weeks past the current month. Each day shows its push-ups or its largest set (the data option);
// the strip above the grid names the month in view. Tapping a day that is not in the future opens the day
// pager on it; the plus button opens manual entry, and an entry saved there shows in the grid at once. Day
// values are read on the store's queue in one block per turn of the main queue and applied to the cells that
// still show their day. A resize keeps the month in view.
class CalendarViewController : public ui::ViewController,
                               public calendargrid::GridDelegate,
                               public CalendarDetailDelegate,
                               public shell::PushUpEntryContainerViewControllerDelegate {
public:
    struct Services {
        DetailServices detail;          // the store, the user's first day and what the day pages use
        core::SettingsSuite& settings;  // the standard settings (the data option)
    };

    explicit CalendarViewController(Services services);
    ~CalendarViewController() override;

    calendargrid::GridView* calendar = nullptr;
    WeekDayNavHeader* weekDayView = nullptr;
    shell::CircleButton* entryButton = nullptr;
    // A tip at the data-option button, dismissed when an option is chosen; nothing in the app shows one, so it
    // stays empty.
    QPointer<shell::TipView> calendarDataOptionToolTip;
    // True while opening today's day page waits for today's cell.
    bool deeplinkShouldSelectToday = false;

    // The first month of the history (computed once).
    core::Date startDate();
    CalendarDataOption calendarDataOption() const;
    void chooseCalendarDataOption(CalendarDataOption option);
    // Reloads every day and keeps the scroll position (or, while a day page waits, goes to today).
    void reloadKeepingOffset();
    // After a scroll to `date`: opens its day page when its cell is on screen, else waits for the next reload.
    void selectDateAfterScroll(core::Date date);
    // Scrolls to `date` without animation and opens its day page when the scroll ends.
    void scrollToDateAndOpen(core::Date date);
    void updateMonthTitle();
    // Shows the sheet that chooses what each day counts.
    void selectedCalendarDataPointButton();
    void entryPressed();

    // calendargrid::GridDelegate
    calendargrid::Configuration configureCalendar(calendargrid::GridView& grid) override;
    calendargrid::GridCell* cellForDate(calendargrid::GridView& grid, const calendargrid::CellState& state) override;
    void willDisplay(calendargrid::GridView& grid, calendargrid::GridCell& cell,
                     const calendargrid::CellState& state) override;
    void didSelect(calendargrid::GridView& grid, const calendargrid::CellState& state,
                   calendargrid::GridCell* cell) override;
    calendargrid::GridHeader* headerForSection(calendargrid::GridView& grid, core::Date start, core::Date end) override;
    double headerHeight(calendargrid::GridView& grid) override;
    void didSettle(calendargrid::GridView& grid, const calendargrid::VisibleDates& dates) override;
    void didScroll(calendargrid::GridView& grid) override;

    // The pager shows `date`: its back button names that day's month.
    void calendarDetailDidChangeDate(core::Date date) override;
    // The manual entry opened by the plus button saved an entry: the grid reloads where it is.
    void didAddPushUps(ui::ViewController& entryScreen, long long count) override;

    static constexpr double kHeaderHeight = 45;
    static constexpr double kSpacing = 5;
    static constexpr double kRowHeightFactor = 1.62;
    // The day pager comes in with a cross-fade of this many seconds.
    static constexpr double kPushFadeDuration = 0.5;
    // The grid's bottom inset: the scroll ends with its last row this far above the grid's bottom edge.
    static constexpr int kBottomInset = 10;
    // The plus button's place: its size and its distance from the view's trailing and bottom edges. The grid ends
    // kEntryBandGap above the button, so no day lies under it, wherever the grid is scrolled.
    static constexpr int kEntryButtonSize = 50;
    static constexpr int kEntryButtonMargin = 18;
    static constexpr int kEntryBandGap = 8;
    static constexpr int kEntryBand = kEntryButtonMargin + kEntryButtonSize + kEntryBandGap;
    // How far below its place the entry button starts when the screen shows, and springs up from.
    static constexpr double kEntryButtonRise = 30;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void setupCalendar();
    void setupDataOptionButton();
    void setupEntryButton();
    void riseEntryButton();
    void placeEntryButton();
    // The entry button in the theme colour stored now; the "themeColorChange" observer calls it again.
    void tintEntryButton();
    void openDay(core::Date date);
    void scheduleDayValue(PushCalendarCell& cell, const calendargrid::CellState& state);
    void loadDayValues();

    Services services_;
    std::optional<core::Date> startDate_;
    // The days waiting for their values, by day.
    std::map<core::Date, calendargrid::CellState> requested_;
    bool loadScheduled_ = false;
    // Where the grid was put before resizes moved it: its offset at a row height, and the offset the last resize
    // gave the grid from it. A narrower window may have to stop short of it (the grid ends); a wider one goes back.
    struct ResizeAnchor {
        double offset = 0;
        double rowHeight = 0;
        long placed = -1;
    };
    std::optional<ResizeAnchor> resizeAnchor_;
    // How far below its place the entry button is now (30 when the screen shows, 0 once it has risen).
    double entryButtonRise_ = 0;
    std::unique_ptr<core::ObserverToken> themeObserver_;
};

}  // namespace history
