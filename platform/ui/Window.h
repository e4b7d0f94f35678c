#pragma once

#include <QSize>
#include <QWidget>
#include <memory>

#include "dispatch/WorkItem.h"

namespace ui {

class ViewController;

// A phone-sized window in the dark appearance that shows one root screen, the screens presented over it,
// and a dimming layer for the screen brightness. Holding the P key in the window is the simulated
// proximity sensor's "near". The keyboard's auto-repeat of a held P (flagged, or sent as a release followed at
// once by a press, as X does) keeps it near: a release counts as "far" only when no press follows within
// `keyRepeatGrace` seconds.
class Window : public QWidget {
public:
    static constexpr QSize defaultSize{390, 844};
    // The smallest size the screens' layouts fit in (the workout screen's column is the tallest); the window
    // cannot be made smaller.
    static constexpr QSize minimumSize{330, 790};
    static constexpr double keyRepeatGrace = 0.1;

    explicit Window(QSize size = defaultSize);
    ~Window() override;

    void setRootViewController(std::unique_ptr<ViewController> root);
    ViewController* rootViewController() const { return root_.get(); }

    // Shows the window and makes it the key window; the root screen appears.
    void makeKeyAndVisible();
    bool isKeyWindow() const { return keyWindow() == this; }
    static Window* keyWindow();

    // For screens: the layer that shows a presented screen, above every earlier one; and its removal.
    QWidget* addPresentationLayer(ViewController* screen);
    void removePresentationLayer(QWidget* layer);

    // The dark palette every window uses.
    static QPalette darkPalette();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void layoutLayers();
    void updateDimming();

    std::unique_ptr<ViewController> root_;
    QWidget* dimming_ = nullptr;
    int brightnessObserver_ = 0;
    dispatch::WorkItemPtr pendingFar_;
};

}  // namespace ui
