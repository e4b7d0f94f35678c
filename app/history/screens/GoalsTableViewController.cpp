/*
 * Builds the goals settings screen as a QListWidget of sections, each a header, a switch row, a
 * value row and an optional footer, and keeps the shown switches and values in step with a
 * GoalsTableModel over the shared preferences. Values are edited in place: selecting a value row
 * makes its line edit writable, and Return, another row or leaving the screen hands the text to
 * the model, while Escape restores the earlier text. A value the model refuses puts the fallback
 * in the field, turns the switch off and shows an alert, here or, while leaving, on the screen
 * that stays in view. Each disappearance posts goalsDidChange.
 */
#include "history/screens/GoalsTableViewController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/ThemeColor.h"
#include "core/NotificationCenter.h"
#include "dispatch/Guard.h"
#include "dispatch/Queue.h"
#include "history/GoalHelpers.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"

namespace history {
namespace {

// The captions of each section: its header, its switch row and its value row, and the names of its controls.
struct SectionText {
    const char* header;
    const char* switchCaption;
    const char* valueCaption;
    const char* footer;
    const char* switchName;
    const char* fieldName;
};
// Indexed by section. An empty footer adds no footer row; the switch and field names become the
// controls' object names.
constexpr std::array<SectionText, GoalsTableModel::kSections> kSectionTexts = {{
    {"DAILY", "Daily Goal", "Push-Ups per Day", "Counts every push-up from midnight to midnight.", "dailySwitch",
     "dailyPushUpTextField"},
    {"WEEKLY", "Weekly Goal", "Push-Ups per Week", "The week starts on your calendar's first weekday.", "weeklySwitch",
     "weeklyPushUpTextField"},
    {"MONTHLY", "Monthly Goal", "Push-Ups per Month", "", "monthlySwitch", "monthlyPushUpTextField"},
    {"YEARLY", "Yearly Goal", "Push-Ups per Year", "", "yearlySwitch", "yearlyPushUpTextField"},
}};

constexpr int kRowHeight = 46;
const QColor kSelectedBackground = QColor::fromRgbF(0.196f, 0.196f, 0.2f);
// The theme's table-cell background (`Theme::tableViewCellBackgroundColor`), without making the theme (and its
// store row) for a settings screen.
const QColor kCellBackground(27, 27, 28);

// A caption on the left and `control` on the right, on the cell's background.
QWidget* makeRow(const QString& caption, QWidget* control) {
    auto* row = new QWidget;
    row->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    auto* label = new QLabel(caption, row);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet("color: white; font-size: 17px;");
    layout->addWidget(label);
    layout->addStretch(1);
    control->setParent(row);
    layout->addWidget(control);
    return row;
}

QListWidgetItem* addHeader(QListWidget* table, const QString& text, int height) {
    auto* item = new QListWidgetItem(text, table);
    // No flags makes headers and footers inert; they also carry no UserRole data, which the click
    // handler checks before selecting a row.
    item->setFlags(Qt::NoItemFlags);
    item->setForeground(QColor(142, 142, 147));
    QFont font = table->font();
    font.setPixelSize(13);
    item->setFont(font);
    item->setSizeHint({0, height});
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
    return item;
}

}  // namespace

GoalsTableViewController::GoalsTableViewController() : model_(Preferences::shared()) {
    setTitle(QString::fromStdString(LocalizedStrings::goals_title()));
}

GoalsTableViewController::~GoalsTableViewController() = default;

QCheckBox* GoalsTableViewController::switchOf(int section) const {
    const std::array<QCheckBox*, 4> switches = {dailySwitch, weeklySwitch, monthlySwitch, yearlySwitch};
    // A section outside 0...3 gives null, and so does a switch not yet made by loadView or already
    // destroyed; callers check for null.
    return section >= 0 && section < 4 ? switches[static_cast<std::size_t>(section)] : nullptr;
}

QLineEdit* GoalsTableViewController::fieldOf(int section) const {
    const std::array<QLineEdit*, 4> fields = {dailyPushUpTextField, weeklyPushUpTextField, monthlyPushUpTextField,
                                              yearlyPushUpTextField};
    return section >= 0 && section < 4 ? fields[static_cast<std::size_t>(section)] : nullptr;
}

void GoalsTableViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName("goalsView");
    root->setStyleSheet("#goalsView { background: black; }");
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);

    // The in-page bar with a title and Done stays hidden unless viewWillAppear finds the screen
    // presented on its own.
    modalBar_ = new QWidget(root);
    modalBar_->setObjectName("goalsBar");
    modalBar_->setFixedHeight(56);
    auto* barLayout = new QHBoxLayout(modalBar_);
    barLayout->setContentsMargins(16, 0, 8, 0);
    auto* title = new QLabel(this->title(), modalBar_);
    title->setObjectName("goalsTitleLabel");
    title->setStyleSheet("color: white; font-size: 28px; font-weight: bold;");
    auto* done = new QPushButton(QStringLiteral("Done"), modalBar_);
    done->setObjectName("goalsDoneButton");
    done->setCursor(Qt::PointingHandCursor);
    done->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 6px 8px; font-size: 17px;"
                                " font-weight: bold; }")
                            .arg(shell::themeColor().name()));
    connect(done, &QPushButton::clicked, this, [this] {
        // The navigation controller around the screen is what was presented.
        ui::ViewController* shown = navigationController();
        (shown ? shown : this)->dismiss(true);
    });
    barLayout->addWidget(title, 1);
    barLayout->addWidget(done);
    modalBar_->hide();
    layout->addWidget(modalBar_);

    table_ = new QListWidget(root);
    table_->setObjectName("goalsTable");
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows take the list's width whenever it changes.
    table_->setResizeMode(QListView::Adjust);
    // Only enabled items, the switch and value rows, get the cell background and hover colour;
    // headers and footers, having no flags, stay on black.
    table_->setStyleSheet(QString("QListWidget { background: black; border: none; }"
                                  "QListWidget::item { border: none; padding-left: 16px; }"
                                  "QListWidget::item:enabled { background: %1; }"
                                  "QListWidget::item:enabled:hover { background: %2; }")
                              .arg(kCellBackground.name(), kSelectedBackground.name()));
    layout->addWidget(table_);

    // Pointers to the members, so the loop can store each section's new controls in its named
    // member.
    std::array<QPointer<QCheckBox>*, 4> switches = {&dailySwitch, &weeklySwitch, &monthlySwitch, &yearlySwitch};
    std::array<QPointer<QLineEdit>*, 4> fields = {&dailyPushUpTextField, &weeklyPushUpTextField,
                                                  &monthlyPushUpTextField, &yearlyPushUpTextField};
    for (int section = 0; section < GoalsTableModel::kSections; ++section) {
        const auto s = static_cast<std::size_t>(section);
        const SectionText& text = kSectionTexts[s];
        // The first header is taller, 44 against 36 pixels, for more room above the first section.
        addHeader(table_, QString::fromLatin1(text.header), section == 0 ? 44 : 36);

        auto* toggle = new GoalSwitch;
        toggle->setObjectName(QString::fromLatin1(text.switchName));
        *switches[s] = toggle;
        // clicked fires only on a user toggle, not on setChecked, so loading and the refusal
        // paths, which call setChecked, never re-enter goalSwitched.
        connect(toggle, &QCheckBox::clicked, this, [this, section] { goalSwitched(section); });
        auto* switchItem = new QListWidgetItem(table_);
        // The row's action is its switch: no press look, and Space or Return on the row flips the switch.
        switchItem->setFlags(Qt::ItemIsEnabled);
        switchItem->setSizeHint({0, kRowHeight});
        // UserRole holds (section, row), row 0 for the switch and 1 for the value; the click
        // handler passes the two on to didSelectRow.
        switchItem->setData(Qt::UserRole, QPoint(section, 0));
        table_->setItemWidget(switchItem, makeRow(QString::fromLatin1(text.switchCaption), toggle));
        switchItems_[s] = switchItem;

        auto* field = new QLineEdit;
        field->setObjectName(QString::fromLatin1(text.fieldName));
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field->setFixedWidth(150);
        // Fields start read-only; only didSelectRow makes one writable, and the stylesheet greys
        // read-only text.
        field->setReadOnly(true);
        field->setFrame(false);
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        field->setStyleSheet(QString("QLineEdit { background: transparent; color: %1; font-size: 17px; border: none; }"
                                     "QLineEdit[readOnly=\"true\"] { color: rgb(174, 174, 178); }")
                                 .arg(shell::themeColor().name()));
        *fields[s] = field;
        // Escape ends an edit before it leaves the page.
        field->installEventFilter(this);
        // Return only counts for the field being edited, and the edit is closed before
        // pushUpsEdited so a refusal finds no edit in progress.
        connect(field, &QLineEdit::returnPressed, this, [this, section] {
            if (editing_ != section) return;
            editing_.reset();
            if (QLineEdit* f = fieldOf(section)) f->setReadOnly(true);
            pushUpsEdited(section);
        });
        auto* valueItem = new QListWidgetItem(table_);
        valueItem->setSizeHint({0, kRowHeight});
        valueItem->setData(Qt::UserRole, QPoint(section, 1));
        table_->setItemWidget(valueItem, makeRow(QString::fromLatin1(text.valueCaption), field));
        valueItems_[s] = valueItem;

        // The first character of an empty footer is its terminator, so the monthly and yearly
        // sections get no footer row.
        if (*text.footer)
            addHeader(table_, QString::fromLatin1(text.footer), 28)->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    connect(table_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QVariant place = item->data(Qt::UserRole);
        if (!place.isValid()) return;
        didSelectRow(place.toPoint().x(), place.toPoint().y());
    });
    setView(root);
}

void GoalsTableViewController::viewDidLoad() {
    for (int section = 0; section < GoalsTableModel::kSections; ++section) {
        // setChecked emits no clicked, so showing the stored state writes nothing back to the
        // model.
        if (QCheckBox* toggle = switchOf(section)) toggle->setChecked(model_.isEnabled(section));
    }
    for (int section = 0; section < GoalsTableModel::kSections; ++section) {
        if (QLineEdit* field = fieldOf(section)) field->setText(QString::fromStdString(model_.initialText(section)));
    }
    reloadData();
}

void GoalsTableViewController::viewWillAppear(bool) {
    ui::NavigationController* navigation = navigationController();
    // Presented alone: this screen is the root of its navigation controller and that controller
    // was presented. Then the in-page bar with Done takes the navigation bar's place.
    const bool presentedAlone = navigation && !navigation->viewControllers().empty() &&
                                navigation->viewControllers().front() == this &&
                                navigation->presentingViewController() != nullptr;
    if (presentedAlone) navigation->setNavigationBarHidden(true);
    modalBar_->setVisible(presentedAlone);
}

void GoalsTableViewController::viewWillDisappear(bool) {
    // Leaving the screen ends the editing, as leaving the field would; a refusal is shown by the screen that
    // stays in view.
    if (!editing_) return;
    const int section = *editing_;
    editing_.reset();
    if (QLineEdit* field = fieldOf(section)) field->setReadOnly(true);
    // leaving_ makes showInvalidGoalAlert send a refusal's alert to screenThatStays instead of
    // this screen, which is going away; it is cleared right after.
    leaving_ = true;
    pushUpsEdited(section);
    leaving_ = false;
}

void GoalsTableViewController::viewDidDisappear(bool) {
    // Posted on every disappearance, whether or not a goal changed.
    core::NotificationCenter::defaultCenter().post(GoalHelpers::goalsDidChange);
}

ui::ViewController* GoalsTableViewController::screenThatStays() {
    ui::NavigationController* navigation = navigationController();
    // With no navigation controller there is no other screen to show an alert, so this one is
    // used.
    if (!navigation) return this;
    const auto& stack = navigation->viewControllers();
    // Popped: the screen under it is the one in view.
    if (std::find(stack.begin(), stack.end(), this) == stack.end()) {
        return navigation->topViewController() ? navigation->topViewController() : this;
    }
    // Presented on its own: it goes with its navigation controller, back to the screen that presented it.
    if (stack.front() == this && navigation->presentingViewController()) return navigation->presentingViewController();
    // Another tab or a screen over it: it stays, and so does what it presents.
    return this;
}

void GoalsTableViewController::pushUpsEdited(int section) {
    QLineEdit* field = fieldOf(section);
    if (!field) return;
    // The text is always passed as present, even when empty; any result but stored takes the
    // refusal path below.
    const std::optional<std::string> text = field->text().toStdString();
    if (model_.valueEdited(section, text) == GoalsTableModel::Edit::stored) return;
    // The field shows the section's fallback from the model's goal table, and the switch goes off
    // without emitting clicked.
    field->setText(QString::number(GoalsTableModel::goals()[static_cast<std::size_t>(section)].fallback));
    if (QCheckBox* toggle = switchOf(section)) toggle->setChecked(false);
    showInvalidGoalAlert(section);
}

void GoalsTableViewController::goalSwitched(int section) {
    QCheckBox* toggle = switchOf(section);
    QLineEdit* field = fieldOf(section);
    if (!toggle || !field) return;
    const bool on = toggle->isChecked();
    // The model stores the flag, then the value as an edit would; a refusal takes the screen's refusal path.
    if (model_.goalSwitched(section, on, field->text().toStdString()) == GoalsTableModel::Edit::refused) {
        field->setText(QString::number(GoalsTableModel::goals()[static_cast<std::size_t>(section)].fallback));
        toggle->setChecked(false);
        showInvalidGoalAlert(section);
    }
    // Reloaded on success too, as the model's row count for the section may follow the switch.
    reloadSection(section);
}

std::unique_ptr<ui::AlertController> GoalsTableViewController::makeInvalidGoalAlert() {
    auto alert = std::make_unique<ui::AlertController>(QStringLiteral("You can do better than that!"),
                                                       QStringLiteral("Goals must be higher than 0 push-ups."));
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()));
    return alert;
}

void GoalsTableViewController::showInvalidGoalAlert(int section) {
    // Only while leaving is the alert routed elsewhere; otherwise this screen presents it at once.
    ui::ViewController* presenter = leaving_ ? screenThatStays() : this;
    if (presenter == this) {
        present(makeInvalidGoalAlert(), true);
    } else {
        // The goal is off now; the person sees why on the screen they come back to, once it is in view.
        dispatch::Queue::main()->async(dispatch::Guard(presenter),
                                       [presenter] { presenter->present(makeInvalidGoalAlert(), true); });
    }
    // The model has turned the goal off and stored its fallback value already; the table follows.
    (void)section;
    reloadData();
}

void GoalsTableViewController::didSelectRow(int section, int row) {
    // The previous edit is remembered before every field is closed, so it can be stored after the
    // new field opens.
    const std::optional<int> previous = editing_;
    editing_.reset();
    for (int s = 0; s < GoalsTableModel::kSections; ++s) {
        QLineEdit* field = fieldOf(s);
        if (!field) continue;
        field->setReadOnly(true);
        // Example: clearing the daily value and tapping the weekly row sets the daily text to 0
        // here, and the final pushUpsEdited then hands "0" to the model.
        if (field->text().isEmpty()) field->setText(QStringLiteral("0"));
    }
    if (row == 1 && section >= 0 && section < GoalsTableModel::kSections) {
        if (QLineEdit* field = fieldOf(section)) {
            editing_ = section;
            textBeforeEdit_ = field->text();
            field->setReadOnly(false);
            field->setFocus(Qt::MouseFocusReason);
            table_->scrollToItem(valueItems_[static_cast<std::size_t>(section)], QAbstractItemView::PositionAtCenter);
            // A 0 is cleared on opening so typing replaces it; textBeforeEdit_ still holds "0" for
            // Escape to restore.
            if (field->text() == QStringLiteral("0")) field->clear();
        }
    }
    // The field that took typing until now is done with: its value is stored or refused.
    if (previous && previous != editing_) pushUpsEdited(*previous);
}

bool GoalsTableViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && editing_ && watched == fieldOf(*editing_)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Escape counts with no modifier or the keypad one only; every other event goes on to the
        // base filter.
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            cancelEditing();
            return true;
        }
    }
    return ui::ViewController::eventFilter(watched, event);
}

void GoalsTableViewController::cancelEditing() {
    if (!editing_) return;
    const int section = *editing_;
    editing_.reset();
    QLineEdit* field = fieldOf(section);
    if (!field) return;
    // The value goes back to what it was; nothing is stored, and the keyboard stays on the value's row.
    field->setText(textBeforeEdit_);
    field->setReadOnly(true);
    const QModelIndex row = table_->indexFromItem(valueItems_[static_cast<std::size_t>(section)]);
    // Focus moves from the field to the list; NoUpdate makes the value row current without
    // selecting it.
    if (table_->selectionModel()) table_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    table_->setFocus(Qt::OtherFocusReason);
}

void GoalsTableViewController::reloadData() {
    for (int section = 0; section < GoalsTableModel::kSections; ++section) reloadSection(section);
}

void GoalsTableViewController::reloadSection(int section) {
    // Does nothing before loadView has made the table, or for a section outside the model's range.
    if (!table_ || section < 0 || section >= GoalsTableModel::kSections) return;
    const auto s = static_cast<std::size_t>(section);
    // A section shows its value row only when the model reports more than one row for it.
    const bool showsValue = model_.numberOfRows(section, GoalsTableModel::kRowsPerSection) > 1;
    valueItems_[s]->setHidden(!showsValue);
    // The row's widget follows at once, not only at the list's next layout.
    if (QWidget* cell = table_->itemWidget(valueItems_[s])) cell->setVisible(showsValue);
    for (QListWidgetItem* item : {switchItems_[s], valueItems_[s]}) {
        // The row widgets holding the switch and field are repainted, not made anew.
        if (QWidget* cell = table_->itemWidget(item)) cell->update();
    }
}

}  // namespace history
