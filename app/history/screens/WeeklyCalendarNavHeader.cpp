/*
 * Implements the one-row, horizontally scrolling week strip, with a row of weekday letters and a
 * circle behind the chosen weekday. The header is its GridView's delegate. configureCalendar
 * bounds the grid from the start of the history's first month to now, cellForDate hands out
 * compact PushCalendarCells, and willDisplay reads each day's total from the workout store
 * synchronously. configure records the current date and delegate, scrolls there and moves the
 * circle. Taps and settled scrolls report a date through weeklyCalendarNavHeaderDidSelect.
 * setUpCalendarView registers the cell and sets the delegate, so it must run before the grid asks
 * for cells.
 */
#include "history/screens/WeeklyCalendarNavHeader.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/ThemeColor.h"
#include "history/CalendarModel.h"
#include "history/screens/PushCalendarCell.h"
#include "model/WorkoutPeriod.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/DateHelpers.h"

namespace history {
namespace {

// The same identifier is used to register and to dequeue, so the two must match.
const QString kStripCellIdentifier = QStringLiteral("PushCalendarCell");
// Circle diameter in pixels; the letters row is 2 px taller and the border radius is half of it,
// which makes the indicator round.
constexpr int kCircleSide = 26;

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

WeeklyCalendarNavHeader::WeeklyCalendarNavHeader(WorkoutContext& workouts, std::function<core::Date()> userStartDate,
                                                 QWidget* parent)
    : QWidget(parent), workouts_(workouts), userStartDate_(std::move(userStartDate)) {
    setObjectName(identifier());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 4, 5, 4);
    column->setSpacing(2);

    auto* letters = new QWidget(this);
    letters->setFixedHeight(kCircleSide + 2);
    circleDateIndicator = new QWidget(letters);
    circleDateIndicator->setObjectName(QStringLiteral("circleDateIndicator"));
    circleDateIndicator->setFixedSize(kCircleSide, kCircleSide);
    auto* row = new QHBoxLayout(letters);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    // Letters are read once here; nothing in this header rewrites them later.
    const std::vector<std::string> symbols = weekdayLetters(appCalendar());
    for (int i = 0; i < 7; ++i) {
        auto* label = new QLabel(letters);
        label->setObjectName(QStringLiteral("weekdaySymbolLabel%1").arg(i));
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPixelSize(13);
        font.setBold(true);
        label->setFont(font);
        // If the calendar gives fewer than seven symbols, the remaining labels stay blank.
        if (static_cast<std::size_t>(i) < symbols.size()) label->setText(QString::fromStdString(symbols[i]));
        setTextColour(label, Qt::gray);
        row->addWidget(label, 1);
        weekdaySymbolLabels.push_back(label);
    }
    // Lowered below its sibling labels so the chosen letter is drawn on top of the circle.
    circleDateIndicator->lower();
    // The filter re-places the circle whenever the letters row resizes, because its position is
    // computed from that row's width.
    letters->installEventFilter(this);
    column->addWidget(letters);

    calendarContainerView = new QWidget(this);
    auto* container = new QVBoxLayout(calendarContainerView);
    container->setContentsMargins(0, 0, 0, 0);
    calendarView = new calendargrid::GridView(calendarContainerView);
    calendarView->setObjectName(QStringLiteral("weekStrip"));
    calendarView->setScrollDirection(calendargrid::ScrollDirection::horizontal);
    calendarView->setSpacing(1);
    calendarView->setCellHeight(0);
    QPalette palette = calendarView->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Base, Qt::transparent);
    calendarView->setPalette(palette);
    calendarView->viewport()->setPalette(palette);
    calendarView->viewport()->setAutoFillBackground(false);
    container->addWidget(calendarView);
    column->addWidget(calendarContainerView, 1);
}

// Clears the delegate set in setUpCalendarView so the grid keeps no pointer to this header as it
// is destroyed.
WeeklyCalendarNavHeader::~WeeklyCalendarNavHeader() { calendarView->setGridDelegate(nullptr); }

core::Date WeeklyCalendarNavHeader::startDate() {
    // Computed once and cached: the first workout date is read on the store's context and combined
    // with userStartDate_, or now when none is given, by historyStartMonth; configure may later
    // move it earlier.
    if (!startDate_) {
        std::optional<core::Date> firstDate;
        // performAndWait blocks the caller until the lookup has run on the store's queue, so
        // firstDate is filled before it is used.
        workouts_.context().performAndWait([&] { workouts_.findFirstWorkoutDate(firstDate); });
        startDate_ = historyStartMonth(firstDate, userStartDate_ ? userStartDate_() : core::Date::now(), appCalendar());
    }
    return *startDate_;
}

void WeeklyCalendarNavHeader::setUpCalendarView() {
    calendarView->registerCell(kStripCellIdentifier, [] {
        auto* cell = new PushCalendarCell;
        cell->setCompact(true);
        return cell;
    });
    calendarView->setGridDelegate(this);
    // An invisible grid is not reloaded here.
    if (calendarView->isVisible()) calendarView->reloadData();
}

void WeeklyCalendarNavHeader::configure(core::Date date, WeeklyCalendarNavHeaderDelegate* delegate, bool /*animated*/) {
    // startDate() runs first, so the lazy lookup happens before the comparison; an earlier date
    // then lowers the cached start, which configureCalendar uses from its next call.
    if (date < startDate()) startDate_ = date;
    currentDate = date;
    delegate_ = delegate;
    calendarView->scrollToDate(date, calendargrid::ScrollRequest{true, 0, {}});
    updateSelectedWeekday(date);
}

void WeeklyCalendarNavHeader::updateSelectedWeekday(core::Date date) {
    for (QLabel* label : weekdaySymbolLabels) setTextColour(label, Qt::gray);
    // weekdayPosition is 1-based, so position 1 maps to column 0; anything outside the labels
    // hides the circle and stores -1, which placeCircle treats as nothing to place.
    const int index = weekdayPosition(date) - 1;
    if (index < 0 || index >= static_cast<int>(weekdaySymbolLabels.size())) {
        selectedIndex_ = -1;
        circleDateIndicator->hide();
        return;
    }
    selectedIndex_ = index;
    const bool today = appCalendar().isDateInSameDay(date, core::Date::now());
    // Today fills the circle with the theme colour and other days light grey, and the chosen
    // letter turns white over it.
    const QColor fill = today ? shell::themeColor() : QColor(Qt::lightGray);
    circleDateIndicator->setStyleSheet(
        QStringLiteral("background-color: %1; border-radius: %2px;").arg(fill.name()).arg(kCircleSide / 2));
    setTextColour(weekdaySymbolLabels[static_cast<std::size_t>(index)], Qt::white);
    circleDateIndicator->show();
    placeCircle();
}

void WeeklyCalendarNavHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCircle();
}

bool WeeklyCalendarNavHeader::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the letters row matter; the event is passed to the base filter and not
    // consumed.
    if (event->type() == QEvent::Resize && watched == circleDateIndicator->parentWidget()) placeCircle();
    return QWidget::eventFilter(watched, event);
}

void WeeklyCalendarNavHeader::placeCircle() {
    if (selectedIndex_ < 0) return;
    // The letters share the row in seven equal columns one point apart; the circle centres on the chosen one
    // (worked out from the row's width, which is known before its layout has moved the labels).
    const QWidget* row = circleDateIndicator->parentWidget();
    // Worked example: a 181 px row gives columns of (181 − 6) / 7 = 25; index 2 centres at 2 × 26
    // + 12.5 = 64.5, so the circle's x is 51, and a 28 px row puts y at 1.
    const double column = (row->width() - 6.0) / 7.0;
    const double centreX = selectedIndex_ * (column + 1) + column / 2;
    circleDateIndicator->move(static_cast<int>(centreX - kCircleSide / 2.0), (row->height() - kCircleSide) / 2);
}

calendargrid::Configuration WeeklyCalendarNavHeader::configureCalendar(calendargrid::GridView& /*grid*/) {
    calendargrid::Configuration configuration;
    // The range runs from the first of the start month to now, in a single row; inDates includes
    // the leading days of the first week and strictMonths is off.
    configuration.start = startOfMonth(startDate());
    configuration.end = core::Date::now();
    configuration.rows = 1;
    configuration.calendar = appCalendar();
    configuration.inDates = true;
    configuration.firstWeekday = appCalendar().firstWeekday();
    configuration.strictMonths = false;
    return configuration;
}

calendargrid::GridCell* WeeklyCalendarNavHeader::cellForDate(calendargrid::GridView& grid,
                                                             const calendargrid::CellState& /*state*/) {
    return grid.dequeueCell(kStripCellIdentifier);
}

void WeeklyCalendarNavHeader::willDisplay(calendargrid::GridView& /*grid*/, calendargrid::GridCell& cell,
                                          const calendargrid::CellState& state) {
    auto* day = dynamic_cast<PushCalendarCell*>(&cell);
    if (!day) return;
    // One week of totals, read at once on the store's queue (each a binary search over the day's workouts).
    int count = 0;
    // One synchronous store read per displayed cell, blocking until the total is computed.
    workouts_.context().performAndWait([&] { count = workouts_.totalPushUps(state.date, PeriodComponent::day); });
    // Days before the history's first month (the leading days of its first week) stay hidden.
    day->configure(state, count, false);
}

void WeeklyCalendarNavHeader::didSelect(calendargrid::GridView& /*grid*/, const calendargrid::CellState& state,
                                        calendargrid::GridCell* /*cell*/) {
    // A tap is forwarded as is, with no check against startDate or today.
    if (delegate_) delegate_->weeklyCalendarNavHeaderDidSelect(state.date);
}

void WeeklyCalendarNavHeader::didSettle(calendargrid::GridView& grid, const calendargrid::VisibleDates& dates) {
    // Before configure has set both a current date and a delegate, a settled scroll reports
    // nothing.
    if (!currentDate || !delegate_) return;
    std::vector<core::Date> visible;
    // Dates are collected in order: in-dates, then month dates, then out-dates.
    for (const auto* list : {&dates.inDates, &dates.monthDates, &dates.outDates}) {
        for (const auto& state : *list) visible.push_back(state.date);
    }
    // weekStripSelection picks the date to report from the visible dates; no choice means nothing
    // is reported.
    const auto chosen = weekStripSelection(visible, *currentDate, startDate(), core::Date::now(), appCalendar());
    if (!chosen) return;
    // A chosen date strictly between the start and now that has no cell state in the grid is
    // skipped; dates at or after now, or at or before the start, are reported even without one.
    if (*chosen < core::Date::now() && startDate() < *chosen && !grid.cellState(*chosen)) return;
    // The delegate gets the same callback as for a tap, so it cannot tell a scroll from a
    // selection.
    delegate_->weeklyCalendarNavHeaderDidSelect(*chosen);
}

}  // namespace history
