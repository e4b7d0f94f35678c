#pragma once

#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include "LinkHandling.h"
#include "Permissions.h"
#include "Routes.h"
#include "ui/Storyboard.h"
#include "ui/ViewController.h"

namespace ui {
class NavigationController;
}

namespace shell {

// The tabs of the shell, in their order on the tab bar.
enum class Tab { stats, calendar, pushUp, leaderboard, settings };
inline constexpr std::array<Tab, 5> allTabs = {Tab::stats, Tab::calendar, Tab::pushUp, Tab::leaderboard, Tab::settings};

// The tab's title and the name of its picture among the images.
QString tabTitle(Tab tab);
QString tabPicture(Tab tab);
// The interface file whose initial screen is the tab ("Stats", "Calendar", "PushUp", "Settings"); empty for
// the Leaderboard tab, which builds itself.
QString tabStoryboardName(Tab tab);

// What the subsystems offer the shell and each other. main hands the registry to one registration call per
// subsystem library (`workout::registerSubsystem(registry)` ...), in any order: a subsystem registers its
// tab's root screen, its interface files, its screens by identifier, the destinations of its segues and its
// answers to the router. The shell reads it when it builds the tabs and when the router walks the screens;
// other subsystems reach a screen they do not link through its identifier or interface file. Main thread.
class Registry {
public:
    using ScreenFactory = std::function<std::unique_ptr<ui::ViewController>()>;

    // The program's registry.
    static Registry& shared();

    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // ---- What a subsystem registers

    // The root screen of `tab`. The shell makes the tab: the tab's navigation controller around this screen,
    // with the tab's title and picture.
    void setTabRoot(Tab tab, ScreenFactory root);
    // An interface file. Registering a name again adds the new scenes (a scene of the same identifier is
    // replaced) and, when given, replaces the initial screen. The initial screen of a tab's file is always the
    // tab.
    void registerStoryboard(const QString& name, ui::Storyboard::Definition definition);
    // A screen class under its identifier (its class name): how the script language shows a screen and
    // recognises the screen in front, and how another subsystem makes it without linking it. An empty
    // factory registers the class only (it is recognised but cannot be made this way).
    template <class Screen>
    void registerScreen(const QString& identifier, ScreenFactory factory) {
        registerScreen(std::type_index(typeid(Screen)), identifier, std::move(factory));
    }
    void registerScreen(std::type_index screenClass, const QString& identifier, ScreenFactory factory);
    // The destination of a segue that screens of class `Source` perform.
    template <class Source>
    void registerSegue(const QString& identifier, ui::SegueKind kind, ScreenFactory destination) {
        ui::ViewController::registerSegue<Source>(identifier, kind, std::move(destination));
    }
    // The subsystems' answers to the router.
    void setWorkoutRoute(std::shared_ptr<const WorkoutRoute> route) { workoutRoute_ = std::move(route); }
    void setCalendarRoute(std::shared_ptr<const CalendarRoute> route) { calendarRoute_ = std::move(route); }
    void setStatsRoute(std::shared_ptr<const StatsRoute> route) { statsRoute_ = std::move(route); }
    void setSettingsRoute(std::shared_ptr<const SettingsRoute> route) { settingsRoute_ = std::move(route); }
    // The handler of links from outside (the desktop, another instance, a script's `open`); the subsystem
    // that owns the app's links registers it, and main hands it to whatever delivers links.
    void setLinkHandling(std::shared_ptr<LinkHandling> handler) { linkHandling_ = std::move(handler); }
    // An entry of the app's permissions page; an entry of the same identifier is replaced, others keep
    // their order of registration.
    void addPermission(Permission permission);

    // ---- What the shell reads

    // The registered root of `tab`, or the generic empty screen with the tab's title and picture.
    std::unique_ptr<ui::ViewController> makeTabRoot(Tab tab) const;
    // The tab: its navigation controller (`StatsNavigationController`, `CalendarNavigationController`,
    // `PushUpNavigationController`, `LeaderboardNavigationController`, `SettingsNavigationViewController`)
    // around the tab's root, with the tab's title and picture.
    std::unique_ptr<ui::NavigationController> makeTab(Tab tab) const;
    // A new screen of the class registered under `identifier`; null when none is registered or it was
    // registered without a factory.
    std::unique_ptr<ui::ViewController> makeScreen(const QString& identifier) const;
    bool canMakeScreen(const QString& identifier) const;
    // The identifiers of the screens that can be made (`makeScreen`), in order.
    std::vector<QString> screenIdentifiers() const;
    // The identifier `screen`'s class is registered under; empty for an unregistered class or null.
    QString identifier(const ui::ViewController* screen) const;

    const WorkoutRoute* workoutRoute() const { return workoutRoute_.get(); }
    const CalendarRoute* calendarRoute() const { return calendarRoute_.get(); }
    const StatsRoute* statsRoute() const { return statsRoute_.get(); }
    const SettingsRoute* settingsRoute() const { return settingsRoute_.get(); }
    // The registered link handler; null when none is.
    std::shared_ptr<LinkHandling> linkHandling() const { return linkHandling_; }
    // The registered permissions, in their order of registration.
    const std::vector<Permission>& permissions() const { return permissions_; }

    // Forgets every registration: the tabs fall back to the generic screen, the interface files registered
    // here lose their scenes. For tests.
    void clear();

private:
    Registry();
    void publish(const QString& storyboard);

    std::map<Tab, ScreenFactory> tabRoots_;
    std::map<QString, ui::Storyboard::Definition> storyboards_;
    std::map<QString, ScreenFactory> factories_;
    std::map<std::type_index, QString> identifiers_;
    std::shared_ptr<const WorkoutRoute> workoutRoute_;
    std::shared_ptr<const CalendarRoute> calendarRoute_;
    std::shared_ptr<const StatsRoute> statsRoute_;
    std::shared_ptr<const SettingsRoute> settingsRoute_;
    std::shared_ptr<LinkHandling> linkHandling_;
    std::vector<Permission> permissions_;
};

}  // namespace shell
