/*
 * Registers a storyboard for each of the four tabs unless one is already registered under that
 * name. Each storyboard's initial factory comes from the `tab` template. It makes a navigation
 * controller of the tab's type around a fresh root screen, with large titles and a tab bar item
 * built from a localized title and an icon. The title text is read when the factory runs, not when
 * it is registered.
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
#include "support/LocalizedStrings.h"
#include "ui/Resources.h"
#include "ui/Storyboard.h"

namespace {

// A catalogue entry: one of LocalizedStrings' accessors.
using CatalogueText = const std::string& (*)();

// Calls the catalogue accessor on every use, so the text is whatever the catalogue returns at that
// moment.
QString localized(CatalogueText text) { return QString::fromStdString(text()); }

// The PushUp tab's root until the workout screens are part of the app.
class PushUpPlaceholderViewController : public ui::ViewController {
public:
    PushUpPlaceholderViewController() { setTitle(localized(&LocalizedStrings::push_ups)); }

protected:
    void loadView() override {
        setView(shell::makePlaceholderView(QStringLiteral("pushUp"), QStringLiteral("pushup"),
                                           localized(&LocalizedStrings::push_up_placeholder_message)));
    }
};

// The factory captures only the accessor pointer and the icon name, and each call builds a new
// navigation stack. When the 28x28 icon cannot be loaded, the tab bar item gets a null QImage
// instead.
template <class Navigation, class Root>
ui::Storyboard::Factory tab(CatalogueText title, const char* icon) {
    return [title, icon] {
        auto navigation = std::make_unique<Navigation>(std::make_unique<Root>());
        navigation->setPrefersLargeTitles(true);
        navigation->setTabBarItem(
            {localized(title), ui::image(QString::fromLatin1(icon), QSize(28, 28)).value_or(QImage())});
        return navigation;
    };
}

// An existing registration wins, so a subsystem that registered its own file first keeps it.
// Calling this a second time with the same name adds nothing.
void registerIfMissing(const char* name, ui::Storyboard::Factory initial) {
    if (ui::Storyboard::named(QString::fromLatin1(name))) return;
    ui::Storyboard::registerStoryboard(QString::fromLatin1(name), {std::move(initial), {}});
}

}  // namespace

namespace shell {

void registerShellStoryboards() {
    registerIfMissing("Stats",
                      tab<StatsNavigationController, StatsViewController>(&LocalizedStrings::stats_title, "stats"));
    registerIfMissing("Calendar", tab<CalendarNavigationController, CalendarViewController>(
                                      &LocalizedStrings::calendar_title, "calendar"));
    registerIfMissing("PushUp", tab<PushUpNavigationController, PushUpPlaceholderViewController>(
                                    &LocalizedStrings::push_ups, "pushup"));
    registerIfMissing("Settings", tab<SettingsNavigationViewController, SettingsTableViewController>(
                                      &LocalizedStrings::settings_title, "settings"));
}

}  // namespace shell
