/*
 * Builds and drives the calendar screen. viewDidLoad lays out the week-day strip, the month grid
 * and the floating plus button; the grid then calls back through the GridDelegate methods for its
 * configuration, headers, cells, selection and scrolling. willDisplay gathers day values into
 * requested_, and loadDayValues flushes them once per main-queue turn through the store's context,
 * writing results only to cells that still show their day. reloadKeepingOffset is the shared path
 * after a data-option change or a saved entry. viewDidLayoutSubviews rescales the row height to
 * the view's width and moves the offset through resizeAnchor_.
 */
#include "history/screens/CalendarViewController.h"

#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "controls/CircleButton.h"
#include "controls/ThemeColor.h"
#include "controls/TipView.h"
#include "controls/ViewHelpers.h"
#include "core/Analytics.h"
#include "core/SettingsSuite.h"
#include "dispatch/Queue.h"
#include "history/screens/CalendarDetailCollectionViewController.h"
#include "history/screens/CalendarHeaderView.h"
#include "history/screens/PushCalendarCell.h"
#include "history/screens/WeekDayNavHeader.h"
#include "session/User.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Animator.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "ui/Storyboard.h"
#include "ui/Window.h"

namespace history {
namespace {

// Each identifier is used both when registering with the grid and when dequeuing from it, so the
// two uses must stay the same string.
const QString kCalendarCellIdentifier = QStringLiteral("PushCalendarCell");
const QString kHeaderIdentifier = QStringLiteral("CalendarHeaderView");
const QColor kBackground(23, 23, 23);

}  // namespace

// Services holds the settings by reference, so the SettingsSuite passed in must outlive this
// controller.
CalendarViewController::CalendarViewController(Services services) : services_(std::move(services)) {
    setTitle(QString::fromStdString(LocalizedStrings::calendar_title()));
}

// Detaches from the grid first, so no delegate call reaches this controller while its members are
// being destroyed.
CalendarViewController::~CalendarViewController() {
    if (calendar) calendar->setGridDelegate(nullptr);
}

core::Date CalendarViewController::startDate() {
    // Computed on the first call only; later calls return the cached month even if an earlier
    // workout is saved afterwards.
    if (!startDate_) {
        std::optional<core::Date> first;
        WorkoutContext& workouts = services_.detail.workouts;
        // Blocks until the store's context has run the lookup; `first` starts empty and is handed
        // to historyStartMonth as it is, found or not.
        workouts.context().performAndWait([&] { workouts.findFirstWorkoutDate(first); });
        const core::Date userStart =
            services_.detail.userStartDate ? services_.detail.userStartDate() : core::Date::now();
        startDate_ = historyStartMonth(first, userStart, appCalendar());
    }
    return *startDate_;
}

CalendarDataOption CalendarViewController::calendarDataOption() const {
    // Reads the stored raw string on every call; how a missing or unknown string maps to an option
    // is left to history::calendarDataOption.
    return history::calendarDataOption(services_.settings.stringValue(kCalendarDataOptionKey));
}

void CalendarViewController::viewDidLoad() {
    QWidget* root = view();
    root->setObjectName(QStringLiteral("CalendarViewController"));
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, kBackground);
    root->setPalette(palette);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    weekDayView = new WeekDayNavHeader(root);
    column->addWidget(weekDayView);
    // The grid must exist before gridRow adds it, and the data-option button before connect
    // reaches it, hence this order.
    setupCalendar();
    auto* gridRow = new QHBoxLayout;
    // kEntryBand is 18 + 50 + 8 = 76 pixels, so the grid's bottom edge sits 8 pixels above the top
    // of the plus button.
    gridRow->setContentsMargins(5, 0, 5, kEntryBand);
    gridRow->addWidget(calendar);
    // Stretch factor 1 gives the grid row all the height the week-day header leaves.
    column->addLayout(gridRow, 1);
    setupDataOptionButton();
    QObject::connect(weekDayView->dataOptionButton, &QPushButton::clicked, root,
                     [this] { selectedCalendarDataPointButton(); });
    setupEntryButton();
    // On this first load the grid is not ready yet, so no offset is kept; the completion only sets
    // the title, or opens today if a deeplink already asked for it.
    reloadKeepingOffset();
}

void CalendarViewController::setupCalendar() {
    calendar = new calendargrid::GridView(view());
    calendar->setObjectName(QStringLiteral("calendar"));
    // The factories make fresh instances; headerForSection and cellForDate dequeue them by the
    // same identifiers.
    calendar->registerHeader(kHeaderIdentifier, [] { return new CalendarHeaderView; });
    calendar->registerCell(kCalendarCellIdentifier, [] { return new PushCalendarCell; });
    calendar->setGridDelegate(this);
    calendar->setScrollDirection(calendargrid::ScrollDirection::vertical);
    calendar->setSpacing(kSpacing);
    // The grid sits under the week-day header and ends above the plus button's band, so nothing covers its top
    // or its bottom; every row, the weeks after this month's end included, scrolls into view.
    calendar->setContentInsets(QMargins(0, 0, 0, kBottomInset));
    // A row is as high as a seventh of the window's width, times 1.62; set again once the view has its width.
    calendar->setCellHeight(ui::Window::defaultSize.width() / 7.0 * kRowHeightFactor);
    QPalette palette = calendar->viewport()->palette();
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::Base, kBackground);
    calendar->viewport()->setPalette(palette);
    calendar->setPalette(palette);
    // The first view is the current month's header, before any day value has been read.
    calendar->scrollToHeader(startOfMonth(core::Date::now()), calendargrid::ScrollRequest{true, 0, {}});
}

void CalendarViewController::viewDidLayoutSubviews() {
    if (!isViewLoaded()) return;
    const QWidget* root = viewIfLoaded();
    // A view narrower than 7 pixels would give rows of almost no height, so layout waits until the
    // view has a real width.
    if (root->width() >= 7) {
        // For a width of 350 the row height is 350 / 7 × 1.62 = 81.
        const double height = root->width() / 7.0 * kRowHeightFactor;
        const double previous = calendar->cellHeight();
        // Differences of half a pixel or less are ignored, so repeated layouts at the same width
        // change nothing.
        if (std::abs(height - previous) > 0.5) {
            // The rows take the new width's height; the offset follows them, so the same month stays in view.
            const bool placed = calendar->isReady();
            const double offset = calendar->contentOffset();
            // Moved since the last resize (a scroll, a new month): the grid's place now is the one to keep.
            if (!resizeAnchor_ || std::lround(offset) != resizeAnchor_->placed)
                resizeAnchor_ = ResizeAnchor{offset, previous, -1};
            calendar->setCellHeight(height);
            if (placed) {
                std::vector<int> rows;
                for (const auto& section : calendar->layout().sections()) rows.push_back(section.rowCount());
                calendar->setContentOffset(offsetAfterRowHeightChange(rows, calendar->contentInsets().top(),
                                                                      kHeaderHeight, kSpacing, resizeAnchor_->rowHeight,
                                                                      height, resizeAnchor_->offset));
                // Records where the grid actually ended up, which may differ from the requested
                // offset when the grid stops short at its end.
                resizeAnchor_->placed = std::lround(calendar->contentOffset());
            } else {
                // Nothing was placed, so there is no position to carry into the next resize.
                resizeAnchor_.reset();
            }
        }
        // More or fewer rows may be on screen now: the title names the month in the middle of them.
        if (calendar->isReady()) updateMonthTitle();
    }
    // The button is outside any layout, so it is placed by hand on every layout pass, whether or
    // not the width changed.
    placeEntryButton();
}

void CalendarViewController::setupDataOptionButton() {
    // Shows the option stored now; chooseCalendarDataOption calls this again after a new choice.
    weekDayView->dataOptionButton->setText(QString::fromStdString(localizedTitle(calendarDataOption())));
}

void CalendarViewController::setupEntryButton() {
    // A child of the root but in no layout; placeEntryButton sets its geometry.
    entryButton = new shell::CircleButton(view());
    entryButton->setObjectName(QStringLiteral("entryButton"));
    tintEntryButton();
    // Posted on the main thread, where the screen lives: delivered at once.
    themeObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        shell::themeColorChange, nullptr, nullptr, [this](const core::Notification&) { tintEntryButton(); });
    entryButton->setText(QStringLiteral("+"));
    entryButton->setTitleColor(Qt::white);
    QFont plus = entryButton->font();
    plus.setPixelSize(28);
    plus.setBold(true);
    entryButton->setFont(plus);
    entryButton->setAccessibleName(QStringLiteral("Add push-ups manually"));
    QObject::connect(entryButton, &QPushButton::clicked, view(), [this] { entryPressed(); });
}

void CalendarViewController::riseEntryButton() {
    if (!entryButton) return;
    // Each time the screen shows, the button springs up 30 points into its place.
    QPointer<shell::CircleButton> button = entryButton;
    // Starting 30 pixels low before the first frame keeps the button from flashing in its final
    // place.
    entryButtonRise_ = kEntryButtonRise;
    placeEntryButton();
    ui::AnimationOptions options;
    options.spring = ui::Spring{0.5, 0.5};
    // Animates the rise from 30 down to 0 over half a second with a spring, placing the button
    // again on every step.
    ui::Animator::animate(
        entryButton, QStringLiteral("rise"), kEntryButtonRise, 0.0, 0.5,
        [this, button](const QVariant& value) {
            if (!button) return;
            entryButtonRise_ = value.toDouble();
            placeEntryButton();
        },
        options);
}

void CalendarViewController::placeEntryButton() {
    const QWidget* root = viewIfLoaded();
    if (!entryButton || root == nullptr) return;
    // In a 375 × 667 view the button goes to x = 375 − 18 − 50 = 307 and y = 667 − 18 − 50 = 599,
    // plus the current rise: 629 at the start of the animation.
    entryButton->setGeometry(root->width() - kEntryButtonMargin - kEntryButtonSize,
                             root->height() - kEntryButtonMargin - kEntryButtonSize + qRound(entryButtonRise_),
                             kEntryButtonSize, kEntryButtonSize);
    // Keeps the button above the grid, which is created earlier and would otherwise be able to
    // cover it.
    entryButton->raise();
}

void CalendarViewController::tintEntryButton() {
    // Needs entryButton to exist; it is called only after setupEntryButton has created it.
    const QColor theme = shell::themeColor();
    entryButton->color = theme;
    entryButton->highlightedColor = shell::adjusted(theme, -0.1);
    entryButton->setBackgroundColor(theme);
}

void CalendarViewController::calendarDetailDidChangeDate(core::Date date) {
    // The pager's back button shows this screen's title.
    setTitle(QString::fromStdString(appFormatter().string(date, "MMMM")));
}

void CalendarViewController::viewDidAppear(bool /*animated*/) {
    // Restores the tab title, which calendarDetailDidChangeDate replaced with a month name while a
    // day page was shown.
    setTitle(QString::fromStdString(LocalizedStrings::calendar_title()));
    riseEntryButton();
}

void CalendarViewController::viewWillAppear(bool /*animated*/) {
    if (navigationController()) navigationController()->setPrefersLargeTitles(false);
    // Back from a day page, a workout or another tab: the days on screen are read again.
    if (!calendar || !calendar->isLoaded()) return;
    std::vector<core::Date> dates;
    for (const auto& state : calendar->visibleDates().monthDates) dates.push_back(state.date);
    calendar->reloadDates(dates);
}

void CalendarViewController::reloadKeepingOffset() {
    if (!calendar) return;
    // The offset is captured before the reload, which may move the grid, and only when the grid is
    // ready to report it.
    const std::optional<double> offset =
        calendar->isReady() ? std::optional<double>(calendar->contentOffset()) : std::nullopt;
    // The Guard drops the completion if this controller has been destroyed before the reload ends.
    calendar->reloadData(dispatch::Guard(this).bind([this, offset] {
        // A pending deeplink takes precedence over restoring the offset.
        if (deeplinkShouldSelectToday) {
            scrollToDateAndOpen(core::Date::now());
            return;
        }
        if (offset) calendar->setContentOffset(*offset);
        updateMonthTitle();
    }));
}

void CalendarViewController::scrollToDateAndOpen(core::Date date) {
    // Loads the view if needed, so calendar exists before it is used.
    view();
    calendar->scrollToDate(date, calendargrid::ScrollRequest{true, 0, dispatch::Guard(this).bind([this, date] {
                                                                 selectDateAfterScroll(date);
                                                             })});
}

void CalendarViewController::selectDateAfterScroll(core::Date date) {
    if (!calendar) return;
    const auto state = calendar->cellState(date);
    // Both a state and a live cell are needed; until the cell exists, the flag stays set and the
    // next reloadKeepingOffset completion tries again.
    if (state && calendar->cellForDate(date)) {
        deeplinkShouldSelectToday = false;
        // As in didSelect, a date whose time is later than now opens nothing.
        if (date.secondsSince1970() <= core::Date::now().secondsSince1970()) openDay(date);
        return;
    }
    deeplinkShouldSelectToday = true;
}

void CalendarViewController::updateMonthTitle() {
    if (!calendar || !weekDayView) return;
    const auto dates = calendar->visibleDates().monthDates;
    if (dates.empty()) return;
    // With 42 dates on screen this picks index 21, so edge days that belong to neighbouring months
    // do not decide the title.
    const core::Date middle = dates[dates.size() / 2].date;
    weekDayView->monthYearLabel->setText(QString::fromStdString(appFormatter().string(middle, "MMMM yyyy")));
}

void CalendarViewController::selectedCalendarDataPointButton() {
    auto sheet =
        std::make_unique<ui::AlertController>(QString::fromStdString(LocalizedStrings::calendar_data_option_title()),
                                              QString(), ui::AlertController::Style::actionSheet);
    // One action per option; each is bound through a Guard, so a choice made after this controller
    // is gone does nothing.
    for (CalendarDataOption option : kCalendarDataOptions) {
        sheet->addAction(QString::fromStdString(localizedTitle(option)), ui::AlertController::ActionStyle::defaultStyle,
                         dispatch::Guard(this).bind([this, option] { chooseCalendarDataOption(option); }));
    }
    // Cancel has no handler; the sheet just closes.
    sheet->addAction(QStringLiteral("Cancel"), ui::AlertController::ActionStyle::cancel);
    present(std::move(sheet), true);
}

void CalendarViewController::chooseCalendarDataOption(CalendarDataOption option) {
    // A tip at the data-option button would have done its work (the app shows none).
    if (calendarDataOptionToolTip) calendarDataOptionToolTip->dismiss();
    // The option is saved before the reload, because loadDayValues reads the stored option when it
    // runs.
    services_.settings.setValue(kCalendarDataOptionKey, rawValue(option));
    if (weekDayView) setupDataOptionButton();
    reloadKeepingOffset();
    // Reports the value read back from settings, not the argument.
    core::Analytics::shared().setUserProperty("favoriteCalendarData", rawValue(calendarDataOption()));
}

void CalendarViewController::entryPressed() {
    auto storyboard = ui::Storyboard::named(QStringLiteral("PushUpEntry"));
    // A missing storyboard or initial screen means the button silently does nothing.
    if (!storyboard) return;
    auto entry = storyboard->instantiateInitialViewController();
    if (!entry) return;
    // The entry screen tells this screen of a saved entry.
    if (auto* navigation = dynamic_cast<ui::NavigationController*>(entry.get());
        navigation && !navigation->viewControllers().empty()) {
        if (auto* screen = dynamic_cast<shell::PushUpEntryScreen*>(navigation->viewControllers().front())) {
            // Set only when the initial screen is a navigation controller whose first screen is a
            // PushUpEntryScreen; otherwise saved entries are not reported here.
            screen->setDelegate(this);
        }
    }
    present(std::move(entry), true);
}

void CalendarViewController::didAddPushUps(ui::ViewController& /*entryScreen*/, long long /*count*/) {
    reloadKeepingOffset();
}

void CalendarViewController::openDay(core::Date date) {
    ui::NavigationController* navigation = navigationController();
    // Outside a navigation controller there is nowhere to push the pager, so the tap is ignored.
    if (!navigation) return;
    auto pager = std::make_unique<CalendarDetailCollectionViewController>(services_.detail);
    // The pager's view is loaded before configure, which fills it.
    pager->view();
    // Taking the earlier of the cached start and the tapped date keeps the tapped day inside the
    // pager's list of days.
    const core::Date first = std::min(startDate(), date);
    pager->configure(User::allDays(first, core::Date::now(), appCalendar()), date, this, this);
    // A half-second cross-fade from the month to the day.
    ui::addFadeTransition(navigation->view(), kPushFadeDuration, QStringLiteral("calendarFade"));
    // Pushed without animation, because the fade added just before is the only transition.
    navigation->pushViewController(std::move(pager), false);
}

calendargrid::Configuration CalendarViewController::configureCalendar(calendargrid::GridView& /*grid*/) {
    // monthRange derives the grid's first and last dates from the history's start, today and the
    // app calendar.
    const MonthRange range = monthRange(startDate(), core::Date::now(), appCalendar());
    calendargrid::Configuration configuration;
    configuration.start = range.start;
    configuration.end = range.end;
    // Six rows cover any month, since no month spans more than six weeks.
    configuration.rows = 6;
    configuration.calendar = appCalendar();
    configuration.inDates = true;
    // The grid starts on the calendar's own first weekday, as its letters do.
    configuration.firstWeekday = appCalendar().firstWeekday();
    configuration.strictMonths = true;
    return configuration;
}

calendargrid::GridCell* CalendarViewController::cellForDate(calendargrid::GridView& grid,
                                                            const calendargrid::CellState& /*state*/) {
    // There is one cell kind, so the state plays no part in choosing it.
    return grid.dequeueCell(kCalendarCellIdentifier);
}

void CalendarViewController::willDisplay(calendargrid::GridView& /*grid*/, calendargrid::GridCell& cell,
                                         const calendargrid::CellState& state) {
    // Cells of any other type get no value.
    if (auto* day = dynamic_cast<PushCalendarCell*>(&cell)) scheduleDayValue(*day, state);
}

void CalendarViewController::scheduleDayValue(PushCalendarCell& cell, const calendargrid::CellState& state) {
    cell.showLoading(state.date);
    if (!state.isInMonth()) {
        // A leading day of the previous month is not shown: nothing to read.
        cell.configure(state, 0, true);
        return;
    }
    // Keyed by date, so a day displayed twice before the flush is read once, with its latest
    // state.
    requested_[state.date] = state;
    // One flush per main-queue turn: later cells in the same turn only add to requested_.
    if (loadScheduled_) return;
    loadScheduled_ = true;
    dispatch::Queue::main()->async(dispatch::Guard(this), [this] { loadDayValues(); });
}

void CalendarViewController::loadDayValues() {
    // Cleared first, so cells displayed while this batch is being read schedule a batch of their
    // own.
    loadScheduled_ = false;
    if (requested_.empty()) return;
    std::vector<calendargrid::CellState> states;
    std::vector<core::Date> days;
    // requested_ iterates in date order; states and days are filled in step, so values[i] belongs
    // to states[i].
    for (const auto& [date, state] : requested_) {
        states.push_back(state);
        days.push_back(date);
    }
    requested_.clear();
    WorkoutContext* workouts = &services_.detail.workouts;
    const CalendarDataOption option = calendarDataOption();
    const dispatch::Guard live(this);
    // Runs on the store's context without blocking; the vectors are moved into the block, and
    // results return to the main queue only while `live` still holds.
    workouts->context().perform([this, live, workouts, option, states = std::move(states), days = std::move(days)] {
        auto values = dayValues(*workouts, days, option);
        dispatch::Queue::main()->async(live, [this, states, values = std::move(values)] {
            for (std::size_t i = 0; i < states.size(); ++i) {
                // A cell reused for another day meanwhile is left alone.
                auto* cell = dynamic_cast<PushCalendarCell*>(calendar->cellForDate(states[i].date));
                if (cell && cell->date == states[i].date) cell->configure(states[i], values[i], true);
            }
        });
    });
}

void CalendarViewController::didSelect(calendargrid::GridView& /*grid*/, const calendargrid::CellState& state,
                                       calendargrid::GridCell* /*cell*/) {
    // Days whose time is later than now cannot be opened.
    if (state.date.secondsSince1970() <= core::Date::now().secondsSince1970()) openDay(state.date);
}

calendargrid::GridHeader* CalendarViewController::headerForSection(calendargrid::GridView& grid, core::Date start,
                                                                   core::Date /*end*/) {
    // If the dequeued header is not a CalendarHeaderView, null is returned and nothing is
    // configured.
    auto* header = dynamic_cast<CalendarHeaderView*>(grid.dequeueHeader(kHeaderIdentifier));
    if (header) header->configure(start);
    return header;
}

// Uses the same constant as the resize offset calculation, so the two cannot drift apart.
double CalendarViewController::headerHeight(calendargrid::GridView& /*grid*/) { return kHeaderHeight; }

void CalendarViewController::didSettle(calendargrid::GridView& /*grid*/, const calendargrid::VisibleDates& /*dates*/) {
    // Also runs when scrolling comes to rest, so the title is right even after a scroll that
    // reports no didScroll at its end.
    updateMonthTitle();
}

void CalendarViewController::didScroll(calendargrid::GridView& /*grid*/) {
    // The title above the grid names the month in view while the grid moves, not only once it rests.
    updateMonthTitle();
}

}  // namespace history
