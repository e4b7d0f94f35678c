/*
 * Calendar tab root that shows a placeholder view and records the last date it was scrolled to.
 */
#include "CalendarViewController.h"

#include "PlaceholderView.h"
#include "support/LocalizedStrings.h"

CalendarViewController::CalendarViewController() {
    setTitle(QString::fromStdString(LocalizedStrings::calendar_title()));
}

void CalendarViewController::loadView() {
    setView(shell::makePlaceholderView(QStringLiteral("calendar"), QStringLiteral("calendar"),
                                       QString::fromStdString(LocalizedStrings::calendar_placeholder_message())));
}

void CalendarViewController::scrollToDate(core::Date date) {
    // The view is requested before the after-scroll step so that the screen is loaded when the
    // date is recorded.
    view();
    didScrollToDate(date);
}

void CalendarViewController::didScrollToDate(core::Date date) { shownDate_ = date; }
