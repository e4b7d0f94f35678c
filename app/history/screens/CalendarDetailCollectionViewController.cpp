/*
 * Assembles the day pager from a button bar, the week strip and a paged collection, and serves as
 * that collection's data source. Each dequeued cell gets a new day page, added as a child
 * controller and hosted by the cell, which detaches the page when the cell is reused. Displays,
 * the end of a swipe and reloads all call scheduleSync. After a 0.05 s quiet spell, it moves
 * currentDate, the delegate, the strip and the bar to the page in view. Strip selections are
 * limited to the span from the start of startDate's month to the end of today. A saved entry or a
 * deletion on a page reloads everything, and an entry also starts confetti.
 */
#include "history/screens/CalendarDetailCollectionViewController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ConfettiView.h"
#include "controls/ThemeColor.h"
#include "dispatch/Guard.h"
#include "dispatch/Queue.h"
#include "model/Preferences.h"
#include "session/WorkoutContext.h"
#include "support/DateHelpers.h"
#include "ui/KeyboardFocus.h"

namespace history {
namespace {

// Must match between registerCell in viewDidLoad and dequeueCell in cellForItem.
const QString kPageCellIdentifier = QStringLiteral("DayDetailCell");
// Seconds of quiet the sync debouncer waits before it syncs the strip.
constexpr double kSyncDelay = 0.05;
// Seconds after it starts before the confetti emission is stopped.
constexpr double kConfettiSeconds = 2.5;

// Creates a flat, borderless button with text in the theme colour, parented to `parent`.
QPushButton* barButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-size: 17px; padding: 4px 8px; }")
                              .arg(shell::themeColor().name()));
    return button;
}

}  // namespace

// ---- DayDetailCell

DayDetailCell::DayDetailCell(QWidget* parent) : ui::CollectionCell(parent) {
    // Zero margins let the hosted page fill the whole cell.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Reparents the page's view into the cell's layout; a null page leaves the cell empty.
void DayDetailCell::host(DayDetailCellViewController* page) {
    hostedViewController = page;
    hostedView = page ? page->view() : nullptr;
    if (!hostedView) return;
    hostedView->setParent(this);
    layout()->addWidget(hostedView);
    hostedView->show();
}

// The view is taken out of the layout and hidden before the page itself is let go.
void DayDetailCell::prepareForReuse() {
    if (hostedView) {
        layout()->removeWidget(hostedView);
        hostedView->hide();
    }
    hostedView = nullptr;
    // The page leaves the pager: nothing keeps it once its cell shows another day.
    if (DayDetailCellViewController* page = hostedViewController) {
        hostedViewController = nullptr;
        // The pointer from removeFromParent gives up ownership, and deletion is deferred through
        // deleteLater rather than done at once.
        if (auto detached = page->removeFromParent()) detached.release()->deleteLater();
    }
}

// ---- CalendarDetailCollectionViewController

CalendarDetailCollectionViewController::CalendarDetailCollectionViewController(DetailServices services)
    : services_(std::move(services)), syncDebouncer_(kSyncDelay, dispatch::Queue::main()) {}

CalendarDetailCollectionViewController::~CalendarDetailCollectionViewController() {
    // Clearing the data source means the collection view stops calling back into this object once
    // its destruction has begun.
    if (collectionView) collectionView->setDataSource(nullptr);
}

void CalendarDetailCollectionViewController::setDelegate(CalendarDetailDelegate* delegate, QObject* owner) {
    delegate_ = delegate;
    delegateOwner_ = owner;
}

core::Date CalendarDetailCollectionViewController::startDate() {
    // Read lazily and cached: the strip's start date once the view is built, else the first of the
    // user's start month. A later strip change does not alter it; only setStartDate or an earlier
    // date passed to configure does.
    if (!startDate_) startDate_ = weekStrip ? weekStrip->startDate() : startOfMonth(services_.userStartDate());
    return *startDate_;
}

void CalendarDetailCollectionViewController::setStartDate(core::Date date) { startDate_ = date; }

void CalendarDetailCollectionViewController::changeCurrentDate(core::Date date) {
    currentDate = date;
    // The delegate hears only while its owner QObject is alive, since the QPointer goes null when
    // that owner is destroyed.
    if (delegate_ && delegateOwner_) delegate_->calendarDetailDidChangeDate(date);
}

void CalendarDetailCollectionViewController::configure(std::vector<core::Date> days, core::Date date,
                                                       CalendarDetailDelegate* delegate, QObject* owner) {
    // Touching view() first makes sure viewDidLoad's widgets exist before they are reloaded and
    // scrolled.
    view();
    // A day before the cached start pulls the start back to that day.
    if (date < startDate()) startDate_ = date;
    dates = std::move(days);
    currentDate = date;
    setDelegate(delegate, owner);
    collectionView->reloadData();
    scrollToCurrentDate();
}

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

    auto* bar = new QWidget(root);
    bar->setObjectName(QStringLiteral("dayPagerBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    barLayout->setSpacing(4);
    barLayout->addStretch(1);
    // Right to left as the bar shows them: delete, share, add (add the rightmost).
    deleteButton = barButton(bar, "deleteWorkoutButton", QStringLiteral("Delete"));
    shareButton = barButton(bar, "shareWorkoutButton", QStringLiteral("Share"));
    addButton = barButton(bar, "addEntryButton", QStringLiteral("+"));
    QFont plus = addButton->font();
    plus.setPixelSize(26);
    addButton->setFont(plus);
    addButton->setAccessibleName(QStringLiteral("Add push-ups manually"));
    // The buttons are added left to right after the stretch, so add ends up rightmost.
    for (QPushButton* button : {deleteButton, shareButton, addButton}) barLayout->addWidget(button);
    ui::KeyboardFocus::setDestructive(*deleteButton);
    // Share and delete stay hidden until a page asks for workout actions through
    // setRightBarButtonItems.
    deleteButton->hide();
    shareButton->hide();
    // The buttons act on the page in view when they are clicked, which may be newer than the last sync of the
    // bar (a reload replaces every page at once).
    QObject::connect(addButton, &QPushButton::clicked, root, [this] {
        if (DayDetailCellViewController* page = visiblePage()) page->addData();
    });
    QObject::connect(shareButton, &QPushButton::clicked, root, [this] {
        if (DayDetailCellViewController* page = visiblePage()) page->share();
    });
    QObject::connect(deleteButton, &QPushButton::clicked, root, [this] {
        if (DayDetailCellViewController* page = visiblePage()) page->deleteWorkout();
    });
    column->addWidget(bar);

    // The strip reads the same workouts and user start date as the pages do.
    weekStrip = new WeeklyCalendarNavHeader(services_.workouts, services_.userStartDate, root);
    weekStrip->setFixedHeight(96);
    column->addWidget(weekStrip);

    collectionView = new ui::PagedCollectionView(root);
    collectionView->setObjectName(QStringLiteral("dayPages"));
    collectionView->registerCell(kPageCellIdentifier, [] { return new DayDetailCell; });
    collectionView->setDataSource(this);
    column->addWidget(collectionView, 1);
    // Runs after the strip is placed in the column.
    weekStrip->setUpCalendarView();
}

void CalendarDetailCollectionViewController::viewWillAppear(bool /*animated*/) {
    // Back from a workout's page or a manual entry: the pages and the strip's counts are read again.
    reloadPages();
    if (currentDate) weekStrip->configure(*currentDate, this, false);
}

void CalendarDetailCollectionViewController::reloadPages() {
    if (!collectionView) return;
    // The strip's calendar reloads only once it has been loaded.
    if (weekStrip->calendarView->isLoaded()) weekStrip->calendarView->reloadData();
    collectionView->reloadData();
    // The bar shows the new page's buttons at once; the strip follows after the usual pause.
    if (DayDetailCellViewController* page = visiblePage()) page->setupNavigationItems();
    scheduleSync();
}

int CalendarDetailCollectionViewController::numberOfItems(ui::PagedCollectionView& /*view*/) {
    return static_cast<int>(dates.size());
}

ui::CollectionCell* CalendarDetailCollectionViewController::cellForItem(ui::PagedCollectionView& view, int item) {
    auto* cell = dynamic_cast<DayDetailCell*>(view.dequeueCell(kPageCellIdentifier));
    // A missing cell comes back null, and an item out of range gets its cell back with no page.
    if (!cell || item < 0 || item >= static_cast<int>(dates.size())) return cell;
    // A fresh page for every dequeue; this controller is both its delegate and that delegate's
    // owner.
    auto page = std::make_unique<DayDetailCellViewController>(services_);
    page->setDelegate(this, this);
    page->view();
    // addChild takes ownership and returns the added controller, which is known to be a
    // DayDetailCellViewController.
    auto* added = static_cast<DayDetailCellViewController*>(addChild(std::move(page)));
    added->configure(dates[static_cast<std::size_t>(item)], 0, 0);
    cell->host(added);
    return cell;
}

void CalendarDetailCollectionViewController::willDisplay(ui::PagedCollectionView& /*view*/,
                                                         ui::CollectionCell& /*cell*/, int /*item*/) {
    scheduleSync();
}

void CalendarDetailCollectionViewController::didEndDecelerating(ui::PagedCollectionView& /*view*/) { scheduleSync(); }

void CalendarDetailCollectionViewController::scheduleSync() {
    // A burst of displays collapses into one sync: three willDisplay calls within 0.05 s run
    // syncWeekStripToVisiblePage once, one main-queue hop after the quiet spell.
    syncDebouncer_.call(dispatch::Guard(this), [this] {
        dispatch::Queue::main()->async(dispatch::Guard(this), [this] { syncWeekStripToVisiblePage(); });
    });
}

DayDetailCellViewController* CalendarDetailCollectionViewController::visiblePage() const {
    if (!collectionView) return nullptr;
    const auto item = collectionView->currentItem();
    // No current item, or a cell of another type, means no page.
    auto* cell = item ? dynamic_cast<DayDetailCell*>(collectionView->cellForItem(*item)) : nullptr;
    // Null once the hosted page has been deleted.
    return cell ? cell->hostedViewController.data() : nullptr;
}

void CalendarDetailCollectionViewController::syncWeekStripToVisiblePage() {
    if (!collectionView) return;
    const auto cells = collectionView->visibleCells();
    if (cells.empty()) return;
    // The first visible cell: a move rests on a whole page, so it is the page in view.
    auto* cell = dynamic_cast<DayDetailCell*>(cells.front());
    if (!cell) return;
    const auto item = collectionView->itemOf(cell);
    // Protects against an item the collection reports beyond the current dates list.
    if (!item || *item < 0 || *item >= static_cast<int>(dates.size())) return;
    changeCurrentDate(dates[static_cast<std::size_t>(*item)]);
    // Updates the strip to the new day, then lets that day's page set the bar's buttons.
    weekStrip->configure(*currentDate, this, true);
    if (cell->hostedViewController) cell->hostedViewController->setupNavigationItems();
}

void CalendarDetailCollectionViewController::scrollToCurrentDate() {
    if (!currentDate) return;
    view();
    // Days are matched by calendar day rather than exact instant, so a currentDate at 15:30 finds
    // the list entry for its day.
    const auto found = std::find_if(dates.begin(), dates.end(), [this](core::Date day) {
        return appCalendar().isDateInSameDay(day, *currentDate);
    });
    if (found == dates.end()) return;
    // currentDate takes the list's own date for that day, and the delegate is told.
    changeCurrentDate(*found);
    collectionView->scrollToItem(static_cast<int>(found - dates.begin()));
    weekStrip->configure(*currentDate, this, false);
}

void CalendarDetailCollectionViewController::weeklyCalendarNavHeaderDidSelect(core::Date date) {
    // Selections before the first of startDate's month, counted from midnight, are ignored, as are
    // any after the end of today.
    const core::Date lower = startOfMonth(appCalendar().startOfDay(startDate()));
    if (date.secondsSince1970() < lower.secondsSince1970()) return;
    const core::Date upper = endOfDay(core::Date::now(), appCalendar());
    if (upper < date) return;
    changeCurrentDate(date);
    scrollToCurrentDate();
    weekStrip->configure(*currentDate, this, true);
}

void CalendarDetailCollectionViewController::setRightBarButtonItems(DayDetailCellViewController* page,
                                                                    bool withWorkoutActions) {
    // The page is recorded even before the bar exists; visibility changes only once the buttons
    // are built.
    barPage_ = page;
    if (!shareButton) return;
    shareButton->setVisible(withWorkoutActions);
    deleteButton->setVisible(withWorkoutActions);
}

QWidget* CalendarDetailCollectionViewController::firstRightBarButton() { return addButton; }

void CalendarDetailCollectionViewController::dayDetailDidSaveEntry() {
    reloadPages();
    // Posted to the main queue, so the confetti starts after the reload has finished.
    dispatch::Queue::main()->async(dispatch::Guard(this), [this] { showEntryConfetti(); });
}

void CalendarDetailCollectionViewController::dayDetailDidDeleteWorkout() { reloadPages(); }

void CalendarDetailCollectionViewController::showEntryConfetti() {
    QWidget* root = view();
    // An earlier confetti view is stopped and deleted at once, so only one is ever shown.
    if (confettiView) {
        confettiView->stopConfetti();
        delete confettiView.data();
    }
    auto* confetti = new shell::ConfettiView(root->rect(), root);
    confettiView = confetti;
    // Clicks pass through the confetti to the page beneath it.
    confetti->setAttribute(Qt::WA_TransparentForMouseEvents);
    confetti->setIntensity(1.1f);
    confetti->setGeometry(root->rect());
    confetti->show();
    confetti->raise();
    services_.successHaptic();
    // Emission and the stop timer start only when the new view's emitter reports a birth rate of
    // 0.
    if (confetti->emitter()->birthRate() == 0) {
        confetti->startConfetti();
        // The timer stops whichever confetti view is shown when it fires; it leaves it in place.
        dispatch::Queue::main()->asyncAfter(kConfettiSeconds, dispatch::Guard(this), [this] {
            if (confettiView) confettiView->stopConfetti();
        });
    }
}

}  // namespace history
