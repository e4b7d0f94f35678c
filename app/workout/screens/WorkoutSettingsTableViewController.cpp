/*
 * Builds the workout settings screen as a scrolling column of four sections, each with a header,
 * one row and a footer, plus the RestTimerStepper used in the rest-timer section. loadView creates
 * the widgets and wires each control to an action. viewDidLoad then loads the control states from
 * Preferences, and each action writes its value straight back. reloadData refreshes the footer
 * texts and hides the stepper row while Automatic is selected. It needs loadView to have run,
 * because it reads footers_ and stepperRow_. viewWillAppear applies the current theme color to the
 * segments and the stepper.
 */
#include "workout/screens/WorkoutSettingsTableViewController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "controls/SwitchControl.h"
#include "controls/ThemeColor.h"
#include "model/Preferences.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"

namespace workout {
namespace {

using SettingType = Preferences::PreferenceType;

// Serves as both the fixed height of each row and the value heightForRow returns for visible rows.
constexpr int kWorkoutSettingsRowHeight = 52;
// The row background; its name() hex string feeds the row style sheets.
const QColor kWorkoutSettingsCell(28, 28, 30);

// The footers the layout gives the sections whose footer does not follow a setting.
constexpr std::array<const char*, WorkoutSettingsTableViewController::kSections> kWorkoutSettingsLayoutFooters = {
    "", "",
    "Push-up bars lift your face further from the floor: face tracking counts a push-up at the distances that "
    "fit them.",
    "A push-up that follows the one before it too closely is not counted twice."};
// Indexed by section number in addHeader; the array length is kSections.
constexpr std::array<const char*, WorkoutSettingsTableViewController::kSections> kWorkoutSettingsHeaders = {
    "REST TIMER", "AUTOMATIC PAUSE", "FACE TRACKING", "COUNTING"};

// Wraps an optional caption and a control in one rounded row. With an empty caption, the control
// gets stretch 1 and fills the row, as the segment buttons do. Otherwise the caption takes the
// stretch and the control sits at the right edge.
QWidget* makeSettingsRow(const QString& caption, QWidget* control) {
    auto* row = new QWidget;
    row->setObjectName("workoutSettingsRow");
    // A plain QWidget paints its style-sheet background only with this attribute set.
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(
        QString("#workoutSettingsRow { background: %1; border-radius: 10px; }").arg(kWorkoutSettingsCell.name()));
    row->setFixedHeight(kWorkoutSettingsRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    if (!caption.isEmpty()) {
        auto* label = new QLabel(caption, row);
        label->setStyleSheet("color: white; font-size: 17px; background: transparent;");
        layout->addWidget(label, 1);
    }
    if (control != nullptr) layout->addWidget(control, caption.isEmpty() ? 1 : 0);
    return row;
}

// Returns the SwitchControl as a QCheckBox. Callers therefore use setChecked, isChecked and the
// clicked signal.
QCheckBox* makeSettingsSwitch(const char* name) {
    auto* toggle = new shell::SwitchControl;
    toggle->setObjectName(name);
    return toggle;
}

}  // namespace

// ---- RestTimerStepper

RestTimerStepper::RestTimerStepper(QWidget* parent) : QWidget(parent) {
    // This object name matches the #restTimerStepper selector that setBackgroundColor writes.
    setObjectName("restTimerStepper");
    setFixedHeight(32);
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    minus_ = new QPushButton(QStringLiteral("\u2212"), this);
    minus_->setObjectName("restTimerStepperMinus");
    plus_ = new QPushButton(QStringLiteral("+"), this);
    plus_->setObjectName("restTimerStepperPlus");
    // The two 47×32 buttons sit edge to edge, because the layout has zero spacing.
    for (QPushButton* button : {minus_, plus_}) {
        button->setFixedSize(47, 32);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            "QPushButton { color: white; border: none; font-size: 22px; background: transparent; }"
            "QPushButton:disabled { color: rgba(255, 255, 255, 90); }");
        layout->addWidget(button);
    }
    QObject::connect(minus_, &QPushButton::clicked, this, [this] { stepDown(); });
    QObject::connect(plus_, &QPushButton::clicked, this, [this] { stepUp(); });
    // A neutral grey until viewWillAppear applies the theme color.
    setBackgroundColor(QColor(72, 72, 74));
    // Sets the buttons' enabled state for the default value 0 in the default range 0..100: minus
    // starts disabled and plus enabled.
    update();
}

void RestTimerStepper::setValue(double value) {
    // Out-of-range values are clamped, not rejected: with the default range 0..100, setValue(150)
    // gives 100. No valueChanged fires, so loading a stored value does not write it back.
    value_ = std::clamp(value, minimum_, maximum_);
    update();
}

void RestTimerStepper::setRange(double minimum, double maximum) {
    minimum_ = minimum;
    // A maximum below the minimum is raised to it, so setRange(5, 2) gives 5..5; the current value
    // is then clamped to the new range.
    maximum_ = std::max(minimum, maximum);
    setValue(value_);
}

void RestTimerStepper::setBackgroundColor(const QColor& colour) {
    // Corner radius 8 on the stepper's layer.
    setStyleSheet(QString("#restTimerStepper { background: %1; border-radius: 8px; }").arg(colour.name()));
}

void RestTimerStepper::stepBy(double delta) {
    const double next = value_ + delta;
    // A step that would leave the range is dropped, not clamped. For example, at value 99 with
    // step 2 and maximum 100, the value stays 99.
    if (next < minimum_ || next > maximum_) return;
    value_ = next;
    update();
    // Runs only after an actual change, once the buttons have been refreshed.
    if (valueChanged) valueChanged();
}

void RestTimerStepper::update() {
    // The buttons enable under the same bounds that stepBy checks, so a disabled button marks a
    // step that would be dropped.
    minus_->setEnabled(value_ - step_ >= minimum_);
    plus_->setEnabled(value_ + step_ <= maximum_);
}

// ---- WorkoutSettingsTableViewController

WorkoutSettingsTableViewController::WorkoutSettingsTableViewController(Preferences& preferences)
    : preferences_(preferences) {
    setTitle(QStringLiteral("Workout"));
}

WorkoutSettingsTableViewController::~WorkoutSettingsTableViewController() = default;

void WorkoutSettingsTableViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName("workoutSettingsView");
    root->setStyleSheet("#workoutSettingsView { background: black; }");
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(root);
    scroll->setObjectName("workoutSettingsTable");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet("QScrollArea { background: black; border: none; }");
    rootLayout->addWidget(scroll);

    auto* content = new QWidget;
    content->setObjectName("workoutSettingsContent");
    content->setStyleSheet("#workoutSettingsContent { background: black; }");
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 8, 16, 24);
    layout->setSpacing(0);
    scroll->setWidget(content);

    // Adds a section's header label, with text taken from kWorkoutSettingsHeaders by section
    // index.
    const auto addHeader = [&](int section) {
        auto* header =
            new QLabel(QString::fromLatin1(kWorkoutSettingsHeaders[static_cast<std::size_t>(section)]), content);
        header->setStyleSheet("color: #8e8e93; font-size: 13px; padding: 18px 16px 6px 16px;");
        layout->addWidget(header);
    };
    // Footers are appended in section order, so footers_[i] belongs to section i. The object name
    // uses the size before push_back, giving workoutSettingsFooter0 through
    // workoutSettingsFooter3. Their text stays empty until reloadData.
    const auto addFooter = [&] {
        auto* footer = new QLabel(content);
        footer->setObjectName(QString("workoutSettingsFooter%1").arg(footers_.size()));
        footer->setWordWrap(true);
        footer->setStyleSheet("color: #8e8e93; font-size: 13px; padding: 6px 16px 4px 16px;");
        layout->addWidget(footer);
        footers_.push_back(footer);
    };

    // Section 0: the rest timer.
    addHeader(0);
    auto* segments = new QWidget;
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(2);
    // An exclusive QButtonGroup acts as the two-segment control; the loop index becomes each
    // button's id.
    restTimerSegmentedControl = new QButtonGroup(segments);
    restTimerSegmentedControl->setExclusive(true);
    const std::array<std::pair<const char*, const char*>, 2> segmentTitles = {
        {{"restTimerAutomatic", "Automatic"}, {"restTimerCustom", "Custom"}}};
    for (int i = 0; i < 2; ++i) {
        const auto& [name, text] = segmentTitles[static_cast<std::size_t>(i)];
        auto* segment = new QPushButton(QString::fromLatin1(text), segments);
        segment->setObjectName(name);
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        segment->setFixedHeight(32);
        restTimerSegmentedControl->addButton(segment, i);
        segmentsLayout->addWidget(segment);
        segments_.append(segment);
    }
    // idClicked comes from clicks, so the setChecked call in viewDidLoad does not write the
    // preference back.
    QObject::connect(restTimerSegmentedControl, &QButtonGroup::idClicked, this, [this] { restTimerModeChanged(); });
    layout->addWidget(makeSettingsRow({}, segments));
    // Leaves a 1-pixel gap between the segment row and the stepper row.
    layout->addSpacing(1);

    restTimerValueLabel = new QLabel;
    restTimerValueLabel->setObjectName("restTimerValueLabel");
    restTimerValueLabel->setStyleSheet("color: white; font-size: 17px; background: transparent;");
    restTimerStepper = new RestTimerStepper;
    // The range is in steps, not seconds.
    restTimerStepper->setRange(kMinimumRestSteps, kMaximumRestSteps);
    restTimerStepper->setStepValue(1);
    restTimerStepper->valueChanged = [this] { restTimerStepperChanged(); };
    auto* stepperControls = new QWidget;
    auto* stepperLayout = new QHBoxLayout(stepperControls);
    stepperLayout->setContentsMargins(0, 0, 0, 0);
    stepperLayout->setSpacing(12);
    stepperLayout->addWidget(restTimerValueLabel);
    stepperLayout->addWidget(restTimerStepper);
    // Kept in stepperRow_ so reloadData can hide it while Automatic is selected.
    stepperRow_ = makeSettingsRow(QStringLiteral("Rest Time"), stepperControls);
    layout->addWidget(stepperRow_);
    addFooter();

    // Section 1: automatic pause.
    addHeader(1);
    automaticPauseDetectionSwitch = makeSettingsSwitch("automaticPauseDetectionSwitch");
    // clicked fires on user toggles only, so setting the state in viewDidLoad stores nothing.
    QObject::connect(automaticPauseDetectionSwitch, &QCheckBox::clicked, this, [this] { automaticPauseSwitched(); });
    layout->addWidget(makeSettingsRow(QStringLiteral("Automatic Pause"), automaticPauseDetectionSwitch));
    addFooter();

    // Section 2: the push-up bar mode.
    addHeader(2);
    pushUpBarModeSwitch = makeSettingsSwitch("pushUpBarModeSwitch");
    QObject::connect(pushUpBarModeSwitch, &QCheckBox::clicked, this, [this] { pushUpBarModeSwitched(); });
    layout->addWidget(makeSettingsRow(QStringLiteral("Push-Up Bar Mode"), pushUpBarModeSwitch));
    addFooter();

    // Section 3: duplicate prevention.
    addHeader(3);
    duplicatePushUpPreventionSwitch = makeSettingsSwitch("duplicatePushUpPreventionSwitch");
    QObject::connect(duplicatePushUpPreventionSwitch, &QCheckBox::clicked, this,
                     [this] { duplicatePushUpPreventionSwitched(); });
    layout->addWidget(makeSettingsRow(QStringLiteral("Prevent Duplicate Push-Ups"), duplicatePushUpPreventionSwitch));
    addFooter();
    // When the content is shorter than the view, the stretch keeps the sections at the top.
    layout->addStretch(1);
    setView(root);
}

void WorkoutSettingsTableViewController::viewDidLoad() {
    // Relies on loadView having created every control; each one takes its stored value.
    automaticPauseDetectionSwitch->setChecked(preferences_.boolValue(SettingType::automaticPauseDetection));
    pushUpBarModeSwitch->setChecked(preferences_.boolValue(SettingType::pushUpBarMode));
    duplicatePushUpPreventionSwitch->setChecked(preferences_.boolValue(SettingType::duplicatePushUpPrevention));

    // Segment 1 (Custom) when customRestTimerEnabled is set, otherwise 0 (Automatic).
    const int segment = preferences_.boolValue(SettingType::customRestTimerEnabled) ? 1 : 0;
    restTimerSegmentedControl->button(segment)->setChecked(true);
    // One clamp for the stepper, its label and the rest: the label states the rest a workout takes.
    const long long steps = customRestSteps(preferences_.integer(SettingType::customRestTimerValue));
    restTimerStepper->setValue(static_cast<double>(steps));
    restTimerValueLabel->setText(restTimeText(steps));
    // Fills the footers and sets whether the stepper row is shown for the segment just checked.
    reloadData();
}

void WorkoutSettingsTableViewController::viewWillAppear(bool /*animated*/) {
    const QColor theme = shell::themeColor();
    // Restyled on each appearance, so a theme change made elsewhere shows when the screen returns.
    for (QAbstractButton* segment : segments_) {
        segment->setStyleSheet(QString("QPushButton { color: white; border: none; border-radius: 7px;"
                                       " background: #3a3a3c; font-size: 15px; }"
                                       "QPushButton:checked { background: %1; font-weight: bold; }")
                                   .arg(theme.name()));
    }
    restTimerStepper->setBackgroundColor(theme);
}

QString WorkoutSettingsTableViewController::restTimeText(long long steps) {
    // The duration is steps × kRestStepSeconds seconds, shown in minutes and seconds. With
    // 15-second steps, for example, 5 steps are 75 seconds.
    return QString::fromStdString(durationString(static_cast<double>(steps) * kRestStepSeconds, appCalendar(),
                                                 {core::DurationUnit::minute, core::DurationUnit::second}));
}

int WorkoutSettingsTableViewController::selectedRestTimerSegment() const {
    // Returns 0 (Automatic) while the button group does not exist yet.
    return restTimerSegmentedControl ? restTimerSegmentedControl->checkedId() : 0;
}

void WorkoutSettingsTableViewController::restTimerModeChanged() {
    // Custom is stored as enabled only when segment 1 is checked.
    preferences_.setBool(selectedRestTimerSegment() == 1, SettingType::customRestTimerEnabled);
    // The section 0 footer and the stepper row both depend on the mode, so both are refreshed.
    reloadData();
}

void WorkoutSettingsTableViewController::restTimerStepperChanged() {
    // The stepper holds a double; rounding stores a whole step count.
    const auto value = static_cast<long long>(std::llround(restTimerStepper->value()));
    preferences_.setInteger(value, SettingType::customRestTimerValue);
    restTimerValueLabel->setText(restTimeText(value));
}

void WorkoutSettingsTableViewController::automaticPauseSwitched() {
    // The section 1 footer follows this setting, so the footers are refreshed.
    preferences_.setBool(automaticPauseDetectionSwitch->isChecked(), SettingType::automaticPauseDetection);
    reloadData();
}

void WorkoutSettingsTableViewController::pushUpBarModeSwitched() {
    // No reload is needed: the section 2 footer is fixed text.
    preferences_.setBool(pushUpBarModeSwitch->isChecked(), SettingType::pushUpBarMode);
}

void WorkoutSettingsTableViewController::duplicatePushUpPreventionSwitched() {
    preferences_.setBool(duplicatePushUpPreventionSwitch->isChecked(), SettingType::duplicatePushUpPrevention);
}

// Sections 0 and 1 have footers that follow their settings. Sections 2 and 3 take fixed text from
// kWorkoutSettingsLayoutFooters, and a section outside 0..3 gives empty text.
QString WorkoutSettingsTableViewController::titleForFooterInSection(int section) const {
    switch (section) {
        case 0:
            return QString::fromStdString(preferences_.boolValue(SettingType::customRestTimerEnabled)
                                              ? LocalizedStrings::settings_rest_custom()
                                              : LocalizedStrings::settings_rest_automatic());
        case 1:
            return QString::fromStdString(preferences_.boolValue(SettingType::automaticPauseDetection)
                                              ? LocalizedStrings::settings_description_auto_pause()
                                              : LocalizedStrings::settings_description_auto_pause_disabled());
        default:
            if (section < 0 || section >= kSections) return {};
            return QString::fromUtf8(kWorkoutSettingsLayoutFooters[static_cast<std::size_t>(section)]);
    }
}

int WorkoutSettingsTableViewController::heightForRow(int section, int row) const {
    // Only the stepper row (section 0, row 1) collapses, and only while segment 0 is selected.
    // Every other row, including unknown ones, gets the standard height.
    if (section == 0 && row == 1 && selectedRestTimerSegment() == 0) return 0;
    return kWorkoutSettingsRowHeight;
}

void WorkoutSettingsTableViewController::reloadData() {
    // Actions and viewDidLoad can call this before a view exists; without the check, stepperRow_
    // would be null.
    if (!isViewLoaded()) return;
    for (std::size_t section = 0; section < footers_.size(); ++section) {
        footers_[section]->setText(titleForFooterInSection(static_cast<int>(section)));
    }
    // A height of 0 from heightForRow means the row is hidden.
    const int stepperHeight = heightForRow(0, 1);
    stepperRow_->setVisible(stepperHeight > 0);
}

}  // namespace workout
