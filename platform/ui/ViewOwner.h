#pragma once

class QWidget;

namespace ui {

class ViewController;

// The screen whose view holds `widget` (the nearest view up the widget's parents), or null.
ViewController* owningViewController(const QWidget* widget);

// The dynamic property by which a screen's view names its screen.
inline constexpr const char* viewControllerProperty = "plimset.viewController";

}  // namespace ui
