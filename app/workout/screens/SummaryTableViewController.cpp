/*
 * Builds and runs the summary shown when a workout ends. It has a bar with save and share, a
 * header, a section of figure rows, and buttons for details, a voice phrase and deletion.
 * viewModel must be set before the view loads. viewDidLoad fills the labels from it and starts two
 * store queries, whose answers return on the main queue and are dropped once the screen is gone.
 * viewDidAppear adds the confetti, slides the rows in once and runs the post-workout prompts.
 * Saving and deleting both leave through the unwind segue; deleting also removes the stored
 * workout in the background and posts workoutDeletedNotification when done.
 */
#include "workout/screens/SummaryTableViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "controls/BorderButton.h"
#include "controls/ConfettiRefresh.h"
#include "controls/ConfettiView.h"
#include "controls/HapticManager.h"
#include "controls/ShareService.h"
#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "core/Analytics.h"
#include "core/NotificationCenter.h"
#include "core/SettingsSuite.h"
#include "dispatch/Queue.h"
#include "model/ColorTheme.h"
#include "model/Preferences.h"
#include "model/Workout.h"
#include "ports/HealthKitSetupAssistant.h"
#include "ports/HealthKitWorkoutManager.h"
#include "ports/HealthWorkoutSamples.h"
#include "ports/SiriAuthorization.h"
#include "ports/Watch.h"
#include "session/RatingManager.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Animator.h"
#include "ui/Device.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "workout/screens/WorkoutRoutes.h"

using Key = Preferences::PreferenceType;

namespace {

const QColor kSeparator = QColor::fromRgbF(0.196f, 0.196f, 0.2f);

// Uses the named font when the resource lookup finds it; otherwise the system font, bold or
// regular as asked.
QFont fontOr(const QString& name, double size, bool boldFallback) {
    if (auto font = ui::font(name, size)) return *font;
    return boldFallback ? ui::boldSystemFont(size) : ui::systemFont(size);
}

// The colour goes through the palette's WindowText role, which is what a QLabel draws its text
// with.
void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// One row of the table: its content slides into place when the row first appears.
class SummaryRow : public QWidget {
public:
    // content_ is the child that the row moves up and down for the slide-in. 54 is the floor for
    // both the minimum height and the size hint.
    explicit SummaryRow(QWidget* parent) : QWidget(parent), content_(new QWidget(this)) { setMinimumHeight(54); }
    QWidget* content() const { return content_; }
    double offset() const { return offset_; }
    // The offset is vertical only; a positive value puts the content below its resting place.
    void setOffset(double offset) {
        offset_ = offset;
        content_->move(0, static_cast<int>(offset_));
    }
    QSize sizeHint() const override {
        // The hint comes from the content's layout. A row whose content has no layout reports 54
        // tall.
        QSize hint = content_->layout() ? content_->layout()->sizeHint() : QSize(0, 54);
        return {hint.width(), std::max(54, hint.height())};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // A resize keeps the current offset, so a row resized during its animation does not jump back
    // to rest.
    void resizeEvent(QResizeEvent*) override { content_->setGeometry(0, static_cast<int>(offset_), width(), height()); }
    // The row paints nothing itself; the section behind it draws the background and separators.
    void paintEvent(QPaintEvent*) override {}

private:
    QWidget* content_;
    double offset_ = 0;
};

// A table section: rows on a dark grouped background with separators.
class SectionView : public QWidget {
public:
    // With no margins or spacing the rows touch, so each separator falls exactly on a row's top
    // edge.
    explicit SectionView(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    QVBoxLayout* rowsLayout() const { return static_cast<QVBoxLayout*>(layout()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(33, 33, 35));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        p.setPen(QPen(kSeparator, 1));
        const auto* l = rowsLayout();
        // A line is drawn above each visible row except the first, from 16 px in to the right
        // edge. The 0.5 offset centres the 1 px pen on a pixel row. Hidden rows are skipped, so
        // hiding a row leaves no doubled line.
        int visibleSeen = 0;
        for (int i = 0; i < l->count(); ++i) {
            QWidget* row = l->itemAt(i)->widget();
            if (!row || row->isHidden()) continue;
            if (visibleSeen++ > 0) p.drawLine(QPointF(16, row->y() + 0.5), QPointF(width(), row->y() + 0.5));
        }
    }
};

}  // namespace

// The debouncer waits 0.01 s on the main queue. workouts_ and preferences_ refer into services_,
// which must stay declared before them in the class.
SummaryTableViewController::SummaryTableViewController(workout::WorkoutScreenServices services)
    : confettiDebouncer(0.01, dispatch::Queue::main()),
      services_(std::move(services)),
      workouts_(services_.workouts),
      preferences_(services_.preferences) {
    setTitle(QString::fromStdString(LocalizedStrings::summary_title()));
}

SummaryTableViewController::~SummaryTableViewController() = default;

std::unique_ptr<ui::NavigationController> SummaryTableViewController::makeInNavigationController(
    SummaryViewModel model, std::shared_ptr<MusicCoordinating> music, workout::WorkoutScreenServices services) {
    // The model and music coordinator are set before the navigation controller takes the screen,
    // ahead of viewDidLoad, which needs the model. The bar is hidden because the screen draws its
    // own.
    auto summary = std::make_unique<SummaryTableViewController>(std::move(services));
    summary->viewModel = std::move(model);
    summary->musicCoordinator = std::move(music);
    auto navigation = std::make_unique<ui::NavigationController>(std::move(summary));
    navigation->setNavigationBarHidden(true);
    navigation->setModalPresentationStyle(ui::PresentationStyle::fullScreen);
    return navigation;
}

// The bar: save on the left, the title, share on the right.
QWidget* SummaryTableViewController::makeBar(QWidget* root) {
    auto* bar = new QWidget(root);
    bar->setObjectName("summaryBar");
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 10, 12, 6);
    saveButton = new QPushButton(QString::fromStdString(LocalizedStrings::summary_save_button()), bar);
    saveButton->setObjectName("saveButton");
    auto* title = new QLabel(QString::fromStdString(LocalizedStrings::summary_title()), bar);
    title->setObjectName("summaryTitleLabel");
    title->setAlignment(Qt::AlignCenter);
    title->setFont(fontOr("MONTSERRAT-BOLD", 17, true));
    setTextColour(title, Qt::white);
    shareButton = new QPushButton(QString::fromStdString(LocalizedStrings::summary_share_button()), bar);
    shareButton->setObjectName("shareButton");
    // The theme colour is read once, when the bar is built, so a later theme change does not
    // retint these two buttons.
    const QString tint = shell::themeColor().name();
    for (auto* b : {saveButton, shareButton}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        QFont f = ui::systemFont(17, QFont::DemiBold);
        b->setFont(f);
        b->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 6px 8px; }").arg(tint));
        b->setMinimumWidth(70);
    }
    barLayout->addWidget(saveButton);
    barLayout->addWidget(title, 1);
    barLayout->addWidget(shareButton);
    return bar;
}

// The scrolling table, with a thin indicator over the content's margin rather than a desktop scroll bar.
void SummaryTableViewController::makeScrollArea(QWidget* root) {
    scrollArea_ = new QScrollArea(root);
    scrollArea_->setObjectName("summaryTable");
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->verticalScrollBar()->setStyleSheet(
        "QScrollBar:vertical { background: transparent; width: 4px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 2px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

// The header: number, type, time and streak.
QWidget* SummaryTableViewController::makeHeader(QWidget* content) {
    auto* header = new QWidget(content);
    header->setObjectName("summaryHeader");
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(4, 8, 4, 0);
    headerLayout->setSpacing(4);
    auto makeLabel = [](const QString& name, QWidget* parent) {
        auto* label = new QLabel(parent);
        label->setObjectName(name);
        return label;
    };
    workoutCountLabel = makeLabel("workoutCountLabel", header);
    goalTypeLabel = makeLabel("goalTypeLabel", header);
    workoutTimeLabel = makeLabel("workoutTimeLabel", header);
    currentStreakLabel = makeLabel("currentStreakLabel", header);
    for (auto* l : {workoutCountLabel, goalTypeLabel, workoutTimeLabel, currentStreakLabel}) headerLayout->addWidget(l);
    return header;
}

// The rows of figures, each a caption and a value (the personal best with its "new" badge).
QWidget* SummaryTableViewController::makeStatsSection(QWidget* content) {
    auto* section = new SectionView(content);
    section->setObjectName("summaryStatsSection");
    // addRow writes the new caption and value labels into the screen's members through the
    // reference parameters, and returns the row. When `extra` is given, it receives an empty
    // widget placed between the caption and the stretch; the personal-best row uses this to hold
    // its badge.
    auto addRow = [&](const QString& name, const QString& caption, QLabel*& titleLabel, QLabel*& valueLabel,
                      QWidget** extra = nullptr) {
        auto* row = new SummaryRow(section);
        row->setObjectName(name + "Row");
        auto* rowLayout = new QHBoxLayout(row->content());
        rowLayout->setContentsMargins(16, 10, 16, 10);
        // The caption gives way to what stands beside it (the value, the "new best" badge) in a narrow window:
        // it breaks onto a second line rather than push them out of the row.
        titleLabel = new QLabel(caption, row->content());
        titleLabel->setWordWrap(true);
        titleLabel->setObjectName(name + "Label");
        valueLabel = new QLabel(row->content());
        valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        rowLayout->addWidget(titleLabel);
        if (extra) {
            *extra = new QWidget(row->content());
            rowLayout->addWidget(*extra);
        }
        rowLayout->addStretch(1);
        rowLayout->addWidget(valueLabel);
        section->rowsLayout()->addWidget(row);
        // rows_ keeps creation order, which is the order animateRows staggers the rows in.
        rows_.push_back(row);
        return row;
    };
    QWidget* badgeHolder = nullptr;
    addRow("pushUps", QString::fromStdString(LocalizedStrings::push_ups()), pushUpsLabel, pushUpsCountLabel);
    addRow("personalBest", QString::fromStdString(LocalizedStrings::summary_personal_best()), personalBestLabel,
           personalBestCountLabel, &badgeHolder);
    auto* badgeLayout = new QHBoxLayout(badgeHolder);
    badgeLayout->setContentsMargins(8, 0, 0, 0);
    newBestLabel = new QLabel(QString::fromStdString(LocalizedStrings::summary_new_best()), badgeHolder);
    newBestLabel->setObjectName("newBestLabel");
    newBestLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The badge stays hidden until queryPersonalBest finds a new best.
    newBestLabel->setHidden(true);
    badgeLayout->addWidget(newBestLabel);
    addRow("sets", QString::fromStdString(LocalizedStrings::sets()), setsLabel, setsCountLabel);
    addRow("allSets", QString::fromStdString(LocalizedStrings::summary_all_sets()), allSetsLabel, allSetsCountsLabel);
    addRow("calories", QString::fromStdString(LocalizedStrings::calories()), caloriesLabel, calorieCountLabel);
    addRow("time", QString::fromStdString(LocalizedStrings::summary_time()), timeLabel, timeValueLabel);
    // The whole row is kept, so it can be hidden until the query finds another workout today.
    pushUpsTodayStackView = addRow("pushUpsToday", QString::fromStdString(LocalizedStrings::summary_push_ups_today()),
                                   pushUpsTodayLabel, pushUpsTodayValueLabel);
    pushUpsTodayStackView->setObjectName("pushUpsTodayStackView");
    addRow("goal", QString::fromStdString(LocalizedStrings::summary_daily_goal()), goalLabel, goalValueLabel);
    personalBestCountLabel->setObjectName("personalBestCountLabel");
    pushUpsCountLabel->setObjectName("pushUpsCountLabel");
    setsCountLabel->setObjectName("setsCountLabel");
    allSetsCountsLabel->setObjectName("allSetsCountsLabel");
    calorieCountLabel->setObjectName("calorieCountLabel");
    timeValueLabel->setObjectName("timeValueLabel");
    pushUpsTodayValueLabel->setObjectName("pushUpsTodayValueLabel");
    goalValueLabel->setObjectName("goalValueLabel");
    return section;
}

// The buttons under the table.
void SummaryTableViewController::addFooter(QWidget* content, QVBoxLayout* contentLayout) {
    // Both colours are the separator grey, the second slightly adjusted for the pressed state.
    seeMoreDetailButton = new shell::BorderButton(kSeparator, shell::adjusted(kSeparator, -0.1), content);
    seeMoreDetailButton->setObjectName("seeMoreDetailButton");
    seeMoreDetailButton->setText(QString::fromStdString(LocalizedStrings::summary_see_more_details()));
    seeMoreDetailButton->setFixedHeight(50);
    contentLayout->addWidget(seeMoreDetailButton);
    buttonStackView = new QWidget(content);
    buttonStackView->setObjectName("buttonStackView");
    auto* buttons = new QVBoxLayout(buttonStackView);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    contentLayout->addWidget(buttonStackView);
}

void SummaryTableViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName("summaryView");
    root->setAutoFillBackground(true);
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    rootLayout->addWidget(makeBar(root));

    makeScrollArea(root);
    auto* content = new QWidget;
    content->setObjectName("summaryContent");
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 8, 16, 24);
    contentLayout->setSpacing(18);

    // The control is a zero-height child of the content. Its handler is set in viewDidLoad, and
    // its pull progress follows the vertical scroll bar.
    customRefreshControl = new shell::ConfettiRefresh(content);
    customRefreshControl->setObjectName("customRefreshControl");
    customRefreshControl->setFixedHeight(0);

    contentLayout->addWidget(makeHeader(content));
    contentLayout->addWidget(makeStatsSection(content));
    addFooter(content, contentLayout);
    contentLayout->addStretch(1);

    // The content is handed over only once it is built. setWidgetResizable makes it follow the
    // viewport's width.
    scrollArea_->setWidget(content);
    rootLayout->addWidget(scrollArea_, 1);
    setView(root);
}

void SummaryTableViewController::viewDidLoad() {
    // viewModel must be set before load; the code below reads it without checking.
    assert(viewModel && "the workout screen hands the summary its values before it loads");
    styleLabels();

    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, QColor(23, 23, 23));
    view()->setPalette(palette);
    // The viewport and the content do not fill their backgrounds, so the dark window colour shows
    // through.
    scrollArea_->viewport()->setAutoFillBackground(false);
    scrollArea_->widget()->setAutoFillBackground(false);

    customRefreshControl->setRefreshHandler([this] { confettiButtonPressed(); });
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { customRefreshControl->updatePullProgress(); });

    // The picture to share: made once, never shown.
    shareView = services_.share->makeWorkoutCard(
        viewModel->pushUpCount, QString::fromStdString(viewModel->dateString),
        QString::fromStdString(viewModel->timeString),
        viewModel->streakText ? std::optional<QString>(QString::fromStdString(*viewModel->streakText)) : std::nullopt);
    // The card is never shown, so nothing else would lay it out. Activating its layout gives its
    // children their geometry before it is shared.
    if (shareView && shareView->layout()) shareView->layout()->activate();

    // The labels are filled after styleLabels has set their fonts. This call also starts the today
    // and personal-best queries.
    fillLabels();

    // The voice-assistant button, then delete.
    auto* stack = static_cast<QVBoxLayout*>(buttonStackView->layout());
    siriButton = new QPushButton(
        QStringLiteral("  ") + QString::fromStdString(LocalizedStrings::summary_add_voice_phrase_button()),
        buttonStackView);
    siriButton->setObjectName("addSiriShortcutButton");
    siriButton->setFixedHeight(50);
    siriButton->setCursor(Qt::PointingHandCursor);
    siriButton->setStyleSheet(
        "QPushButton { background: white; color: black; border-radius: 12px; font-size: 17px; font-weight: 600; }"
        "QPushButton:pressed { background: rgb(220, 220, 225); }");
    connect(siriButton, &QPushButton::clicked, this, [this] { addSiriShortcutButtonPressed(); });
    stack->addWidget(siriButton);

    // The delete button has a red border and the system grey title set below.
    const QColor redColour = shell::qColor(ColorTheme(ColorTheme::red).color());
    deleteButton = new shell::BorderButton(redColour, shell::adjusted(redColour, -0.1), buttonStackView);
    deleteButton->setObjectName("deleteWorkoutButton");
    deleteButton->setBorderWidth(1);
    deleteButton->setText(QString::fromStdString(LocalizedStrings::summary_delete_workout_button()));
    deleteButton->setFontSize(15);
    deleteButton->setTitleColor(QColor(142, 142, 147));  // the system grey
    deleteButton->setFixedHeight(50);
    deleteButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(deleteButton, &QPushButton::clicked, this, [this] { deleteWorkoutAlert(); });
    stack->addWidget(deleteButton);

    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(shareButton, &QPushButton::clicked, this, [this] { shareButtonPressed(); });
    connect(seeMoreDetailButton, &QPushButton::clicked, this, [this] { seeMoreDetailButtonPressed(); });
}

void SummaryTableViewController::styleLabels() {
    workoutCountLabel->setFont(fontOr("MONTSERRAT-BOLD", 22, true));
    setTextColour(workoutCountLabel, Qt::white);
    goalTypeLabel->setFont(fontOr("Montserrat-SemiBold", 22, false));
    setTextColour(goalTypeLabel, Qt::white);
    workoutTimeLabel->setFont(fontOr("MONTSERRAT", 16, false));
    setTextColour(workoutTimeLabel, Qt::lightGray);
    currentStreakLabel->setFont(fontOr("MONTSERRAT", 16, false));
    setTextColour(currentStreakLabel, Qt::white);
    for (auto* l : {pushUpsLabel, setsLabel, caloriesLabel, timeLabel, personalBestLabel, allSetsLabel,
                    pushUpsTodayLabel, goalLabel}) {
        l->setFont(fontOr("MONTSERRAT", 16, false));
        setTextColour(l, Qt::white);
    }
    // Each value label is paired with its colour; all of them get the same 24-size semibold font.
    const std::pair<QLabel*, QColor> values[] = {
        {pushUpsCountLabel, Qt::white},           {setsCountLabel, QColor(0, 94, 220)},
        {allSetsCountsLabel, QColor(0, 94, 220)}, {calorieCountLabel, QColor(255, 0, 79)},
        {timeValueLabel, QColor(236, 183, 0)},    {personalBestCountLabel, QColor(255, 134, 0)},
        {pushUpsTodayValueLabel, Qt::white},      {goalValueLabel, QColor(52, 199, 89)},  // the system green
    };
    for (const auto& [label, colour] : values) {
        label->setFont(fontOr("Montserrat-SemiBold", 24, false));
        setTextColour(label, colour);
    }
    seeMoreDetailButton->setFont(fontOr("MONTSERRAT-BOLD", 15, true));
    seeMoreDetailButton->setFontSize(15);
    seeMoreDetailButton->setTitleColor(QColor(Qt::white));
    seeMoreDetailButton->setBorderWidth(1);
    seeMoreDetailButton->setBorderColor(kSeparator);
    seeMoreDetailButton->highlightedBorderColor = shell::adjusted(kSeparator, -0.1);
}

// This can run before the view loads; the flag makes fillLabels show the same text later.
void SummaryTableViewController::showWorkoutNotSaved() {
    workoutNotSaved_ = true;
    if (workoutCountLabel != nullptr)
        workoutCountLabel->setText(QString::fromStdString(LocalizedStrings::workout_not_saved()));
}

void SummaryTableViewController::fillLabels() {
    const SummaryViewModel& m = *viewModel;
    // The not-saved text takes precedence over the workout number.
    workoutCountLabel->setText(workoutNotSaved_ ? QString::fromStdString(LocalizedStrings::workout_not_saved())
                                                : QString::fromStdString(LocalizedStrings::fill(
                                                      LocalizedStrings::workout_number_template(), "{number}",
                                                      static_cast<long long>(m.workoutNumber))));
    goalTypeLabel->setText(QString::fromStdString(m.workoutType));
    workoutTimeLabel->setText(QString::fromStdString(m.workoutTimeString));
    currentStreakLabel->setText(m.streakText ? QString::fromStdString(*m.streakText) : QString());
    // The streak label is hidden when the model has no streak text.
    currentStreakLabel->setHidden(!m.streakText);
    pushUpsCountLabel->setText(QString::number(m.pushUpCount));
    setsCountLabel->setText(QString::number(m.setCount));
    timeValueLabel->setText(QString::fromStdString(m.timeString));
    pushUpsTodayValueLabel->setText(QString::number(m.dailyPushUpCount));

    // Today's row stays hidden until queryPushUpsToday answers.
    pushUpsTodayStackView->setHidden(true);
    queryPushUpsToday();

    if (m.dailyGoalString) {
        goalValueLabel->setText(QString::fromStdString(*m.dailyGoalString));
    } else {
        goalLabel->setHidden(true);
        goalValueLabel->setHidden(true);
    }
    // All sets is shown only for two or more sets. With 0 or 1, both labels are hidden and
    // syncRowVisibility hides the row.
    if (m.setCount < 2) {
        allSetsLabel->setHidden(true);
        allSetsCountsLabel->setHidden(true);
    } else {
        allSetsCountsLabel->setText(QString::fromStdString(m.allSets));
    }

    // The placeholder stays until queryPersonalBest answers.
    personalBestCountLabel->setText("...");
    queryPersonalBest();
    setCalories(m.calorieCount);
    // This runs last so it sees every hide above.
    syncRowVisibility();
}

void SummaryTableViewController::syncRowVisibility() {
    // A row whose two labels are hidden is not shown at all.
    const std::pair<QLabel*, QLabel*> pairs[] = {{goalLabel, goalValueLabel}, {allSetsLabel, allSetsCountsLabel}};
    for (const auto& [title, value] : pairs) {
        // Per addRow, a caption's parent is the row's content widget, and that widget's parent is
        // the SummaryRow.
        QWidget* row = title->parentWidget()->parentWidget();
        row->setHidden(title->isHidden() && value->isHidden());
    }
}

void SummaryTableViewController::queryPushUpsToday() {
    // Today's workouts other than this one, whether or not the end of this workout has reached the list yet,
    // plus this one: the row shows from the second workout of the day on.
    const core::Date start = viewModel->startDate;
    const int thisWorkout = viewModel->pushUpCount;
    WorkoutContext* workouts = &workouts_;
    // The QPointer lets the main-queue step drop the answer if the screen has gone by then.
    QPointer<SummaryTableViewController> self(this);
    workouts_.fetchWorkoutsInPeriod(core::Date::now(), PeriodComponent::day,
                                    [workouts, start, thisWorkout, self](auto list) {
                                        int others = 0;
                                        int total = thisWorkout;
                                        for (const auto& workout : list) {
                                            // A workout with this workout's start date is this
                                            // one, so it is skipped to avoid counting it twice.
                                            // total already starts at this workout's count and is
                                            // passed to addPushUpCount with each other workout.
                                            // Example: this one 15, earlier ones 20 and 30: others
                                            // 2, total 65, row shown. With no earlier workout,
                                            // others is 0 and the row stays hidden.
                                            if (workout->start() == start) continue;
                                            ++others;
                                            workouts->addPushUpCount(*workout, total);
                                        }
                                        dispatch::Queue::main()->async([self, others, total] {
                                            if (!self) return;
                                            self->pushUpsTodayValueLabel->setText(QString::number(total));
                                            self->pushUpsTodayStackView->setHidden(others + 1 < 2);
                                        });
                                    });
}

void SummaryTableViewController::queryPersonalBest() {
    QPointer<SummaryTableViewController> self(this);
    workouts_.fetchBestWorkoutPushUps([self](int best) {
        dispatch::Queue::main()->async([self, best] {
            if (!self) return;
            const int count = self->viewModel->pushUpCount;
            // This workout may or may not be in the list yet; either way a count at least as high as the
            // best is a new best (a tie counts).
            if (count >= best) {
                // Example: with a best of 40, a count of 40 or 45 shows the count with the badge
                // in the theme colour. A count of 35 shows 40 and no badge.
                self->personalBestCountLabel->setText(QString::number(count));
                self->newBestLabel->setFont(fontOr("MONTSERRAT-BOLD", 15, true));
                self->newBestLabel->setStyleSheet(
                    QString("QLabel { background: %1; color: white; border-radius: 7px; padding: 2px 8px; }")
                        .arg(shell::themeColor().name()));
                self->newBestLabel->setHidden(false);
            } else {
                self->personalBestCountLabel->setText(QString::number(best));
            }
        });
    });
}

void SummaryTableViewController::setCalories(int calories) {
    // The unit's length is found by filling the template with an empty number, and that many
    // trailing characters of the full text are drawn smaller. For a template that fills to "250
    // kcal" and " kcal", "250" keeps the 24 size and " kcal" is drawn at 15 px. n is capped at the
    // full text's length. pixelSize() is -1 for a point-sized font, hence the 15 fallback. Both
    // parts are HTML-escaped because the label shows rich text.
    const std::string& templ = LocalizedStrings::calorie_abbreviation_template();
    const QString full =
        QString::fromStdString(LocalizedStrings::fill(templ, "{cal}", static_cast<long long>(calories)));
    const QString unit = QString::fromStdString(LocalizedStrings::fill(templ, "{cal}", ""));
    const qsizetype n = std::min(unit.size(), full.size());
    const QFont small = fontOr("Montserrat-SemiBold", 15, false);
    calorieCountLabel->setTextFormat(Qt::RichText);
    calorieCountLabel->setText(full.left(full.size() - n).toHtmlEscaped() +
                               QString("<span style=\"font-size:%1px; font-family:'%2'\">%3</span>")
                                   .arg(small.pixelSize() > 0 ? small.pixelSize() : 15)
                                   .arg(small.family(), full.right(n).toHtmlEscaped()));
}

void SummaryTableViewController::viewDidAppear(bool) {
    // Each appearance creates a confetti view over the whole screen. It lets mouse events through
    // and is raised above the content.
    confettiView = new shell::ConfettiView(view()->rect(), view());
    confettiView->setObjectName("confettiView");
    confettiView->setAttribute(Qt::WA_TransparentForMouseEvents);
    confettiView->setGeometry(view()->rect());
    // The starting intensity is 1.1; each confetti press adds 0.3, up to 2.0.
    confettiView->setIntensity(1.1f);
    confettiView->show();
    confettiView->raise();
    startConfetti();
    animateRows();
    runPrompts();
}

void SummaryTableViewController::animateRows() {
    // The rows animate once per screen, even if it appears again. With reduced motion the flag is
    // still set and the rows simply stay in place.
    if (rowsAnimated_) return;
    rowsAnimated_ = true;
    if (ui::Device::isReduceMotionEnabled()) return;
    int index = 0;
    for (QWidget* w : rows_) {
        auto* row = static_cast<SummaryRow*>(w);
        // Hidden rows are skipped and take no delay slot, so visible rows follow each other
        // evenly: the fourth visible row starts at 0.15 s.
        if (row->isHidden()) continue;
        ui::Animator::Options o;
        o.delay = 0.05 * index++;
        o.curve = QEasingCurve(QEasingCurve::Linear);
        QPointer<SummaryRow> r(row);
        // Each row starts half its own height lower and fully transparent, then both move to rest
        // over 0.5 s on a linear curve. The QPointer keeps frames from touching a row deleted
        // mid-animation.
        row->setOffset(row->height() / 2.0);
        ui::setAlpha(row->content(), 0);
        ui::Animator::animate(
            row, "transform", row->offset(), 0.0, 0.5,
            [r](const QVariant& v) {
                if (r) r->setOffset(v.toDouble());
            },
            o);
        ui::Animator::animate(
            row->content(), "opacity", 0.0, 1.0, 0.5,
            [r](const QVariant& v) {
                if (r) ui::setAlpha(r->content(), v.toDouble());
            },
            o);
    }
}

void SummaryTableViewController::startConfetti() {
    // The success haptic plays on every call while vibration is on, even when confetti is already
    // falling.
    if (preferences_.boolValue(Key::vibration)) {
        services_.haptics.generator.notificationOccurred(ui::NotificationFeedbackGenerator::Type::success);
    }
    // A non-zero birth rate means confetti is already falling, so nothing restarts. Otherwise it
    // starts, and a stop is scheduled 2.5 s later.
    if (!confettiView || confettiView->emitter()->birthRate() != 0) return;
    confettiView->startConfetti();
    QPointer<SummaryTableViewController> self(this);
    dispatch::Queue::main()->asyncAfter(2.5, [self] {
        if (self && self->confettiView) self->confettiView->stopConfetti();
    });
}

void SummaryTableViewController::confettiButtonPressed() {
    // The refresh control ends at once. The debouncer merges presses within 0.01 s into a single
    // increase.
    customRefreshControl->endRefreshing();
    QPointer<SummaryTableViewController> self(this);
    confettiDebouncer.call([self] {
        if (self) self->increaseConfetti();
    });
}

void SummaryTableViewController::increaseConfetti() {
    if (confettiView) {
        // Successive increases go 1.1 → 1.4 → 1.7 → 2.0, then stay at 2.0.
        const float next = std::min(confettiView->intensity() + 0.3f, 2.0f);
        confettiView->setIntensity(next);  // rebuilds the cells when it changes
    }
    // startConfetti then plays the haptic and restarts the emission only if it has stopped.
    startConfetti();
}

void SummaryTableViewController::runPrompts() {
    WorkoutContext* workouts = &workouts_;
    core::SettingsSuite& standard = preferences_.defaults();
    // The prompts get the settings, the context, analytics, the health and voice ports, and a
    // callback that asks RatingManager about a review with the just-ended workout's start and
    // count. `standard` is captured by reference, so it must outlive any deferred call.
    SummaryPrompts prompts(
        {standard, workouts_, services_.analytics, services_.healthSetup, services_.healthWorkouts, services_.siri,
         [workouts, &standard](core::Date start, int pushUps) {
             RatingManager::requestReviewIfNeeded(*workouts, standard, RatingManager::JustEnded{start, pushUps});
         }});
    prompts.run(*viewModel);
}

void SummaryTableViewController::viewDidDisappear(bool) {
    // Music is stopped only if no other audio was playing when the workout began and the current
    // service is authorised.
    if (musicCoordinator && !musicCoordinator->wasOtherAudioPlayingOnStart() &&
        musicCoordinator->isCurrentServiceAuthorized()) {
        musicCoordinator->stopCurrentService();
    }
}

void SummaryTableViewController::save() {
    // The watch is told the summary closed before the screen unwinds to the start screen.
    services_.watch->send(WatchNetwork::summaryClosed, "");
    performUnwindSegue(unwindSegue, this);
}

void SummaryTableViewController::deleteWorkoutAlert() {
    auto alert =
        std::make_unique<ui::AlertController>(QString::fromStdString(LocalizedStrings::delete_alert_title()),
                                              QString::fromStdString(LocalizedStrings::delete_alert_message()));
    alert->addAction(QString::fromStdString(LocalizedStrings::delete_alert_keep_button()),
                     ui::AlertController::ActionStyle::cancel);
    QPointer<SummaryTableViewController> self(this);
    const core::Date start = viewModel->startDate;
    WorkoutContext* workouts = &workouts_;
    alert->addAction(QString::fromStdString(LocalizedStrings::delete_alert_delete_button()),
                     ui::AlertController::ActionStyle::destructive, [self, start, workouts] {
                         // Deletion runs on a user-initiated background queue, keyed by the start
                         // date. The notification is posted when the store reports the deletion
                         // done. The unwind below does not wait for it, so the start screen
                         // refreshes its goal rows on that notification.
                         dispatch::Queue::global(dispatch::QoS::userInitiated)->async([workouts, start] {
                             workouts->deleteWorkout(start, [] {
                                 core::NotificationCenter::defaultCenter().post(workoutDeletedNotification, nullptr);
                             });
                         });
                         if (self) self->performUnwindSegue(unwindSegue, self);
                     });
    present(std::move(alert), true);
}

void SummaryTableViewController::seeMoreDetailButtonPressed() {
    // The calendar opens only if a route to it has been set.
    if (WorkoutRoutes::openCalendar()) WorkoutRoutes::openCalendar()();
}

void SummaryTableViewController::shareButtonPressed() {
    // Sharing does nothing when the card could not be made.
    if (!shareView) return;
    services_.share->share(shareView.get(), this, shareButton);
}

void SummaryTableViewController::addSiriShortcutButtonPressed() {
    // The sheet that records a phrase for the start-workout shortcut; whatever the user does, it just closes.
    auto sheet =
        std::make_unique<ui::AlertController>(QString::fromStdString(LocalizedStrings::summary_voice_phrase_title()),
                                              QString::fromStdString(LocalizedStrings::summary_voice_phrase_message()),
                                              ui::AlertController::Style::actionSheet);
    sheet->setObjectName("addVoiceShortcutSheet");
    // Both actions only close the sheet.
    sheet->addAction(QString::fromStdString(LocalizedStrings::done()), ui::AlertController::ActionStyle::defaultStyle);
    sheet->addAction(QString::fromStdString(LocalizedStrings::cancel()), ui::AlertController::ActionStyle::cancel);
    present(std::move(sheet), true);
}
