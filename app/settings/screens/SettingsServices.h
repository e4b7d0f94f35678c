#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Error.h"
#include "settings/SettingsTableModel.h"

class EmailPresenter;
class Preferences;
class Theme;
namespace core {
class Analytics;
}
namespace shell {
class Registry;
}
namespace ui {
class ViewController;
}

namespace settings {

// What the settings screens use of the rest of the app, as plain calls. `process()` holds the program's:
// the composition root fills the ones that live in other subsystems (sounds, the backup restore, the review
// page); a test builds its own. An empty call does nothing (or answers "no").
struct SettingsServices {
    // The stores and registries the screen reads and writes; `current()` fills them with the process's, a test
    // with what it uses. All four must be set.
    Preferences* preferences = nullptr;
    Theme* theme = nullptr;
    core::Analytics* analytics = nullptr;
    shell::Registry* registry = nullptr;
    // The settings screen's own player for demonstrations, made with the screen and released with it.
    struct DemoPlayer {
        // Plays `SoundName` `sound` at clip `index`.
        std::function<void(int sound, int index)> play;
        // Speaks a text with the chosen voice.
        std::function<void(const std::string& text)> speak;
    };
    std::function<DemoPlayer()> makeDemoPlayer;
    // Restores the server backup; `done` runs on the main queue with the error, if any.
    std::function<void(std::function<void(std::optional<core::Error>)> done)> restoreFromBackup;
    // Removes the workouts the restore brought.
    std::function<void()> deleteRestoredWorkouts;
    // The steps of "Delete All Workouts".
    DeleteAllSteps deleteAll;
    // The review page of the app.
    std::function<void()> openReviewPage;
    // The Health status (`HealthAuthorizationStatus` value).
    std::function<int()> healthStatus;
    // Asks for camera access; `answer` runs on the main queue.
    std::function<void(std::function<void(bool granted)> answer)> requestCameraAccess;
    // Lets the person pick a picture file; none when cancelled. `from` is the screen in front.
    std::function<std::optional<QString>(ui::ViewController& from)> choosePictureFile;
    // The screen's own feedback-mail presenter; the desktop's mail client when empty.
    std::function<std::unique_ptr<EmailPresenter>()> makeEmailPresenter;
    // Opens a link with the desktop (the translation page).
    std::function<void(const QString& link)> openLink;
    // The name of the installed speech voice with that identifier; empty when none is installed under it.
    std::function<QString(const std::string& identifier)> voiceName;

    // The next picture file chosen, in place of the file dialog (the script command `picture-file`).
    static std::optional<QString>& scriptedPictureFile();
    // Where the picture dialog opens: the pictures folder when it exists, else the home folder; a folder the
    // dialog shows, never a name in its file name field.
    static QString pictureFolder();

    // The program's services: the shared store, health status, camera and file dialog, filled further by
    // the composition root.
    static SettingsServices& process();
    // What a new settings screen gets: `process()` with the process's stores as they are now (a new data
    // folder gives new ones), taken when the screen is made.
    static SettingsServices current();
};

// The translation project's page, opened from the about section.
inline constexpr const char* translationPage = "https://plimset.org/translate";

}  // namespace settings
