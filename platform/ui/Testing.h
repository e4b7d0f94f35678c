#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>

namespace ui {

// Driving screens the way a person does, for tests and demos.

// The widget under `root` (or root itself) whose object name (its accessibility identifier) is `identifier`.
QWidget* findControl(QWidget* root, const QString& identifier);
template <class T>
T* findControl(QWidget* root, const QString& identifier) {
    return dynamic_cast<T*>(findControl(root, identifier));
}
// A tap: a click on a button, otherwise a press and release in the middle of the widget.
void tap(QWidget* widget);
// The text a label or button shows; empty for other widgets.
QString text(const QWidget* widget);
// Runs the deletions of screens popped or dismissed (they go on the next turn of the event loop), with everything
// posted before and after them, in the order it was posted: `dispatch::drain`.
void flushDeferredDeletes();

// Renders a widget to a PNG at `size` (the window size when the widget has none of its own yet); false when
// the file cannot be written.
bool renderToPng(QWidget* widget, const std::filesystem::path& path);
bool renderToPng(QWidget* widget, const std::filesystem::path& path, QSize size);

}  // namespace ui
