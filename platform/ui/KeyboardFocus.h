#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ui {

// Keyboard use of a window, the same on every screen:
// - buttons and lists (rows) take the focus with Tab and Shift+Tab, which go round the controls of the layer in
//   front only (an alert or a sheet, else the screen), never to what it covers;
// - Return and Space click the focused button; Return and Space on a list's focused row act as a click on it,
//   the arrow keys move among its rows;
// - the focused control shows a ring while the keyboard is in use (a click hides it until the next key).
// A window makes one for itself; the ring is its child, drawn above the screens.
class KeyboardFocus : public QObject {
public:
    explicit KeyboardFocus(QWidget& window);
    ~KeyboardFocus() override;

    // The ring that marks the focused control, or null; visible only while the keyboard is in use.
    QWidget* ring() const { return ring_; }
    // Where the ring is drawn, in window coordinates (the focused control, or a list's focused row); empty when
    // it is hidden.
    QRect ringRect() const;

    // The next (or previous) control after the focused one that Tab reaches within `layer`; null when none.
    static QWidget* nextFocus(QWidget* layer, QWidget* from, bool forward);
    // Whether Tab stops on `widget`.
    static bool takesTabFocus(const QWidget* widget);

    // Places the ring around the focused control of the window (or hides it).
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(QWidget* target, QKeyEvent* event);

    QWidget& window_;
    QWidget* ring_ = nullptr;
    bool keyboardInUse_ = false;
};

}  // namespace ui
