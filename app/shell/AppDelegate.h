#pragma once

#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Application.h"

class CoreDataInitializationController;
namespace core {
class ObserverToken;
}
class UpdatedCoreDataStack;
namespace intents {
class UserActivity;
}
namespace shell {
class AppActivation;
class LinkHandling;
}  // namespace shell
namespace ui {
class Window;
}

// The application delegate: builds the window, starts the store and, once it is ready, installs the tab
// shell; reloads the widgets when the app resigns active and saves the running workout when it terminates.
// Becoming active, links, user activities and quick actions go through its `shell::AppActivation`.
class AppDelegate : public ui::ApplicationDelegate {
public:
    // How long quitting waits, at most, for the running workout to be written.
    static constexpr double terminationSaveTimeout = 5.0;

    explicit AppDelegate(QSize windowSize = QSize(390, 844));
    ~AppDelegate() override;

    // Tells the settings what the device can sense (face source, proximity sensor) before they first register
    // their defaults; launching does it too.
    static void prepareDevice();
    // Sends the failures of soft assertions (release builds) to the app's error sink, BackendHelper::logError,
    // as "Custom-Error" with the file and line of the check; launching does it first.
    static void installErrorReporting();

    // The link handler that links, and web pages of user activities, go to; the program sets it before
    // launch and it outlives the delegate. Without one no link is handled.
    void setLinkHandling(shell::LinkHandling* links);
    // What refreshes the body measurements from the health records when the app becomes active.
    void setBodyMeasurementsRefresh(std::function<void()> refresh);
    // Where the window goes when launching makes it (ui::Window::restorePlacement: the place it was left, or the
    // middle of the screen for none), before it first shows, so that the window manager frames it there rather
    // than meeting a move behind its own placement. Without this the window keeps its default place.
    void setWindowPlacement(const std::optional<QRect>& wanted);

    bool didFinishLaunching(ui::Application& app) override;
    void didBecomeActive(ui::Application& app) override;
    bool openUrl(ui::Application& app, const QString& link) override;
    // A user activity handed back by the system; true when it was handled.
    bool continueUserActivity(const intents::UserActivity& activity);
    // A quick action of the desktop entry; the completion runs exactly once.
    void performActionForShortcutItem(const std::string& type, const std::function<void(bool)>& completion);
    // Runs `block` once the tab shell is on screen: at once when it is, else right after it is installed.
    void whenShellReady(std::function<void()> block);
    bool isShellReady() const { return shellReady_; }
    shell::AppActivation& activation();

    void willResignActive(ui::Application& app) override;
    void willEnterForeground(ui::Application& app) override;
    void willTerminate(ui::Application& app) override;

    ui::Window* window() const { return window_.get(); }
    CoreDataInitializationController* coreDataInitializationController() const {
        return coreDataInitializationController_.get();
    }
    // The store is ready: Game Center sign-in when enabled, the workout store, the root screen, the window.
    void coreDataDidInitialize();
    // True when the last termination found the running workout saved in time (or nothing to save).
    bool terminationSaved() const { return terminationSaved_; }
    // Tells the person, over whatever is in front, that workouts cannot be loaded or saved this session (the
    // store file could not be read) or cannot be saved right now (a save failed).
    void presentStoreUnavailableAlert();
    void presentSaveFailedAlert();

private:
    static void configureAudioSession();
    static void syncAfterSignIn();

    QSize windowSize_;
    std::unique_ptr<ui::Window> window_;
    std::shared_ptr<CoreDataInitializationController> coreDataInitializationController_;
    bool terminationSaved_ = true;
    std::unique_ptr<core::ObserverToken> saveFailedObserver_;
    shell::LinkHandling* links_ = nullptr;
    std::function<void()> refreshBodyMeasurements_;
    std::optional<std::optional<QRect>> windowPlacement_;
    std::unique_ptr<shell::AppActivation> activation_;
    bool shellReady_ = false;
    std::vector<std::function<void()>> whenShellReady_;
};
