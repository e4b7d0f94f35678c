#pragma once

#include <memory>

#include "ui/TabBarController.h"

namespace core {
class ObserverToken;
}

// The app's tab controller: its bar takes the theme colour and follows every theme change.
class SelectableTabBarController : public ui::TabBarController {
public:
    SelectableTabBarController();
    ~SelectableTabBarController() override;

    void viewDidLoad() override;
    // The "themeColorChange" observer: re-tints the bar with the colour now stored.
    void themeColorChangedWithColor();

private:
    std::unique_ptr<core::ObserverToken> themeObserver_;
};
