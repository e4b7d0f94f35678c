/*
 * Builds the health records screen: the body measurement table, and below it a strip with a sheet
 * for one picker at a time (weight, height, sex or a birthday calendar) and a Done button. The
 * table reports a chosen row through its delegate call. `AppleHealthModel` then decides whether to
 * show a picker, hide the open one or alert that the value comes from the health records.
 * `showPicker` applies the model's answer and slides the sheet up only when no picker was open.
 * Each pick is written straight to the measurements store, and the table is refreshed. Escape and
 * Done share `closePicker`.
 */
#include "health/screens/AppleHealthViewController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "health/BodyMeasurementsStore.h"
#include "health/screens/HealthAlerts.h"
#include "health/screens/PickerView.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Animator.h"
#include "ui/Resources.h"

namespace health {
namespace {

using Picker = AppleHealthModel::Picker;

// Calendar days of the birthday picker, in UTC; a picked day is noon of that day.
QDate toQDate(core::Date date) {
    // Seconds are scaled to milliseconds and read back as a UTC calendar day.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.secondsSince1970() * 1000.0), Qt::UTC).date();
}

core::Date fromQDate(QDate date) {
    // Noon UTC lies half a day from either midnight, so `toQDate` of the result gives back the
    // same day.
    return core::Date::fromSecondsSince1970(
        static_cast<double>(QDateTime(date, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch()) / 1000.0);
}

// The strip at the bottom of the screen that holds the picker sheet: its height is the sheet's, and the sheet
// sits `offset` points below its place (a sheet moved down by its own height is out of sight).
class PickerSlot final : public QWidget {
public:
    explicit PickerSlot(QWidget* parent) : QWidget(parent) {}
    void setSheet(QWidget* sheet) { sheet_ = sheet; }
    double offset() const { return offset_; }
    void setOffset(double offset) {
        offset_ = offset;
        placeSheet();
    }

protected:
    void resizeEvent(QResizeEvent*) override { placeSheet(); }

private:
    void placeSheet() {
        // The sheet keeps the slot's full size and moves only vertically; for example, in a
        // 300-point slot an offset of 150 shows its top half.
        if (sheet_) sheet_->setGeometry(0, static_cast<int>(std::lround(offset_)), width(), height());
    }
    QWidget* sheet_ = nullptr;
    double offset_ = 0;
};

}  // namespace

AppleHealthViewController::AppleHealthViewController(HealthScreenServices services) : services_(std::move(services)) {
    setTitle(QStringLiteral("Health Records"));
}

AppleHealthViewController::~AppleHealthViewController() {
    // Detaches the screen from the table it registered with in `loadView`, so no selection reaches
    // it during teardown.
    if (table_) table_->setDelegate(nullptr);
}

void AppleHealthViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("appleHealthView"));
    shell::fillBlack(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    containerView_ = new QWidget(view);
    containerView_->setObjectName(QStringLiteral("containerView"));
    auto* containerLayout = new QVBoxLayout(containerView_);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    // The table is owned through `addChild`; `table_` is only a borrowed pointer to it.
    auto table = std::make_unique<BodyMeasurementsViewController>(services_);
    table_ = table.get();
    table_->setDelegate(this);
    addChild(std::move(table));
    containerLayout->addWidget(table_->view());
    // Stretch 1 gives the table all the height the picker strip does not take.
    layout->addWidget(containerView_, 1);

    // `pickerArea_` is kept as a plain widget, but `showPicker` casts it back to `PickerSlot`, so
    // it must stay one.
    auto* slot = new PickerSlot(view);
    pickerArea_ = slot;
    pickerArea_->setObjectName(QStringLiteral("pickerArea"));
    // The sheet is not in any layout of the slot; only `placeSheet` positions it.
    pickerSheet_ = new QWidget(pickerArea_);
    pickerSheet_->setObjectName(QStringLiteral("pickerSheet"));
    slot->setSheet(pickerSheet_);
    pickerSheet_->setAutoFillBackground(true);
    QPalette pickerPalette = pickerSheet_->palette();
    pickerPalette.setColor(QPalette::Window, pickerBackgroundColor);
    pickerSheet_->setPalette(pickerPalette);
    auto* pickerLayout = new QVBoxLayout(pickerSheet_);
    pickerLayout->setContentsMargins(0, 0, 0, 24);
    pickerLayout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 16, 0);
    bar->addStretch(1);
    doneButton_ = new QPushButton(QString::fromStdString(LocalizedStrings::done()), pickerSheet_);
    doneButton_->setObjectName(QStringLiteral("doneButton"));
    doneButton_->setFlat(true);
    doneButton_->setFont(ui::systemFont(17, QFont::DemiBold));
    doneButton_->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(shell::themeColor().name()));
    connect(doneButton_, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    bar->addWidget(doneButton_);
    pickerLayout->addLayout(bar);

    weightPicker_ = new PickerView(QStringLiteral("weightPicker"), pickerSheet_);
    heightPicker_ = new PickerView(QStringLiteral("heightPicker"), pickerSheet_);
    genderPicker_ = new PickerView(QStringLiteral("genderPicker"), pickerSheet_);
    birthdayPicker_ = new QCalendarWidget(pickerSheet_);
    birthdayPicker_->setObjectName(QStringLiteral("birthdayPicker"));
    birthdayPicker_->setFixedHeight(260);
    birthdayPicker_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    birthdayPicker_->setStyleSheet(QStringLiteral("QCalendarWidget QWidget { color: white; background: %1; }"
                                                  "QCalendarWidget QAbstractItemView:disabled { color: #555; }")
                                       .arg(pickerBackgroundColor.name()));
    // The calendar's own header and weekend colours are light-theme ones: on the dark picker, muted and white.
    QTextCharFormat header;
    header.setForeground(QColor(142, 142, 147));
    header.setBackground(pickerBackgroundColor);
    birthdayPicker_->setHeaderTextFormat(header);
    QTextCharFormat weekend;
    weekend.setForeground(Qt::white);
    for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) birthdayPicker_->setWeekdayTextFormat(day, weekend);
    // All four pickers share one layout and start hidden; `showPicker` shows at most one.
    for (QWidget* picker :
         std::initializer_list<QWidget*>{weightPicker_, heightPicker_, genderPicker_, birthdayPicker_}) {
        pickerLayout->addWidget(picker);
        picker->hide();
    }
    layout->addWidget(pickerArea_);
    // The strip stays hidden until a picker is chosen.
    pickerArea_->hide();
    setView(view);
}

void AppleHealthViewController::viewDidLoad() {
    // Key presses reach `eventFilter` through this filter, which is how Escape closes a picker.
    view()->installEventFilter(this);
    const BodyMeasurements measurements = services_.measurements->load();

    QStringList weights;
    QStringList weightUnit;
    for (int row = 0; row < weightPickerDataSource_.numberOfRows(0); ++row) {
        weights << QString::fromStdString(weightPickerDataSource_.title(row, 0));
    }
    // The unit column has a single title, the first row of the data source's second component.
    weightUnit << QString::fromStdString(weightPickerDataSource_.title(0, 1));
    weightPicker_->setColumns({weights, weightUnit}, {70, 40});
    // The rows start at the stored measurements.
    weightPicker_->selectRow(weightPickerDataSource_.row(measurements.weight), 0);
    weightPicker_->onSelect = [this](int row, int component) { pickerDidSelect(Picker::weight, row, component); };

    QStringList genders;
    for (int row = 0; row < genderPickerDataSource_.numberOfRows(0); ++row) {
        genders << QString::fromStdString(genderPickerDataSource_.title(row));
    }
    genderPicker_->setColumns({genders}, {200});
    genderPicker_->selectRow(genderPickerDataSource_.row(measurements.sex), 0);
    genderPicker_->onSelect = [this](int row, int component) { pickerDidSelect(Picker::gender, row, component); };

    // No day after today can be chosen as a birthday.
    birthdayPicker_->setMaximumDate(toQDate(core::Date::now()));
    birthdayPicker_->setSelectedDate(toQDate(measurements.birthday));
    // Every way of choosing a day counts: a click, the arrow and page keys, a date typed in.
    connect(birthdayPicker_, &QCalendarWidget::selectionChanged, this, [this] { updateAge(); });

    std::vector<QStringList> heights(2);
    for (int component = 0; component < 2; ++component) {
        for (int row = 0; row < heightPickerDataSource_.numberOfRows(component); ++row) {
            heights[static_cast<std::size_t>(component)]
                << QString::fromStdString(heightPickerDataSource_.title(row, component));
        }
    }
    heightPicker_->setColumns(heights, {70, 70});
    // Stored height in inches is split by the data source into one row per column.
    const auto [row0, row1] = heightPickerDataSource_.rows(measurements.heightInches);
    heightPicker_->selectRow(row0, 0);
    heightPicker_->selectRow(row1, 1);
    heightPicker_->onSelect = [this](int row, int component) { pickerDidSelect(Picker::height, row, component); };

    for (PickerView* picker : {weightPicker_, heightPicker_, genderPicker_})
        picker->setBackgroundColor(pickerBackgroundColor);
}

PickerView* AppleHealthViewController::pickerWidget(Picker picker) const {
    // Only the three row pickers are `PickerView`s; birthday and none give null, and callers must
    // check.
    switch (picker) {
        case Picker::weight:
            return weightPicker_;
        case Picker::height:
            return heightPicker_;
        case Picker::gender:
            return genderPicker_;
        case Picker::birthday:
        case Picker::none:
            break;
    }
    return nullptr;
}

void AppleHealthViewController::didSelectMeasurement(BodyMeasurementRow row) {
    // The model sees the latest values from the health records, so a value they supply leads to an
    // alert instead of a picker.
    const auto selection = AppleHealthModel::didSelectMeasurement(row, HealthBodyMeasurements::latest());
    if (selection.healthValueStat) {
        if (model_.currentPicker() != Picker::none) showPicker(model_.currentPicker());  // hides it
        presentHealthValueAlert(*selection.healthValueStat);
        return;
    }
    if (selection.picker == Picker::none) {
        if (model_.currentPicker() != Picker::none) showPicker(model_.currentPicker());
        return;
    }
    showPicker(selection.picker);
}

void AppleHealthViewController::showPicker(Picker picker) {
    // The model answers with the picker now shown, none when this call closes the open one, and
    // whether the change should slide.
    const AppleHealthModel::Change change = model_.showPicker(picker);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{weightPicker_, heightPicker_, genderPicker_, birthdayPicker_}) {
        widget->hide();
    }
    auto* slot = static_cast<PickerSlot*>(pickerArea_);
    if (change.shown == Picker::none) {
        ui::Animator::remove(slot, QStringLiteral("pickerOffset"));
        pickerArea_->hide();
        return;
    }
    QWidget* shown =
        change.shown == Picker::birthday ? static_cast<QWidget*>(birthdayPicker_) : pickerWidget(change.shown);
    shown->show();
    // The layout is invalidated so the size hint counts only the picker just shown, and the strip
    // fits it.
    pickerSheet_->layout()->invalidate();
    const int height = pickerSheet_->sizeHint().height();
    pickerArea_->setFixedHeight(height);
    pickerArea_->show();
    if (change.animated) {
        // From below the screen's edge up to its place; switching between pickers does not move.
        ui::Animator::Options options;
        options.curve = QEasingCurve(QEasingCurve::OutQuad);
        // The sheet is moved out of sight before the animation starts, so its first frame is not
        // drawn in place.
        slot->setOffset(height);
        ui::Animator::animate(
            slot, QStringLiteral("pickerOffset"), static_cast<double>(height), 0.0, slideDuration,
            [slot](const QVariant& value) { slot->setOffset(value.toDouble()); }, options);
    } else {
        // A slide still running is stopped, or it would keep moving the sheet after it is set in
        // place.
        ui::Animator::remove(slot, QStringLiteral("pickerOffset"));
        slot->setOffset(0);
    }
    // The birthday calendar has no `PickerView` and is skipped.
    if (PickerView* picker = pickerWidget(change.shown)) {
        // Keep the chosen rows in view now that the columns have their size.
        for (int component = 0; component < picker->numberOfComponents(); ++component) {
            picker->selectRow(picker->selectedRow(component), component);
        }
    }
}

void AppleHealthViewController::doneButtonPressed() { closePicker(); }

void AppleHealthViewController::closePicker() {
    if (model_.currentPicker() == Picker::none) return;
    // A keyboard in the picker goes back to the rows before the picker hides.
    if (QWidget* focus = QApplication::focusWidget(); focus && pickerSheet_->isAncestorOf(focus)) {
        // Focus goes to the first item view inside the table, so the keyboard stays on the screen
        // after the sheet hides.
        if (auto* rows = table_->view()->findChild<QAbstractItemView*>()) rows->setFocus(Qt::OtherFocusReason);
    }
    showPicker(model_.currentPicker());  // the shown picker again: it hides
}

bool AppleHealthViewController::eventFilter(QObject* watched, QEvent* event) {
    // Escape closes an open picker before it leaves the page (the key comes here from the control that has the
    // keyboard when that control takes no Escape of its own).
    if (watched == viewIfLoaded() && event->type() == QEvent::KeyPress && model_.currentPicker() != Picker::none) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out; any other modifier, such as Shift, lets the key pass on.
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            closePicker();
            // Returning true consumes the key, so the page does not also act on Escape.
            return true;
        }
    }
    return ui::ViewController::eventFilter(watched, event);
}

void AppleHealthViewController::pickerDidSelect(Picker picker, int row, int component) {
    // Both columns are read back from the picker, not only the one that moved. For example, moving
    // height column 1 to row 5 while column 0 sits on row 3 gives rows {3, 5} and component 1.
    std::array<int, 2> rows{row, 0};
    if (PickerView* view = pickerWidget(picker)) {
        for (int c = 0; c < std::min(2, view->numberOfComponents()); ++c)
            rows[static_cast<std::size_t>(c)] = view->selectedRow(c);
    }
    const auto changed = AppleHealthModel::applySelection(picker, rows, component, services_.measurements->load());
    // The model returns nothing when the pick changes no value, and then nothing is saved.
    if (!changed) return;
    services_.measurements->save(*changed);
    table_->update();
}

void AppleHealthViewController::updateAge() {
    // The store is read, the birthday replaced and the record saved back, so the other values stay
    // as stored.
    BodyMeasurements measurements = services_.measurements->load();
    measurements.birthday = fromQDate(birthdayPicker_->selectedDate());
    services_.measurements->save(measurements);
    table_->update();
}

void AppleHealthViewController::presentHealthValueAlert(const std::string& stat) {
    HealthKitSetupAssistant::Alert alert{
        AppleHealthModel::healthValueAlertTitle(),
        AppleHealthModel::healthValueAlertMessage(stat),
        {{LocalizedStrings::ok(), true, false}, {LocalizedStrings::health_open_in_settings(), false, true}}};
    // The alert offers two buttons, OK and opening the settings.
    presentHealthAlert(*this, alert);
}

}  // namespace health
