/*
 * Builds the manual push-up entry screen. The container draws its own bar, embeds the table
 * controller as a child and adds a date picker under it. Selecting a table row reaches the
 * container through `didSelectField`, which shows the picker in date or time mode. Picker changes
 * come back through `onValueChanged` to `datePickerValueChanged`, which relabels the table. Add
 * runs `PushUpEntryValidator`, then `PushUpEntryModel::save`, whose first callback tells the
 * presenter and closes the screen and whose second runs the process-wide sync hook. `viewDidLoad`
 * relies on the widgets `loadView` made.
 */
#include "workout/screens/PushUpEntryContainerViewController.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "controls/ThemeColor.h"
#include "session/WorkoutContext.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"

namespace workout {
namespace {

// A function-local static shared by every entry screen; it stays empty until `setWorkoutSync`
// fills it, and the save path checks that before calling it.
std::function<void()>& workoutSync() {
    static std::function<void()> sync;
    return sync;
}

// The day and time of `date` in the app calendar, as the widgets take them.
QDate dayOf(core::Date date) {
    const core::DateComponents c = appCalendar().components(date);
    // A missing component falls back to day 1 of month 1 of year 1, or to midnight for the time
    // below.
    return QDate(c.year.value_or(1), c.month.value_or(1), c.day.value_or(1));
}
QTime timeOf(core::Date date) {
    const core::DateComponents c = appCalendar().components(date);
    return QTime(c.hour.value_or(0), c.minute.value_or(0), c.second.value_or(0));
}
// `date` with its day or its time of day replaced; none when the calendar cannot build it.
std::optional<core::Date> compose(QDate day, QTime time) {
    core::DateComponents c;
    c.year = day.year();
    c.month = day.month();
    c.day = day.day();
    c.hour = time.hour();
    c.minute = time.minute();
    c.second = time.second();
    return appCalendar().date(c);
}

constexpr int kRowHeight = 50;

}  // namespace

// ---- PushUpEntryDatePicker

PushUpEntryDatePicker::PushUpEntryDatePicker(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    calendar_ = new QCalendarWidget(pages_);
    calendar_->setObjectName("datePickerCalendar");
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    calendar_->setGridVisible(false);
    // Maps 1 to (6 % 7) + 1 = 7, Qt::Sunday, and 2 to 0 + 1 = 1, Qt::Monday, turning a
    // Sunday-first weekday number into Qt's Monday-first enum.
    calendar_->setFirstDayOfWeek(static_cast<Qt::DayOfWeek>((appCalendar().firstWeekday() + 5) % 7 + 1));
    pages_->addWidget(calendar_);

    time_ = new QTimeEdit(pages_);
    time_->setObjectName("datePickerTime");
    time_->setDisplayFormat(QStringLiteral("h:mm AP"));
    time_->setAlignment(Qt::AlignCenter);
    time_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    time_->setMinimumHeight(64);
    auto* timePage = new QWidget(pages_);
    auto* timeLayout = new QVBoxLayout(timePage);
    timeLayout->addStretch(1);
    timeLayout->addWidget(time_);
    timeLayout->addStretch(1);
    pages_->addWidget(timePage);

    QObject::connect(calendar_, &QCalendarWidget::clicked, this, [this] { userPickedDay(); });
    QObject::connect(calendar_, &QCalendarWidget::activated, this, [this] { userPickedDay(); });
    QObject::connect(time_, &QTimeEdit::timeChanged, this, [this] { userPickedTime(); });
    setTextColor(Qt::white);
}

void PushUpEntryDatePicker::setMode(PushUpEntryPicker mode) {
    mode_ = mode;
    // The time page was added second, at index 1; the date mode and any other mode show the
    // calendar.
    pages_->setCurrentIndex(mode == PushUpEntryPicker::time ? 1 : 0);
}

void PushUpEntryDatePicker::setDate(core::Date date) {
    // Clamps to the maximum: with the maximum at today 15:00, a pick of today 16:00 becomes 15:00
    // and the widgets redisplay that.
    date_ = maximum_ && *maximum_ < date ? *maximum_ : date;
    display(date_);
}

void PushUpEntryDatePicker::setMaximumDate(core::Date date) {
    maximum_ = date;
    // The calendar can only stop later days. The time page knows no limit, so a late time on the
    // last day is caught by `setDate`'s clamp instead.
    calendar_->setMaximumDate(dayOf(date));
    // A new maximum below the current value pulls the value down to it.
    if (date < date_) setDate(date);
}

void PushUpEntryDatePicker::setTextColor(const QColor& colour) {
    const QString theme = shell::themeColor().name();
    calendar_->setStyleSheet(
        QString("QCalendarWidget QWidget { background: rgb(28, 28, 30); color: %1; }"
                "QCalendarWidget QAbstractItemView { selection-background-color: %2; selection-color: white;"
                " font-size: 17px; }"
                "QCalendarWidget QAbstractItemView:disabled { color: rgb(90, 90, 94); }"
                "QCalendarWidget QToolButton { color: %1; font-size: 17px; font-weight: bold; border: none;"
                " padding: 6px; }"
                "QCalendarWidget QSpinBox { color: %1; }")
            .arg(colour.name(), theme));
    // The day names and the weekend in the calendar's own quiet colours, not the desktop's red on white.
    QTextCharFormat header;
    header.setForeground(QColor(142, 142, 147));
    header.setBackground(QColor(28, 28, 30));
    calendar_->setHeaderTextFormat(header);
    QTextCharFormat weekend;
    weekend.setForeground(colour);
    calendar_->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar_->setWeekdayTextFormat(Qt::Sunday, weekend);
    time_->setStyleSheet(QString("QTimeEdit { background: rgb(28, 28, 30); color: %1; font-size: 28px;"
                                 " border: none; border-radius: 8px; padding: 8px; }")
                             .arg(colour.name()));
}

void PushUpEntryDatePicker::display(core::Date date) {
    // Setting the widgets from code emits their signals (`timeChanged` at least). The flag makes
    // `userPickedDay` and `userPickedTime` ignore those echoes, so they neither re-enter `setDate`
    // nor call `onValueChanged`.
    showing_ = true;
    calendar_->setSelectedDate(dayOf(date));
    time_->setTime(timeOf(date));
    showing_ = false;
}

void PushUpEntryDatePicker::userPickedDay() {
    if (showing_) return;
    // Only the day is replaced; the current time of day is kept. If the calendar cannot build the
    // date, the old value stays and is redisplayed.
    const auto picked = compose(calendar_->selectedDate(), timeOf(date_));
    setDate(picked.value_or(date_));
    // Called after every user pick, even one the clamp or a failed `compose` turned back into the
    // old value.
    if (onValueChanged) onValueChanged();
}

void PushUpEntryDatePicker::userPickedTime() {
    if (showing_) return;
    // The mirror of `userPickedDay`: the time is replaced and the current day kept.
    const auto picked = compose(dayOf(date_), time_->time());
    setDate(picked.value_or(date_));
    if (onValueChanged) onValueChanged();
}

// ---- PushUpEntryTableViewController

PushUpEntryTableViewController::PushUpEntryTableViewController() = default;

void PushUpEntryTableViewController::loadView() {
    table_ = new QListWidget;
    table_->setObjectName("pushUpEntryTable");
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows take the list's width whenever it changes.
    table_->setResizeMode(QListView::Adjust);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Exactly three rows of `kRowHeight` plus two pixels, with no scroll bars, so all rows always
    // show.
    table_->setFixedHeight(3 * kRowHeight + 2);
    table_->setStyleSheet(
        "QListWidget { background: black; border: none; }"
        "QListWidget::item { background: rgb(28, 28, 30); border-bottom: 1px solid rgb(56, 56, 58); }");

    const auto addRow = [this](const QString& caption, QWidget* value) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 0, 16, 0);
        auto* label = new QLabel(caption, row);
        // The caption lets clicks through to the list item, so a click anywhere on the row reaches
        // `itemClicked`.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setStyleSheet("color: rgb(174, 174, 178); font-size: 17px;");
        layout->addWidget(label);
        layout->addStretch(1);
        // The value widget is reparented into the row, so the row owns it from here on.
        value->setParent(row);
        layout->addWidget(value);
        auto* item = new QListWidgetItem(table_);
        item->setSizeHint({0, kRowHeight});
        table_->setItemWidget(item, row);
    };
    dateLabel = new QLabel;
    dateLabel->setObjectName("dateLabel");
    dateLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    timeLabel = new QLabel;
    timeLabel->setObjectName("timeLabel");
    timeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    pushUpTextField = new QLineEdit;
    pushUpTextField->setObjectName("pushUpTextField");
    pushUpTextField->setPlaceholderText(QStringLiteral("0"));
    pushUpTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pushUpTextField->setFixedWidth(140);
    pushUpTextField->setFrame(false);
    pushUpTextField->setInputMethodHints(Qt::ImhDigitsOnly);
    // Row order is date, time, count. `didSelectRow` maps a row index through
    // `PushUpEntryModel::fieldForRow`, so this order and that mapping must agree.
    addRow(QStringLiteral("Date"), dateLabel);
    addRow(QString::fromStdString(LocalizedStrings::workout_time()), timeLabel);
    addRow(QString::fromStdString(LocalizedStrings::push_ups()), pushUpTextField);

    // Each keystroke goes to the delegate, which uses it to enable or disable Add.
    QObject::connect(pushUpTextField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (delegate) delegate->pushUpTextDidChange(text);
    });
    QObject::connect(table_, &QListWidget::itemClicked, this,
                     [this](QListWidgetItem* item) { didSelectRow(table_->row(item)); });
    setView(table_);
    // Starts with nothing selected and the labels showing the current moment; the container
    // replaces this with its own date once the table is embedded.
    selectField(PushUpEntryField::none);
    showDate(core::Date::now());
}

// Every appearance selects the count field, which makes it editable and focused.
void PushUpEntryTableViewController::viewWillAppear(bool) { selectField(PushUpEntryField::pushUps); }

void PushUpEntryTableViewController::showDate(core::Date date) {
    // The labels are `QPointer`s: they are null before `loadView` and after the widgets are
    // destroyed, and then this does nothing.
    if (!dateLabel || !timeLabel) return;
    dateLabel->setText(QString::fromStdString(appFormatter().string(date, "MMMM dd, yyyy")));
    timeLabel->setText(QString::fromStdString(appFormatter().string(date, "h:mm a")));
}

void PushUpEntryTableViewController::selectField(PushUpEntryField field) {
    if (!dateLabel || !timeLabel || !pushUpTextField) return;
    selected_ = field;
    // Each sheet names its own widget's class: an unscoped one would also reach what the widget makes, the
    // field's right-click menu among them, and draw its disabled entries as enabled ones.
    const auto look = [](const char* kind, const QColor& colour) {
        return QString("%1 { font-size: 17px; color: %2; background: transparent; border: none; }")
            .arg(QLatin1String(kind), colour.name());
    };
    const QColor white(Qt::white);
    const QColor theme = shell::themeColor();
    // All three fields are reset to white and read-only first, so only the field picked by the
    // switch below ends up in the theme colour.
    dateLabel->setStyleSheet(look("QLabel", white));
    timeLabel->setStyleSheet(look("QLabel", white));
    pushUpTextField->setStyleSheet(look("QLineEdit", white));
    pushUpTextField->setReadOnly(true);
    pushUpTextField->clearFocus();
    // Until its row is selected the count is part of the row: a click on it selects the row.
    pushUpTextField->setAttribute(Qt::WA_TransparentForMouseEvents, field != PushUpEntryField::pushUps);
    switch (field) {
        case PushUpEntryField::date:
            dateLabel->setStyleSheet(look("QLabel", theme));
            break;
        case PushUpEntryField::time:
            timeLabel->setStyleSheet(look("QLabel", theme));
            break;
        case PushUpEntryField::pushUps:
            pushUpTextField->setStyleSheet(look("QLineEdit", theme));
            pushUpTextField->setReadOnly(false);
            pushUpTextField->setFocus(Qt::OtherFocusReason);
            break;
        case PushUpEntryField::none:
            break;
    }
    // The delegate hears of every selection, `none` included; the container hides the picker for
    // fields without one.
    if (delegate) delegate->didSelectField(field);
}

void PushUpEntryTableViewController::didSelectRow(int row) {
    table_->clearSelection();
    // `fieldForRow` turns the clicked row index into the field it holds.
    selectField(PushUpEntryModel::fieldForRow(row));
}

// ---- PushUpEntryContainerViewController

PushUpEntryContainerViewController::PushUpEntryContainerViewController(WorkoutContext& workouts)
    : workouts_(workouts), selectedDate_(core::Date::now()) {
    // This title is what the custom bar's label shows later in `loadView`.
    setTitle(QStringLiteral("Add Push-Ups"));
}

PushUpEntryContainerViewController::~PushUpEntryContainerViewController() {
    // Clears the table's delegate pointer, so the table no longer calls back into this screen once
    // it is gone.
    if (table_) table_->delegate = nullptr;
}

void PushUpEntryContainerViewController::setWorkoutSync(std::function<void()> sync) { workoutSync() = std::move(sync); }

void PushUpEntryContainerViewController::setDelegate(shell::PushUpEntryContainerViewControllerDelegate* delegate) {
    delegate_ = delegate;
    // The cast gives a `QObject` that `QPointer` can track. A delegate that is not a `QObject`
    // leaves it null, and then the save callback never calls `didAddPushUps`, since it requires
    // both.
    delegateObject_ = dynamic_cast<QObject*>(delegate);
}

void PushUpEntryContainerViewController::selectDate(core::Date day) {
    // The model turns the chosen day into a full date against the current time. Only `loadView`
    // reads it, handing it to the picker and the table.
    selectedDate_ = PushUpEntryModel::dateForDay(day, core::Date::now(), appCalendar());
}

void PushUpEntryContainerViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName("pushUpEntryView");
    root->setStyleSheet("#pushUpEntryView { background: black; }");
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(root);
    bar->setObjectName("pushUpEntryBar");
    bar->setFixedHeight(56);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    cancelButton_ = new QPushButton(QString::fromStdString(LocalizedStrings::cancel()), bar);
    cancelButton_->setObjectName("cancelButton");
    addButton_ = new QPushButton(QStringLiteral("Add"), bar);
    addButton_->setObjectName("addButton");
    auto* title = new QLabel(this->title(), bar);
    title->setObjectName("pushUpEntryTitleLabel");
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet("color: white; font-size: 17px; font-weight: bold;");
    const QString tint = shell::themeColor().name();
    cancelButton_->setStyleSheet(
        QString("QPushButton { color: %1; border: none; padding: 6px 8px; font-size: 17px; }").arg(tint));
    addButton_->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 6px 8px; font-size: 17px;"
                                      " font-weight: bold; } QPushButton:disabled { color: rgb(90, 90, 94); }")
                                  .arg(tint));
    barLayout->addWidget(cancelButton_);
    barLayout->addWidget(title, 1);
    barLayout->addWidget(addButton_);
    layout->addWidget(bar);
    layout->addSpacing(24);

    // The table is embedded as the view loads: the screen is its delegate, and it shows the entry's date.
    auto* table =
        static_cast<PushUpEntryTableViewController*>(addChild(std::make_unique<PushUpEntryTableViewController>()));
    table_ = table;
    table_->delegate = this;
    layout->addWidget(table_->view());
    layout->addSpacing(16);

    datePicker_ = new PushUpEntryDatePicker(root);
    datePicker_->setObjectName("datePicker");
    // Set before any maximum exists. `viewDidLoad` then sets the maximum to now, which pulls a
    // future date back to now.
    datePicker_->setDate(selectedDate_);
    datePicker_->onValueChanged = [this] { datePickerValueChanged(); };
    layout->addWidget(datePicker_);
    layout->addStretch(1);
    // Replaces the current moment the table showed from its own `loadView` with the entry's date.
    table_->showDate(selectedDate_);

    QObject::connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
    QObject::connect(addButton_, &QPushButton::clicked, this, [this] { add(); });
    setView(root);
}

void PushUpEntryContainerViewController::viewDidLoad() {
    datePicker_->setTextColor(Qt::white);
    // The picker stays hidden until a date or time row is selected.
    datePicker_->hide();
    // The maximum of now keeps an entry out of the future, for both the calendar's days and,
    // through the clamp, the time.
    datePicker_->setMaximumDate(core::Date::now());
    // Add starts enabled only if the count field already holds text.
    addButton_->setEnabled(table_->pushUpTextField && !table_->pushUpTextField->text().isEmpty());
}

void PushUpEntryContainerViewController::viewWillAppear(bool) {
    // The screen draws its own bar with Cancel and Add.
    if (ui::NavigationController* navigation = navigationController()) navigation->setNavigationBarHidden(true);
}

void PushUpEntryContainerViewController::close() {
    // The navigation controller around the screen is what was presented.
    ui::ViewController* shown = navigationController();
    (shown ? shown : this)->dismiss(true);
}

void PushUpEntryContainerViewController::cancel() { close(); }

// Relabels the table with the picker's value after every user pick.
void PushUpEntryContainerViewController::datePickerValueChanged() { table_->showDate(datePicker_->date()); }

void PushUpEntryContainerViewController::didSelectField(PushUpEntryField field) {
    // Null until `loadView` has run.
    if (!datePicker_) return;
    // Hidden first, so the picker stays hidden for a field that has no picker.
    datePicker_->hide();
    const PushUpEntryPicker picker = PushUpEntryModel::pickerFor(field);
    if (picker == PushUpEntryPicker::hidden) return;
    datePicker_->setMode(picker);
    datePicker_->show();
}

void PushUpEntryContainerViewController::pushUpTextDidChange(const QString& text) {
    // While a save is running, Add stays disabled whatever is typed.
    if (addButton_) addButton_->setEnabled(!saving_ && !text.isEmpty());
}

void PushUpEntryContainerViewController::add() {
    const std::optional<std::string> text =
        table_->pushUpTextField ? std::optional(table_->pushUpTextField->text().toStdString()) : std::nullopt;
    // The outcome is either a count to save or a `Refusal` carrying an error and a count.
    const auto outcome = PushUpEntryValidator::validate(text, datePicker_->date(), workouts_);
    if (const auto* count = std::get_if<long long>(&outcome)) {
        // The screen closes once the presenter has been told: a screen that closed first would be gone before
        // the store's answer reaches the main queue, and the presenter would never hear of the entry.
        save(*count, true);
        return;
    }
    const auto& refusal = std::get<PushUpEntryValidator::Refusal>(outcome);
    // A leaderboard warning still saves the count but keeps the screen open, and the alert
    // follows. Every other refusal only shows the alert.
    if (refusal.error == PushUpEntryValidator::EntryError::warningTooManyForLeaderboard) save(refusal.count, false);
    showAlert(refusal.error);
}

void PushUpEntryContainerViewController::save(long long count, bool closeWhenSaved) {
    // One entry per screen: Add and Cancel rest until the store has it.
    saving_ = true;
    addButton_->setEnabled(false);
    cancelButton_->setEnabled(false);
    // The callbacks hold a guarded pointer, so a screen destroyed before the store answers is
    // simply skipped.
    QPointer<PushUpEntryContainerViewController> screen(this);
    PushUpEntryModel::save(
        workouts_, datePicker_->date(), count, screen,
        [screen, count, closeWhenSaved] {
            if (!screen) return;
            if (screen->delegate_ && screen->delegateObject_) screen->delegate_->didAddPushUps(*screen, count);
            // Re-checked after the delegate call, so a screen deleted during that call is not
            // closed.
            if (screen && closeWhenSaved) screen->close();
        },
        [] {
            // Runs even if the screen is gone, since it captures nothing from it; an empty hook is
            // skipped.
            if (const auto& sync = workoutSync()) sync();
        });
}

void PushUpEntryContainerViewController::showAlert(PushUpEntryValidator::EntryError error) {
    const PushUpEntryModel::Alert alert = PushUpEntryModel::alertFor(error);
    auto controller = std::make_unique<ui::AlertController>(QString::fromStdString(alert.title),
                                                            QString::fromStdString(alert.message));
    QPointer<PushUpEntryContainerViewController> screen(this);
    std::function<void()> after;
    // Only alerts marked as dismissing close the screen on OK; otherwise the action has no
    // callback.
    if (alert.dismissesScreen) {
        after = [screen] {
            if (screen) screen->close();
        };
    }
    controller->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel,
                          std::move(after));
    present(std::move(controller), true);
}

}  // namespace workout
