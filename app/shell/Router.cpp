#include "Router.h"

#include "CalendarNavigationController.h"
#include "PushUpNavigationController.h"
#include "Registry.h"
#include "RootViewController.h"
#include "SettingsNavigationViewController.h"
#include "StatsNavigationController.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"
#include "ui/TabBarController.h"
#include "ui/Window.h"

namespace {

// The tab controller of the shell and, among its tabs, the first navigation controller of class `Tab`.
template <class Tab>
struct FoundTab {
    ui::TabBarController* tabs = nullptr;
    Tab* navigation = nullptr;
    int index = -1;
};

template <class Tab>
FoundTab<Tab> findTab() {
    FoundTab<Tab> found;
    RootViewController* root = Router::rootViewController();
    if (!root || root->viewControllers().empty()) return found;
    found.tabs = dynamic_cast<ui::TabBarController*>(root->viewControllers().front());
    if (!found.tabs) return found;
    const auto tabs = found.tabs->viewControllers();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (auto* tab = dynamic_cast<Tab*>(tabs[i])) {
            found.navigation = tab;
            found.index = static_cast<int>(i);
            break;
        }
    }
    return found;
}

// The screen presented over a tab: by its navigation controller or by one of the screens of its stack.
ui::ViewController* presentedOver(ui::NavigationController* navigation) {
    if (ui::ViewController* presented = navigation->presentedViewController()) return presented;
    for (ui::ViewController* screen : navigation->viewControllers()) {
        if (ui::ViewController* presented = screen->presentedViewController()) return presented;
    }
    return nullptr;
}

// What covers the tab shell: presented over the tab controller, the root, or any tab (the workout screens are
// presented from the PushUp tab's start screen, and they cover every tab while they run).
template <class Tab>
ui::ViewController* presentedOverShell(const FoundTab<Tab>& found) {
    if (ui::ViewController* presented = presentedOver(found.navigation)) return presented;
    if (ui::ViewController* presented = found.tabs->presentedViewController()) return presented;
    if (RootViewController* root = Router::rootViewController()) {
        if (ui::ViewController* presented = root->presentedViewController()) return presented;
    }
    for (ui::ViewController* tab : found.tabs->viewControllers()) {
        auto* navigation = dynamic_cast<ui::NavigationController*>(tab);
        if (!navigation) continue;
        if (ui::ViewController* presented = presentedOver(navigation)) return presented;
    }
    return nullptr;
}

const shell::Registry& registry() { return shell::Registry::shared(); }

// The screen presented from a tab: by the tab itself or, for a navigation controller, by a screen of its stack.
ui::ViewController* presentedWithin(ui::ViewController* tab) {
    if (auto* navigation = dynamic_cast<ui::NavigationController*>(tab)) return presentedOver(navigation);
    return tab->presentedViewController();
}

// Whether `screen` is the running workout, or alerts over it: an alert over the workout leaves the workout the
// one in front.
bool workoutInFront(const shell::WorkoutRoute& route, ui::ViewController* screen) {
    while (dynamic_cast<ui::AlertController*>(screen) != nullptr) screen = screen->presentingViewController();
    return screen != nullptr && route.isWorkoutScreen(*screen);
}

}  // namespace

RootViewController* Router::rootViewController() {
    ui::Window* window = ui::Window::keyWindow();
    return window ? dynamic_cast<RootViewController*>(window->rootViewController()) : nullptr;
}

ui::ViewController* Router::topViewController(ui::ViewController* screen) {
    if (!screen) return nullptr;
    if (auto* navigation = dynamic_cast<ui::NavigationController*>(screen)) {
        ui::ViewController* visible = navigation->presentedViewController();
        if (!visible) visible = navigation->topViewController();
        if (visible) return topViewController(visible);
    }
    if (auto* tabs = dynamic_cast<ui::TabBarController*>(screen)) {
        if (ui::ViewController* presented = tabs->presentedViewController()) return topViewController(presented);
        // A screen presented from any tab (the workout started by a link while another tab is selected) is
        // drawn over the whole shell: it is in front, before the selected tab's own screens.
        ui::ViewController* selected = tabs->selectedViewController();
        if (selected != nullptr) {
            if (ui::ViewController* presented = presentedWithin(selected)) return topViewController(presented);
        }
        for (ui::ViewController* tab : tabs->viewControllers()) {
            if (tab == selected) continue;
            if (ui::ViewController* presented = presentedWithin(tab)) return topViewController(presented);
        }
        if (selected != nullptr) return topViewController(selected);
    }
    if (ui::ViewController* presented = screen->presentedViewController()) return topViewController(presented);
    return screen;
}

bool Router::openWorkout() {
    const auto pushUp = findTab<PushUpNavigationController>();
    const shell::WorkoutRoute* route = registry().workoutRoute();
    ui::ViewController* inFront = topViewController(rootViewController());
    if (route && workoutInFront(*route, inFront)) return true;
    if (!pushUp.navigation) return false;
    // Everything presented over the tab goes, the screens presented over those included (dismissing through the
    // presenter takes the whole chain; the presented screen itself would only drop what it presents).
    if (ui::ViewController* presented = presentedOver(pushUp.navigation)) {
        if (ui::ViewController* presenter = presented->presentingViewController()) presenter->dismiss(false);
    }
    ui::ViewController* top = pushUp.navigation->topViewController();
    if (!route || !top || !route->isStartScreen(*top)) return false;
    // The countdown, then the workout, cover the tab shell; the selected tab stays as it is.
    return top->performSegue(QString::fromLatin1(startCountdownSegue), top);
}

void Router::openCalendar() {
    const auto calendar = findTab<CalendarNavigationController>();
    if (!calendar.navigation) return;
    // Whatever covers the tabs goes first, or the tab would change unseen behind it.
    while (ui::ViewController* presented = presentedOverShell(calendar)) {
        ui::ViewController* presenter = presented->presentingViewController();
        if (!presenter) break;
        presenter->dismiss(false);
        if (presenter->presentedViewController() == presented) break;
    }
    const shell::CalendarRoute* route = registry().calendarRoute();
    ui::ViewController* screen = calendar.navigation->topViewController();
    if (!route || !screen || !route->isCalendarScreen(*screen)) return;
    calendar.tabs->setSelectedIndex(calendar.index);
    screen->view();
    route->scrollToDate(*screen, core::Date::now());
}

bool Router::openStats() {
    const auto stats = findTab<StatsNavigationController>();
    if (!stats.navigation) return false;
    const shell::StatsRoute* route = registry().statsRoute();
    ui::ViewController* inFront = topViewController(rootViewController());
    if (route && inFront && route->isStatsScreen(*inFront)) return true;
    // Whenever the tab is there, it is shown: reporting success without switching would leave the link dead.
    stats.tabs->setSelectedIndex(stats.index);
    return true;
}

void Router::openGoals() {
    const auto settings = findTab<SettingsNavigationViewController>();
    if (!settings.navigation) return;
    const shell::SettingsRoute* route = registry().settingsRoute();
    ui::ViewController* screen = settings.navigation->topViewController();
    if (!route || !screen || !route->isSettingsScreen(*screen)) return;
    settings.tabs->setSelectedIndex(settings.index);
    screen->view();
    screen->performSegue(QString::fromLatin1(goalsSegue), screen);
}

bool Router::isAppSettingsLink(const QString& link) {
    return link.startsWith(QLatin1String(appSettingsScheme) + QLatin1Char(':'), Qt::CaseInsensitive);
}

bool Router::openAppSettings() {
    ui::Window* window = ui::Window::keyWindow();
    ui::ViewController* inFront = window ? ui::topViewController(window->rootViewController()) : nullptr;
    if (!inFront) return false;
    const QString identifier = QString::fromLatin1(permissionsScreen);
    if (registry().identifier(inFront) == identifier) return true;
    auto page = registry().makeScreen(identifier);
    if (!page) return false;
    auto navigation = std::make_unique<ui::NavigationController>(std::move(page));
    return inFront->present(std::move(navigation), true) != nullptr;
}

QString Router::appStoreURLString(bool writeReview) {
    QString url = QStringLiteral("itms-apps://") + QLatin1String(appStoreHost) + QStringLiteral("/app/id") +
                  QLatin1String(appStoreIdentifier);
    if (writeReview) url += QStringLiteral("?action=write-review");
    return url;
}
