#pragma once

// A fake subsystem for the shell's tests: small screens of its own, registered through `shell::Registry` the way
// a subsystem library does, behind the PushUp, Stats, Calendar and Settings tabs, with the router's routes.

#include <QPushButton>
#include <memory>
#include <optional>

#include "core/Date.h"
#include "shell/Registry.h"
#include "shell/ShellSubsystem.h"
#include "ui/Storyboard.h"
#include "ui/ViewController.h"

namespace fake {

class WorkoutScreen : public ui::ViewController {
public:
    // Full-screen presentation lets the workout cover the whole shell whichever tab is selected,
    // which the router tests check when they look for the screen in front.
    WorkoutScreen() { setModalPresentationStyle(ui::PresentationStyle::fullScreen); }
};

class CountdownScreen : public ui::ViewController {
public:
    CountdownScreen() { setModalPresentationStyle(ui::PresentationStyle::fullScreen); }
};

class StartScreen : public ui::ViewController {
public:
    StartScreen() { setTitle(QStringLiteral("Start")); }

protected:
    void loadView() override {
        auto* view = new QWidget;
        auto* start = new QPushButton(QStringLiteral("Start"), view);
        start->setObjectName(QStringLiteral("startButton"));
        // The segue name must match the one `registerWorkoutTab` registers for `StartScreen`,
        // which presents a `CountdownScreen`.
        QObject::connect(start, &QPushButton::clicked, this,
                         [this] { performSegue(QStringLiteral("startCountdownSegue"), this); });
        setView(view);
    }
};

class StatsScreen : public ui::ViewController {};

class CalendarScreen : public ui::ViewController {
public:
    // Empty until `Routes::scrollToDate` sets it; the calendar tests reset it and read it to see
    // whether the router scrolled.
    std::optional<core::Date> shownDate;
};

class GoalsScreen : public ui::ViewController {};

class SettingsScreen : public ui::ViewController {};

// One object answers all four route interfaces; each check is a `dynamic_cast`, so a subclass of a
// fake screen also counts as that screen.
struct Routes final : shell::WorkoutRoute, shell::CalendarRoute, shell::StatsRoute, shell::SettingsRoute {
    bool isWorkoutScreen(const ui::ViewController& screen) const override {
        return dynamic_cast<const WorkoutScreen*>(&screen);
    }
    bool isStartScreen(const ui::ViewController& screen) const override {
        return dynamic_cast<const StartScreen*>(&screen);
    }
    bool isCalendarScreen(const ui::ViewController& screen) const override {
        return dynamic_cast<const CalendarScreen*>(&screen);
    }
    void scrollToDate(ui::ViewController& calendar, core::Date date) const override {
        // A reference `dynamic_cast`: a calendar that is not a `CalendarScreen` throws
        // `std::bad_cast` instead of being skipped.
        dynamic_cast<CalendarScreen&>(calendar).shownDate = date;
    }
    bool isStatsScreen(const ui::ViewController& screen) const override {
        return dynamic_cast<const StatsScreen*>(&screen);
    }
    bool isSettingsScreen(const ui::ViewController& screen) const override {
        return dynamic_cast<const SettingsScreen*>(&screen);
    }
};

// Wraps default construction of `Screen` in the registry's factory type; each call of the returned
// factory makes a new screen.
template <class Screen>
shell::Registry::ScreenFactory make() {
    return [] { return std::make_unique<Screen>(); };
}

// The PushUp tab alone: its start screen, the countdown segue, the interface file and the workout route.
inline void registerWorkoutTab(shell::Registry& registry) {
    registry.setTabRoot(shell::Tab::pushUp, make<StartScreen>());
    registry.registerSegue<StartScreen>(QStringLiteral("startCountdownSegue"), ui::SegueKind::present,
                                        make<CountdownScreen>());
    // The PushUp file gets no initial screen of its own, only a WorkoutScreen scene; a tab's file
    // starts with the tab's navigation controller anyway, as EmptyShellTest checks.
    registry.registerStoryboard(QStringLiteral("PushUp"),
                                {{}, {{QStringLiteral("WorkoutScreen"), make<WorkoutScreen>()}}});
    registry.registerScreen<StartScreen>(QStringLiteral("StartScreen"), make<StartScreen>());
    registry.registerScreen<WorkoutScreen>(QStringLiteral("WorkoutScreen"), make<WorkoutScreen>());
    // The workout route gets a `Routes` object of its own, separate from the one
    // `registerSubsystem` shares among the other three routes.
    registry.setWorkoutRoute(std::make_shared<Routes>());
}

// Every tab but the Leaderboard, with its routes.
inline void registerSubsystem(shell::Registry& registry) {
    registerWorkoutTab(registry);
    registry.setTabRoot(shell::Tab::stats, make<StatsScreen>());
    registry.setTabRoot(shell::Tab::calendar, make<CalendarScreen>());
    registry.setTabRoot(shell::Tab::settings, make<SettingsScreen>());
    // A show segue keyed to `SettingsScreen`; the goals test expects `Router::openGoals` to push
    // the `GoalsScreen` it makes onto the Settings stack.
    registry.registerSegue<SettingsScreen>(QStringLiteral("goalsSegue"), ui::SegueKind::show, make<GoalsScreen>());
    registry.registerScreen<StatsScreen>(QStringLiteral("StatsScreen"), make<StatsScreen>());
    registry.registerScreen<GoalsScreen>(QStringLiteral("GoalsScreen"), make<GoalsScreen>());
    const auto routes = std::make_shared<Routes>();
    registry.setCalendarRoute(routes);
    registry.setStatsRoute(routes);
    registry.setSettingsRoute(routes);
}

}  // namespace fake
