/*
 * Holds the app's shared registrations (tab roots, screen factories, storyboards, routes, a link
 * handler and permissions) and turns them into tab screens. Titles, pictures and storyboard names
 * come from fixed switches over the tabs. `registerStoryboard` merges into the stored definition
 * and `publish` passes a copy on, replacing a tab storyboard's initial screen with `makeTab`.
 * `clear` empties everything and republishes each stored storyboard name empty, though tab
 * storyboards still start with `makeTab`.
 */
#include "Registry.h"

#include "CalendarNavigationController.h"
#include "EmptyTabViewController.h"
#include "LeaderboardNavigationController.h"
#include "PushUpNavigationController.h"
#include "SettingsNavigationViewController.h"
#include "StatsNavigationController.h"
#include "support/LocalizedStrings.h"
#include "ui/Resources.h"

namespace shell {
namespace {

std::optional<Tab> tabOfStoryboard(const QString& name) {
    for (const Tab tab : allTabs) {
        // The Leaderboard tab's storyboard name is empty, so checking for an empty name stops it
        // from matching.
        if (!name.isEmpty() && tabStoryboardName(tab) == name) return tab;
    }
    return std::nullopt;
}

}  // namespace

QString tabTitle(Tab tab) {
    switch (tab) {
        case Tab::stats:
            return QString::fromStdString(LocalizedStrings::stats_title());
        case Tab::calendar:
            return QString::fromStdString(LocalizedStrings::calendar_title());
        case Tab::pushUp:
            return QString::fromStdString(LocalizedStrings::push_ups());
        case Tab::leaderboard:
            return QString::fromStdString(LocalizedStrings::lookup("Leaderboard"));
        case Tab::settings:
            return QString::fromStdString(LocalizedStrings::settings_title());
    }
    // Reached only for a value outside the enum.
    return {};
}

QString tabPicture(Tab tab) {
    switch (tab) {
        case Tab::stats:
            return QStringLiteral("stats");
        case Tab::calendar:
            return QStringLiteral("calendar");
        case Tab::pushUp:
            return QStringLiteral("pushup");
        case Tab::leaderboard:
            return QStringLiteral("leader");
        case Tab::settings:
            return QStringLiteral("settings");
    }
    return {};
}

QString tabStoryboardName(Tab tab) {
    switch (tab) {
        case Tab::stats:
            return QStringLiteral("Stats");
        case Tab::calendar:
            return QStringLiteral("Calendar");
        case Tab::pushUp:
            return QStringLiteral("PushUp");
        case Tab::leaderboard:
            // The Leaderboard tab has no storyboard.
            return {};
        case Tab::settings:
            return QStringLiteral("Settings");
    }
    return {};
}

Registry& Registry::shared() {
    static Registry registry;
    return registry;
}

Registry::Registry() = default;

// Permissions keep their registration order; registering an identifier again replaces its entry in
// place.
void Registry::addPermission(Permission permission) {
    for (Permission& existing : permissions_) {
        if (existing.identifier == permission.identifier) {
            existing = std::move(permission);
            return;
        }
    }
    permissions_.push_back(std::move(permission));
}

// A later root for the same tab replaces the earlier one; an empty function leads `makeTabRoot` to
// the empty screen.
void Registry::setTabRoot(Tab tab, ScreenFactory root) { tabRoots_[tab] = std::move(root); }

void Registry::registerStoryboard(const QString& name, ui::Storyboard::Definition definition) {
    // Merges: a new initial replaces the stored one only when given, and scenes are replaced by
    // identifier while other stored scenes stay. For example, storing scenes a and b, then
    // registering b and c, leaves a, the new b and c.
    ui::Storyboard::Definition& stored = storyboards_[name];
    if (definition.initial) stored.initial = std::move(definition.initial);
    for (auto& [identifier, factory] : definition.scenes) stored.scenes[identifier] = std::move(factory);
    publish(name);
}

void Registry::publish(const QString& name) {
    // A copy is published, so the stored definition keeps its own initial while the published one
    // is swapped.
    ui::Storyboard::Definition definition = storyboards_[name];
    if (const auto tab = tabOfStoryboard(name)) {
        const Tab t = *tab;
        // Captures the tab by value and looks up the registry on each call, so later root changes
        // apply to the next tab made.
        definition.initial = [t] { return Registry::shared().makeTab(t); };
    }
    ui::Storyboard::registerStoryboard(name, std::move(definition));
}

void Registry::registerScreen(std::type_index screenClass, const QString& identifier, ScreenFactory factory) {
    // Registering a class under a new identifier drops the factory under its old identifier, so
    // each class maps to one identifier.
    if (const auto known = identifiers_.find(screenClass); known != identifiers_.end() && known->second != identifier) {
        factories_.erase(known->second);
    }
    identifiers_.insert_or_assign(screenClass, identifier);
    factories_[identifier] = std::move(factory);
}

std::unique_ptr<ui::ViewController> Registry::makeTabRoot(Tab tab) const {
    const auto root = tabRoots_.find(tab);
    // A missing or empty factory, or one that returns null, leads to the empty screen with the
    // tab's title and picture.
    if (root != tabRoots_.end() && root->second) {
        if (auto screen = root->second()) return screen;
    }
    return std::make_unique<EmptyTabViewController>(tabTitle(tab), tabPicture(tab));
}

std::unique_ptr<ui::NavigationController> Registry::makeTab(Tab tab) const {
    std::unique_ptr<ui::NavigationController> navigation;
    switch (tab) {
        case Tab::stats:
            navigation = std::make_unique<StatsNavigationController>(makeTabRoot(tab));
            break;
        case Tab::calendar:
            navigation = std::make_unique<CalendarNavigationController>(makeTabRoot(tab));
            break;
        case Tab::pushUp:
            navigation = std::make_unique<PushUpNavigationController>(makeTabRoot(tab));
            break;
        case Tab::leaderboard:
            // The Leaderboard controller builds its own root and tab item, so it returns before
            // the shared setup below.
            return std::make_unique<LeaderboardNavigationController>();
        case Tab::settings:
            navigation = std::make_unique<SettingsNavigationViewController>(makeTabRoot(tab));
            break;
    }
    navigation->setTabBarItem({tabTitle(tab), ui::image(tabPicture(tab), QSize(28, 28)).value_or(QImage())});
    // The start screen keeps the plain bar; every other tab has large titles.
    navigation->setPrefersLargeTitles(tab != Tab::pushUp);
    return navigation;
}

std::unique_ptr<ui::ViewController> Registry::makeScreen(const QString& identifier) const {
    const auto factory = factories_.find(identifier);
    // Null when no factory, or an empty one, is stored.
    if (factory == factories_.end() || !factory->second) return nullptr;
    return factory->second();
}

std::vector<QString> Registry::screenIdentifiers() const {
    std::vector<QString> identifiers;
    for (const auto& [identifier, factory] : factories_) {
        // Empty factories are skipped, matching `canMakeScreen`.
        if (factory) identifiers.push_back(identifier);
    }
    return identifiers;
}

bool Registry::canMakeScreen(const QString& identifier) const {
    const auto factory = factories_.find(identifier);
    return factory != factories_.end() && factory->second;
}

QString Registry::identifier(const ui::ViewController* screen) const {
    if (!screen) return {};
    // Looks up the dynamic type, so a subclass that is not itself registered gives an empty
    // identifier.
    const auto found = identifiers_.find(std::type_index(typeid(*screen)));
    return found == identifiers_.end() ? QString() : found->second;
}

void Registry::clear() {
    tabRoots_.clear();
    factories_.clear();
    identifiers_.clear();
    workoutRoute_.reset();
    calendarRoute_.reset();
    statsRoute_.reset();
    settingsRoute_.reset();
    linkHandling_.reset();
    permissions_.clear();
    // Definitions are emptied first and each name then republished, so the storyboard system loses
    // the scenes; tab storyboards still get `makeTab` as their initial screen.
    for (auto& [name, definition] : storyboards_) definition = {};
    for (const auto& [name, definition] : storyboards_) publish(name);
}

}  // namespace shell
