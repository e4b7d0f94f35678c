/*
 * Builds the statistics screen in code and keeps its figures in step with the chosen range and the
 * chart on show. loadView assembles a frameless scroll area over a column of Sections: the range
 * buttons, date label and chart pager come first, then the totals, averages and streaks rows.
 * viewDidLoad colours these and connects the buttons. Each appearance or button click goes through
 * showRange, and the pager's didShowChart moves currentDate. Both paths end in reloadStats, which
 * puts every figure label into its loading state, computes the figures inside the store's
 * earliest-push-up callback and posts the texts back to the main queue.
 */
#include "stats/screens/StatsViewController.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "dispatch/Queue.h"
#include "model/PushUp.h"
#include "session/User.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"
#include "ui/ActivityIndicator.h"
#include "ui/Label.h"
#include "ui/Resources.h"

namespace {

const QColor kBackground(23, 23, 23);
const QColor kSeparator = QColor::fromRgbF(0.196f, 0.196f, 0.2f);
const QColor kBlue(0, 94, 220);
const QColor kOrange(255, 134, 0);
const QColor kTeal(48, 176, 199);  // the system teal
const QColor kCaption(235, 235, 245, 153);

// The colour goes through the palette's WindowText role rather than a style sheet.
void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* header = new QLabel(text.toUpper(), parent);
    header->setFont(ui::systemFont(13));
    setTextColour(header, kCaption);
    // The margins are 20 points left and right, 18 above and 6 below, so a header sits close to
    // the section it titles.
    header->setContentsMargins(20, 18, 20, 6);
    return header;
}

// A group of rows on a slightly lighter ground, separated by hairlines inset 20 points.
class Section : public QWidget {
public:
    explicit Section(QWidget* parent) : QWidget(parent) {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(35, 35, 37));
        setPalette(palette);
        // Zero margins and spacing let rows and hairlines sit edge to edge on the section's
        // colour.
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(0);
    }
    void addRow(QWidget* row) {
        // A hairline goes only before the second and later rows, so n rows get n - 1 lines.
        if (layout_->count() > 0) {
            auto* line = new QWidget(this);
            line->setFixedHeight(1);
            auto* hairline = new QHBoxLayout(line);
            // The 20-point left inset lines the hairline up with the rows' 20-point content
            // margins.
            hairline->setContentsMargins(20, 0, 0, 0);
            auto* ink = new QWidget(line);
            ink->setAutoFillBackground(true);
            QPalette palette = ink->palette();
            palette.setColor(QPalette::Window, kSeparator);
            ink->setPalette(palette);
            hairline->addWidget(ink);
            layout_->addWidget(line);
        }
        layout_->addWidget(row);
    }

private:
    QVBoxLayout* layout_;
};

// A row: a caption on the left, the figure on the right.
QLabel* addFigureRow(Section* section, const QString& caption, const char* name) {
    auto* row = new QWidget(section);
    row->setMinimumHeight(48);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 0, 20, 0);
    auto* title = new QLabel(caption, row);
    title->setFont(ui::systemFont(16));
    setTextColour(title, Qt::white);
    // A figure wider than the row left for it (a long date in a narrow window) shrinks a little, then ends in an
    // ellipsis: it keeps its beginning.
    auto* value = new ui::Label(row);
    value->setAdjustsFontSizeToFitWidth(true);
    value->setMinimumScaleFactor(0.75);
    value->setObjectName(name);
    value->setFont(ui::boldSystemFont(16));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The minimum size keeps room for the figure, and for the spinner pinned over the label while
    // it loads, when a long caption takes most of the width.
    value->setMinimumWidth(40);
    value->setMinimumHeight(28);
    setTextColour(value, Qt::white);
    layout->addWidget(title);
    // The stretch pushes the figure to the right edge.
    layout->addStretch(1);
    layout->addWidget(value);
    section->addRow(row);
    return value;
}

// Captions are looked up by their English text.
QString caption(const char* english) { return QString::fromStdString(LocalizedStrings::lookup(english)); }

}  // namespace

StatsViewController::StatsViewController(WorkoutContext& workouts, User& user)
    : currentDate(core::Date::now()), workouts_(workouts), user_(user) {
    // The screen starts with the week title, matching the Week segment that loadView checks.
    setTitle(QString::fromStdString(stats_text::title(TimeRange::week)));
}

StatsViewController::~StatsViewController() = default;

void StatsViewController::loadView() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName("statsView");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Like the phone's table: it scrolls by wheel or drag and keeps its whole width for the rows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* table = new QWidget;
    table->setObjectName("statsTable");
    auto* layout = new QVBoxLayout(table);
    layout->setContentsMargins(0, 0, 0, 24);
    layout->setSpacing(0);

    // Section 0: the range, the period's text and the charts.
    auto* top = new Section(table);
    auto* rangeRow = new QWidget(top);
    auto* rangeLayout = new QVBoxLayout(rangeRow);
    rangeLayout->setContentsMargins(16, 12, 16, 8);
    rangeLayout->setSpacing(8);
    auto* segments = new QWidget(rangeRow);
    segments->setObjectName("timeRangeSegmentedControl");
    auto* segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(2, 2, 2, 2);
    segmentLayout->setSpacing(2);
    segments->setStyleSheet("#timeRangeSegmentedControl { background: rgb(44, 44, 46); border-radius: 8px; }");
    timeRangeSegmentedControl = new QButtonGroup(this);
    timeRangeSegmentedControl->setExclusive(true);
    const char* titles[] = {"Week", "Month", "Year", "All"};
    // Button ids 0 to 3 follow the titles' order. selectedTimeRange hands the checked id to
    // time_range::fromSegmentIndex, so this order must match that mapping.
    for (int i = 0; i < 4; ++i) {
        auto* segment = new QPushButton(caption(titles[i]), segments);
        segment->setObjectName(QStringLiteral("timeRangeSegment%1").arg(i));
        segment->setCheckable(true);
        segment->setFont(ui::systemFont(14, QFont::DemiBold));
        segment->setMinimumHeight(30);
        segment->setCursor(Qt::PointingHandCursor);
        timeRangeSegmentedControl->addButton(segment, i);
        segmentLayout->addWidget(segment);
        segments_[static_cast<std::size_t>(i)] = segment;
    }
    // With Week checked here, checkedId is not -1 once the view is built, since an exclusive group
    // does not let the user uncheck the checked button.
    segments_[0]->setChecked(true);
    rangeLayout->addWidget(segments);
    dateRangeLabel = new QLabel(rangeRow);
    dateRangeLabel->setObjectName("dateRangeLabel");
    dateRangeLabel->setAlignment(Qt::AlignCenter);
    dateRangeLabel->setFont(ui::systemFont(15, QFont::DemiBold));
    setTextColour(dateRangeLabel, kCaption);
    rangeLayout->addWidget(dateRangeLabel);
    top->addRow(rangeRow);

    chartRow_ = new QWidget(top);
    chartRow_->setObjectName("chartRow");
    chartRow_->setFixedHeight(280);
    auto pager = std::make_unique<ChartCollectionViewController>(workouts_);
    // addChild takes ownership of the pager; the static_cast relies on it returning the controller
    // just passed in.
    chartCollectionViewController = static_cast<ChartCollectionViewController*>(addChild(std::move(pager)));
    // The delegate link routes the pager's didShowChart calls back to this screen.
    chartCollectionViewController->delegate = this;
    QWidget* pagerView = chartCollectionViewController->view();
    pagerView->setParent(chartRow_);
    shell::pinEdges(pagerView, chartRow_, 4, 8, -8, -8);
    top->addRow(chartRow_);
    layout->addWidget(top);

    // The period's totals, its averages, and the streaks over the whole history.
    layout->addWidget(sectionHeader(caption("Totals"), table));
    auto* totals = new Section(table);
    pushUpsLabel = addFigureRow(totals, QString::fromStdString(LocalizedStrings::push_ups()), "pushUpsLabel");
    highestRepLabel = addFigureRow(totals, QString::fromStdString(LocalizedStrings::highest_rep()), "highestRepLabel");
    workoutCountLabel = addFigureRow(totals, QString::fromStdString(LocalizedStrings::workouts()), "workoutCountLabel");
    lastWorkoutLabel = addFigureRow(totals, caption("Last Workout"), "lastWorkoutLabel");
    layout->addWidget(totals);

    layout->addWidget(sectionHeader(caption("Averages"), table));
    auto* averages = new Section(table);
    averageDailyLabel = addFigureRow(averages, caption("Per Day"), "averageDailyLabel");
    averageWorkoutLabel = addFigureRow(averages, caption("Per Workout"), "averageWorkoutLabel");
    averageSetLabel = addFigureRow(averages, caption("Per Set"), "averageSetLabel");
    layout->addWidget(averages);

    layout->addWidget(sectionHeader(caption("Streaks"), table));
    auto* streaks = new Section(table);
    currentStreakLabel = addFigureRow(streaks, caption("Current Streak"), "currentStreakLabel");
    longestStreakLabel = addFigureRow(streaks, caption("Longest Streak"), "longestStreakLabel");
    layout->addWidget(streaks);
    layout->addStretch(1);

    scroll->setWidget(table);
    setView(scroll);
}

void StatsViewController::viewDidLoad() {
    QWidget* root = view();
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::Base, kBackground);
    root->setPalette(palette);
    // The scroll area's inner widget paints the ground behind the rows, so it needs the palette
    // too. The cast lets a root that is not a scroll area skip this step.
    if (auto* scroll = dynamic_cast<QScrollArea*>(root)) {
        scroll->widget()->setAutoFillBackground(true);
        scroll->widget()->setPalette(palette);
    }
    // These colours are fixed here, while lastWorkoutLabel takes the theme colour in
    // styleSegments.
    setTextColour(highestRepLabel, kBlue);
    setTextColour(averageSetLabel, kBlue);
    setTextColour(workoutCountLabel, kOrange);
    setTextColour(averageWorkoutLabel, kOrange);
    setTextColour(averageDailyLabel, kTeal);
    // idClicked fires on clicks, not on setChecked, so the initial Week check in loadView does not
    // trigger a reload.
    QObject::connect(timeRangeSegmentedControl, &QButtonGroup::idClicked, this,
                     [this](int) { timeRangeSegmentControlDidChange(); });
}

TimeRange StatsViewController::selectedTimeRange() const {
    // Before loadView has run there is no button group, and -1 is passed on.
    return time_range::fromSegmentIndex(timeRangeSegmentedControl ? timeRangeSegmentedControl->checkedId() : -1);
}

void StatsViewController::styleSegments() {
    // The theme is read on each appearance, so a theme changed elsewhere shows up when the tab is
    // shown again.
    const QColor theme = shell::themeColor();
    for (QAbstractButton* segment : segments_) {
        segment->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; "
                                              "border-radius: 6px; padding: 4px 0; }"
                                              "QPushButton:checked { background: %1; }")
                                   .arg(theme.name()));
    }
    setTextColour(lastWorkoutLabel, theme);
}

void StatsViewController::viewDidAppear(bool) {
    styleSegments();
    // Each appearance reloads the figures of the current range.
    showRange(selectedTimeRange());
}

void StatsViewController::timeRangeSegmentControlDidChange() {
    const TimeRange range = selectedTimeRange();
    showRange(range);
}

void StatsViewController::showRange(TimeRange range) {
    reloadStats(range, stats_screen::periodDate(range, currentDate, core::Date::now()));
    chartRow_->setVisible(stats_screen::showsCharts(range));
    // Only ranges that show charts update the pager's range and reload its dates.
    if (stats_screen::showsCharts(range)) {
        chartCollectionViewController->timeRange = range;
        // The QPointer lets the completion skip scrolling if the pager is gone by the time its
        // chart dates are reloaded.
        QPointer<ChartCollectionViewController> pager(chartCollectionViewController);
        chartCollectionViewController->reloadChartDates([pager] {
            if (pager) pager->scrollToSavedChart();
        });
    }
    setTitle(QString::fromStdString(stats_text::title(range)));
}

void StatsViewController::didShowChart(core::Date date, int) {
    const TimeRange range = selectedTimeRange();
    // Storing the shown chart's period date means a later range switch or appearance starts from
    // this chart's period, not from the moment the screen was made.
    currentDate = stats_screen::periodDate(range, date, core::Date::now());
    reloadStats(range, currentDate);
}

void StatsViewController::reloadStats(TimeRange timeRange, core::Date date) {
    // Before loadView the labels are null, so there is nothing to fill.
    if (!pushUpsLabel) return;
    dateRangeLabel->setText(QString::fromStdString(stats_text::dateRange(timeRange, date, appCalendar())));
    QLabel* const labels[] = {pushUpsLabel,      highestRepLabel,     workoutCountLabel,
                              averageDailyLabel, averageWorkoutLabel, averageSetLabel,
                              lastWorkoutLabel,  currentStreakLabel,  longestStreakLabel};
    // All nine labels are emptied and get a spinner before any work starts.
    for (QLabel* label : labels) startLoading(label);

    WorkoutContext& workouts = workouts_;
    User* user = &user_;
    // Calendar and now are taken here on the calling thread and captured by value, so the figures
    // use the moment of the request.
    const core::Calendar calendar = appCalendar();
    const core::Date now = core::Date::now();
    // The guard made from this travels with the main-queue post that writes the labels.
    const dispatch::Guard live(this);
    workouts.fetchEarliestPushUp(
        [this, &workouts, user, live, timeRange, date, calendar, now](const WorkoutContext::PushUpPtr& earliest) {
            // An entry dated before the start date counts from the moment it is stored, not from the next launch.
            if (earliest) user->adoptEarliestPushUp(earliest->timeStamp());
            // The counts are built after adoptEarliestPushUp, so an earlier entry has already
            // moved user->startDate() before they read it.
            const time_range::DayCounts counts{calendar, now, user->startDate()};
            const StatsFigures figures = StatsFigures::compute(workouts, timeRange, date, counts);
            std::string last;
            // The last-workout text is formatted here with the captured calendar, and it stays
            // empty when there is no workout.
            if (figures.lastWorkout) last = stats_text::lastWorkout(*figures.lastWorkout, counts.calendar);
            // Only the label writes go to the main queue; figures and last are copied into the
            // block.
            dispatch::Queue::main()->async(live, [this, figures, last] {
                finishLoading(pushUpsLabel, QString::fromStdString(stats_text::count(figures.pushUps)));
                finishLoading(highestRepLabel, QString::fromStdString(stats_text::count(figures.highestSet)));
                finishLoading(workoutCountLabel, QString::fromStdString(stats_text::count(figures.workoutCount)));
                finishLoading(averageDailyLabel, QString::fromStdString(stats_text::average(figures.averageDaily)));
                finishLoading(averageWorkoutLabel, QString::fromStdString(stats_text::average(figures.averageWorkout)));
                finishLoading(averageSetLabel, QString::fromStdString(stats_text::average(figures.averageSet)));
                // With no workout there is no last one: the label stays empty and its spinner stops.
                finishLoading(lastWorkoutLabel, QString::fromStdString(last));
                finishLoading(currentStreakLabel, QString::fromStdString(stats_text::count(figures.currentStreak)));
                finishLoading(longestStreakLabel, QString::fromStdString(stats_text::count(figures.longestStreak)));
            });
        });
}

void StatsViewController::startLoading(QLabel* label) {
    label->setText(QString());
    for (QObject* child : label->children()) {
        // An attached indicator means the label is already loading, so a second call adds no
        // second spinner.
        if (dynamic_cast<ui::ActivityIndicator*>(child)) return;
    }
    auto* indicator = new ui::ActivityIndicator(ui::ActivityIndicator::Size::medium, label);
    indicator->setHidesWhenStopped(true);
    // The indicator starts stopped and hides when stopped, so it stays invisible until the delayed
    // block starts it 0.3 seconds later.
    indicator->stopAnimating();
    shell::pinEdges(indicator, label);
    // The delayed start is tied to the indicator through its own guard, since finishLoading may
    // delete the indicator first.
    dispatch::Queue::main()->asyncAfter(0.3, dispatch::Guard(indicator), [indicator] {
        indicator->startAnimating();
        indicator->show();
    });
}

void StatsViewController::finishLoading(QLabel* label, const QString& text) {
    // Indicators are collected before deletion, because deleting a child removes it from the
    // children() list being walked.
    std::vector<ui::ActivityIndicator*> indicators;
    for (QObject* child : label->children()) {
        if (auto* indicator = dynamic_cast<ui::ActivityIndicator*>(child)) indicators.push_back(indicator);
    }
    for (ui::ActivityIndicator* indicator : indicators) delete indicator;
    label->setText(text);
}

bool StatsViewController::isLoading(const QLabel* label) {
    for (QObject* child : label->children()) {
        if (dynamic_cast<ui::ActivityIndicator*>(child)) return true;
    }
    return false;
}
