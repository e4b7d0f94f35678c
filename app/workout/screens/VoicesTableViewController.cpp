/*
 * Builds the voice picker: one row for the system default, then one row per voice the synthesizer
 * reported when the screen was constructed. cellForRow derives each row's title, language detail
 * and checkmark from the stored voiceIdentifier preference. reloadData turns those cells into
 * QListWidget items, each with a custom cell widget. A click goes through didSelectRow, which
 * writes the preference, speaks a sample and rebuilds the list so the checkmark moves. reloadData
 * does nothing until loadView has created the table.
 */
#include "workout/screens/VoicesTableViewController.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/ThemeColor.h"
#include "core/Locale.h"
#include "model/Preferences.h"

namespace workout {
namespace {

// Used as every item's size hint height; the cell widget is laid out inside that height.
constexpr int kVoiceRowHeight = 56;

// Builds the widget drawn over one list row: the title, a detail line only when the cell has one,
// and a checkmark label. The checkmark label is always added, with empty text when the row is not
// chosen. Child object names carry the row index, for example voiceTitle2 for row 2.
QWidget* makeVoiceCell(const VoicesTableViewController::Cell& cell, int row) {
    auto* widget = new QWidget;
    widget->setObjectName(QString::fromLatin1(VoicesTableViewController::kCellIdentifier));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(16, 4, 16, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = new QLabel(cell.title, widget);
    title->setObjectName(QString("voiceTitle%1").arg(row));
    title->setStyleSheet("color: white; font-size: 17px; background: transparent;");
    texts->addWidget(title);
    if (!cell.detail.isEmpty()) {
        auto* detail = new QLabel(cell.detail, widget);
        detail->setObjectName(QString("voiceDetail%1").arg(row));
        detail->setStyleSheet("color: #8e8e93; font-size: 13px; background: transparent;");
        texts->addWidget(detail);
    }
    layout->addLayout(texts, 1);
    auto* check = new QLabel(cell.checkmark ? QStringLiteral("\u2713") : QString(), widget);
    check->setObjectName(QString("voiceCheckmark%1").arg(row));
    check->setStyleSheet(QString("color: %1; font-size: 20px; font-weight: bold; background: transparent;")
                             .arg(shell::themeColor().name()));
    layout->addWidget(check);
    return widget;
}

}  // namespace

VoicesTableViewController::VoicesTableViewController(Preferences& preferences,
                                                     std::shared_ptr<media::SpeechSynthesizer> synthesizer)
    : preferences_(preferences), voices_(synthesizer->voices()), textToSpeech_(synthesizer, [&preferences] {
          return preferences.string(Preferences::PreferenceType::voiceIdentifier);
      }) {
    setTitle(QStringLiteral("Voice"));
}

VoicesTableViewController::~VoicesTableViewController() = default;

QString VoicesTableViewController::languageName(const std::string& code) {
    if (code.empty()) return {};
    // QLocale only decides whether the code names a language at all; the displayed name itself
    // comes from ICU below.
    const QLocale parsed(QString::fromStdString(code));
    if (parsed.language() == QLocale::C || parsed.language() == QLocale::AnyLanguage) return {};
    // Named in the person's own language: "English (United Kingdom)" in English, "Englisch (Vereinigtes
    // Königreich)" in German. A code with a region names it, so that two voices of one name are told apart.
    std::string tag = code;
    // ICU locale IDs use underscores, so a BCP 47 tag such as en-GB is parsed as en_GB.
    std::replace(tag.begin(), tag.end(), '-', '_');
    const icu::Locale voice(tag.c_str());
    const icu::Locale user(core::Locale::current().identifier().c_str());
    icu::UnicodeString name;
    // en_GB has the country GB, so it gets the full display name with the region; plain en has no
    // country and gets only the language name.
    if (voice.getCountry()[0] != '\0') {
        voice.getDisplayName(user, name);
    } else {
        voice.getDisplayLanguage(user, name);
    }
    // A failed ICU lookup is marked bogus; a bogus or empty name both give an empty detail.
    if (name.isBogus() || name.isEmpty()) return {};
    std::string utf8;
    name.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

VoicesTableViewController::Cell VoicesTableViewController::cellForRow(int row) const {
    // The preference is read on every call, so the rebuild after a selection shows the new choice.
    const std::optional<std::string> chosen = preferences_.string(Preferences::PreferenceType::voiceIdentifier);
    if (row == 0) return {QStringLiteral("System Default"), {}, !chosen.has_value()};
    // Rows from 1 onward map to voices_[row - 1]; for example, row 3 shows voices_[2].
    const auto index = static_cast<std::size_t>(row - 1);
    if (row < 0 || index >= voices_.size()) return {};
    const media::Voice& voice = voices_[index];
    // The checkmark appears only when the stored identifier equals this voice's identifier.
    // Because voices_ is fixed at construction, a stored voice missing from that list checks no
    // row.
    return {QString::fromStdString(voice.name), languageName(voice.language), chosen && *chosen == voice.identifier};
}

void VoicesTableViewController::didSelectRow(int row) {
    // Drops the click highlight, so only the checkmark marks the current choice.
    if (table_ != nullptr) table_->clearSelection();
    if (row == 0) {
        preferences_.setString("", Preferences::PreferenceType::voiceIdentifier);
    } else if (row > 0 && static_cast<std::size_t>(row - 1) < voices_.size()) {
        preferences_.setString(voices_[static_cast<std::size_t>(row - 1)].identifier,
                               Preferences::PreferenceType::voiceIdentifier);
    } else {
        return;  // no such row
    }
    // The sample is spoken after the preference is written. An out-of-range row has already
    // returned, so it speaks nothing and stores nothing.
    textToSpeech_.speak("1");
    // Rebuilds every row, which moves the checkmark to the new choice.
    reloadData();
}

void VoicesTableViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName("voicesView");
    root->setStyleSheet("#voicesView { background: black; }");
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new QListWidget(root);
    table_->setObjectName("voicesTable");
    table_->setFrameShape(QFrame::NoFrame);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setResizeMode(QListView::Adjust);
    table_->setStyleSheet(
        "QListWidget { background: black; border: none; }"
        "QListWidget::item { background: #1c1c1e; border-bottom: 1px solid #38383a; }"
        "QListWidget::item:selected { background: #2c2c2e; }");
    // Maps a click back to its row index. This matches cellForRow because reloadData adds items in
    // row order, starting from 0.
    QObject::connect(table_, &QListWidget::itemClicked, this,
                     [this](QListWidgetItem* item) { didSelectRow(table_->row(item)); });
    layout->addWidget(table_);
    setView(root);
    reloadData();
}

void VoicesTableViewController::reloadData() {
    if (table_ == nullptr) return;
    // The scroll position is saved before clear() and restored afterwards, so a rebuild after each
    // selection does not jump back to the top.
    const int scroll = table_->verticalScrollBar() ? table_->verticalScrollBar()->value() : 0;
    table_->clear();
    for (int row = 0; row < numberOfRows(); ++row) {
        const Cell cell = cellForRow(row);
        auto* item = new QListWidgetItem(table_);
        // The item's own text is what `select` and accessibility read; the cell widget draws it.
        item->setData(Qt::AccessibleTextRole, cell.title);
        // Only the height is given; the width is left to the list.
        item->setSizeHint({0, kVoiceRowHeight});
        table_->setItemWidget(item, makeVoiceCell(cell, row));
    }
    if (table_->verticalScrollBar()) table_->verticalScrollBar()->setValue(scroll);
}

}  // namespace workout
