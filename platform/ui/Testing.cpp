/*
 * Helpers that drive widgets the way a person would: finding a control by its object name, tapping
 * it, reading the text it shows, running deferred work, and rendering a widget into a PNG file.
 * `tap` and `text` choose their path by the widget's kind. The one-size `renderToPng` only chooses
 * a size and hands the work to the sized overload.
 */
#include "Testing.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include "Resources.h"
#include "Window.h"
#include "dispatch/Clock.h"

namespace ui {

QWidget* findControl(QWidget* root, const QString& identifier) {
    if (!root) return nullptr;
    if (root->objectName() == identifier) return root;
    // When several descendants share the name, only one of them comes back.
    return root->findChild<QWidget*>(identifier, Qt::FindChildrenRecursively);
}

void tap(QWidget* widget) {
    if (!widget) return;
    // A button is clicked through its own API, so it emits its signals just as a real click would.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->click();
        return;
    }
    // The middle of the widget in its own coordinates: a 100×40 widget is pressed at (50, 20).
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    // After the release no button is held, so the buttons state is NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

QString text(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    return {};
}

void flushDeferredDeletes() { dispatch::drain(); }

bool renderToPng(QWidget* widget, const std::filesystem::path& path) {
    if (!widget) return false;
    // A widget that was resized explicitly, or that sits inside a parent, keeps its size; a new
    // top-level widget is drawn at the window's default size.
    const bool sized = widget->testAttribute(Qt::WA_Resized) || widget->parentWidget();
    return renderToPng(widget, path, sized ? widget->size() : Window::defaultSize);
}

bool renderToPng(QWidget* widget, const std::filesystem::path& path, QSize size) {
    if (!widget) return false;
    if (widget->size() != size) widget->resize(size);
    const QImage img = renderImage(widget);
    if (img.isNull()) return false;
    std::error_code ec;
    // A failure to create the folder is not reported here; the save below then fails and returns
    // false.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    return img.save(QString::fromStdString(path.string()), "PNG");
}

}  // namespace ui
