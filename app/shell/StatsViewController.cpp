/*
 * Makes the statistics screen with the localized stats title. Its view is the shared placeholder
 * with the stats identifier, image name and localized placeholder message.
 */
#include "StatsViewController.h"

#include "PlaceholderView.h"
#include "support/LocalizedStrings.h"

StatsViewController::StatsViewController() { setTitle(QString::fromStdString(LocalizedStrings::stats_title())); }

void StatsViewController::loadView() {
    setView(shell::makePlaceholderView(QStringLiteral("stats"), QStringLiteral("stats"),
                                       QString::fromStdString(LocalizedStrings::stats_placeholder_message())));
}
