/*
 * Wires the history calendar into the shell registry. One calendar factory is reused as the
 * Calendar tab's root, as a scene of the "Calendar" interface file and as a screen by identifier.
 * The detail screens get factories built over DetailServices::process(). A Route object answers
 * the router's calendar questions by testing a screen's dynamic type.
 */
#include "history/screens/HistorySubsystem.h"

#include "core/SettingsSuite.h"
#include "history/screens/CalendarDetailCollectionViewController.h"
#include "history/screens/CalendarViewController.h"
#include "history/screens/DayDetailCellViewController.h"
#include "history/screens/DayWorkoutsTableViewController.h"
#include "history/screens/DetailServices.h"
#include "shell/Registry.h"

namespace history {
namespace {

// Both answers rest on dynamic_cast, so a screen of any other type is neither recognised nor
// scrolled.
class Route final : public shell::CalendarRoute {
public:
    bool isCalendarScreen(const ui::ViewController& screen) const override {
        return dynamic_cast<const CalendarViewController*>(&screen) != nullptr;
    }
    void scrollToDate(ui::ViewController& screen, core::Date date) const override {
        // A screen that is not a CalendarViewController is ignored without any signal to the
        // caller.
        if (auto* calendar = dynamic_cast<CalendarViewController*>(&screen)) calendar->scrollToDateAndOpen(date);
    }
};

// The detail screens, each over the process's instances as installed when it is made.
template <class Screen>
shell::Registry::ScreenFactory makeDetail() {
    // DetailServices::process() is read inside the lambda, so each screen gets the instances
    // installed when that screen is built, not those present at registration.
    return [] { return std::make_unique<Screen>(DetailServices::process()); };
}

}  // namespace

void registerSubsystem(shell::Registry& registry) {
    // Held in a named factory because the same one serves the tab root, the storyboard scene and
    // the identifier registration, so all three build identical calendars.
    const shell::Registry::ScreenFactory makeCalendar = [] {
        return std::make_unique<CalendarViewController>(
            CalendarViewController::Services{DetailServices::process(), core::SettingsSuite::standard()});
    };
    registry.setTabRoot(shell::Tab::calendar, makeCalendar);
    ui::Storyboard::Definition calendar;
    calendar.scenes[QStringLiteral("CalendarViewController")] = makeCalendar;
    calendar.scenes[QStringLiteral("CalendarDetailCollectionViewController")] =
        makeDetail<CalendarDetailCollectionViewController>();
    calendar.scenes[QStringLiteral("DayDetailCellViewController")] = makeDetail<DayDetailCellViewController>();
    calendar.scenes[QStringLiteral("DayWorkoutsTableViewController")] = makeDetail<DayWorkoutsTableViewController>();
    registry.registerStoryboard(QStringLiteral("Calendar"), std::move(calendar));
    // DayWorkoutsTableViewController is reachable only as a scene of "Calendar"; the other three
    // scenes are also registered by identifier.
    registry.registerScreen<DayDetailCellViewController>("DayDetailCellViewController",
                                                         makeDetail<DayDetailCellViewController>());
    registry.registerScreen<CalendarViewController>("CalendarViewController", makeCalendar);
    registry.registerScreen<CalendarDetailCollectionViewController>(
        "CalendarDetailCollectionViewController", makeDetail<CalendarDetailCollectionViewController>());
    // The route is shared, so the registry and any holder of it see the same stateless object.
    registry.setCalendarRoute(std::make_shared<Route>());
}

}  // namespace history
