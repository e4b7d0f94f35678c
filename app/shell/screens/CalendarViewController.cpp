/*
 * Builds the Calendar tab's screen: a localized title, a placeholder view with heading and one
 * line, and a record of the date last scrolled to.
 */
#include "CalendarViewController.h"

#include "PlaceholderView.h"
#include "shell/LocalizedStrings.h"

CalendarViewController::CalendarViewController() {
    setTitle(QString::fromStdString(LocalizedStrings::lookup("Calendar")));
}

void CalendarViewController::loadView() {
    setView(shell::makePlaceholderView(QStringLiteral("calendar"), QStringLiteral("calendar"),
                                       QString::fromStdString(LocalizedStrings::lookup("Your workouts day by day."))));
}

void CalendarViewController::scrollToDate(core::Date date) {
    // Called only for its side effect, before the date is recorded; the returned view is
    // discarded.
    view();
    didScrollToDate(date);
}

void CalendarViewController::didScrollToDate(core::Date date) { shownDate_ = date; }
