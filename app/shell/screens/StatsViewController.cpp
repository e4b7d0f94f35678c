/*
 * Gives the Stats screen its localized title and, on loading, a placeholder named "stats" with a
 * localized detail line.
 */
#include "StatsViewController.h"

#include "PlaceholderView.h"
#include "shell/LocalizedStrings.h"

StatsViewController::StatsViewController() { setTitle(QString::fromStdString(LocalizedStrings::lookup("Stats"))); }

void StatsViewController::loadView() {
    setView(shell::makePlaceholderView(
        QStringLiteral("stats"), QStringLiteral("stats"),
        QString::fromStdString(LocalizedStrings::lookup("Totals, averages and streaks of your workouts."))));
}
