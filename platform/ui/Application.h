#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace ui {

class Application;

// What the app does at each step of its life; implemented by the app.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application& /*app*/) { return true; }
    virtual void didBecomeActive(Application& /*app*/) {}
    virtual void willResignActive(Application& /*app*/) {}
    virtual void didEnterBackground(Application& /*app*/) {}
    virtual void willEnterForeground(Application& /*app*/) {}
    virtual void willTerminate(Application& /*app*/) {}
    // A link in one of the app's own schemes, as the text it was given; true when handled.
    virtual bool openUrl(Application& /*app*/, const QString& /*link*/) { return false; }
};

// The application object: the app's states and the calls into its delegate as they change. Follows the
// desktop's application state (window focus) once `followSystemState` is called. One per process.
class Application {
public:
    enum class State { notRunning, inactive, active, background };
    explicit Application(ApplicationDelegate& delegate);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Posted on the default notification centre, with the application as object, after the delegate's calls.
    static constexpr const char* didBecomeActiveNotification = "applicationDidBecomeActive";
    static constexpr const char* didEnterBackgroundNotification = "applicationDidEnterBackground";
    static constexpr const char* willEnterForegroundNotification = "applicationWillEnterForeground";

    static Application* shared();
    ApplicationDelegate& delegate() const { return delegate_; }
    State state() const { return state_; }

    // Launch: didFinishLaunching, then the app becomes active. Returns what the delegate returned.
    bool launch();
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void terminate();
    // Drives the states from the desktop (focus and quit); call once after launch.
    void followSystemState();

    // The app's own link schemes; links in them go to the delegate, every other link to the desktop.
    void setOwnSchemes(QStringList schemes) { ownSchemes_ = std::move(schemes); }
    // A link given as text reaches the delegate exactly as written (case kept).
    bool openUrl(const QString& link);
    bool openUrl(const QUrl& url);
    // Replaces the desktop's opener (tests).
    void setExternalUrlOpener(std::function<bool(const QUrl&)> opener) { externalOpener_ = std::move(opener); }

    // The alternate icon by image name; none is the primary icon. Sets the windows' icon.
    void setAlternateIconName(std::optional<QString> name);
    std::optional<QString> alternateIconName() const { return alternateIcon_; }
    bool supportsAlternateIcons() const { return true; }

    // While set, the screen saver is held off (where the desktop offers it).
    void setIdleTimerDisabled(bool disabled);
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }

    bool isProtectedDataAvailable() const { return true; }

private:
    ApplicationDelegate& delegate_;
    State state_ = State::notRunning;
    QStringList ownSchemes_;
    std::function<bool(const QUrl&)> externalOpener_;
    std::optional<QString> alternateIcon_;
    bool idleTimerDisabled_ = false;
    unsigned inhibitCookie_ = 0;
};

}  // namespace ui
