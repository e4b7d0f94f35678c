#pragma once

#include <QColor>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>

#include "controls/ThemeColor.h"
#include "dispatch/Queue.h"
#include "model/ColorTheme.h"

class AppTheme;
class Preferences;
class UpdatedCoreDataStack;

// The app-wide theme: applies a newly chosen colour theme everywhere (settings, the "themeColorChange"
// notification, the app icon, analytics, the widgets, navigation bars) and keeps the custom picture of the
// push-up counter in the store's one `AppTheme` row. Main thread.
class Theme {
public:
    // Posted on the default notification centre with the new colour as `userInfo["color"]`
    // ({"red", "green", "blue", "alpha"}, 0-255).
    static constexpr const char* themeColorChange = shell::themeColorChange;

    // Over the shared store stack, created on first use.
    static Theme& shared();

    // Finds the `AppTheme` row (inserting one when there is none; it is saved with the next save) and loads
    // the picture it holds. Waits for the store's context.
    Theme(UpdatedCoreDataStack& stack, Preferences& preferences);
    ~Theme();
    Theme(const Theme&) = delete;
    Theme& operator=(const Theme&) = delete;

    const std::optional<QImage>& customImage() const { return customImage_; }
    QColor tableViewCellBackgroundColor() const { return {27, 27, 28}; }

    void applyColorTheme(ColorTheme theme);
    // Shows the picture at once (none removes it); stores it as PNG in the `AppTheme` row and saves the store
    // in the background, then runs `stored` on the context's queue. Successive calls are stored in call order.
    void setCustomImage(std::optional<QImage> image, std::function<void()> stored = {});

private:
    UpdatedCoreDataStack& stack_;
    Preferences& preferences_;
    std::optional<QImage> customImage_;
    std::shared_ptr<AppTheme> appTheme_;
    // Encodes the custom pictures one after another.
    dispatch::QueuePtr imageQueue_;
};
