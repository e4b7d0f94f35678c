/*
 * The goals screen, titled from the localized strings, whose view is the shared placeholder with
 * the "stats" picture and a localized message.
 */
#include "GoalsTableViewController.h"

#include "PlaceholderView.h"
#include "support/LocalizedStrings.h"

GoalsTableViewController::GoalsTableViewController() {
    setTitle(QString::fromStdString(LocalizedStrings::goals_title()));
}

void GoalsTableViewController::loadView() {
    setView(shell::makePlaceholderView(QStringLiteral("goals"), QStringLiteral("stats"),
                                       QString::fromStdString(LocalizedStrings::goals_placeholder_message())));
}
