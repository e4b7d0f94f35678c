#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Date.h"
#include "history/screens/DayDetailCellViewController.h"
#include "history/screens/DetailServices.h"
#include "history/screens/WeeklyCalendarNavHeader.h"
#include "support/Debouncer.h"
#include "ui/PagedCollectionView.h"
#include "ui/ViewController.h"

class QPushButton;
class WorkoutContext;

namespace shell {
class ConfettiView;
}

namespace history {

// Told which day the day pager shows now.
class CalendarDetailDelegate {
public:
    virtual ~CalendarDetailDelegate() = default;
    virtual void calendarDetailDidChangeDate(core::Date date) = 0;
};

// A page of the day pager: it hosts one day page's view. When the cell is reused its page is detached from
// the pager and goes, so paging through years keeps only the pages on screen.
class DayDetailCell : public ui::CollectionCell {
public:
    explicit DayDetailCell(QWidget* parent = nullptr);
    void host(DayDetailCellViewController* page);
    void prepareForReuse() override;

    QPointer<QWidget> hostedView;
    QPointer<DayDetailCellViewController> hostedViewController;
};

// The day pager: the week strip over a horizontal collection with one page per day, from the first day of its
// list to today. The strip follows the page in view (after every burst of page displays and every end of a
// user's move, coalesced over 0.05 s), a day chosen in the strip brings its page, and the delegate (the month
// screen) hears of every day in view. The bar above the strip carries the page's buttons: add, and for a day
// with one workout share and delete. After a manual entry or a deletion on a page the strip and the pages
// reload; an entry also rains confetti.
class CalendarDetailCollectionViewController : public ui::ViewController,
                                               public WeeklyCalendarNavHeaderDelegate,
                                               public DayDetailCellViewControllerDelegate,
                                               public DayDetailBarHost,
                                               public ui::PagedCollectionDataSource {
public:
    explicit CalendarDetailCollectionViewController(DetailServices services);
    ~CalendarDetailCollectionViewController() override;

    // Every day the pager can show, oldest first.
    std::vector<core::Date> dates;
    std::optional<core::Date> currentDate;
    WeeklyCalendarNavHeader* weekStrip = nullptr;
    ui::PagedCollectionView* collectionView = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* shareButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPointer<shell::ConfettiView> confettiView;

    // The days, the day to show and the delegate; then shows that day (the delegate hears of it).
    void configure(std::vector<core::Date> days, core::Date date, CalendarDetailDelegate* delegate, QObject* owner);
    void setDelegate(CalendarDetailDelegate* delegate, QObject* owner);
    core::Date startDate();
    void setStartDate(core::Date date);
    // Shows the page of `currentDate` (nothing when no day of the list is its day) and moves the strip there.
    void scrollToCurrentDate();
    // The page in view now, if any.
    DayDetailCellViewController* visiblePage() const;
    // Brings the strip and the bar to the page in view.
    void syncWeekStripToVisiblePage();
    void showEntryConfetti();

    // WeeklyCalendarNavHeaderDelegate
    void weeklyCalendarNavHeaderDidSelect(core::Date date) override;
    // DayDetailCellViewControllerDelegate
    void dayDetailDidDeleteWorkout() override;
    void dayDetailDidSaveEntry() override;
    // DayDetailBarHost
    void setRightBarButtonItems(DayDetailCellViewController* page, bool withWorkoutActions) override;
    QWidget* firstRightBarButton() override;
    // ui::PagedCollectionDataSource
    int numberOfItems(ui::PagedCollectionView& view) override;
    ui::CollectionCell* cellForItem(ui::PagedCollectionView& view, int item) override;
    void willDisplay(ui::PagedCollectionView& view, ui::CollectionCell& cell, int item) override;
    void didEndDecelerating(ui::PagedCollectionView& view) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void changeCurrentDate(core::Date date);
    void scheduleSync();
    void reloadPages();

    DetailServices services_;
    CalendarDetailDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateOwner_;
    std::optional<core::Date> startDate_;
    Debouncer syncDebouncer_;
    QPointer<DayDetailCellViewController> barPage_;
};

}  // namespace history
