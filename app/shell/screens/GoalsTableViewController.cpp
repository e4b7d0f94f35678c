/*
 * Gives the Goals screen its localized title and, on loading, a placeholder named "goals" under
 * the stats heading.
 */
#include "GoalsTableViewController.h"

#include "PlaceholderView.h"
#include "shell/LocalizedStrings.h"

GoalsTableViewController::GoalsTableViewController() {
    setTitle(QString::fromStdString(LocalizedStrings::lookup("Goals")));
}

void GoalsTableViewController::loadView() {
    setView(shell::makePlaceholderView(
        QStringLiteral("goals"), QStringLiteral("stats"),
        QString::fromStdString(LocalizedStrings::lookup("Daily, weekly, monthly and yearly goals."))));
}
