/*
 * Tints the tab bar with the stored theme colour once its view loads, and registers a
 * themeColorChange observer that re-tints it on each change. The token is held in themeObserver_,
 * and the callback captures this.
 */
#include "SelectableTabBarController.h"

#include "Theme.h"
#include "controls/ThemeColor.h"
#include "core/NotificationCenter.h"
#include "model/Preferences.h"

SelectableTabBarController::SelectableTabBarController() = default;
SelectableTabBarController::~SelectableTabBarController() = default;

void SelectableTabBarController::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    setTintColor(shell::themeColor());
    themeObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        Theme::themeColorChange, nullptr, nullptr, [this](const core::Notification&) { themeColorChangedWithColor(); });
}

void SelectableTabBarController::themeColorChangedWithColor() { setTintColor(shell::themeColor()); }
