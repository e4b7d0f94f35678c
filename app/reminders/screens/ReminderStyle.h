#pragma once

#include <QColor>
#include <QString>
#include <string>

class QListWidget;
class QPushButton;
class QWidget;

namespace reminders {

// The look the reminder screens share: black screens, grouped rows, the theme colour on buttons.
QColor rowColor();
QListWidget* makeTable(QWidget* parent, const QString& name);
// A text button for a screen's top row, in the theme colour.
QPushButton* makeBarButton(const QString& title, const QString& name, QWidget* parent);

}  // namespace reminders

namespace reminders::interfaceText {
// Texts the reminder scenes carry themselves, as an interface file would (titles of rows and buttons).
inline constexpr const char* listTitle = "Reminders";
inline constexpr const char* editorTitle = "Reminder";
inline constexpr const char* add = "+";
inline constexpr const char* save = "Save";
inline constexpr const char* repeat = "Repeat";
inline constexpr const char* message = "Message";
inline constexpr const char* deleteRow = "Delete";
inline constexpr const char* promptTitle = "\u201CPlimset\u201D Would Like to Send You Notifications";
inline constexpr const char* promptMessage =
    "Notifications may include alerts and sounds. These can be changed in "
    "Settings.";
inline constexpr const char* allow = "Allow";
inline constexpr const char* dontAllow = "Don\u2019t Allow";
}  // namespace reminders::interfaceText
