/*
 * Builds the widgets of one day's workout detail: a centred summary header, rows of up to two
 * aggregate figures with an optional info button that opens an alert, a stack of set rows each
 * with a push-up counter and time, and the delete confirmation alert. Each widget is built empty
 * in its constructor and filled by configure from its view model. Labels come from one helper that
 * sets object name, font and text colour, and the names give scripts and tests a way to find each
 * figure.
 */
#include "history/screens/WorkoutDetailViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "controls/PushUpButtonView.h"
#include "controls/ThemeColor.h"
#include "shell/RootViewController.h"
#include "shell/Router.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Label.h"

namespace history {
namespace {

// The colour goes into the palette's WindowText, the role a QLabel draws its text in; configure
// later recolours stat labels the same way.
QLabel* label(QWidget* parent, const char* name, double size, bool bold, const QColor& colour) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont font;
    font.setPointSizeF(size);
    font.setBold(bold);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    return l;
}

QColor colour(const RGBAColor& c) { return shell::qColor(c); }

// A figure followed at once by its unit (the calorie template gives "0CAL") reads with a space between them.
QString spacedUnit(const QString& stat) {
    // Matches a string of only digits, dots and commas followed by letters: "0CAL" becomes "0 CAL"
    // and "1,250kcal" becomes "1,250 kcal"; "12 CAL", "12" and "CAL" don't match and come back
    // unchanged.
    static const QRegularExpression figureThenUnit(QStringLiteral("^([0-9][0-9.,]*)(\\p{L}+)$"));
    const QRegularExpressionMatch match = figureThenUnit.match(stat);
    return match.hasMatch() ? match.captured(1) + QLatin1Char(' ') + match.captured(2) : stat;
}

}  // namespace

// ---- WorkoutSummaryView

WorkoutSummaryView::WorkoutSummaryView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("workoutSummaryView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 6, 20, 6);
    layout->setSpacing(2);
    workoutTypeLabel = label(this, "workoutTypeLabel", 20, true, Qt::white);
    timeLabel = label(this, "workoutTimeLabel", 15, false, QColor(200, 200, 204));
    locationLabel = label(this, "workoutLocationLabel", 13, false, QColor(150, 150, 155));
    // All three lines are centred and wrap rather than clip long text.
    for (QLabel* l : {workoutTypeLabel, timeLabel, locationLabel}) {
        l->setAlignment(Qt::AlignHCenter);
        l->setWordWrap(true);
        layout->addWidget(l);
    }
}

void WorkoutSummaryView::configure(const DayWorkoutViewModel& model) {
    workoutTypeLabel->setText(QString::fromStdString(model.workoutType));
    timeLabel->setText(QString::fromStdString(model.dateTimeString));
    locationLabel->setText(QString::fromStdString(model.locationString));
    // An empty line takes no room.
    locationLabel->setVisible(!model.locationString.empty());
}

// ---- DayAggregateDataView

DayAggregateDataView::DayAggregateDataView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dayAggregateDataView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 12, 8);
    const QColor caption(160, 160, 165);
    // Each column stacks a small grey title over a large white figure; the stretch factor 1 gives
    // both columns equal width.
    auto column = [&](QLabel*& title, QLabel*& stat, const char* titleName, const char* statName) {
        auto* box = new QVBoxLayout;
        box->setSpacing(0);
        title = label(this, titleName, 13, false, caption);
        stat = label(this, statName, 26, true, Qt::white);
        box->addWidget(title);
        box->addWidget(stat);
        row->addLayout(box, 1);
    };
    column(titleLabel1, statLabel1, "aggregateTitle1", "aggregateStat1");
    column(titleLabel2, statLabel2, "aggregateTitle2", "aggregateStat2");
    infoButton = new QPushButton(QStringLiteral("ⓘ"), this);
    infoButton->setObjectName(QStringLiteral("aggregateInfoButton"));
    infoButton->setFlat(true);
    infoButton->setFixedSize(28, 28);
    infoButton->setStyleSheet(
        QStringLiteral("color: %1; border: none; font-size: 18px;").arg(shell::themeColor().name()));
    // Stays hidden until configure finds both an info title and an info text on the first item.
    infoButton->hide();
    row->addWidget(infoButton, 0, Qt::AlignTop);
    connect(infoButton, &QPushButton::clicked, this, [this] { infoButtonTapped(); });
}

std::vector<DayAggregateDataView*> DayAggregateDataView::makeViews(const DayAggregateDataViewModel& model) {
    std::vector<DayAggregateDataView*> views;
    // The views are made without a parent; whoever places them takes them over.
    auto* calories = new DayAggregateDataView;
    calories->configure(model.calorieDayItem, model.pushUpsPerMinute);
    views.push_back(calories);
    auto* sets = new DayAggregateDataView;
    sets->configure(model.numberOfSets, model.highestRepDayItem);
    views.push_back(sets);
    // The goal view exists only when the model has goals, and it shows a single figure.
    if (model.goals) {
        auto* goal = new DayAggregateDataView;
        goal->configure(*model.goals, std::nullopt);
        views.push_back(goal);
    }
    // Each figure by its own name, for scripts.
    const char* names[][2] = {{"calories", "pushUpsPerMinute"}, {"sets", "highestRep"}, {"goal", "none"}};
    // Row i of the names table matches view i: calories, sets, then goal, whose hidden second
    // figure is named "noneStatLabel"; view 0's labels become "caloriesStatLabel" and
    // "pushUpsPerMinuteStatLabel".
    for (std::size_t i = 0; i < views.size(); ++i) {
        views[i]->statLabel1->setObjectName(QString::fromLatin1(names[i][0]) + QStringLiteral("StatLabel"));
        views[i]->statLabel2->setObjectName(QString::fromLatin1(names[i][1]) + QStringLiteral("StatLabel"));
    }
    return views;
}

void DayAggregateDataView::configure(const DayDataItem& first, const std::optional<DayDataItem>& second) {
    const auto fill = [](QLabel* title, QLabel* stat, const DayDataItem& item) {
        title->setText(QString::fromStdString(item.title));
        // Figures pass through spacedUnit, so "0CAL" shows as "0 CAL".
        stat->setText(spacedUnit(QString::fromStdString(item.stat)));
        QPalette palette = stat->palette();
        palette.setColor(QPalette::WindowText, colour(item.statColor));
        stat->setPalette(palette);
    };
    fill(titleLabel1, statLabel1, first);
    // Without a second item the old text stays, but both labels are hidden.
    if (second) fill(titleLabel2, statLabel2, *second);
    titleLabel2->setVisible(second.has_value());
    statLabel2->setVisible(second.has_value());
    // The button shows only when both the info title and the info text are present; otherwise the
    // values stored before stay, with the button hidden.
    if (first.infoTitle && first.infoText) {
        infoTitle = first.infoTitle;
        infoText = first.infoText;
        infoButton->show();
    } else {
        infoButton->hide();
    }
}

void DayAggregateDataView::infoButtonTapped() {
    // The alert goes on the topmost controller under the root; with none, the tap does nothing.
    ui::ViewController* front = Router::topViewController(Router::rootViewController());
    if (!front) return;
    auto alert = std::make_unique<ui::AlertController>(QString::fromStdString(infoTitle.value_or(std::string())),
                                                       QString::fromStdString(infoText.value_or(std::string())));
    // A single OK action with no handler.
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()));
    front->present(std::move(alert), true);
}

// ---- DaySetRow and DaySetsView

DaySetRow::DaySetRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("daySetRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 4, 20, 4);
    row->setSpacing(16);
    pushUpButtonView = new shell::PushUpButtonView(this);
    pushUpButtonView->setFixedSize(52, 52);
    pushUpButtonView->setup();
    pushUpButtonView->setThemedBorderWidth(4);
    // Clears the counter's background image, leaving the count inside the 4-pixel themed border.
    if (pushUpButtonView->backgroundImageView) pushUpButtonView->backgroundImageView->setImage(QImage());
    pushUpButtonView->setRepLabelFont(15, 15);
    timeLabel = label(this, "daySetTimeLabel", 17, true, QColor(255, 204, 0));  // the system yellow
    row->addWidget(pushUpButtonView);
    row->addWidget(timeLabel, 1);
}

DaySetsView::DaySetsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("daySetsView"));
    stackView = new QVBoxLayout(this);
    stackView->setContentsMargins(0, 4, 0, 8);
    stackView->setSpacing(6);
}

void DaySetsView::configure(const std::vector<DaySetRowViewModel>& rows) {
    for (const DaySetRowViewModel& model : rows) {
        auto* row = new DaySetRow(this);
        // Numbering goes on from the rows already there: with 3 rows present, the next one is
        // setRow4, with labels setRow4Count and setRow4Time.
        const int n = static_cast<int>(rows_.size()) + 1;
        row->setObjectName(QStringLiteral("setRow%1").arg(n));
        shell::PushUpButtonView* counter = row->pushUpButtonView;
        counter->layoutIfNeeded();
        counter->setAccessibleName(QString::fromStdString(LocalizedStrings::pushUpCount(model.repCount)));
        counter->repLabel->setText(QString::number(model.repCount));
        counter->repLabel->setObjectName(QStringLiteral("setRow%1Count").arg(n));
        counter->update();
        row->timeLabel->setText(QString::fromStdString(model.time));
        row->timeLabel->setObjectName(QStringLiteral("setRow%1Time").arg(n));
        stackView->addWidget(row);
        rows_.push_back(row);
    }
    // Resizes the view to fit the rows just added.
    adjustSize();
}

std::unique_ptr<ui::AlertController> makeDeleteWorkoutAlert(std::function<void()> deleteWorkout) {
    auto alert =
        std::make_unique<ui::AlertController>(QString::fromStdString(LocalizedStrings::delete_alert_title()),
                                              QString::fromStdString(LocalizedStrings::delete_alert_message()));
    // Keep is the cancel action with no handler; only Delete runs `deleteWorkout`, and the caller
    // owns the returned alert.
    alert->addAction(QString::fromStdString(LocalizedStrings::delete_alert_keep_button()),
                     ui::AlertController::ActionStyle::cancel);
    alert->addAction(QString::fromStdString(LocalizedStrings::delete_alert_delete_button()),
                     ui::AlertController::ActionStyle::destructive, std::move(deleteWorkout));
    return alert;
}

}  // namespace history
