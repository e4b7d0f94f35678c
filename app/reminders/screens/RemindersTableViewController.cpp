/*
 * Shows the stored reminders as rows with a time, a detail line and an on/off switch, and drives
 * the ReminderList that stores and schedules them. Edit mode swaps each row's switch for a delete
 * button and a disclosure mark, and lets a row open the editor. The add button first checks
 * notification authorization before it opens an empty editor. The screen is the editor's delegate:
 * createReminder and updateReminder write through the list, refetch, rebuild and dismiss the
 * presented editor. Every change ends in reload, which rebuilds all rows from the list; after
 * toggles and deletes the rebuild waits for a later turn of the main queue.
 */
#include "reminders/screens/RemindersTableViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "controls/ViewHelpers.h"
#include "core/Bundle.h"
#include "dispatch/Queue.h"
#include "model/UpdatedCoreDataStack.h"
#include "reminders/Notifications.h"
#include "reminders/ReminderEditor.h"
#include "reminders/screens/ReminderStyle.h"
#include "reminders/screens/ReminderSwitch.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/KeyboardFocus.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"

namespace reminders {
namespace {

// The height of each row in pixels, set as the item's size hint; a width of 0 leaves the width to
// the list.
constexpr int kRowHeight = 80;

// Plain text format, so a reminder's message is shown exactly as typed and never read as rich
// text; the transparent background lets the row's item colour show through.
QLabel* label(QWidget* parent, const QString& name, const QFont& font, const QString& color) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return l;
}

}  // namespace

RemindersTableViewController::RemindersTableViewController(UpdatedCoreDataStack& stack)
    : list_(std::make_shared<ReminderList>(stack)) {
    setTitle(QString::fromUtf8(interfaceText::listTitle));
    // The list is shared and can report a failure after this screen is gone, so the handler
    // reaches back only through a guarded pointer and drops the report once the screen is
    // destroyed.
    QPointer<RemindersTableViewController> self(this);
    list_->setFailureHandler([self](ReminderFailure failure) {
        if (self) self->showFailure(failure);
    });
}

void RemindersTableViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("remindersView"));
    shell::fillBlack(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 8, 0);
    editButton_ = makeBarButton(QString::fromStdString(LocalizedStrings::edit()), QStringLiteral("editButton"), view);
    addButton_ = makeBarButton(QString::fromUtf8(interfaceText::add), QStringLiteral("addButton"), view);
    // Overrides the size 17 that makeBarButton sets, so the "+" is drawn larger than the Edit
    // text.
    addButton_->setFont(ui::systemFont(28));
    bar->addWidget(editButton_);
    bar->addStretch(1);
    bar->addWidget(addButton_);
    layout->addLayout(bar);
    // Flipping editing_ changes which controls reload builds into each row and whether a click on
    // a row opens the editor.
    QObject::connect(editButton_, &QPushButton::clicked, this, [this] { setEditing(!editing_); });
    QObject::connect(addButton_, &QPushButton::clicked, this, [this] { addNewReminder(); });

    // Shown only where no notification service can be reached: reminders are kept, but none would show.
    serviceNotice_ = label(view, QStringLiteral("notificationServiceNotice"), ui::systemFont(15),
                           QStringLiteral("rgb(255, 214, 10)"));
    serviceNotice_->setText(QString::fromStdString(LocalizedStrings::reminders_no_notification_service()));
    serviceNotice_->setWordWrap(true);
    serviceNotice_->setContentsMargins(16, 0, 16, 0);
    serviceNotice_->hide();
    layout->addWidget(serviceNotice_);

    table_ = makeTable(view, QStringLiteral("remindersTable"));
    layout->addWidget(table_, 1);
    QObject::connect(table_, &QListWidget::clicked, this, [this](const QModelIndex& index) {
        // Rows open only while editing; opening one ends editing.
        if (!editing_ || index.row() < 0) return;
        // The row is taken before setEditing rebuilds the rows. openEditor checks it against the
        // list again, so a row that no longer exists opens an editor for a new reminder instead.
        const auto row = static_cast<std::size_t>(index.row());
        setEditing(false);
        openEditor(row);
    });

    // The empty state over the table.
    emptyView_ = new QWidget(table_);
    emptyView_->setObjectName(QStringLiteral("emptyView"));
    auto* emptyLayout = new QVBoxLayout(emptyView_);
    emptyLayout->setContentsMargins(20, 0, 20, 0);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch(1);
    auto* emptyTitle =
        label(emptyView_, QStringLiteral("emptyTitleLabel"), ui::boldSystemFont(18), QStringLiteral("white"));
    emptyTitle->setText(QString::fromStdString(LocalizedStrings::reminders_empty_title()));
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyMessage = label(emptyView_, QStringLiteral("emptyMessageLabel"), ui::systemFont(17),
                               QStringLiteral("rgb(174, 174, 178)"));
    emptyMessage->setText(QString::fromStdString(LocalizedStrings::reminders_empty_message()));
    emptyMessage->setAlignment(Qt::AlignCenter);
    emptyMessage->setWordWrap(true);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyMessage);
    emptyLayout->addStretch(1);
    setView(view);
}

// Asks for notification permission as soon as the list's view is built, before the add button is
// ever pressed.
void RemindersTableViewController::viewDidLoad() { Notifications::requestAuthorization(); }

void RemindersTableViewController::viewWillAppear(bool) {
    // Shows whatever the list already holds at once, before the fetch below completes.
    reload();
    QPointer<RemindersTableViewController> self(this);
    Notifications::checkServiceReach([self](notifications::ServiceReach reach) {
        if (self && self->serviceNotice_)
            self->serviceNotice_->setVisible(reach != notifications::ServiceReach::reachable);
    });
    list_->fetchReminders([self] {
        if (!self) return;
        self->reload();
        // The last reload is there so the rows show any reminders that deactivatePastReminders has
        // just switched off.
        self->list_->deactivatePastReminders();
        self->reload();
    });
}

void RemindersTableViewController::reload() {
    if (!table_) return;
    // The keyboard stays on its row: a switch flipped by a key on the row rebuilds the rows.
    const int currentRow = table_->currentRow();
    table_->clear();
    const auto& reminders = list_->reminders();
    // The empty state shows exactly when the list holds no reminders and hides as soon as there is
    // one.
    emptyView_->setVisible(reminders.empty());
    emptyView_->setGeometry(table_->rect());
    for (std::size_t row = 0; row < reminders.size(); ++row) {
        const auto& value = reminders[row];
        // The row number is added to each widget's object name, so row 2 gets "timeLabel2",
        // "detailLabel2" and "reminderSwitch2" or "deleteButton2".
        const QString n = QString::number(row);
        auto* item = new QListWidgetItem(table_);
        item->setSizeHint(QSize(0, kRowHeight));
        // Outside editing a row's action is its switch: no press look, and Space or Return on the row flips it.
        if (!editing_) item->setFlags(Qt::ItemIsEnabled);
        auto* cell = new QWidget;
        cell->setObjectName(QStringLiteral("reminderCell") + n);
        auto* cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(16, 0, 16, 0);
        if (editing_) {
            auto* remove = new QPushButton(QString::fromUtf8(interfaceText::deleteRow), cell);
            remove->setObjectName(QStringLiteral("deleteButton") + n);
            remove->setFont(ui::systemFont(15, QFont::DemiBold));
            remove->setStyleSheet(
                QStringLiteral("QPushButton { color: white; background: rgb(255, 59, 48);"
                               " border: none; border-radius: 8px; padding: 6px 10px; }"));
            ui::KeyboardFocus::setDestructive(*remove);
            // The captured row index is valid only until the next rebuild; every change to the
            // list is therefore followed by reload, which reconnects all rows.
            QObject::connect(remove, &QPushButton::clicked, this, [this, row] { deleteReminder(row); });
            cellLayout->addWidget(remove);
            cellLayout->addSpacing(8);
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* timeRow = new QHBoxLayout;
        timeRow->setSpacing(4);
        auto* time = label(cell, QStringLiteral("timeLabel") + n, ui::systemFont(40, QFont::Light),
                           value.active ? QStringLiteral("white") : QStringLiteral("rgb(142, 142, 147)"));
        auto* amPm = label(cell, QStringLiteral("amPmLabel") + n, ui::systemFont(22, QFont::Light),
                           value.active ? QStringLiteral("white") : QStringLiteral("rgb(142, 142, 147)"));
        // A reminder without a fire date keeps both time labels empty and shows only its detail
        // line.
        if (value.fireDate) {
            time->setText(QString::fromStdString(ReminderList::timeText(*value.fireDate)));
            amPm->setText(QString::fromStdString(ReminderList::amPmText(*value.fireDate)));
        }
        timeRow->addWidget(time, 0, Qt::AlignBottom);
        timeRow->addWidget(amPm, 0, Qt::AlignBottom);
        timeRow->addStretch(1);
        texts->addLayout(timeRow);
        auto* detail =
            label(cell, QStringLiteral("detailLabel") + n, ui::systemFont(15), QStringLiteral("rgb(174, 174, 178)"));
        detail->setText(QString::fromStdString(ReminderList::detailText(value)));
        texts->addWidget(detail);
        cellLayout->addLayout(texts, 1);
        if (editing_) {
            auto* chevron =
                label(cell, QStringLiteral("disclosure") + n, ui::systemFont(24), QStringLiteral("rgb(99, 99, 102)"));
            chevron->setText(QStringLiteral("\u203A"));
            cellLayout->addWidget(chevron);
        } else {
            auto* toggle = new ReminderSwitch(cell);
            toggle->setObjectName(QStringLiteral("reminderSwitch") + n);
            // The state is set before the signal is connected, so setting up the row does not call
            // reminderCellDidToggle.
            toggle->setChecked(value.active);
            QObject::connect(toggle, &QAbstractButton::toggled, this,
                             [this, row](bool on) { reminderCellDidToggle(row, on); });
            cellLayout->addWidget(toggle);
        }
        table_->setItemWidget(item, cell);
    }
    // Restores the remembered current row without selecting it, and only while that row still
    // exists: if current row 3 was remembered and 2 rows remain, no current row is set.
    if (currentRow >= 0 && currentRow < table_->count() && table_->selectionModel()) {
        table_->selectionModel()->setCurrentIndex(table_->model()->index(currentRow, 0), QItemSelectionModel::NoUpdate);
    }
}

// Changes the button text between Done and Edit, then rebuilds every row for the new mode.
void RemindersTableViewController::setEditing(bool editing) {
    editing_ = editing;
    if (editButton_)
        editButton_->setText(QString::fromStdString(editing ? LocalizedStrings::done() : LocalizedStrings::edit()));
    reload();
}

void RemindersTableViewController::reminderCellDidToggle(std::size_t row, bool isOn) {
    // A switch of a row that is gone does nothing; the table is rebuilt after the queue's turn, never from
    // inside the switch's own signal.
    if (!list_->toggle(row, isOn)) return;
    dispatch::Queue::main()->async(QPointer<QObject>(this), [this] { reload(); });
}

void RemindersTableViewController::deleteReminder(std::size_t row) {
    // Deferred like a toggle: the clicked delete button belongs to a row that reload destroys, so
    // the rebuild runs on a later turn instead of inside the button's own signal.
    list_->deleteReminder(row);
    dispatch::Queue::main()->async(QPointer<QObject>(this), [this] { reload(); });
}

void RemindersTableViewController::createReminder(core::Date date, ReminderDays days, const std::string& message) {
    // The editor is dismissed at once, without waiting for the refetch, which rebuilds the rows
    // when it completes.
    list_->createReminder(date, days, message);
    QPointer<RemindersTableViewController> self(this);
    list_->fetchReminders([self] {
        if (self) self->reload();
    });
    if (presentedViewController()) presentedViewController()->dismiss(true);
}

void RemindersTableViewController::updateReminder(const ReminderValue& reminder, core::Date date, ReminderDays days,
                                                  const std::string& message) {
    const auto& rows = list_->reminders();
    // Finds the reminder's row by its stored object. If none matches, nothing is updated, but the
    // list is still refetched and the editor still dismissed.
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].object == reminder.object) {
            list_->updateReminder(row, date, days, message);
            break;
        }
    }
    QPointer<RemindersTableViewController> self(this);
    list_->fetchReminders([self] {
        if (self) self->reload();
    });
    // Rebuilds right away from the list as it stands, and again once the refetch above completes.
    reload();
    if (presentedViewController()) presentedViewController()->dismiss(true);
}

void RemindersTableViewController::addNewReminder() {
    QPointer<RemindersTableViewController> self(this);
    // The status arrives through a callback; the guarded pointer drops it if the screen is gone by
    // then.
    Notifications::checkAuthorizationStatus([self](notifications::AuthorizationStatus status) {
        if (self) self->handleAuthorizationStatus(status);
    });
}

void RemindersTableViewController::handleAuthorizationStatus(notifications::AuthorizationStatus status) {
    switch (addActionFor(status)) {
        case AddAction::requestAuthorization:
            // This press only asks for permission and does not open the editor; the add button
            // must be pressed again.
            Notifications::requestAuthorization();
            break;
        case AddAction::showDeniedAlert:
            showNotificationsDeniedAlert();
            break;
        case AddAction::openEditor:
            openEditor(std::nullopt);
            break;
    }
}

void RemindersTableViewController::openEditor(std::optional<std::size_t> row) {
    auto editor = std::make_unique<AddReminderViewController>();
    // The screen is both the delegate and the owner whose destruction makes the editor's Save do
    // nothing.
    editor->setDelegate(this, this);
    // Loads the editor's view first, because configure expects the view to have loaded.
    editor->view();
    // With no row (the add button) the editor stays unconfigured and starts a new reminder.
    if (row && *row < list_->reminders().size()) editor->configure(list_->reminders()[*row]);
    auto navigation = std::make_unique<ui::NavigationController>(std::move(editor));
    navigation->setModalPresentationStyle(ui::PresentationStyle::pageSheet);
    present(std::move(navigation), true);
}

void RemindersTableViewController::showFailure(ReminderFailure failure) {
    std::string title;
    std::string message;
    // Each failure kind is mapped to its own localized title and message.
    switch (failure) {
        case ReminderFailure::notScheduled:
            title = LocalizedStrings::reminders_not_scheduled_title();
            message = LocalizedStrings::reminders_not_scheduled_message();
            break;
        case ReminderFailure::notChanged:
            title = LocalizedStrings::reminders_not_changed_title();
            message = LocalizedStrings::reminders_not_changed_message();
            break;
        case ReminderFailure::notSaved:
            title = LocalizedStrings::reminders_not_saved_title();
            message = LocalizedStrings::reminders_not_saved_message();
            break;
    }
    // After the operation's own turn, in which the editor that handed it over is dismissed.
    dispatch::Queue::main()->async(QPointer<QObject>(this), [this, title, message] {
        auto alert =
            std::make_unique<ui::AlertController>(QString::fromStdString(title), QString::fromStdString(message));
        alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
        // Walks to the front-most presented controller, so the alert appears over whatever is on
        // top when the task runs, not under it.
        ui::ViewController* front = this;
        while (front->presentedViewController()) front = front->presentedViewController();
        front->present(std::move(alert), true);
    });
}

void RemindersTableViewController::showNotificationsDeniedAlert() {
    auto alert = std::make_unique<ui::AlertController>(
        QString::fromStdString(LocalizedStrings::reminders_notification_denied_title()),
        QString::fromStdString(LocalizedStrings::reminders_notification_denied_message()));
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
    QPointer<RemindersTableViewController> self(this);
    // A second action besides OK; it reaches the screen only through a guarded pointer and does
    // nothing once the screen is gone.
    alert->addAction(QString::fromStdString(LocalizedStrings::open_settings()),
                     ui::AlertController::ActionStyle::defaultStyle, [self] {
                         if (self) self->openAppSettings();
                     });
    present(std::move(alert), true);
}

void RemindersTableViewController::openAppSettings() {
    // The settings link followed directly by the app's identifier, handed to the application object, which
    // passes links it does not own to the desktop (or a test's opener).
    const QUrl url(QStringLiteral("app-settings:") +
                   QString::fromStdString(core::Bundle::main().identifier().value_or(std::string())));
    // If the link is invalid or there is no application object, nothing happens and no message is
    // shown.
    if (url.isValid() && ui::Application::shared()) ui::Application::shared()->openUrl(url);
}

}  // namespace reminders
