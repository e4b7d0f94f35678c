#pragma once

#include <QSize>
#include <QWidget>

class QScrollBar;
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/WorkItem.h"

namespace ui {

class KeyboardFocus;
class ViewController;

// A phone-sized window in the dark appearance that shows one root screen, the screens presented over it,
// and a dimming layer for the screen brightness. The keyboard works as on any desktop window (`KeyboardFocus`):
// Tab among the controls of the front layer, Return for an alert's default action, Escape for its cancel action
// or to close a sheet, Ctrl+Q to quit as closing the window does. Holding the P key in the window is the simulated
// proximity sensor's "near". The keyboard's auto-repeat of a held P (flagged, or sent as a release followed at
// once by a press, as X does) keeps it near: a release counts as "far" only when no press follows within
// `keyRepeatGrace` seconds.
class Window : public QWidget {
public:
    static constexpr QSize defaultSize{390, 844};
    // The smallest size the screens' layouts fit in (the workout screen's column is the tallest). The screens
    // are never laid out smaller: in a window less tall (a laptop's screen of 768 pixels) the whole screen
    // scrolls, with a thin bar at the window's right edge, the wheel and the keyboard's focus.
    static constexpr QSize minimumSize{330, 790};
    // The smallest the window itself can be made.
    static constexpr QSize smallestSize{330, 400};
    static constexpr double keyRepeatGrace = 0.1;

    explicit Window(QSize size = defaultSize);
    ~Window() override;

    void setRootViewController(std::unique_ptr<ViewController> root);
    ViewController* rootViewController() const { return root_.get(); }

    // Shows the window and makes it the key window; the root screen appears.
    void makeKeyAndVisible();
    bool isKeyWindow() const { return keyWindow() == this; }
    // Un-minimizes, raises and activates the window: a later start of the program, a link or a widget asked
    // for the app. `activationToken` is the desktop's startup id or activation token of that request, if any.
    void bringToFront(const std::string& activationToken = {});
    static Window* keyWindow();

    // For screens: the layer that shows a presented screen, above every earlier one; and its removal.
    QWidget* addPresentationLayer(ViewController* screen);
    void removePresentationLayer(QWidget* layer);

    // The dark palette every window uses.
    static QPalette darkPalette();

    // Where the screens are laid out, in window coordinates: the window's width, at least `minimumSize`'s
    // height, moved up by how far the window is scrolled.
    QRect contentRect() const;
    int scrollOffset() const { return scrollOffset_; }
    // Scrolls the screens as a whole (kept within what the content leaves out of view).
    void setScrollOffset(int offset);
    // Scrolls as little as needed for `area` (window coordinates) to be in view.
    void scrollToShow(const QRect& area);

    // Where a window whose frame was last at `wanted` (its top-left corner and its inner size) goes among the
    // screens' available areas now: onto the screen it overlaps most (the first when it overlaps none), as large
    // as it was where that screen has room (never below `smallestSize`), moved in so that it and its title bar
    // (`titleBarHeight`) are on that screen.
    static QRect placeOnScreens(const QRect& wanted, const std::vector<QRect>& screens, int titleBarHeight = 40);
    // Moves and sizes the window to `wanted` (see `placeOnScreens`), among the desktop's screens; with none
    // given, puts it in the middle of the screen it is on, made smaller only as much as that takes.
    void restorePlacement(const std::optional<QRect>& wanted);
    // The frame's top-left corner and the inner size, as `restorePlacement` takes them.
    QRect placement() const { return {pos(), size()}; }

    // The screen presented in front of all others (an alert, a sheet), or null when none is presented.
    ViewController* frontPresentedScreen() const;
    // What the keyboard reaches now: the front presentation's layer, else the root screen's view; within it, the
    // view laid over the rest that keeps the keyboard (`KeyboardFocus::setKeepsKeyboard`), if one shows.
    QWidget* frontLayer() const;
    // The keyboard's focus handling and its ring.
    KeyboardFocus& keyboardFocus() const { return *keyboardFocus_; }

protected:
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void layoutLayers();
    void updateDimming();

    std::unique_ptr<ViewController> root_;
    QWidget* dimming_ = nullptr;
    int brightnessObserver_ = 0;
    dispatch::WorkItemPtr pendingFar_;
    KeyboardFocus* keyboardFocus_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    int scrollOffset_ = 0;
};

}  // namespace ui
