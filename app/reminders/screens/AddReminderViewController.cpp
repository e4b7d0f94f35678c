/*
 * Shows the reminder editor: a time picker, a two-row options table (Repeat, Message) and Cancel
 * and Save bar buttons, all working on one ReminderEditor copy. A new screen starts from
 * forNewReminder, and configure replaces that copy with an existing reminder's. The Repeat row
 * pushes the weekday picker with this screen as its editor. The Message row pushes the message
 * entry with this screen as its delegate, and the entry's text comes back through
 * messageDidChange. Save joins the picker's hour and minute to the copy's day and hands them, the
 * days and the message to the delegate: as an update when the copy came from a stored reminder,
 * otherwise as a create.
 */
#include "reminders/screens/AddReminderViewController.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "notifications/Request.h"
#include "reminders/screens/AddReminderMessageViewController.h"
#include "reminders/screens/ReminderStyle.h"
#include "reminders/screens/RepeatDaysTableViewController.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"
#include "ui/KeyboardFocus.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"

namespace reminders {
namespace {

// The widest a row's value may be beside its title.
constexpr int kDetailWidth = 230;

// A row of the options table: its title on the left, its value on the right, a chevron.
QWidget* optionRow(const QString& title, const QString& detailName, QLabel*& detail) {
    // detail is an out parameter: the caller keeps the value label so that reloadOptions can fill
    // it later.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 12, 0);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setFont(ui::systemFont(17));
    titleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    layout->addWidget(titleLabel);
    layout->addStretch(1);
    detail = new QLabel(row);
    detail->setObjectName(detailName);
    // Plain text, so a message that contains markup shows as it was typed.
    detail->setTextFormat(Qt::PlainText);
    detail->setFont(ui::systemFont(16));
    detail->setStyleSheet(QStringLiteral("color: rgb(142, 142, 147); background: transparent;"));
    // Caps the value's width so a long message cannot push the title aside; reloadOptions elides
    // the text to this same width.
    detail->setMaximumWidth(kDetailWidth);
    layout->addWidget(detail);
    // A single right-pointing angle quotation mark serves as the chevron.
    auto* chevron = new QLabel(QStringLiteral("\u203A"), row);
    chevron->setFont(ui::systemFont(22));
    chevron->setStyleSheet(QStringLiteral("color: rgb(99, 99, 102); background: transparent;"));
    layout->addWidget(chevron);
    return row;
}

}  // namespace

AddReminderViewController::AddReminderViewController() : editor_(ReminderEditor::forNewReminder(core::Date::now())) {
    setTitle(QString::fromUtf8(interfaceText::editorTitle));
}

void AddReminderViewController::setDelegate(AddReminderViewControllerDelegate* delegate, QObject* owner) {
    delegate_ = delegate;
    delegateOwner_ = owner;
}

void AddReminderViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("addReminderView"));
    shell::fillBlack(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(16);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 8, 0);
    auto* cancelButton =
        makeBarButton(QString::fromStdString(LocalizedStrings::cancel()), QStringLiteral("cancelButton"), view);
    auto* saveButton = makeBarButton(QString::fromUtf8(interfaceText::save), QStringLiteral("saveButton"), view);
    saveButton->setFont(ui::systemFont(17, QFont::DemiBold));
    bar->addWidget(cancelButton);
    bar->addStretch(1);
    bar->addWidget(saveButton);
    layout->addLayout(bar);
    QObject::connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    QObject::connect(saveButton, &QPushButton::clicked, this, [this] { save(); });

    datePicker_ = new QDateTimeEdit(view);
    datePicker_->setObjectName(QStringLiteral("datePicker"));
    // The time as the person's locale writes it, as the list does in a 12-hour locale: "7:05 PM" there,
    // "19:05" where the clock has 24 hours.
    const bool twelveHour = QLocale().timeFormat(QLocale::ShortFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive);
    datePicker_->setDisplayFormat(twelveHour ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm"));
    datePicker_->setAlignment(Qt::AlignCenter);
    // No stepper arrows are shown; the time is changed in the field itself.
    datePicker_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    datePicker_->setFont(ui::systemFont(48, QFont::Light));
    datePicker_->setMinimumHeight(120);
    datePicker_->setStyleSheet(
        QStringLiteral("QDateTimeEdit { color: white; background: rgb(28, 28, 30);"
                       " border: none; border-radius: 12px; margin: 0 16px; }"));
    layout->addWidget(datePicker_);

    options_ = makeTable(view, QStringLiteral("optionsTable"));
    // Two rows of 52 pixels each, so both show without scrolling.
    options_->setFixedHeight(2 * 52);
    // A form of two rows: Tab stops at each, as at the fields above them.
    ui::KeyboardFocus::setTabThroughRows(*options_);
    // Each row widget is paired with its title, which becomes the accessible text of its list item
    // because the item shows only the widget.
    const std::pair<QWidget*, const char*> rows[] = {
        {optionRow(QString::fromUtf8(interfaceText::repeat), QStringLiteral("repeatDetailLabel"), repeatDetail_),
         interfaceText::repeat},
        {optionRow(QString::fromUtf8(interfaceText::message), QStringLiteral("messageDetailLabel"), messageDetail_),
         interfaceText::message},
    };
    for (const auto& [row, title] : rows) {
        auto* item = new QListWidgetItem(options_);
        item->setSizeHint(QSize(0, 52));
        item->setData(Qt::AccessibleTextRole, QString::fromUtf8(title));
        options_->setItemWidget(item, row);
    }
    // Rows are told apart by index: 0 is Repeat and 1 is Message, in the order of rows above.
    QObject::connect(options_, &QListWidget::clicked, this, [this](const QModelIndex& index) {
        auto* navigation = navigationController();
        if (!navigation) return;
        if (index.row() == 0) {
            auto days = std::make_unique<RepeatDaysTableViewController>();
            days->setEditor(this);
            navigation->pushViewController(std::move(days), true);
        } else if (index.row() == 1) {
            auto entry = std::make_unique<AddReminderMessageViewController>();
            entry->setDelegate(this);
            // The entry's view is loaded before its text is set; setText loads it as well.
            entry->view();
            entry->setText(editor_.message);
            navigation->pushViewController(std::move(entry), true);
        }
    });
    auto* group = new QWidget(view);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(16, 0, 16, 0);
    groupLayout->addWidget(options_);
    layout->addWidget(group);
    layout->addStretch(1);
    setView(view);
}

void AddReminderViewController::viewDidLoad() {
    // The picker starts at the current time, whatever date the constructor took.
    editor_.date = core::Date::now();
    showPickerDate();
    reloadOptions();
}

// Returning to this screen rereads both rows' values from the working copy.
void AddReminderViewController::viewDidAppear(bool) { reloadOptions(); }

void AddReminderViewController::configure(const ReminderValue& reminder) {
    editor_ = ReminderEditor::forReminder(reminder, core::Date::now());
    showPickerDate();
    reloadOptions();
}

void AddReminderViewController::reloadOptions() {
    // The labels do not exist before loadView; both are created together, so checking one covers
    // the other.
    if (!repeatDetail_) return;
    repeatDetail_->setText(QString::fromStdString(editor_.repeatText()));
    // Shown as the text it is, elided when long.
    const QString message = QString::fromStdString(editor_.message);
    // Elided on the right at kDetailWidth (230), the label's cap; the tooltip keeps the whole
    // message.
    messageDetail_->setText(messageDetail_->fontMetrics().elidedText(message, Qt::ElideRight, kDetailWidth));
    messageDetail_->setToolTip(message);
}

void AddReminderViewController::showPickerDate() {
    if (!datePicker_) return;
    // The time of the working copy's date on the app's calendar.
    const auto parts = appCalendar().components(editor_.date);
    // A date whose components lack an hour or a minute shows 0 for the missing part.
    datePicker_->setTime(QTime(parts.hour.value_or(0), parts.minute.value_or(0)));
}

core::Date AddReminderViewController::pickerDate() const {
    // Before the view is built, the working copy's date is returned as it is.
    if (!datePicker_) return editor_.date;
    // The picker shows hours and minutes; the day is the working copy's.
    const auto& calendar = appCalendar();
    auto parts = calendar.components(editor_.date);
    const QTime time = datePicker_->time();
    // With a working copy on the 5th and the picker at 19:05, the result is the 5th at 19:05 on
    // the app's calendar. A time already past stays past here; ReminderList moves a past one-off
    // time to its next occurrence.
    const auto date = calendar.date(
        {.year = parts.year, .month = parts.month, .day = parts.day, .hour = time.hour(), .minute = time.minute()});
    // When the calendar cannot build that date, the working copy's date is kept.
    return date.value_or(editor_.date);
}

void AddReminderViewController::messageDidChange(const std::string& text) {
    // Stored as notifications::boundedText returns it, so the row and a later save show the same
    // text.
    editor_.message = notifications::boundedText(text);
    reloadOptions();
    auto* navigation = navigationController();
    // Pops the message entry when it is still on top; when this screen is already on top, nothing
    // is popped.
    if (navigation && navigation->topViewController() != this) navigation->popViewController(true);
}

void AddReminderViewController::save() {
    const core::Date date = pickerDate();
    // Nothing is saved once the delegate's owner is gone or no delegate has been set.
    if (!delegateOwner_ || !delegate_) return;
    // A working copy made by configure holds the stored reminder, so Save updates it; a new copy
    // has none and creates one.
    if (editor_.reminder) {
        delegate_->updateReminder(*editor_.reminder, date, editor_.reminderDays, editor_.message);
    } else {
        delegate_->createReminder(date, editor_.reminderDays, editor_.message);
    }
}

void AddReminderViewController::cancel() {
    // Inside a navigation controller the whole stack is dismissed; on its own, the screen
    // dismisses itself.
    auto* screen = navigationController() ? static_cast<ui::ViewController*>(navigationController()) : this;
    screen->dismiss(true);
}

}  // namespace reminders
