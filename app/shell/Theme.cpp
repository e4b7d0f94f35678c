/*
 * Holds the app's theme state over a store stack and the preferences. The constructor
 * synchronously finds or inserts the single AppTheme row on the background context and decodes its
 * stored picture. applyColorTheme fans a new colour out to the preferences, a notification, the
 * app icon, analytics, the widgets and the navigation bar. setCustomImage updates the in-memory
 * picture at once, then writes PNG bytes through the serial image queue and then the context's
 * queue. The row is touched only on the context's queue, and that includes its release in the
 * destructor.
 */
#include "Theme.h"

#include <QBuffer>

#include "AppIconManager.h"
#include "controls/ThemeColor.h"
#include "core/Analytics.h"
#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "model/AppTheme.h"
#include "model/Preferences.h"
#include "model/UpdatedCoreDataStack.h"
#include "ports/WidgetTimelines.h"
#include "support/AnalyticsEvent.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"

// The instance is heap-allocated and never deleted, so the destructor does not run for the shared
// instance.
Theme& Theme::shared() {
    // Kept for the process, like the store it reads.
    static Theme* instance = new Theme(UpdatedCoreDataStack::shared(), Preferences::shared());
    return *instance;
}

Theme::Theme(UpdatedCoreDataStack& stack, Preferences& preferences)
    : stack_(stack), preferences_(preferences), imageQueue_(dispatch::Queue::serial("Theme.customImage")) {
    std::optional<store::Blob> data;
    stack_.backgroundContext().performAndWait([&] {
        store::Context& context = stack_.backgroundContext();
        auto rows = context.fetch(AppTheme::fetchRequest());
        // The first fetched row is used. When the fetch fails or returns nothing, a new row is
        // inserted.
        if (rows && !rows->empty()) {
            appTheme_ = rows->front();
        } else {
            appTheme_ = AppTheme::insert(context);
        }
        data = appTheme_->image();
    });
    // An absent or empty blob leaves customImage_ empty. Otherwise the bytes are copied into a
    // QByteArray for decoding.
    if (data && !data->empty()) {
        customImage_ = ui::imageFromData(
            QByteArray(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size())));
    }
}

Theme::~Theme() {
    // The row belongs to the context's queue; let it go there.
    stack_.backgroundContext().performAndWait([this] { appTheme_.reset(); });
}

void Theme::applyColorTheme(ColorTheme theme) {
    Preferences& preferences = preferences_;
    // The preference is written first because themeColor() below reads the colour back from it.
    // That way the notification and the navigation-bar tint both carry the new theme.
    preferences.setString(theme.rawValue(), Preferences::PreferenceType::themeColor);

    const RGBAColor colour = preferences.themeColor();
    core::NotificationCenter::defaultCenter().post(
        themeColorChange, nullptr,
        {{"color", {{"red", colour.red}, {"green", colour.green}, {"blue", colour.blue}, {"alpha", colour.alpha}}}});

    AppIconManager::setIcon(theme);

    const std::string raw(theme.rawValue());
    AnalyticsEvent::log(AnalyticsEvent::themeChanged, {{"color", raw}});
    core::Analytics::shared().setUserProperty("color", raw);

    WidgetTimelines::shared()->reloadAllTimelines();

    ui::NavigationBarAppearance::shared().tintColor = shell::qColor(preferences.themeColor());
}

void Theme::setCustomImage(std::optional<QImage> image, std::function<void()> stored) {
    // The in-memory picture changes before the store write finishes, so customImage() already
    // returns the new picture while the write is pending.
    customImage_ = image;
    AnalyticsEvent::log(AnalyticsEvent::themeSetCustomImage);

    // Encoding and handing the row its bytes happen on one serial queue, so the pictures reach the store in
    // the order they were chosen: a large picture followed by "none" never ends with the picture stored.
    imageQueue_->async(
        [image = std::move(image), row = appTheme_, stack = &stack_, stored = std::move(stored)]() mutable {
            std::optional<store::Blob> png;
            // An absent or null image leaves png empty, and so does a failed PNG encode. In each
            // of these cases the row's picture is cleared.
            if (image && !image->isNull()) {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                if (image->save(&buffer, "PNG")) png = store::Blob(bytes.begin(), bytes.end());
            }
            // The row, held by shared pointer, is written on the context's queue where it belongs.
            // `stored` is passed on to the save.
            stack->backgroundContext().perform([row, stack, png = std::move(png), stored = std::move(stored)] {
                row->setImage(png);
                stack->save(stored);
            });
        });
}
