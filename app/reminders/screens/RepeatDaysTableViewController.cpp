/*
 * Builds the weekday checklist and keeps it in step with the attached editor. `loadView` makes one
 * row per entry of `ReminderDays::allDays`, each with a day label and an empty checkmark label. A
 * row click flips that day in the editor and then calls `reload`, which repaints every checkmark
 * from the editor's current days. The screen therefore shows the editor's state and keeps none of
 * its own. Without an editor, clicks do nothing and every row stays unchecked.
 */
#include "reminders/screens/RepeatDaysTableViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "reminders/ReminderDays.h"
#include "reminders/screens/AddReminderViewController.h"
#include "reminders/screens/ReminderStyle.h"
#include "support/LocalizedStrings.h"
#include "ui/Resources.h"

namespace reminders {

RepeatDaysTableViewController::RepeatDaysTableViewController() { setTitle(QString::fromUtf8(interfaceText::repeat)); }

void RepeatDaysTableViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("repeatDaysView"));
    shell::fillBlack(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 16, 16, 0);
    table_ = makeTable(view, QStringLiteral("daysTable"));
    layout->addWidget(table_);
    for (std::size_t row = 0; row < ReminderDays::allDays.size(); ++row) {
        auto* item = new QListWidgetItem(table_);
        item->setSizeHint(QSize(0, 48));
        auto* cell = new QWidget;
        auto* cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(16, 0, 16, 0);
        auto* text = new QLabel(QString::fromStdString(ReminderEditor::dayRowText(row)), cell);
        text->setObjectName(QStringLiteral("dayLabel%1").arg(row));
        text->setFont(ui::systemFont(17));
        text->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        cellLayout->addWidget(text);
        cellLayout->addStretch(1);
        auto* check = new QLabel(cell);
        // `reload` finds this label by name, so the suffix must equal the row's index in the
        // table.
        check->setObjectName(QStringLiteral("dayCheckmark%1").arg(row));
        check->setFont(ui::systemFont(19, QFont::DemiBold));
        cellLayout->addWidget(check);
        table_->setItemWidget(item, cell);
    }
    // `editor_` is a `QPointer`, so it reads as null once the editor is destroyed; the click is
    // then ignored. Toggling changes only the editor, so `reload` must follow or the checkmark
    // would not move.
    QObject::connect(table_, &QListWidget::clicked, this, [this](const QModelIndex& index) {
        if (!editor_ || index.row() < 0) return;
        editor_->editor().toggleDay(static_cast<std::size_t>(index.row()));
        reload();
    });
    setView(view);
    // The first repaint shows the days the editor already held before the screen opened.
    reload();
}

// This does nothing before `loadView` has made the table. The tint is read again on each call, so
// a theme change shows at the next toggle.
void RepeatDaysTableViewController::reload() {
    if (!table_) return;
    const QString tint = shell::themeColor().name();
    for (int row = 0; row < table_->count(); ++row) {
        auto* check =
            table_->itemWidget(table_->item(row))->findChild<QLabel*>(QStringLiteral("dayCheckmark%1").arg(row));
        // With no editor, `on` is false and the row shows no checkmark.
        const bool on = editor_ && editor_->editor().containsDay(static_cast<std::size_t>(row));
        check->setText(on ? QStringLiteral("\u2713") : QString());
        check->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(tint));
    }
}

}  // namespace reminders
