/*
 * Builds, once per process, a `SettingsServices` whose callbacks go to the shared camera, Health,
 * store, widget, sync and dialog objects. `current` copies that set and adds pointers to the
 * shared preferences, theme, analytics and registry. Changes made to `process()` therefore show in
 * every later `current()`, while changes to a copy stay local. `scriptedPictureFile` can hold one
 * path that the picture chooser returns in place of the dialog.
 */
#include "settings/screens/SettingsServices.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <utility>

#include "camera/CameraAccess.h"
#include "controls/CameraPermissions.h"
#include "core/Analytics.h"
#include "dispatch/Queue.h"
#include "model/Preferences.h"
#include "model/UpdatedCoreDataStack.h"
#include "ports/AuthManager.h"
#include "ports/HealthKitSetupAssistant.h"
#include "ports/WidgetTimelines.h"
#include "session/WorkoutContext.h"
#include "shell/ExternalLinks.h"
#include "shell/Registry.h"
#include "shell/Theme.h"
#include "store/Context.h"
#include "ui/Application.h"
#include "ui/ViewController.h"

namespace settings {
namespace {

SettingsServices makeProcessServices() {
    SettingsServices services;
    services.healthStatus = [] { return ::HealthKitSetupAssistant::shared()->authorizationStatus(); };
    services.requestCameraAccess = [](std::function<void(bool)> answer) {
        // The camera's answer goes through `deliverAccessResult` rather than straight to `answer`.
        camera::CameraAccess::requestAccess([answer = std::move(answer)](bool granted) {
            shell::CameraPermissions::deliverAccessResult(granted, answer);
        });
    };
    services.choosePictureFile = [](ui::ViewController& from) -> std::optional<QString> {
        // `exchange` uses up the scripted path, so only the next pick returns it and later picks
        // open the dialog.
        if (auto& scripted = SettingsServices::scriptedPictureFile(); scripted) {
            return std::exchange(scripted, std::nullopt);
        }
        const QString file = QFileDialog::getOpenFileName(
            from.view()->window(), QStringLiteral("Choose a Picture"), SettingsServices::pictureFolder(),
            QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tif *.tiff)"));
        // A cancelled dialog returns an empty name, which is reported as no choice.
        if (file.isEmpty()) return std::nullopt;
        return file;
    };
    services.openLink = [](const QString& link) {
        shell::openOrExplain(QStringLiteral("Cannot Open the Translation Page"), link);
    };
    services.deleteRestoredWorkouts = [] { WorkoutContext::shared().deleteRestoredWorkouts(); };
    DeleteAllSteps& steps = services.deleteAll;
    // Runs the first "Delete All Workouts" step asynchronously on the user-initiated global queue.
    steps.onGlobalQueue = [](std::function<void()> block) {
        dispatch::Queue::global(dispatch::QoS::userInitiated)->async(std::move(block));
    };
    steps.deleteAllWorkouts = [] {
        // Blocks the calling thread until the deletion has run on the store's background context.
        UpdatedCoreDataStack::shared().backgroundContext().performAndWait(
            [] { WorkoutContext::shared().deleteAllWorkouts(); });
    };
    steps.save = [](std::function<void()> done) { UpdatedCoreDataStack::shared().save(std::move(done)); };
    steps.reloadWidgets = [] { WidgetTimelines::shared()->reloadAllTimelines(); };
    steps.syncWorkouts = [] { AuthManager::syncWorkouts(); };
    return services;
}

}  // namespace

QString SettingsServices::pictureFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Uses the user's Pictures folder when the platform reports one that exists as a folder, and
    // the home folder otherwise.
    const QString folder = !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
    // With a closing slash the dialog takes it as the folder to show, whatever it holds.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

std::optional<QString>& SettingsServices::scriptedPictureFile() {
    static std::optional<QString> file;
    return file;
}

SettingsServices& SettingsServices::process() {
    // Built on first use and kept for the life of the process. Callers may replace its callbacks.
    static SettingsServices services = makeProcessServices();
    return services;
}

SettingsServices SettingsServices::current() {
    // Copied each call, so the pointers set below belong to this copy only.
    SettingsServices services = process();
    services.preferences = &Preferences::shared();
    services.theme = &Theme::shared();
    services.analytics = &core::Analytics::shared();
    services.registry = &shell::Registry::shared();
    return services;
}

}  // namespace settings
