/*
 * Builds the shared look of the reminder screens: a row colour, a borderless list whose rows get
 * their background, separator and pressed colour from a style sheet, and flat top-row text buttons
 * tinted with the theme colour.
 */
#include "reminders/screens/ReminderStyle.h"

#include <QListWidget>
#include <QPushButton>

#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "ui/Resources.h"

namespace reminders {

// The same value as the item background in makeTable's style sheet; change both together, or
// anything drawn in rowColor will no longer match the rows.
QColor rowColor() { return QColor(28, 28, 30); }

QListWidget* makeTable(QWidget* parent, const QString& name) {
    auto* table = new QListWidget(parent);
    table->setObjectName(name);
    table->setFrameShape(QFrame::NoFrame);
    // No row is ever shown as selected, and the list takes no keyboard focus of its own, so rows
    // never carry a selection highlight over their item widgets.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setSpacing(0);
    // Each item is drawn as a grouped row: the row colour, a one-pixel separator at its foot, and
    // a lighter fill only while it is pressed.
    table->setStyleSheet(
        QStringLiteral("QListWidget { background: black; color: white; }"
                       "QListWidget::item { background: rgb(28, 28, 30);"
                       " border-bottom: 1px solid rgb(56, 56, 58); }"
                       "QListWidget::item:pressed { background: rgb(50, 50, 51); }"));
    return table;
}

QPushButton* makeBarButton(const QString& title, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFont(ui::systemFont(17));
    button->setCursor(Qt::PointingHandCursor);
    // The theme colour is read once, when the button is built, so a later theme change does not
    // recolour a button that already exists.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 8px; }"
                                         "QPushButton:pressed { color: rgba(255, 255, 255, 120); }")
                              .arg(shell::themeColor().name()));
    return button;
}

}  // namespace reminders
