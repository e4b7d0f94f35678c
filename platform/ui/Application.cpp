/*
 * Keeps the app's life state (notRunning, inactive, active, background) and changes it only
 * through transitions that call the delegate and, for three of them, post on the default
 * notification centre. launch must come first, because every other transition returns early while
 * the state is notRunning. followSystemState then maps the desktop's focus and quit signals onto
 * the same transitions. One instance registers itself as shared for its lifetime. Links are routed
 * by scheme either to the delegate or to a replaceable external opener. When built with D-Bus, the
 * idle setting is passed to the desktop's screen-saver service.
 */
#include "Application.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include "Resources.h"
#include "core/NotificationCenter.h"
#include "core/Url.h"

#ifdef PLIMSET_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

#include <cassert>

namespace ui {
namespace {
Application* sharedApplication = nullptr;
}

Application::Application(ApplicationDelegate& delegate) : delegate_(delegate) {
    // A second instance would overwrite the shared pointer; the assert catches this only when
    // assertions are compiled in.
    assert(sharedApplication == nullptr && "one application object per process");
    sharedApplication = this;
    // By default, links outside the own schemes go to the desktop; setExternalUrlOpener replaces
    // this.
    externalOpener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

Application::~Application() {
    // Releases any screen-saver hold that is still in place before the object goes.
    setIdleTimerDisabled(false);
    sharedApplication = nullptr;
}

Application* Application::shared() { return sharedApplication; }

bool Application::launch() {
    // Launch moves to inactive first, so didFinishLaunching runs while inactive; becomeActive then
    // follows whatever the delegate returned.
    assert(state_ == State::notRunning);
    state_ = State::inactive;
    const bool result = delegate_.didFinishLaunching(*this);
    becomeActive();
    return result;
}

void Application::becomeActive() {
    if (state_ == State::active || state_ == State::notRunning) return;
    // From background the app passes through enterForeground first, so willEnterForeground runs
    // before didBecomeActive.
    if (state_ == State::background) enterForeground();
    state_ = State::active;
    delegate_.didBecomeActive(*this);
    core::NotificationCenter::defaultCenter().post(didBecomeActiveNotification, this);
}

void Application::resignActive() {
    if (state_ != State::active) return;
    state_ = State::inactive;
    delegate_.willResignActive(*this);
}

void Application::enterBackground() {
    if (state_ == State::background || state_ == State::notRunning) return;
    // An active app resigns first: active, then inactive (willResignActive), then background
    // (didEnterBackground).
    resignActive();
    state_ = State::background;
    delegate_.didEnterBackground(*this);
    core::NotificationCenter::defaultCenter().post(didEnterBackgroundNotification, this);
}

void Application::enterForeground() {
    if (state_ != State::background) return;
    state_ = State::inactive;
    delegate_.willEnterForeground(*this);
    core::NotificationCenter::defaultCenter().post(willEnterForegroundNotification, this);
}

void Application::terminate() {
    if (state_ == State::notRunning) return;
    delegate_.willTerminate(*this);
    // The state changes after the delegate call, so willTerminate still sees the running state; a
    // second terminate does nothing.
    state_ = State::notRunning;
}

void Application::followSystemState() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    // Hidden and Suspended both count as background.
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [this](Qt::ApplicationState s) {
        switch (s) {
            case Qt::ApplicationActive:
                becomeActive();
                break;
            case Qt::ApplicationInactive:
                resignActive();
                break;
            case Qt::ApplicationHidden:
            case Qt::ApplicationSuspended:
                enterBackground();
                break;
        }
    });
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { terminate(); });
}

bool Application::openUrl(const QString& link) {
    const auto parsed = core::Url::parse(link.toStdString());
    // A link that fails to parse, or has no scheme or an empty one, is refused before any routing.
    if (!parsed || !parsed->scheme() || parsed->scheme()->empty()) return false;
    // The scheme is compared case-insensitively, but the delegate gets the link text unchanged.
    if (ownSchemes_.contains(QString::fromStdString(*parsed->scheme()), Qt::CaseInsensitive)) {
        return delegate_.openUrl(*this, link);
    }
    // Other links must also pass Qt's strict parse; with no opener set the result is false.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) return false;
    return externalOpener_ ? externalOpener_(url) : false;
}

bool Application::openUrl(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    // Goes through the text overload, fully encoded, so own schemes are checked the same way.
    return openUrl(url.toString(QUrl::FullyEncoded));
}

void Application::setAlternateIconName(std::optional<QString> name) {
    alternateIcon_ = std::move(name);
    // With no alternate name, the image named AppIcon is used; a missing image gives an empty
    // QIcon.
    const auto img = image(alternateIcon_ ? *alternateIcon_ : QStringLiteral("AppIcon"), QSize(256, 256));
    const QIcon icon = img ? QIcon(QPixmap::fromImage(*img)) : QIcon();
    // Only in a widgets application; top-level windows that are already open get the icon too.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setWindowIcon(icon);
        for (QWidget* w : QApplication::topLevelWidgets()) w->setWindowIcon(icon);
    }
}

void Application::setIdleTimerDisabled(bool disabled) {
    // Repeating the current value does nothing, so Inhibit is never sent twice in a row.
    if (disabled == idleTimerDisabled_) return;
    idleTimerDisabled_ = disabled;
#ifdef PLIMSET_HAVE_DBUS
    // Best effort: the desktop's screen-saver service, when there is a session bus.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the flag still changes but nothing is sent.
    if (!bus.isConnected()) return;
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    if (disabled) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Inhibit"));
        call << QStringLiteral("plimset-pro") << QStringLiteral("Workout in progress");
        // Waits up to 1000 ms for the cookie; a failed or empty reply leaves the cookie at 0, so a
        // later release sends nothing.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            inhibitCookie_ = reply.arguments().front().toUInt();
    } else if (inhibitCookie_ != 0) {
        // UnInhibit is sent without waiting for a reply, and the cookie is then cleared.
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("UnInhibit"));
        call << inhibitCookie_;
        bus.call(call, QDBus::NoBlock);
        inhibitCookie_ = 0;
    }
#endif
}

}  // namespace ui
