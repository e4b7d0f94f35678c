#include "history/screens/HistorySubsystem.h"

#include "history/screens/CalendarDetailCollectionViewController.h"
#include "history/screens/CalendarViewController.h"
#include "history/screens/DayDetailCellViewController.h"
#include "history/screens/DayWorkoutsTableViewController.h"
#include "shell/Registry.h"

namespace history {
namespace {

class Route final : public shell::CalendarRoute {
public:
    bool isCalendarScreen(const ui::ViewController& screen) const override {
        return dynamic_cast<const CalendarViewController*>(&screen) != nullptr;
    }
    void scrollToDate(ui::ViewController& screen, core::Date date) const override {
        if (auto* calendar = dynamic_cast<CalendarViewController*>(&screen)) calendar->scrollToDateAndOpen(date);
    }
};

template <class Screen>
shell::Registry::ScreenFactory make() {
    return [] { return std::make_unique<Screen>(); };
}

}  // namespace

void registerSubsystem(shell::Registry& registry) {
    registry.setTabRoot(shell::Tab::calendar, make<CalendarViewController>());
    ui::Storyboard::Definition calendar;
    calendar.scenes[QStringLiteral("CalendarViewController")] = make<CalendarViewController>();
    calendar.scenes[QStringLiteral("CalendarDetailCollectionViewController")] =
        make<CalendarDetailCollectionViewController>();
    calendar.scenes[QStringLiteral("DayDetailCellViewController")] = make<DayDetailCellViewController>();
    calendar.scenes[QStringLiteral("DayWorkoutsTableViewController")] = make<DayWorkoutsTableViewController>();
    registry.registerStoryboard(QStringLiteral("Calendar"), std::move(calendar));
    registry.registerScreen<DayDetailCellViewController>("DayDetailCellViewController",
                                                         make<DayDetailCellViewController>());
    registry.registerScreen<CalendarViewController>("CalendarViewController", make<CalendarViewController>());
    registry.registerScreen<CalendarDetailCollectionViewController>("CalendarDetailCollectionViewController",
                                                                    make<CalendarDetailCollectionViewController>());
    registry.setCalendarRoute(std::make_shared<Route>());
}

}  // namespace history
