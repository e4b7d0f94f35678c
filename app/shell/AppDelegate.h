#pragma once

#include <QSize>
#include <memory>

#include "ui/Application.h"

class CoreDataInitializationController;
namespace core {
class ObserverToken;
}
class UpdatedCoreDataStack;
namespace ui {
class Window;
}

// The application delegate: builds the window, starts the store and, once it is ready, installs the tab
// shell; reloads the widgets when the app resigns active and saves the running workout when it terminates.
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

    bool didFinishLaunching(ui::Application& app) override;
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
};
