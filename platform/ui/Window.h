#pragma once

#include <QMargins>
#include <QSize>
#include <QWidget>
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
    // The smallest the window can be made. The screens are laid out in whatever size the window has, down to
    // this: lists and grids scroll inside themselves, the workout's screens draw their large parts smaller and
    // closer together, and the bars and bottom buttons always stay inside (a laptop's screen of 768 pixels
    // leaves room for it under a title bar and a panel).
    static constexpr QSize minimumSize{330, 600};
    // The frame a window manager is taken to draw around the window until the window's own is known.
    static constexpr QMargins assumedFrame{0, 40, 0, 0};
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

    // Where a window whose frame was last at `wanted` (its top-left corner and its inner size) goes among the
    // screens' available areas now: onto the screen it overlaps most (the first when it overlaps none), as large
    // as it was where that screen has room (never below `minimumSize`), moved in so that it and its whole
    // `frame` (title bar and borders) are on that screen.
    static QRect placeOnScreens(const QRect& wanted, const std::vector<QRect>& screens,
                                const QMargins& frame = assumedFrame);
    // Moves and sizes the window to `wanted` (see `placeOnScreens`), among the desktop's screens; with none
    // given, puts it in the middle of the screen it is on, made smaller only as much as that takes. Until the
    // window manager has drawn its frame, the frame is taken to be `assumedFrame`; once the real one is known,
    // a window whose frame does not lie in its screen's available area is placed again with it, once. Best called
    // before the window first shows: a shown window's move can reach the window manager after its own placement,
    // once the frame was already seen, and land where nothing checks it.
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
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void layoutLayers();
    void updateDimming();
    // The window manager's frame around the window, when it is known.
    std::optional<QMargins> knownFrame() const;
    void place(const std::optional<QRect>& wanted, const QMargins& frame);
    void checkPlacement();

    std::unique_ptr<ViewController> root_;
    QWidget* dimming_ = nullptr;
    int brightnessObserver_ = 0;
    dispatch::WorkItemPtr pendingFar_;
    KeyboardFocus* keyboardFocus_ = nullptr;
    // A placement made before the frame was known, checked again once it is: what was asked.
    std::optional<std::optional<QRect>> placementToCheck_;
};

}  // namespace ui
