/*
 * Registers the four tab storyboards of the shell: Stats, Calendar, PushUp and Settings. Each
 * factory builds a navigation controller around a new root screen, with large titles and a tab bar
 * item made of a localized title and an icon. The PushUp tab's root is a placeholder screen
 * defined here. A name that is already registered keeps its earlier entry, and this call leaves it
 * alone.
 */
#include "ShellStoryboards.h"

#include "CalendarNavigationController.h"
#include "CalendarViewController.h"
#include "PlaceholderView.h"
#include "PushUpNavigationController.h"
#include "SettingsNavigationViewController.h"
#include "SettingsTableViewController.h"
#include "StatsNavigationController.h"
#include "StatsViewController.h"
#include "shell/LocalizedStrings.h"
#include "ui/Resources.h"
#include "ui/Storyboard.h"

namespace {

QString localized(const char* key) { return QString::fromStdString(LocalizedStrings::lookup(key)); }

// The PushUp tab's root until the workout screens are part of the app.
class PushUpPlaceholderViewController : public ui::ViewController {
public:
    PushUpPlaceholderViewController() { setTitle(localized("push_ups")); }

protected:
    void loadView() override {
        setView(shell::makePlaceholderView(QStringLiteral("pushUp"), QStringLiteral("pushup"),
                                           localized("Workouts start here.")));
    }
};

template <class Navigation, class Root>
ui::Storyboard::Factory tab(const char* title, const char* icon) {
    // The lambda keeps the two pointers, not copies of the text; the string literals passed below
    // last for the whole program. Each call builds a fresh navigation stack, and a missing icon
    // gives an empty image.
    return [title, icon] {
        auto navigation = std::make_unique<Navigation>(std::make_unique<Root>());
        navigation->setPrefersLargeTitles(true);
        navigation->setTabBarItem(
            {localized(title), ui::image(QString::fromLatin1(icon), QSize(28, 28)).value_or(QImage())});
        return navigation;
    };
}

void registerIfMissing(const char* name, ui::Storyboard::Factory initial) {
    // This check makes a second call to registerShellStoryboards change nothing.
    if (ui::Storyboard::named(QString::fromLatin1(name))) return;
    ui::Storyboard::registerStoryboard(QString::fromLatin1(name), {std::move(initial), {}});
}

}  // namespace

namespace shell {

void registerShellStoryboards() {
    registerIfMissing("Stats", tab<StatsNavigationController, StatsViewController>("Stats", "stats"));
    registerIfMissing("Calendar", tab<CalendarNavigationController, CalendarViewController>("Calendar", "calendar"));
    // The PushUp tab's item title uses the "push_ups" key, the same one its placeholder screen
    // uses.
    registerIfMissing("PushUp", tab<PushUpNavigationController, PushUpPlaceholderViewController>("push_ups", "pushup"));
    registerIfMissing("Settings",
                      tab<SettingsNavigationViewController, SettingsTableViewController>("Settings", "settings"));
}

}  // namespace shell
