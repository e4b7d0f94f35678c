/*
 * Builds the settings screen as a QListWidget of header, row and footer items, and `reloadData`
 * rebuilds the whole list after each change. Row titles come from a static definition table per
 * section, trimmed by `SettingsTableModel` (for example by the sound state). The switches,
 * detection segments, health label and counter preview are made once in `loadView` and moved
 * between the view and the row cells on each rebuild. `rowOfItem_` maps every list item back to
 * its section and row, with section -1 for headers and footers, and clicks go through it to
 * `didSelectRow`. Everything outside the screen comes from the `SettingsServices` copied at
 * construction, and `loadView` must run before the other calls because they use the controls it
 * creates.
 */
#include "settings/screens/SettingsTableViewController.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <array>

#include "controls/CameraPermissions.h"
#include "controls/PushUpButtonView.h"
#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "core/Analytics.h"
#include "core/NotificationCenter.h"
#include "core/SoftAssert.h"
#include "dispatch/Queue.h"
#include "model/DeviceCapabilities.h"
#include "model/Preferences.h"
#include "settings/screens/ImageCropperViewController.h"
#include "settings/screens/PictureFile.h"
#include "shell/EmailPresenter.h"
#include "shell/Registry.h"
#include "shell/Theme.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "ui/SheetCornerRadius.h"

namespace settings {
namespace {

using Key = Preferences::PreferenceType;

// Height of an ordinary row, and of the taller row that holds the 150-pixel counter preview and
// its Edit button.
constexpr int kRowHeight = 46;
constexpr int kPreviewRowHeight = 170;
// Background of a pressed row, placed into the list's style sheet in `loadView`.
const QColor kSelectedBackground = QColor::fromRgbF(0.196f, 0.196f, 0.2f);

// The rows the screen has per section (before the sound rule), their titles and, for rows that lead on, the
// identifier of the screen they open.
struct RowDefinition {
    const char* title;
    const char* objectName;
    // In `didSelectRow`, "goalsSegue" goes through `performSegue` and any other non-empty value
    // goes through the registry. Any non-empty value also adds the "›" mark to the cell.
    const char* opens;  // a registered screen, "goalsSegue", "themes", "permissions" or empty
};
// The table is indexed by the underlying value of `Section`, so its order must follow the enum's.
// `rowTitles` and `makeCell` index it by row, so the model's row count for a section must not
// exceed that section's entries. In the sounds section the row number also serves as the stored
// sound index: rows 0 to 4.
const std::array<std::vector<RowDefinition>, sectionCount>& rowDefinitions() {
    static const std::array<std::vector<RowDefinition>, sectionCount> definitions = {{
        {{"", "detectionRow", ""}},
        {{"Sound", "soundRow", ""}, {"Voice", "voiceRow", "VoicesTableViewController"}},
        {{"Stronger", "soundStronger", ""},
         {"Counting", "soundCounting", ""},
         {"Beep", "soundBeep", ""},
         {"Switch Off", "soundOff", ""},
         {"Switch On", "soundOn", ""}},
        {{"Countdown Timer", "countdownRow", ""},
         {"Workout Settings", "workoutSettingsRow", "WorkoutSettingsTableViewController"},
         {"Goals", "goalsRow", "goalsSegue"},
         {"Reminders", "remindersRow", "RemindersTableViewController"},
         {"Health Records", "appleHealthRow", "AppleHealthViewController"},
         {"Theme Color", "themeRow", "ThemeCollectionViewController"},
         {"Export Data", "exportRow", "ExportTableViewController"}},
        {{"Counter Picture", "pictureTitleRow", ""},
         {"Choose Picture", "choosePictureRow", ""},
         {"", "previewRow", ""}},
        {{"Rate Plimset", "rateRow", ""},
         {"Send Feedback", "feedbackRow", ""},
         {"Help Translate", "translateRow", ""},
         {"Support Plimset", "tipsRow", ""}},
        {{"App Permissions", "permissionsRow", "AppPermissionsViewController"},
         {"Delete All Workouts", "deleteAllRow", ""}},
    }};
    return definitions;
}
// Headers and footers are indexed like `rowDefinitions`, and an empty string means none. The
// detection footer here is never used: `footerText` takes it from the model.
const std::array<const char*, sectionCount> kHeaders = {"COUNTING METHOD", "SOUND", "SOUNDS", "SETTINGS",
                                                        "COUNTER PICTURE", "ABOUT", "DATA"};
const std::array<const char*, sectionCount> kFooters = {"",
                                                        "",
                                                        "Click a sound, or press Return on it, to hear it.",
                                                        "",
                                                        "The picture shows inside the counter during a workout.",
                                                        "Plimset is made by a small team. Thank you for your support!",
                                                        ""};

// The label ignores the mouse, so a click on a row's text still reaches the list item underneath
// and selects the row.
QLabel* makeLabel(const QString& text, QWidget* parent, const QString& style) {
    auto* label = new QLabel(text, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(style);
    return label;
}

}  // namespace

// The mail presenter is made once: by the service's factory when there is one, else a default one.
// The demo player is also made once, and its calls stay empty without a factory, which is why
// `didSelectRow` checks each call before using it.
SettingsTableViewController::SettingsTableViewController(SettingsServices services)
    : services_(std::move(services)),
      emailPresenter_(services_.makeEmailPresenter ? services_.makeEmailPresenter()
                                                   : std::make_unique<EmailPresenter>()) {
    // Later code uses these four stores without null checks.
    PLIMSET_SOFT_ASSERT(services_.preferences && services_.theme && services_.analytics && services_.registry,
                        "the settings screen needs its stores");
    if (services_.makeDemoPlayer) demoSoundManager_ = services_.makeDemoPlayer();
    setTitle(QString::fromStdString(LocalizedStrings::settings_title()));
}

SettingsTableViewController::~SettingsTableViewController() = default;

void SettingsTableViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("settingsView"));
    shell::fillBlack(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);

    table_ = new QListWidget(view);
    table_->setObjectName(QStringLiteral("settingsTable"));
    table_->setFrameShape(QFrame::NoFrame);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setWordWrap(true);  // long footers wrap
    // Header and footer items are disabled, so the `:disabled` rule gives them a black background,
    // no border and horizontal padding, which sets them apart from the rows.
    table_->setStyleSheet(
        QStringLiteral("QListWidget { background: black; outline: none; }"
                       "QListWidget::item { background: %1; border-bottom: 1px solid #38383a; }"
                       "QListWidget::item:selected { background: %2; }"
                       "QListWidget::item:disabled { background: black; border: none; padding-left: 16px;"
                       " padding-right: 16px; }")
            .arg(services_.theme->tableViewCellBackgroundColor().name(), kSelectedBackground.name()));
    layout->addWidget(table_);

    // The controls live as long as the screen; rows are rebuilt around them.
    auto* sound = new SettingsSwitch(view);
    sound->setObjectName(QStringLiteral("soundSwitch"));
    soundSwitch = sound;
    auto* countdown = new SettingsSwitch(view);
    countdown->setObjectName(QStringLiteral("countdownTimerSwitch"));
    countdownTimerSwitch = countdown;
    sensorSegmentedControl = new QWidget(view);
    sensorSegmentedControl->setObjectName(QStringLiteral("sensorSegmentedControl"));
    auto* segmentLayout = new QHBoxLayout(sensorSegmentedControl);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    segments_ = new QButtonGroup(sensorSegmentedControl);
    segments_->setExclusive(true);
    appleHealthStatusLabel = new QLabel(view);
    appleHealthStatusLabel->setObjectName(QStringLiteral("appleHealthStatusLabel"));
    appleHealthStatusLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    appleHealthStatusLabel->setStyleSheet(QStringLiteral("color: #8e8e93; font-size: 17px;"));
    pushUpButtonView = new shell::PushUpButtonView(view);
    pushUpButtonView->setObjectName(QStringLiteral("pushUpButtonView"));
    pushUpButtonView->setFixedSize(150, 150);
    pushUpButtonView->setup();
    // The workout's counter font fills a counter twice this size: the preview's count keeps its proportion.
    pushUpButtonView->setRepLabelFont(60, 60);
    // The controls stay hidden in the view until `makeCell` adopts one into a row. `reloadData`
    // hides them again and takes them back before the list is cleared.
    for (QWidget* control : std::initializer_list<QWidget*>{sound, countdown, sensorSegmentedControl.data(),
                                                            appleHealthStatusLabel.data(), pushUpButtonView.data()})
        control->hide();

    connect(sound, &QCheckBox::toggled, this, [this](bool on) { soundSwitched(on); });
    connect(countdown, &QCheckBox::toggled, this, [this](bool on) { countdownTimerSwitched(on); });
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) { segmentChosen(id); });
    // Header and footer items map to section -1 and stop here. The bounds check guards indexes
    // outside `rowOfItem_`.
    connect(table_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int index = table_->row(item);
        if (index < 0 || index >= static_cast<int>(rowOfItem_.size())) return;
        const RowRef ref = rowOfItem_[static_cast<std::size_t>(index)];
        if (static_cast<int>(ref.section) < 0) return;
        didSelectRow(ref.section, ref.row);
    });
    setView(view);
}

// The toggled handlers are already connected in `loadView`. So when a stored value is true,
// `setChecked` writes it back to the preferences, and the sound switch also rebuilds the list
// early.
void SettingsTableViewController::viewDidLoad() {
    soundSwitch->setChecked(services_.preferences->boolValue(Key::sound));
    countdownTimerSwitch->setChecked(services_.preferences->boolValue(Key::countdownTimer));
    setupSensorSegments();
    // The observer runs on the main queue and is kept in `foregroundObserver_`.
    foregroundObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        ui::Application::willEnterForegroundNotification, nullptr, dispatch::Queue::main(),
        [this](const core::Notification&) { willEnterForeground(); });
    updatePushUpButtonPreview();
    updateHealthStatusLabel();
    if (ui::NavigationController* navigation = navigationController()) {
        if (QWidget* bar = navigation->navigationBar()) {
            // Five quick taps on the bar open the debug menu.
            struct Filter : QObject {
                SettingsTableViewController* screen;
                int taps = 0;
                qint64 last = 0;
                explicit Filter(SettingsTableViewController* s, QObject* parent) : QObject(parent), screen(s) {}
                bool eventFilter(QObject*, QEvent* event) override {
                    if (event->type() != QEvent::MouseButtonRelease) return false;
                    const qint64 now = static_cast<const QMouseEvent*>(event)->timestamp();
                    // A tap more than 600 ms after the previous one restarts the count at 1;
                    // otherwise the count goes up. For example, releases at 0, 300, 600, 900 and
                    // 1200 ms reach 5, open the menu and reset the count. Returning false lets the
                    // bar still handle the release.
                    taps = (last != 0 && now - last > 600) ? 1 : taps + 1;
                    last = now;
                    if (taps >= 5) {
                        taps = 0;
                        screen->debugMenu();
                    }
                    return false;
                }
            };
            // The filter is a child of the bar, so it is deleted with the bar. It is also
            // scheduled for deletion when the screen is destroyed, because the bar may outlive the
            // screen.
            auto* filter = new Filter(this, bar);
            filter->setObjectName(QStringLiteral("debugMenuTaps"));
            bar->installEventFilter(filter);
            connect(this, &QObject::destroyed, filter, &QObject::deleteLater);
        }
    }
    reloadData();
}

// Before updating the buttons, exclusivity is turned off: an exclusive QButtonGroup won't uncheck
// its checked button. With it off, no segment stays checked when the stored method is not among
// the device's.
void SettingsTableViewController::viewWillAppear(bool) {
    const auto selected = settings::selectedSegment(
        model_.methods(), storedMethod(services_.preferences->string(Key::pushUpDetectionMethod)));
    segments_->setExclusive(false);
    for (QAbstractButton* button : segments_->buttons()) button->setChecked(segments_->id(button) == selected);
    segments_->setExclusive(true);
    updatePushUpButtonPreview();
    updateHealthStatusLabel();
    reloadData();
}

// The border and the segment style are read from the theme color again each time the screen
// appears.
void SettingsTableViewController::viewDidAppear(bool) {
    if (pushUpButtonView) {
        pushUpButtonView->setBorderColor(shell::themeColor());
        pushUpButtonView->update();
    }
    const QString theme = shell::themeColor().name();
    sensorSegmentedControl->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: #2c2c2e; border: none; padding: 6px 8px;"
                       " font-size: 13px; } QPushButton:checked { background: %1; }")
            .arg(theme));
}

// Replaces `model_` with one built for this device's methods, so later row counts use the new
// model. A button's id is its position in `model_.methods()`, and `segmentChosen` maps that
// position back to a method. When the stored method is not available, `selected` is empty and no
// button is checked.
void SettingsTableViewController::setupSensorSegments() {
    for (QAbstractButton* button : segments_->buttons()) {
        segments_->removeButton(button);
        delete button;
    }
    model_ = SettingsTableModel(availableMethods(*DeviceCapabilities::current()));
    int index = 0;
    for (const PushUpDetectionMethod method : model_.methods()) {
        auto* segment = new QPushButton(QString::fromStdString(segmentTitle(method)), sensorSegmentedControl);
        segment->setObjectName(QStringLiteral("segment%1").arg(index));
        segment->setCheckable(true);
        sensorSegmentedControl->layout()->addWidget(segment);
        segments_->addButton(segment, index++);
    }
    const auto selected = settings::selectedSegment(
        model_.methods(), storedMethod(services_.preferences->string(Key::pushUpDetectionMethod)));
    if (selected)
        if (QAbstractButton* button = segments_->button(*selected)) button->setChecked(true);
}

// `checkedId` gives -1 when no button is checked, which becomes nullopt here.
std::optional<int> SettingsTableViewController::selectedSegment() const {
    if (!segments_) return std::nullopt;
    const int id = segments_->checkedId();
    return id < 0 ? std::nullopt : std::optional<int>(id);
}

// The model decides from the sound state whether the section has a header at all.
QString SettingsTableViewController::headerText(Section section) const {
    const bool soundOn = services_.preferences->boolValue(Key::sound);
    if (!model_.showsHeader(section, soundOn)) return {};
    return QString::fromUtf8(kHeaders[static_cast<std::size_t>(section)]);
}

// The detection footer depends on the stored method and may be absent. The other sections take
// their footer from the table.
QString SettingsTableViewController::footerText(Section section) const {
    if (section == Section::detection) {
        const auto footer =
            model_.detectionFooter(storedMethod(services_.preferences->string(Key::pushUpDetectionMethod)));
        return footer ? QString::fromStdString(*footer) : QString();
    }
    return QString::fromUtf8(kFooters[static_cast<std::size_t>(section)]);
}

// The model sets the row count from the number of definitions and the sound state. Titles come
// from the definitions, except the fourth about row, which is looked up as a localized string.
QStringList SettingsTableViewController::rowTitles(Section section) const {
    const auto& definitions = rowDefinitions()[static_cast<std::size_t>(section)];
    const int rows = model_.numberOfRows(section, static_cast<int>(definitions.size()),
                                         services_.preferences->boolValue(Key::sound));
    QStringList titles;
    for (int row = 0; row < rows; ++row) {
        if (section == Section::about && row == 3) {
            titles << QString::fromStdString(LocalizedStrings::lookup("Support Plimset"));
        } else {
            titles << QString::fromUtf8(definitions[static_cast<std::size_t>(row)].title);
        }
    }
    return titles;
}

// Falls back to "System Default" when no voice is stored, when there is no `voiceName` service, or
// when the identifier names no installed voice (an empty name).
QString SettingsTableViewController::voiceText() const {
    const auto chosen = services_.preferences->string(Key::voiceIdentifier);
    const QString name = chosen && services_.voiceName ? services_.voiceName(*chosen) : QString();
    return name.isEmpty() ? QStringLiteral("System Default") : name;
}

// The shared controls are re-parented into the cell by `adopt`. `reloadData` moves them back to
// the view before `clear()`; otherwise they would be deleted along with the item widgets.
QWidget* SettingsTableViewController::makeCell(Section section, int row) {
    const RowDefinition& definition =
        rowDefinitions()[static_cast<std::size_t>(section)][static_cast<std::size_t>(row)];
    auto* cell = new QWidget;
    cell->setObjectName(QString::fromLatin1(definition.objectName));
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(16, 0, 16, 0);
    const QString white = QStringLiteral("color: white; font-size: 17px;");
    const QString title = rowTitles(section).value(row);
    const auto adopt = [&](QWidget* control) {
        control->setParent(cell);
        control->show();
        layout->addWidget(control);
    };
    // The detection row holds only the segments, with no title.
    if (section == Section::detection) {
        adopt(sensorSegmentedControl);
        return cell;
    }
    // The preview row centres the counter preview and its Edit button between two stretches.
    if (section == Section::picture && row == 2) {
        layout->addStretch(1);
        adopt(pushUpButtonView);
        auto* button = new QPushButton(QStringLiteral("Edit"), cell);
        button->setObjectName(QStringLiteral("circleImageButton"));
        button->setAccessibleName(QStringLiteral("Photo Options"));
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                             " font-size: 17px; }")
                                  .arg(shell::themeColor().name()));
        connect(button, &QPushButton::clicked, this, [this] { circleImageButtonPressed(); });
        layout->addWidget(button);
        layout->addStretch(1);
        return cell;
    }
    // The tips row gets a theme-tinted icon before its title, but only when the image exists.
    if (section == Section::about && row == 3) {
        if (auto picture = ui::image(QStringLiteral("pushupPerson"), QSize(24, 24))) {
            auto* icon = new QLabel(cell);
            icon->setObjectName(QStringLiteral("tipsRowImage"));
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            icon->setPixmap(QPixmap::fromImage(ui::tinted(*picture, shell::themeColor())));
            layout->addWidget(icon);
        }
    }
    if (section == Section::picture && row == 0) {
        // A row the list draws as a caption (not selectable): the cell paints the row's own look.
        cell->setAttribute(Qt::WA_StyledBackground);
        cell->setStyleSheet(QStringLiteral("#pictureTitleRow { background: %1; border-bottom: 1px solid #38383a; }")
                                .arg(services_.theme->tableViewCellBackgroundColor().name()));
    }
    layout->addWidget(makeLabel(title, cell, white));
    layout->addStretch(1);
    if (section == Section::soundSwitch && row == 0) adopt(soundSwitch);
    if (section == Section::further && row == 0) adopt(countdownTimerSwitch);
    if (section == Section::further && row == 4) adopt(appleHealthStatusLabel);
    if (section == Section::soundSwitch && row == 1) {
        QLabel* voice = makeLabel(voiceText(), cell, QStringLiteral("color: #8e8e93; font-size: 17px;"));
        voice->setObjectName(QStringLiteral("voiceDetailLabel"));
        layout->addWidget(voice);
    }
    // Row numbers in the sounds section are sound indices, so the check mark goes on the row equal
    // to the stored index.
    if (section == Section::soundChoice && row == services_.preferences->integer(Key::soundIndex)) {
        layout->addWidget(makeLabel(QStringLiteral("✓"), cell,
                                    QStringLiteral("color: %1; font-size: 19px;").arg(shell::themeColor().name())));
    }
    if (QString::fromLatin1(definition.opens).size() > 0)
        layout->addWidget(makeLabel(QStringLiteral("›"), cell, QStringLiteral("color: #5a5a5f; font-size: 22px;")));
    // This row has no icon and no "›" mark, so its only QLabel is the title, which turns red.
    if (section == Section::data && row == 1)
        cell->findChild<QLabel*>()->setStyleSheet(QStringLiteral("color: #ff453a; font-size: 17px;"));
    return cell;
}

// Rebuilds every item after each change. The scroll position, the current row and the keyboard
// focus are saved first and put back at the end.
void SettingsTableViewController::reloadData() {
    if (!table_) return;
    // The keyboard stays where it was: on the same row, or on the same control of a row.
    QPointer<QWidget> focused = QApplication::focusWidget();
    const bool keyboardInTable = focused && (focused == table_ || table_->isAncestorOf(focused));
    const int currentRow = table_->currentRow();
    // Controls placed in rows go back to the view before the rows are dropped.
    for (QWidget* control :
         std::initializer_list<QWidget*>{soundSwitch.data(), countdownTimerSwitch.data(), sensorSegmentedControl.data(),
                                         appleHealthStatusLabel.data(), pushUpButtonView.data()}) {
        if (!control) continue;
        control->hide();
        control->setParent(view());
    }
    const int scroll = table_->verticalScrollBar() ? table_->verticalScrollBar()->value() : 0;
    // `clear()` deletes the cells set with `setItemWidget`, along with anything still inside them.
    table_->clear();
    rowOfItem_.clear();
    // Header and footer items take no clicks or focus and map to section -1. Height estimate:
    // lines = newlines + 1 + length / 46. A header is 40 px, an empty footer 12 px, any other
    // footer 10 + 17 × lines; for example, a 54-character footer gives 2 lines and 44 px.
    const auto addText = [this](const QString& text, bool header) {
        auto* item = new QListWidgetItem(text, table_);
        item->setFlags(Qt::NoItemFlags);
        item->setForeground(QColor(142, 142, 147));
        QFont font = table_->font();
        font.setPixelSize(13);
        item->setFont(font);
        const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1 + static_cast<int>(text.size() / 46);
        item->setSizeHint({0, header ? 40 : (text.isEmpty() ? 12 : 10 + 17 * lines)});
        item->setTextAlignment(Qt::AlignLeft | (header ? Qt::AlignBottom : Qt::AlignTop));
        item->setData(Qt::UserRole, header ? QStringLiteral("header") : QStringLiteral("footer"));
        rowOfItem_.push_back({static_cast<Section>(-1), 0});
    };
    for (int s = 0; s < sectionCount; ++s) {
        const auto section = static_cast<Section>(s);
        const QStringList titles = rowTitles(section);
        // A collapsed section is skipped completely: no header, no rows, no footer.
        if (model_.rowsCollapsed(section)) continue;
        const QString header = headerText(section);
        const QString footer = footerText(section);
        // A section without rows and header still shows its footer (the sound list's, while the sound is off).
        if (titles.isEmpty() && header.isEmpty() && footer.isEmpty()) continue;
        // A section with rows always gets a header item; when its header is empty, the item is a
        // 40-pixel gap.
        if (!titles.isEmpty() || !header.isEmpty()) addText(header, true);
        for (int row = 0; row < titles.size(); ++row) {
            auto* item = new QListWidgetItem(table_);
            // The title travels with the item too, so that `select` finds the row by what it shows.
            item->setData(Qt::AccessibleTextRole, titles[row]);
            item->setSizeHint({0, section == Section::picture && row == 2 ? kPreviewRowHeight : kRowHeight});
            // Rows that only hold their controls (the segments, the two switches, the preview with its button):
            // no press look; the keyboard acts on their controls.
            const bool holdsControl = section == Section::detection || (section == Section::picture && row == 2) ||
                                      (section == Section::soundSwitch && row == 0) ||
                                      (section == Section::further && row == 0);
            // These rows are enabled but not selectable, so clicks still reach `itemClicked`, yet
            // they show no pressed look.
            if (holdsControl) item->setFlags(Qt::ItemIsEnabled);
            // The picture section's title row only names the section: no press look, no keyboard stop.
            if (section == Section::picture && row == 0) item->setFlags(Qt::NoItemFlags);
            table_->setItemWidget(item, makeCell(section, row));
            rowOfItem_.push_back({section, row});
        }
        // The footer is added even when empty, which leaves a 12-pixel gap before the next
        // section.
        addText(footer, false);
    }
    if (table_->verticalScrollBar()) table_->verticalScrollBar()->setValue(scroll);
    // The current row is restored by position with `NoUpdate`, which moves the keyboard position
    // without selecting the item.
    if (currentRow >= 0 && currentRow < table_->count() && table_->selectionModel()) {
        table_->selectionModel()->setCurrentIndex(table_->model()->index(currentRow, 0), QItemSelectionModel::NoUpdate);
    }
    // Focus is put back only if it was inside the list before: on the same control if it is
    // visible and again inside the list, otherwise on the list itself.
    if (keyboardInTable) {
        if (focused && focused->isVisible() && table_->isAncestorOf(focused)) {
            focused->setFocus(Qt::OtherFocusReason);
        } else {
            table_->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Clears the selection first so the pressed look doesn't stay. Each action returns on its own;
// only `none` goes on to the screen named by the row's `opens`.
void SettingsTableViewController::didSelectRow(Section section, int row) {
    table_->clearSelection();
    const RowAction action = rowAction(section, row);
    switch (action) {
        case RowAction::soundDemo: {
            // The sound choice is saved before the demo plays. `soundDemo_.tap` decides between a
            // spoken text and a clip, and the reload moves the check mark.
            services_.preferences->setInteger(row, Key::soundIndex);
            const SoundDemo demo = soundDemo_.tap(row);
            if (demo.spoken) {
                if (demoSoundManager_.speak) demoSoundManager_.speak(*demo.spoken);
            } else if (demoSoundManager_.play) {
                demoSoundManager_.play(demo.sound, demo.index);
            }
            reloadData();
            return;
        }
        case RowAction::choosePhoto:
            presentImagePicker();
            return;
        case RowAction::rate:
            if (services_.openReviewPage) services_.openReviewPage();
            return;
        case RowAction::feedback:
            if (emailPresenter_->canSendMail()) {
                emailPresenter_->presentMailComposer(*this);
            } else {
                emailPresenter_->presentMailUnavailableAlert(*this);
            }
            return;
        case RowAction::translation:
            if (services_.openLink) services_.openLink(QString::fromLatin1(translationPage));
            // The event is logged even when there is no `openLink` service.
            services_.analytics->logEvent("localizeHelper");
            return;
        case RowAction::tips: {
            auto sheet = services_.registry->makeScreen(QStringLiteral("DonoViewController"));
            // If no screen is registered under that name, the row does nothing.
            if (!sheet) return;
            sheet->setModalPresentationStyle(ui::PresentationStyle::pageSheet);
            sheet->setSheetDetent(ui::SheetDetent::medium);
            sheet->setPrefersGrabberVisible(true);
            ui::setPreferredCornerRadius(*sheet, 20.0);
            present(std::move(sheet), true);
            return;
        }
        case RowAction::deleteAll:
            presentDeleteAllAlert();
            return;
        case RowAction::none:
            break;
    }
    const QString opens =
        QString::fromLatin1(rowDefinitions()[static_cast<std::size_t>(section)][static_cast<std::size_t>(row)].opens);
    // "goalsSegue" is the segue registered for this screen type in `registerSubsystem`.
    if (opens == QLatin1String("goalsSegue")) {
        performSegue(opens, this);
    } else if (!opens.isEmpty()) {
        openScreen(opens);
    }
}

void SettingsTableViewController::openScreen(const QString& identifier) {
    // A screen another subsystem registers; a row whose screen is not there does nothing.
    auto screen = services_.registry->makeScreen(identifier);
    if (!screen) return;
    // The screen is pushed when there is a navigation controller; otherwise it is presented.
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->pushViewController(std::move(screen), true);
    } else {
        present(std::move(screen), true);
    }
}

// The method is saved before camera access is asked. A refusal does not change the saved method;
// it only shows the alert. The answer comes later, so `self` guards against the screen being gone
// by then.
void SettingsTableViewController::segmentChosen(int index) {
    const PushUpDetectionMethod method = methodAtSegment(model_.methods(), index);
    services_.preferences->setString(method.rawValue(), Key::pushUpDetectionMethod);
    if (asksForCamera(method) && services_.requestCameraAccess) {
        QPointer<SettingsTableViewController> self(this);
        services_.requestCameraAccess([self](bool granted) {
            if (self && !granted) self->presentCameraDeniedAlert();
        });
    }
    reloadData();
}

void SettingsTableViewController::presentCameraDeniedAlert() { shell::CameraPermissions::presentDeniedAlert(this); }

// The sound state changes which rows and headers show, so the list is rebuilt. The countdown
// switch changes nothing shown, so it only saves.
void SettingsTableViewController::soundSwitched(bool on) {
    services_.preferences->setBool(on, Key::sound);
    reloadData();
}

void SettingsTableViewController::countdownTimerSwitched(bool on) {
    services_.preferences->setBool(on, Key::countdownTimer);
}

// The preview shows a count of 0 and a 13-pixel border. A custom picture replaces the background
// and removes the extra text; without one, the default background and the "push up" text are
// shown.
void SettingsTableViewController::updatePushUpButtonPreview() {
    if (!pushUpButtonView) return;
    pushUpButtonView->setAccessibleName(QString::fromStdString(LocalizedStrings::pushUpCount(0)));
    pushUpButtonView->repLabel->setText(QStringLiteral("0"));
    pushUpButtonView->setThemedBorderWidth(13.0);
    pushUpButtonView->layoutSubviews();
    const auto& picture = services_.theme->customImage();
    if (picture) {
        pushUpButtonView->backgroundImageView->setImage(*picture);
        pushUpButtonView->removeExtraText();
    } else {
        pushUpButtonView->backgroundImageView->setImage(shell::PushUpButtonView::backgroundImage());
        pushUpButtonView->setExtraText(QString::fromStdString(LocalizedStrings::push_up()));
    }
    pushUpButtonView->update();
}

void SettingsTableViewController::updateHealthStatusLabel() {
    if (!appleHealthStatusLabel) return;
    // Uses status 0 when there is no `healthStatus` service.
    const int status = services_.healthStatus ? services_.healthStatus() : 0;
    appleHealthStatusLabel->setText(QString::fromStdString(healthStatusText(status)));
}

// The edit and remove options appear only when a custom picture exists. The edit action captures a
// copy of the picture as it was when the sheet was built. `self` guards every action against the
// screen being gone.
void SettingsTableViewController::circleImageButtonPressed() {
    auto sheet =
        std::make_unique<ui::AlertController>(QString::fromStdString(LocalizedStrings::settings_photo_options_title()),
                                              QString(), ui::AlertController::Style::actionSheet);
    QPointer<SettingsTableViewController> self(this);
    sheet->addAction(QString::fromStdString(LocalizedStrings::settings_photo_option_choose_existing()),
                     ui::AlertController::ActionStyle::defaultStyle, [self] {
                         if (self) self->presentImagePicker();
                     });
    if (const auto& picture = services_.theme->customImage()) {
        const QImage current = *picture;
        sheet->addAction(QString::fromStdString(LocalizedStrings::settings_photo_option_edit()),
                         ui::AlertController::ActionStyle::defaultStyle, [self, current] {
                             if (self) self->presentImageCropper(current);
                         });
        sheet->addAction(QString::fromStdString(LocalizedStrings::settings_photo_option_remove()),
                         ui::AlertController::ActionStyle::destructive, [self] {
                             if (self) self->removeCustomImage();
                         });
    }
    sheet->addAction(QString::fromStdString(LocalizedStrings::cancel()), ui::AlertController::ActionStyle::cancel);
    present(std::move(sheet), true);
}

// Does nothing when there is no service or the person cancels. A file that fails to load shows its
// error, and a loaded picture goes to the cropper.
void SettingsTableViewController::presentImagePicker() {
    if (!services_.choosePictureFile) return;
    const auto file = services_.choosePictureFile(*this);
    if (!file) return;  // cancelled: nothing changes
    const auto picture = loadPictureFile(*file);
    if (!picture) {
        presentPictureError(QString::fromStdString(picture.error().localizedDescription));
        return;
    }
    presentImageCropper(*picture);
}

void SettingsTableViewController::presentPictureError(const QString& message) {
    auto alert =
        std::make_unique<ui::AlertController>(QString::fromStdString(LocalizedStrings::error_alert_title()), message);
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::defaultStyle);
    present(std::move(alert), true);
}

// Both callbacks check `self`, since the screen may be gone when the cropper finishes. Cropping
// saves the picture, refreshes the preview, pops the cropper and rebuilds the list.
void SettingsTableViewController::presentImageCropper(const QImage& image) {
    auto cropper = std::make_unique<ImageCropperViewController>(image);
    QPointer<SettingsTableViewController> self(this);
    cropper->onCancel = [self] {
        if (self && self->navigationController()) self->navigationController()->popViewController(true);
    };
    cropper->onCrop = [self](const QImage& cropped) {
        if (!self) return;
        self->services_.theme->setCustomImage(cropped);
        self->updatePushUpButtonPreview();
        if (self->navigationController()) self->navigationController()->popViewController(true);
        self->reloadData();
    };
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->pushViewController(std::move(cropper), true);
    } else {
        present(std::move(cropper), true);
    }
}

// Only the preview is refreshed here; the list is not rebuilt.
void SettingsTableViewController::removeCustomImage() {
    services_.theme->setCustomImage(std::nullopt);
    updatePushUpButtonPreview();
}

void SettingsTableViewController::presentDeleteAllAlert() {
    auto alert =
        std::make_unique<ui::AlertController>(QString::fromStdString(LocalizedStrings::delete_all_alert_title()),
                                              QString::fromStdString(LocalizedStrings::delete_all_alert_message()));
    alert->addAction(QString::fromStdString(LocalizedStrings::delete_alert_keep_button()),
                     ui::AlertController::ActionStyle::cancel);
    // The steps are copied into the action, so it uses the services as they were when the alert
    // opened. It deletes only when `onGlobalQueue` is set.
    const DeleteAllSteps steps = services_.deleteAll;
    alert->addAction(QString::fromStdString(LocalizedStrings::delete_alert_delete_button()),
                     ui::AlertController::ActionStyle::destructive, [steps] {
                         if (steps.onGlobalQueue) performDeleteAll(steps);
                     });
    present(std::move(alert), true);
}

void SettingsTableViewController::debugMenu() {
    auto sheet = std::make_unique<ui::AlertController>(QStringLiteral("Debug menu"), QString(),
                                                       ui::AlertController::Style::actionSheet);
    QPointer<SettingsTableViewController> self(this);
    sheet->addAction(QStringLiteral("Restore from Backup"), ui::AlertController::ActionStyle::defaultStyle, [self] {
        if (self) self->restoreFromBackup();
    });
    // The call is copied so the action doesn't depend on the screen; an empty one does nothing.
    const auto removeRestored = services_.deleteRestoredWorkouts;
    sheet->addAction(QStringLiteral("Remove push-ups from Backup"), ui::AlertController::ActionStyle::defaultStyle,
                     [removeRestored] {
                         if (removeRestored) removeRestored();
                     });
    sheet->addAction(QString::fromStdString(LocalizedStrings::cancel()), ui::AlertController::ActionStyle::cancel);
    present(std::move(sheet), true);
}

// `restore_.begin` is given the step that starts the request. `end` runs when `done` comes back,
// failed or not. An error is then logged with its description and the general error alert is
// shown.
void SettingsTableViewController::restoreFromBackup() {
    if (!services_.restoreFromBackup) return;
    QPointer<SettingsTableViewController> self(this);
    restore_.begin([this, self] {
        services_.restoreFromBackup([self](std::optional<core::Error> error) {
            if (!self) return;
            self->restore_.end();
            if (!error) return;
            self->services_.analytics->logEvent("serverRestoreBackupError", {{"error", error->localizedDescription}});
            self->presentErrorAlert();
        });
    });
}

void SettingsTableViewController::presentErrorAlert() {
    auto alert = std::make_unique<ui::AlertController>(QString::fromStdString(LocalizedStrings::error_alert_title()),
                                                       QString::fromStdString(LocalizedStrings::error_alert_message()));
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::defaultStyle);
    present(std::move(alert), true);
}

}  // namespace settings
