/*
 * Declares the spinning activity indicator widget and its animation controls.
 */
#pragma once

#include <QColor>
#include <QWidget>
#include <memory>

namespace dispatch {
class Timer;
}

namespace ui {

// The spinning activity indicator: twelve fading spokes, turned by a dispatch timer while animating.
class ActivityIndicator : public QWidget {
public:
    enum class Size { medium, large };
    explicit ActivityIndicator(Size size = Size::medium, QWidget* parent = nullptr);
    // Declared here and defaulted in the source file, where `dispatch::Timer` is complete, as
    // destroying the unique_ptr needs.
    ~ActivityIndicator() override;

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }
    void setHidesWhenStopped(bool hides);
    void setColor(const QColor& colour);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Size size_;
    QColor colour_{235, 235, 245};
    bool hidesWhenStopped_ = true;
    // Runs 0 to 11, advanced each tick; drawing uses it to pick the brightest spoke.
    int step_ = 0;
    std::unique_ptr<dispatch::Timer> timer_;
};

}  // namespace ui
