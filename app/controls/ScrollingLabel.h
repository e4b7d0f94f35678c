#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ScrollingLabelModel.h"
#include "SelfIdentifiable.h"

namespace core {
class ObserverToken;
}
namespace dispatch {
class Timer;
}
namespace ui {
class ViewController;
}

namespace shell {

// A one-line label for texts that may be wider than itself. A text that fits shows as in a plain label; a
// longer one moves sideways in repeating cycles (pausing at its start), with its edges faded so the text runs
// out softly. The geometry and timing come from `scrolling::` (ScrollingLabelModel.h); the label keeps the
// running animations as keyframes on its own layer clocks and paints them with QPainter, stepped at 60 Hz on the
// dispatch clock, so the manual clock of the tests drives it.
//
// The text is drawn by a "sublabel" that the label moves: its frame at home is `homeLabelFrame`, and it stands
// `awayOffset` points further at away. The continuous styles draw a second copy `-awayOffset` after the first.
//
// Notifications (default centre, main queue): "SLViewControllerRestart", "SLShouldLabelize" and "SLShouldAnimate"
// with the controller's address under "controller" restart the labels of that screen or switch them static or
// scrolling; the application's becoming active restarts a label, entering the background stops it.
class ScrollingLabel : public QWidget, public SelfIdentifiable<ScrollingLabel> {
public:
    using ScrollingType = scrolling::ScrollingType;
    using SpeedLimit = scrolling::SpeedLimit;
    using AnimationCurve = scrolling::AnimationCurve;
    using MaskColors = scrolling::MaskColors;

    static constexpr const char* restartNotification = "SLViewControllerRestart";
    static constexpr const char* labelizeNotification = "SLShouldLabelize";
    static constexpr const char* animateNotification = "SLShouldAnimate";
    // The set-up fade of the mask has no duration of its own: the animation default.
    static constexpr double setupFadeDuration = 0.25;

    // Speed duration 7.0 s, no fade.
    explicit ScrollingLabel(QWidget* parent = nullptr);
    // `fadeLength` is limited to half the frame's width.
    ScrollingLabel(const QRect& frame, SpeedLimit speed, double fadeLength, QWidget* parent = nullptr);
    ~ScrollingLabel() override;

    // The label's text, shown as plain text (never as rich text). Setting the text it shows does nothing;
    // another text lays the label out again and restarts the cycle from home.
    QString text() const { return text_; }
    void setText(const QString& text);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    std::optional<QColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<QColor> color);
    // The alignment of a text that fits.
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }
    // Pinned: one line, no font shrinking.
    int numberOfLines() const { return 1; }
    void setNumberOfLines(int) {}
    bool adjustsFontSizeToFitWidth() const { return false; }
    void setAdjustsFontSizeToFitWidth(bool) {}
    double minimumScaleFactor() const { return 0.0; }
    void setMinimumScaleFactor(double) {}

    // Scroll settings; the ones that change the layout lay the label out again when their value changes.
    ScrollingType type() const { return type_; }
    void setType(ScrollingType type);
    const std::optional<scrolling::Sequence>& scrollSequence() const { return scrollSequence_; }
    void setScrollSequence(std::optional<scrolling::Sequence> sequence) { scrollSequence_ = std::move(sequence); }
    AnimationCurve animationCurve() const { return animationCurve_; }
    void setAnimationCurve(AnimationCurve curve) { animationCurve_ = curve; }
    bool labelize() const { return labelize_; }
    void setLabelize(bool labelize);
    bool holdScrolling() const { return holdScrolling_; }
    void setHoldScrolling(bool hold);
    bool tapToScroll() const { return tapToScroll_; }
    void setTapToScroll(bool tap);
    SpeedLimit speed() const { return speed_; }
    void setSpeed(SpeedLimit speed);
    double scrollDuration() const;
    void setScrollDuration(double seconds) { setSpeed(SpeedLimit::duration(seconds)); }
    double scrollRate() const;
    void setScrollRate(double pointsPerSecond) { setSpeed(SpeedLimit::rate(pointsPerSecond)); }
    double leadingBuffer() const { return leadingBuffer_; }
    void setLeadingBuffer(double buffer);
    double trailingBuffer() const { return trailingBuffer_; }
    void setTrailingBuffer(double buffer);
    double fadeLength() const { return fadeLength_; }
    void setFadeLength(double length);
    double animationDelay() const { return animationDelay_; }
    void setAnimationDelay(double delay) { animationDelay_ = delay; }

    bool isScrollPaused() const;
    bool isOffHome() const;
    double effectiveScrollDuration() const;

    // Post the notifications for a screen's labels.
    static void restartLabelsOfController(const ui::ViewController* controller);
    static void labelizeLabelsOfController(const ui::ViewController* controller);
    static void animateLabelsOfController(const ui::ViewController* controller);

    void relayoutAndScroll(bool ignoreHold = false);
    bool needsScrolling() const;
    void cancelScrollAnimations();
    void scrollIfIdle();
    void scrollIfIdleIgnoringHold();
    void restartLabel();
    void shutdownLabel();
    void resetToHome();
    void freezeScroll();
    void resumeScroll();

    // The text's width, capped (5461 points).
    double textWidth() const;
    QSize sizeHint() const override;
    // A layout may make it as narrow as it likes: that is when it scrolls.
    QSize minimumSizeHint() const override;
    QSize sizeThatFits(const QSize& size) const;

    // What shows now, for tests and screenshots.
    QRectF homeLabelFrame() const { return homeLabelFrame_; }
    double awayOffset() const { return awayOffset_; }
    int instanceCount() const { return instances_; }
    // The sublabel's frame origin as drawn now (home, away, or on the way).
    QPointF sublabelPosition() const;
    // The mask's opacities as drawn now; none without a mask.
    std::optional<MaskColors> maskColors() const;
    std::optional<std::array<double, 4>> maskLocations() const;
    bool hasPositionAnimation() const { return position_.has_value(); }
    bool hasGradientAnimation() const;
    bool hasSetupFade() const;
    bool hasScrollCompletion() const { return static_cast<bool>(scrollCompletion_); }

protected:
    // Hooks for subclasses: just before a cycle starts, and at the start of every cycle's completion.
    virtual void scrollWillStart() {}
    virtual void scrollCycleDidEnd(bool /*finished*/) {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A layer's clock, as the render server keeps it: local = (parent - beginTime) x speed + timeOffset.
    struct LayerTime {
        double speed = 1;
        double timeOffset = 0;
        double beginTime = 0;
        double local(double parent) const { return (parent - beginTime) * speed + timeOffset; }
    };
    struct RunningPosition {
        scrolling::PositionAnimation animation;
        double begin = 0;  // in the sublabel layer's time
        double duration = 0;
        bool holdsAtEnd = false;  // left and right: kept at away after the cycle
        bool stopped = false;
    };
    struct RunningColors {
        scrolling::FadeAnimation animation;
        double begin = 0;
        double duration = 0;
    };
    struct SetupFade {
        MaskColors from{};
        MaskColors to{};
        double begin = 0;
    };
    struct Mask {
        MaskColors colors{1, 1, 1, 1};
        std::array<double, 4> locations{0, 0, 1, 1};
        QSize bounds;
        LayerTime time;
        std::optional<RunningColors> gradient;
        std::optional<SetupFade> setupFade;
    };
    using Completion = std::function<void(bool finished)>;

    void configure();
    bool isOnScreen() const;
    ui::ViewController* owningViewController() const;
    void applyFadeMask(double fadeLength, bool animated);
    void startScroll(const scrolling::PositionAnimation& position, double totalTime,
                     std::optional<scrolling::FadeAnimation> colors);
    void animationDidStop(bool setupFade, bool finished);
    void setupFadeStopped();
    void removeMaskAnimations();
    void tick();
    void updateTimer();
    bool isOwningController(std::uintptr_t address) const;
    void labelWasTapped();

    ScrollingType type_ = ScrollingType::continuous;
    std::optional<scrolling::Sequence> scrollSequence_;
    AnimationCurve animationCurve_ = AnimationCurve::linear;
    bool labelize_ = false;
    bool holdScrolling_ = false;
    bool tapToScroll_ = false;
    SpeedLimit speed_ = SpeedLimit::duration(7.0);
    double leadingBuffer_ = 0;
    double trailingBuffer_ = 0;
    double fadeLength_ = 0;
    double animationDelay_ = 1.0;

    QString text_;
    QColor textColor_;
    std::optional<QColor> backgroundColor_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;

    QRectF homeLabelFrame_;
    double awayOffset_ = 0;
    int instances_ = 1;
    scrolling::Layout::Align align_ = scrolling::Layout::Align::label;
    LayerTime sublabelTime_;
    std::optional<RunningPosition> position_;
    std::optional<Mask> mask_;
    Completion scrollCompletion_;
    std::unique_ptr<dispatch::Timer> timer_;
    std::vector<std::unique_ptr<core::ObserverToken>> observers_;
};

// The text a scrolling label shows, or none when `widget` is not one.
std::optional<QString> scrollingLabelText(const QWidget* widget);

}  // namespace shell
