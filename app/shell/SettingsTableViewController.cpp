/*
 * Builds the settings screen. The constructor registers, once per process, a show segue that
 * creates a goals screen. The view is the shared placeholder with a goals button added to it.
 * Clicking the button performs that segue from this controller, and the segue is already
 * registered by then because the constructor ran first.
 */
#include "SettingsTableViewController.h"

#include <QBoxLayout>
#include <QPushButton>

#include "GoalsTableViewController.h"
#include "PlaceholderView.h"
#include "Theme.h"
#include "support/LocalizedStrings.h"
#include "model/Preferences.h"
#include "controls/ThemeColor.h"
#include "ui/Resources.h"

SettingsTableViewController::SettingsTableViewController() {
    // The static initializer runs only on the first construction, so later instances do not
    // register the segue again.
    static const bool registered = [] {
        registerSegue<SettingsTableViewController>(QString::fromLatin1(goalsSegue), ui::SegueKind::show,
                                                   [] { return std::make_unique<GoalsTableViewController>(); });
        return true;
    }();
    (void)registered;
    setTitle(QString::fromStdString(LocalizedStrings::settings_title()));
}

void SettingsTableViewController::loadView() {
    QWidget* view =
        shell::makePlaceholderView(QStringLiteral("settings"), QStringLiteral("settings"),
                                   QString::fromStdString(LocalizedStrings::settings_placeholder_message()));
    auto* goals = new QPushButton(QString::fromStdString(LocalizedStrings::goals_title()), view);
    goals->setObjectName(QStringLiteral("goalsButton"));
    goals->setFont(ui::fontOrBoldSystem(QStringLiteral("Montserrat-Bold"), 17));
    goals->setMinimumHeight(44);
    goals->setFlat(true);
    goals->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1.5px solid %1;"
                                        " border-radius: 12px; padding: 8px 28px; }")
                             .arg(shell::themeColor().name()));
    // The button goes at index 3 of the placeholder's box layout, centred. If the layout is not a
    // box layout, the button is still a child of the view but the layout does not place it.
    if (auto* layout = qobject_cast<QBoxLayout*>(view->layout())) layout->insertWidget(3, goals, 0, Qt::AlignHCenter);
    QObject::connect(goals, &QPushButton::clicked, this,
                     [this] { performSegue(QString::fromLatin1(goalsSegue), this); });
    setView(view);
}
