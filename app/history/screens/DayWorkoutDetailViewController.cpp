/*
 * Builds and fills the page of one stored workout. loadView makes the scroll area, the header
 * (counter over summary), the time chart and the share bar button. viewDidLoad then appends the
 * sets, the depth chart and the delete button, which places them after the time chart. configure
 * fills every view from one DayWorkoutViewModel and keeps a copy in viewModel, which sharing reads
 * later; it also inserts the aggregate tiles just after the header. showStoredWorkout loads such a
 * model from the store by the workout's start and configures the page with it, but only when no
 * model has been shown yet.
 */
#include "history/screens/DayWorkoutDetailViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/PushUpButtonView.h"
#include "controls/ShareService.h"
#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "core/MeasurementSystem.h"
#include "dispatch/Guard.h"
#include "history/screens/WorkoutCharts.h"
#include "history/screens/WorkoutDetailViews.h"
#include "session/WorkoutContext.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/KeyboardFocus.h"
#include "ui/NavigationController.h"

namespace history {
namespace {

// Side in pixels of the square counter in the header; it is used for both width and height.
constexpr int kCounterSize = 200;

}  // namespace

DayWorkoutDetailViewController::DayWorkoutDetailViewController(DetailServices services)
    : services_(std::move(services)) {}

DayWorkoutDetailViewController::~DayWorkoutDetailViewController() = default;

// The store always comes from the services handed to the constructor; the page holds no store of
// its own.
WorkoutContext& DayWorkoutDetailViewController::workouts() const { return services_.workouts; }

void DayWorkoutDetailViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("dayWorkoutDetailView"));
    shell::fillBlack(root);
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);

    scrollView = new QScrollArea(root);
    scrollView->setObjectName(QStringLiteral("detailScrollView"));
    scrollView->setFrameShape(QFrame::NoFrame);
    scrollView->setWidgetResizable(true);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("detailContent"));
    stackView = new QVBoxLayout(content);
    stackView->setContentsMargins(0, 0, 0, 24);
    stackView->setSpacing(8);

    // The first arranged view: the counter over the summary. The tiles go after it.
    auto* header = new QWidget(content);
    header->setObjectName(QStringLiteral("detailHeader"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    pushUpButtonView = new shell::PushUpButtonView(header);
    pushUpButtonView->setObjectName(QStringLiteral("pushUpButtonView"));
    pushUpButtonView->setFixedSize(kCounterSize, kCounterSize);
    headerLayout->addWidget(pushUpButtonView, 0, Qt::AlignHCenter);
    workoutSummaryView = new WorkoutSummaryView(header);
    headerLayout->addWidget(workoutSummaryView);
    stackView->addWidget(header);

    timeVsPushUpChart = new WorkoutTimeVsPushUpChartView(content);
    // The lambda captures its own copy of the services, so the haptic call does not go through
    // this page.
    timeVsPushUpChart->pointSelected = [services = services_] { services.chartSelectionHaptic(); };
    timeVsPushUpChart->setFixedHeight(kTimeChartHeight);
    stackView->addWidget(timeVsPushUpChart);

    scrollView->setWidget(content);
    // The screen's own background shows through: the scroll area would fill its page with the application's
    // palette, which an application style sheet does not let the window's dark palette reach.
    content->setAutoFillBackground(false);
    scrollView->viewport()->setAutoFillBackground(false);
    rootLayout->addWidget(scrollView, 1);

    setView(root);

    // Share is the page's item at the right end of the navigation bar, where the share sheet is anchored.
    shareButton = new QPushButton(QString::fromStdString(LocalizedStrings::summary_share_button()), root);
    shareButton->setObjectName(QStringLiteral("shareButton"));
    shareButton->setFlat(true);
    shareButton->setCursor(Qt::PointingHandCursor);
    shareButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; font-size: 17px; }").arg(shell::themeColor().name()));
    QObject::connect(shareButton, &QPushButton::clicked, this, [this] { shareButtonPressed(); });
    setRightBarButtonItem(shareButton);
}

void DayWorkoutDetailViewController::viewDidLoad() {
    // Replaces the bottom-only margin set in loadView, which gives the content a 10-pixel gap at
    // the top.
    scrollView->widget()->layout()->setContentsMargins(0, 10, 0, 24);

    // Added here, after the header and time chart from loadView, so the sets come before the depth
    // chart and the delete button.
    daySetsView = new DaySetsView(scrollView->widget());
    stackView->addWidget(daySetsView);

    // Set up first, so that the ring's new width lays out the picture's round mask too. The picture is the
    // counter's own, "pushUpButtonBackground".
    pushUpButtonView->setup();
    pushUpButtonView->setThemedBorderWidth(7);
    pushUpButtonView->setRepLabelFont(75, 85);

    peakTroughVsPushUpChart = new WorkoutPeakTroughVsPushUpChart(scrollView->widget());
    // Captures a copy of the services, as the time chart's callback does.
    peakTroughVsPushUpChart->pointSelected = [services = services_] { services.chartSelectionHaptic(); };
    peakTroughVsPushUpChart->setFixedHeight(kDepthChartHeight);
    stackView->addWidget(peakTroughVsPushUpChart);

    deleteButton =
        new QPushButton(QString::fromStdString(LocalizedStrings::delete_alert_title()), scrollView->widget());
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setFlat(true);
    deleteButton->setCursor(Qt::PointingHandCursor);
    deleteButton->setStyleSheet(
        QStringLiteral("color: rgb(255, 69, 58); border: none; font-size: 17px; padding: 12px;"));
    // Styled red and marked destructive; pressing it only opens the confirmation alert.
    ui::KeyboardFocus::setDestructive(*deleteButton);
    QObject::connect(deleteButton, &QPushButton::clicked, this, [this] { deleteButtonPressed(); });
    stackView->addWidget(deleteButton);
    shell::addSeparators(stackView);
}

void DayWorkoutDetailViewController::configure(const DayWorkoutViewModel& model) {
    view();  // loaded first
    // Kept so that shareButtonPressed has data and showStoredWorkout can refuse a second model.
    viewModel = model;
    setTitle(QString::fromStdString(model.dateString));

    pushUpButtonView->layoutIfNeeded();
    pushUpButtonView->setAccessibleName(QString::fromStdString(LocalizedStrings::pushUpCount(model.totalPushUps)));
    pushUpButtonView->repLabel->setText(QString::number(model.totalPushUps));
    pushUpButtonView->repLabel->setObjectName(QStringLiteral("totalPushUpsLabel"));
    pushUpButtonView->update();

    workoutSummaryView->configure(model);
    // Rebuilds the tiles, replacing any from an earlier call.
    showAggregates(model.dayAggregateViewModel);

    timeVsPushUpChart->configure(model.timeVsPushUpChartViewModel.chartPoints);
    timeVsPushUpChart->setupXAxisLabel();
    timeVsPushUpChart->setupYAxisLabel();
    // The chart is filled even when hidden, so its state always matches the model.
    timeVsPushUpChart->setVisible(model.hasTimeChart);

    daySetsView->configure(model.daySetViewModels);
    // The delete alert reads this; while it is empty, confirming deletes nothing from the store
    // and only leaves the page.
    workoutStartDate = model.startDate;

    peakTroughVsPushUpChart->setVisible(model.hasHeightChart);
    // Without height data the depth chart is hidden and left unconfigured.
    if (model.hasHeightChart) {
        const auto& depth = model.peakTroughVsPushUpChartViewModel;
        peakTroughVsPushUpChart->setupTitleLabel();
        peakTroughVsPushUpChart->configure(depth.highPoints, depth.lowPoints);
        peakTroughVsPushUpChart->setupXAxisLabel();
        peakTroughVsPushUpChart->setupYAxisLabel(QString::fromStdString(depth.unitCaption()));
    }
    shell::addSeparators(stackView);
}

// Takes the previous tiles out of the stack and schedules their deletion before inserting the new
// ones after the header.
void DayWorkoutDetailViewController::showAggregates(const DayAggregateDataViewModel& model) {
    for (DayAggregateDataView* tile : dayAggregateDataViews) {
        stackView->removeWidget(tile);
        tile->deleteLater();
    }
    dayAggregateDataViews.clear();
    // For tiles A, B, C, inserting C, then B, then A at index 1 yields header, A, B, C, time
    // chart.
    const auto tiles = DayAggregateDataView::makeViews(model);
    // Inserted at 1, the last first, so they follow the header in their own order.
    for (auto it = tiles.rbegin(); it != tiles.rend(); ++it) {
        (*it)->setParent(scrollView->widget());
        stackView->insertWidget(1, *it);
    }
    // Stored in model order so that the next call can remove exactly these widgets.
    dayAggregateDataViews.assign(tiles.begin(), tiles.end());
}

void DayWorkoutDetailViewController::deleteButtonPressed() {
    // The confirm action captures the page; it deletes by start, then leaves the page either by
    // popping or by dismissing.
    auto alert = makeDeleteWorkoutAlert([this] {
        // The deletion needs only the start; the page leaves at once and may be gone when the
        // store is done, so the handler is copied, not reached through the page.
        if (workoutStartDate) workouts().deleteWorkout(*workoutStartDate, deletionHandler_);
        if (auto* navigation = navigationController()) {
            // Pops only when there is a screen below and this page is on top, so a root page or a
            // page under another is not popped.
            if (navigation->viewControllers().size() > 1 && navigation->topViewController() == this) {
                navigation->popViewController(true);
                return;
            }
        }
        // Shown on its own (by identifier): it goes the way it came.
        if (auto* root = navigationController(); root && root->presentingViewController()) {
            root->dismiss(true);
        }
    });
    present(std::move(alert), true);
}

void DayWorkoutDetailViewController::shareButtonPressed() {
    // Without its bar item (nothing to anchor the sheet at) nothing happens.
    auto* anchor = rightBarButtonItem();
    // Before configure there is no model, so nothing is shared either.
    if (!viewModel || !anchor) return;
    const auto& service = services_.share;
    auto card =
        service->makeWorkoutCard(viewModel->totalPushUps, QString::fromStdString(viewModel->fullDateWithoutDayString),
                                 QString::fromStdString(viewModel->durationString), std::nullopt);
    // When the service makes no card, no sheet is shown.
    if (card) service->share(card.get(), this, anchor);
}

// Returns nullopt on success, or a message saying why nothing was shown: a model is already there,
// or no stored workout has that start.
std::optional<std::string> DayWorkoutDetailViewController::showStoredWorkout(core::Date start) {
    if (viewModel) return "the page already shows a workout";
    const auto model = DayWorkoutViewModel::load(workouts(), start);
    if (!model) return "no stored workout starts then";
    configure(*model);
    return std::nullopt;
}

}  // namespace history
