#pragma once

#include <QSize>
#include <QWidget>
#include <memory>

namespace ui {

class ViewController;

// A phone-sized window in the dark appearance that shows one root screen, the screens presented over it,
// and a dimming layer for the screen brightness. Holding the P key in the window is the simulated
// proximity sensor's "near".
class Window : public QWidget {
public:
    static constexpr QSize defaultSize{390, 844};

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
};

}  // namespace ui
