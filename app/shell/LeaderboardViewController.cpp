/*
 * A leaderboard screen whose title is localized when it is built and whose view, made in loadView,
 * is a placeholder picture with a localized message.
 */
#include "LeaderboardViewController.h"

#include "PlaceholderView.h"
#include "support/LocalizedStrings.h"

LeaderboardViewController::LeaderboardViewController() {
    setTitle(QString::fromStdString(LocalizedStrings::lookup("Leaderboard")));
}

void LeaderboardViewController::loadView() {
    setView(shell::makePlaceholderView(
        QStringLiteral("leaderboard"), QStringLiteral("leader"),
        QString::fromStdString(LocalizedStrings::lookup("leaderboard_not_authenticated_message"))));
}
