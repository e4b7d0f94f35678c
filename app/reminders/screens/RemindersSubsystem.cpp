#include "reminders/screens/RemindersSubsystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "dispatch/Clock.h"
#include "model/UpdatedCoreDataStack.h"
#include "notifications/AgentLauncher.h"
#include "notifications/Center.h"
#include "reminders/ReminderList.h"
#include "reminders/screens/AddReminderMessageViewController.h"
#include "reminders/screens/AddReminderViewController.h"
#include "reminders/screens/ReminderStyle.h"
#include "reminders/screens/RemindersTableViewController.h"
#include "reminders/screens/RepeatDaysTableViewController.h"
#include "shell/Registry.h"
#include "ui/AlertController.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace reminders {
namespace {

template <class Screen>
shell::Registry::ScreenFactory make() {
    return [] { return std::make_unique<Screen>(); };
}

// Our permission dialog, over the screen in front.
void showPermissionPrompt(std::function<void(bool)> answer) {
    ui::Window* window = ui::Window::keyWindow();
    ui::ViewController* front = window ? ui::topViewController(window->rootViewController()) : nullptr;
    if (!front) {
        answer(false);
        return;
    }
    auto alert = std::make_unique<ui::AlertController>(QString::fromUtf8(interfaceText::promptTitle),
                                                       QString::fromUtf8(interfaceText::promptMessage));
    alert->addAction(QString::fromUtf8(interfaceText::dontAllow), ui::AlertController::ActionStyle::cancel,
                     [answer] { answer(false); });
    alert->addAction(QString::fromUtf8(interfaceText::allow), ui::AlertController::ActionStyle::defaultStyle,
                     [answer] { answer(true); });
    front->present(std::move(alert), true);
}

// The agent beside this program, started when none runs for the data folder (it exits at once when one does),
// and the autostart entry that starts it at login. Without it no reminder is ever delivered, which the log says.
// What the agent reports (a desktop without a notification service) goes to `notifications::agentLogFile()`; the
// reminder list says so to the person.
void launchAgent() {
    const QString agent = QCoreApplication::applicationDirPath() + QStringLiteral("/plimset-notify-agent");
    if (!QFileInfo(agent).isExecutable()) {
        qWarning(
            "reminders: the reminder agent %s is missing: reminders are not delivered (install it beside "
            "plimset-pro)",
            qPrintable(agent));
        return;
    }
    const QString autostart =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    const QString entry = autostart + QStringLiteral("/plimset-notify-agent.desktop");
    if (!QFile::exists(entry) && QDir().mkpath(autostart)) {
        QFile file(entry);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Plimset reminders\n"
                                      "Comment=Shows Plimset's reminders\nExec=\"%1\"\nNoDisplay=true\n"
                                      "X-GNOME-Autostart-enabled=true\n")
                           .arg(agent)
                           .toUtf8());
        }
    }
    // Its reports go to a log of its own in the data folder, never to this program's terminal or output file.
    const auto started = notifications::startAgent(agent.toStdString(), notifications::agentLogFile());
    if (!started) qWarning("reminders: %s: reminders are not delivered", started.error().localizedDescription.c_str());
}

}  // namespace

void registerNotificationPermission(shell::Registry& registry) {
    registry.addPermission({QStringLiteral("notifications"), QStringLiteral("Notifications"),
                            [] {
                                switch (notifications::Center::current().authorizationStatus()) {
                                    case notifications::AuthorizationStatus::notDetermined:
                                        return shell::PermissionDecision::notAsked;
                                    case notifications::AuthorizationStatus::denied:
                                        return shell::PermissionDecision::denied;
                                    default:
                                        return shell::PermissionDecision::allowed;
                                }
                            },
                            [] { notifications::Center::current().resetAuthorization(); },
                            [] { notifications::Center::current().setAuthorization(true); },
                            [] { notifications::Center::current().setAuthorization(false); }});
}

void registerSubsystem(shell::Registry& registry) {
    registry.registerScreen<RemindersTableViewController>("RemindersTableViewController", [] {
        return std::make_unique<RemindersTableViewController>(UpdatedCoreDataStack::shared());
    });
    registry.registerScreen<AddReminderViewController>("AddReminderViewController", make<AddReminderViewController>());
    registry.registerScreen<RepeatDaysTableViewController>("RepeatDaysTableViewController",
                                                           make<RepeatDaysTableViewController>());
    registry.registerScreen<AddReminderMessageViewController>("AddReminderMessageViewController",
                                                              make<AddReminderMessageViewController>());
    auto& center = notifications::Center::current();
    center.setPrompt(showPermissionPrompt);
    registerNotificationPermission(registry);
    // Scripts and tests run on the manual clock and leave the desktop alone.
    if (!dispatch::isManualClock()) center.setAgentLauncher(launchAgent);
}

void reconcileAtLaunch() { ReminderList::reconcile(UpdatedCoreDataStack::shared()); }

}  // namespace reminders
