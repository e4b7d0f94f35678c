#include "history/screens/CalendarDetailCollectionViewController.h"

#include <QVBoxLayout>

#include "session/User.h"
#include "session/WorkoutContext.h"
#include "support/DateHelpers.h"

namespace history {

CalendarDetailCollectionViewController::CalendarDetailCollectionViewController(
    WorkoutContext* workouts, std::function<core::Date()> userStartDate)
    : workouts_(workouts ? workouts : &WorkoutContext::shared()), userStartDate_(std::move(userStartDate)) {
    if (!userStartDate_) userStartDate_ = [] { return User::shared().startDate(); };
}

CalendarDetailCollectionViewController::~CalendarDetailCollectionViewController() = default;

void CalendarDetailCollectionViewController::setDelegate(CalendarDetailDelegate* delegate, QObject* owner) {
    delegate_ = delegate;
    delegateOwner_ = owner;
}

core::Date CalendarDetailCollectionViewController::startDate() {
    if (!startDate_) startDate_ = weekStrip ? weekStrip->startDate() : startOfMonth(userStartDate_());
    return *startDate_;
}

void CalendarDetailCollectionViewController::setStartDate(core::Date date) { startDate_ = date; }

void CalendarDetailCollectionViewController::viewDidLoad() {
    QWidget* root = view();
    root->setObjectName(QStringLiteral("CalendarDetailCollectionViewController"));
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(23, 23, 23));
    root->setPalette(palette);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    weekStrip = new WeeklyCalendarNavHeader(*workouts_, userStartDate_, root);
    weekStrip->setFixedHeight(96);
    column->addWidget(weekStrip);
    pageDateLabel = new QLabel(root);
    pageDateLabel->setObjectName(QStringLiteral("pageDateLabel"));
    pageDateLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = pageDateLabel->font();
    font.setPixelSize(20);
    font.setBold(true);
    pageDateLabel->setFont(font);
    QPalette text = pageDateLabel->palette();
    text.setColor(QPalette::WindowText, Qt::white);
    pageDateLabel->setPalette(text);
    pageDateLabel->setContentsMargins(16, 24, 16, 0);
    column->addWidget(pageDateLabel, 1);
    weekStrip->setUpCalendarView();
}

void CalendarDetailCollectionViewController::scrollToCurrentDate() {
    if (!currentDate) return;
    view();
    // A day the pager does not hold (before its first day or after today) is clamped to its ends.
    if (!dates.empty()) {
        if (*currentDate < dates.front() && !appCalendar().isDateInSameDay(*currentDate, dates.front())) {
            currentDate = dates.front();
        }
    }
    pageDateLabel->setText(QString::fromStdString(appFormatter().string(*currentDate, "EEEE, MMM dd, yyyy")));
    weekStrip->configure(*currentDate, this, false);
    if (delegate_ && delegateOwner_) delegate_->calendarDetailDidChangeDate(*currentDate);
}

void CalendarDetailCollectionViewController::weeklyCalendarNavHeaderDidSelect(core::Date date) {
    if (currentDate && appCalendar().isDateInSameDay(*currentDate, date)) return;
    currentDate = date;
    scrollToCurrentDate();
}

}  // namespace history
