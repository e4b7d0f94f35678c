/*
 * Builds one page of the day pager. loadView makes a transparent scroll area around a vertical
 * stack; configure, which takes effect once per page, reads the day from the store and fills the
 * stack with the day summary and then either one workout's full detail through showWorkout or a
 * titled list when there are two or more. The bar actions addData, deleteWorkout and share present
 * from presenter(), the highest ancestor below the navigation controller. Saved entries and
 * deletions reach the pager through the delegate, which is called only when both the delegate and
 * its owner are non-null.
 */
#include "history/screens/DayDetailCellViewController.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "controls/ShareService.h"
#include "controls/ViewHelpers.h"
#include "dispatch/Guard.h"
#include "dispatch/Queue.h"
#include "history/screens/DaySummaryView.h"
#include "history/screens/DayWorkoutsTableViewController.h"
#include "history/screens/WorkoutCharts.h"
#include "history/screens/WorkoutDetailViews.h"
#include "session/WorkoutContext.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"

namespace history {
namespace {

// The single workout's summary row is fixed at 100 pixels.
constexpr int kWorkoutSummaryHeight = 100;

}  // namespace

DayDetailCellViewController::DayDetailCellViewController(DetailServices services)
    : date(core::Date::now()), services_(std::move(services)) {}

DayDetailCellViewController::~DayDetailCellViewController() = default;

void DayDetailCellViewController::setDelegate(DayDetailCellViewControllerDelegate* delegate, QObject* owner) {
    delegate_ = delegate;
    // The owner is stored next to the delegate, and both are checked before every delegate call.
    delegateOwner_ = owner;
}

void DayDetailCellViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(identifier());
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    scrollView = new QScrollArea(root);
    scrollView->setObjectName(QStringLiteral("dayScrollView"));
    scrollView->setFrameShape(QFrame::NoFrame);
    // The content widget follows the viewport's width; with horizontal scrolling off, only
    // vertical scrolling remains.
    scrollView->setWidgetResizable(true);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette clear = scrollView->palette();
    // A transparent palette and no viewport filling let the pager's background show through.
    clear.setColor(QPalette::Window, Qt::transparent);
    scrollView->setPalette(clear);
    scrollView->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dayContent"));
    stackView = new QVBoxLayout(content);
    // A bottom margin of 24 by default; configure may raise it but never lowers it below 24.
    stackView->setContentsMargins(0, 0, 0, 24);
    stackView->setSpacing(8);
    daySummaryView = new DaySummaryView(content);
    stackView->addWidget(daySummaryView);
    scrollView->setWidget(content);
    // After `setWidget`, which turns the page's filling on: with an application style sheet it would fill with the
    // application's light palette, not the window's.
    content->setAutoFillBackground(false);
    rootLayout->addWidget(scrollView);
    setView(root);
}

void DayDetailCellViewController::configure(core::Date day, int topInset, int bottomInset) {
    // Loads the view, so stackView and daySummaryView exist before they are used.
    view();
    if (configured_) return;  // a page is built once
    configured_ = true;
    const core::Date now = core::Date::now();
    // The page's day combined with the current time of day; prepareEntry preselects it for a new
    // entry.
    date = dayAtTimeOf(day, now);
    QMargins margins = stackView->contentsMargins();
    margins.setTop(topInset);
    // A bottomInset of 10 gives 24; a bottomInset of 40 gives 40.
    margins.setBottom(std::max(bottomInset, 24));
    stackView->setContentsMargins(margins);

    // Reads the store synchronously on the calling thread.
    DayPageValues values = loadDayPage(services_.workouts, day, now);
    summary = values.summary;
    workouts = std::move(values.workouts);
    daySummaryView->configure(summary.dayTitle, summary.dayPushUps, summary.isFaded);

    // With no workouts, only the summary and the stretch are added.
    if (workouts.size() == 1) {
        showWorkout(workouts.front());
    } else if (workouts.size() >= 2) {
        QWidget* content = scrollView->widget();
        workoutsLabel = new QLabel(QString::fromStdString(LocalizedStrings::workouts()), content);
        workoutsLabel->setObjectName(QStringLiteral("workoutsLabel"));
        QFont font = workoutsLabel->font();
        font.setPixelSize(20);
        workoutsLabel->setFont(font);
        QPalette palette = workoutsLabel->palette();
        palette.setColor(QPalette::WindowText, QColor(170, 170, 170));  // light grey
        workoutsLabel->setPalette(palette);
        workoutsLabel->setContentsMargins(10, 0, 0, 0);
        stackView->addWidget(workoutsLabel);

        auto list = std::make_unique<DayWorkoutsTableViewController>(services_);
        // The raw pointer is taken before the list is moved into addChild, which owns it from then
        // on.
        workoutTableViewController = list.get();
        list->viewModels = workouts;
        // A workout deleted from a detail page opened here rebuilds the pages once it has left the store.
        list->deletionHandler = dispatch::Guard(this).bind([this] { tellDeleted(); });
        addChild(std::move(list));
        workoutTableViewController->reloadData();
        stackView->addWidget(workoutTableViewController->view());
    }
    // The stretch keeps the content at the top when it is shorter than the page.
    stackView->addStretch(1);
}

void DayDetailCellViewController::showWorkout(const DayWorkoutViewModel& model) {
    QWidget* content = scrollView->widget();
    workoutSummaryView = new WorkoutSummaryView(content);
    workoutSummaryView->configure(model);
    workoutSummaryView->setFixedHeight(kWorkoutSummaryHeight);
    stackView->addWidget(workoutSummaryView);

    // Each tile is reparented into the content widget, so it is destroyed with the page.
    for (DayAggregateDataView* tile : DayAggregateDataView::makeViews(model.dayAggregateViewModel)) {
        tile->setParent(content);
        stackView->addWidget(tile);
        dayAggregateDataViews.push_back(tile);
    }
    if (model.hasTimeChart) {
        timeVsPushUpChart = new WorkoutTimeVsPushUpChartView(content);
        // Captures a copy of the services, so the handler holds no pointer to this page.
        timeVsPushUpChart->pointSelected = [services = services_] { services.chartSelectionHaptic(); };
        timeVsPushUpChart->configure(model.timeVsPushUpChartViewModel.chartPoints);
        timeVsPushUpChart->setupXAxisLabel();
        timeVsPushUpChart->setupYAxisLabel();
        timeVsPushUpChart->setFixedHeight(kTimeChartHeight);
        stackView->addWidget(timeVsPushUpChart);
    }
    if (model.hasHeightChart) {
        const auto& depth = model.peakTroughVsPushUpChartViewModel;
        peakTroughVsPushUpChart = new WorkoutPeakTroughVsPushUpChart(content);
        peakTroughVsPushUpChart->pointSelected = [services = services_] { services.chartSelectionHaptic(); };
        peakTroughVsPushUpChart->setupTitleLabel();
        peakTroughVsPushUpChart->configure(depth.highPoints, depth.lowPoints);
        peakTroughVsPushUpChart->setupXAxisLabel();
        peakTroughVsPushUpChart->setupYAxisLabel(QString::fromStdString(depth.unitCaption()));
        peakTroughVsPushUpChart->setFixedHeight(kDepthChartHeight);
        stackView->addWidget(peakTroughVsPushUpChart);
    }
    daySetsView = new DaySetsView(content);
    daySetsView->configure(model.daySetViewModels);
    stackView->addWidget(daySetsView);
    // Runs after every widget has been added, so it sees the whole stack.
    shell::addSeparators(stackView);
}

void DayDetailCellViewController::setupNavigationItems() {
    if (auto* host = dynamic_cast<DayDetailBarHost*>(parentViewController())) {
        // Only a DayDetailBarHost parent receives items; the flag tells it whether the
        // single-workout actions apply.
        host->setRightBarButtonItems(this, workouts.size() == 1);
    }
}

ui::ViewController* DayDetailCellViewController::presenter() {
    ViewController* screen = this;
    // Example: a page inside the pager inside a navigation controller returns the pager; with no
    // navigation controller above, the topmost ancestor is returned.
    while (screen->parentViewController() && !dynamic_cast<ui::NavigationController*>(screen->parentViewController())) {
        screen = screen->parentViewController();
    }
    return screen;
}

void DayDetailCellViewController::addData() {
    // The entry screen in its navigation controller, presented over the pager.
    auto file = ui::Storyboard::named(QStringLiteral("PushUpEntry"));
    auto destination = file ? file->instantiateInitialViewController() : nullptr;
    // A missing storyboard or initial screen leaves the tap with no effect.
    if (!destination) return;
    prepareEntry(destination.get());
    presenter()->present(std::move(destination), true);
}

void DayDetailCellViewController::prepareEntry(ui::ViewController* destination) {
    auto* navigation = dynamic_cast<ui::NavigationController*>(destination);
    // Only a navigation controller whose first screen is a PushUpEntryScreen gets the delegate and
    // the date.
    if (!navigation || navigation->viewControllers().empty()) return;
    auto* entry = dynamic_cast<shell::PushUpEntryScreen*>(navigation->viewControllers().front());
    if (!entry) return;
    entry->setDelegate(this);
    entry->selectDate(date);
}

void DayDetailCellViewController::didAddPushUps(ui::ViewController& /*entryScreen*/, long long /*count*/) {
    if (delegate_ && delegateOwner_) delegate_->dayDetailDidSaveEntry();
}

void DayDetailCellViewController::deleteWorkout() {
    // With zero or several workouts there is nothing to delete here; the bar is refreshed to
    // match.
    if (workouts.size() != 1) {
        setupNavigationItems();
        return;
    }
    const core::Date start = workouts.front().startDate;
    auto alert = makeDeleteWorkoutAlert([this, start] {
        // The page may be gone when the store is done: the completion checks it first.
        const dispatch::Guard live(this);
        WorkoutContext* context = &services_.workouts;
        // The delete is started off the main thread; its completion hops back to the main queue
        // and runs there only while `live` holds.
        dispatch::Queue::global(dispatch::QoS::userInitiated)->async([context, start, live, this] {
            context->deleteWorkout(start, [live, this] {
                dispatch::Queue::main()->async(live, [this] {
                    // Cleared before the delegate is told, so a bar refresh at that moment sees no
                    // workout.
                    workouts.clear();
                    tellDeleted();
                });
            });
        });
    });
    presenter()->present(std::move(alert), true);
}

void DayDetailCellViewController::tellDeleted() {
    // Also the deletion handler of the workouts list, so both delete paths end in the same
    // delegate call.
    if (delegate_ && delegateOwner_) delegate_->dayDetailDidDeleteWorkout();
}

void DayDetailCellViewController::share() {
    auto* host = dynamic_cast<DayDetailBarHost*>(parentViewController());
    if (!host) return;
    // Only a day with one workout shares it; the bar learns what this page offers.
    if (workouts.size() != 1) {
        setupNavigationItems();
        return;
    }
    const DayWorkoutViewModel& workout = workouts.front();
    const auto& service = services_.share;
    auto card = service->makeWorkoutCard(workout.totalPushUps, QString::fromStdString(workout.fullDateWithoutDayString),
                                         QString::fromStdString(workout.durationString), std::nullopt);
    // Anchored at the first bar button, the add button.
    if (card) service->share(card.get(), presenter(), host->firstRightBarButton());
}

void DayDetailCellViewController::viewDidAppear(bool /*animated*/) {
    // The scroll indicator shows for a moment, as a hint that the page scrolls.
    if (scrollView && scrollView->verticalScrollBar()->maximum() > 0) scrollView->verticalScrollBar()->show();
}

}  // namespace history
