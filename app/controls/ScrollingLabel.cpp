/*
 * Implements a one-line label whose text scrolls sideways when it is wider than the label. Each
 * layout pass gets its geometry and timing from the `scrolling::` functions. It keeps the running
 * cycle (`position_`) and the mask fades (`mask_`) as keyframe state read against two layer
 * clocks. While anything runs, a repeating 60 Hz dispatch timer calls tick(); when a cycle ends,
 * tick() calls the stored completion, which may start the next cycle. Painting draws the sublabel
 * copies into an offscreen image and cuts the faded edges out of it with a gradient. Notifications
 * carrying a controller's address restart, freeze or animate only the labels that controller owns.
 */
#include "ScrollingLabel.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/NotificationCenter.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "dispatch/Timer.h"
#include "ui/Application.h"
#include "ui/ViewOwner.h"

namespace shell {

using namespace scrolling;

namespace {

// Every animation time comes from the dispatch clock's uptime, so a manually advanced clock moves
// the label in tests.
double now() { return dispatch::Clock::current().uptime(); }

// The controller travels as its address, an unsigned 64-bit number under "controller". A null
// controller posts 0, which no label matches, because isOwningController needs a non-null owner.
void postFor(const char* name, const ui::ViewController* controller) {
    core::NotificationCenter::defaultCenter().post(
        name, nullptr, {{"controller", static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(controller))}});
}

}  // namespace

// A null frame leaves the geometry to the host's layout; zero width also caps any positive fade
// length to 0.
ScrollingLabel::ScrollingLabel(QWidget* parent) : ScrollingLabel(QRect(), SpeedLimit::duration(7.0), 0.0, parent) {}

// The fade length is capped at half the frame width: a 100-wide frame with a fade of 80 gets 50.
ScrollingLabel::ScrollingLabel(const QRect& frame, SpeedLimit speed, double fadeLength, QWidget* parent)
    : QWidget(parent), speed_(speed), fadeLength_(std::min(frame.width() / 2.0, fadeLength)) {
    if (!frame.isNull()) setGeometry(frame);
    configure();
}

ScrollingLabel::~ScrollingLabel() {
    observers_.clear();
    scrollCompletion_ = nullptr;
}

void ScrollingLabel::configure() {
    textColor_ = palette().color(QPalette::WindowText);
    // The height stays at the hint; the width may shrink, and a narrow width is what makes the
    // text scroll.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Mouse events pass through until setTapToScroll(true) turns this off.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Blocks hold a QPointer, so a notification that arrives after the label is destroyed does
    // nothing.
    QPointer<ScrollingLabel> self(this);
    auto& center = core::NotificationCenter::defaultCenter();
    const auto observe = [&](const char* name, std::function<void(const core::Notification&)> block) {
        observers_.push_back(
            center.addObserver(name, nullptr, dispatch::Queue::main(), [self, block](const core::Notification& n) {
                if (self) block(n);
            }));
    };
    // Yields no address when userInfo is not an object, or when "controller" is missing or is not
    // an unsigned number; such notifications are ignored.
    const auto controller = [](const core::Notification& n) -> std::optional<std::uintptr_t> {
        if (!n.userInfo.is_object()) return std::nullopt;
        const auto it = n.userInfo.find("controller");
        if (it == n.userInfo.end() || !it->is_number_unsigned()) return std::nullopt;
        return static_cast<std::uintptr_t>(it->get<std::uint64_t>());
    };
    // The controller notifications act only when the posted address equals this label's owning
    // controller.
    observe(restartNotification, [self, controller](const core::Notification& n) {
        const auto c = controller(n);
        if (!c || !self->isOwningController(*c)) return;
        self->restartLabel();
    });
    observe(labelizeNotification, [self, controller](const core::Notification& n) {
        const auto c = controller(n);
        if (c && self->isOwningController(*c)) self->setLabelize(true);
    });
    observe(animateNotification, [self, controller](const core::Notification& n) {
        const auto c = controller(n);
        if (c && self->isOwningController(*c)) self->setLabelize(false);
    });
    // Becoming active restarts every label, whatever its controller.
    observe(ui::Application::didBecomeActiveNotification, [self](const core::Notification&) { self->restartLabel(); });
    observe(ui::Application::didEnterBackgroundNotification,
            [self](const core::Notification&) { self->shutdownLabel(); });
}

// A label with no owning controller never matches, not even address 0.
bool ScrollingLabel::isOwningController(std::uintptr_t address) const {
    const ui::ViewController* owner = owningViewController();
    return owner != nullptr && reinterpret_cast<std::uintptr_t>(owner) == address;
}

ui::ViewController* ScrollingLabel::owningViewController() const { return ui::owningViewController(this); }

// MARK: - Text and appearance

void ScrollingLabel::setText(const QString& text) {
    // Setting the same text again leaves a running cycle alone.
    if (text == text_) return;
    text_ = text;
    relayoutAndScroll();
    update();
}

void ScrollingLabel::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void ScrollingLabel::setBackgroundColor(std::optional<QColor> color) {
    backgroundColor_ = std::move(color);
    update();
}

// Empty text measures 0. Otherwise the advance is rounded up before capping, so 120.3 becomes 121.
double ScrollingLabel::textWidth() const {
    if (text_.isEmpty()) return 0;
    return cappedTextWidth(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_)));
}

// The width is the text width plus the leading buffer, rounded up: 121 + 5.5 gives 127.
QSize ScrollingLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(textWidth() + leadingBuffer_)),
                 static_cast<int>(std::ceil(metrics.height())));
}

QSize ScrollingLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

// Never wider than the hint. An offered width, with negatives treated as 0, gains the rounded-up
// leading buffer: a hint of 127, an offer of 80 and a buffer of 5.5 give 86.
QSize ScrollingLabel::sizeThatFits(const QSize& size) const {
    const QSize hint = sizeHint();
    return QSize(std::min(hint.width(), std::max(size.width(), 0) + static_cast<int>(std::ceil(leadingBuffer_))),
                 hint.height());
}

// MARK: - Settings

void ScrollingLabel::setType(ScrollingType type) {
    if (type == type_) return;
    type_ = type;
    relayoutAndScroll();
}

void ScrollingLabel::setLabelize(bool labelize) {
    if (labelize == labelize_) return;
    labelize_ = labelize;
    relayoutAndScroll();
}

// Setting hold does not stop a running cycle; it only stops the completion from starting the next
// one. Releasing the hold starts a cycle only from home, when not labelized and when the text
// needs scrolling.
void ScrollingLabel::setHoldScrolling(bool hold) {
    if (hold == holdScrolling_) return;
    holdScrolling_ = hold;
    if (!hold && !isOffHome() && !labelize_ && needsScrolling()) relayoutAndScroll();
}

void ScrollingLabel::setTapToScroll(bool tap) {
    if (tap == tapToScroll_) return;
    tapToScroll_ = tap;
    setAttribute(Qt::WA_TransparentForMouseEvents, !tap);
}

void ScrollingLabel::setSpeed(SpeedLimit speed) {
    if (speed == speed_) return;
    speed_ = speed;
    relayoutAndScroll();
}

// Each of these two getters returns 0 while the speed is of the other kind.
double ScrollingLabel::scrollDuration() const { return speed_.kind == SpeedLimit::Kind::duration ? speed_.value : 0.0; }

double ScrollingLabel::scrollRate() const { return speed_.kind == SpeedLimit::Kind::rate ? speed_.value : 0.0; }

void ScrollingLabel::setLeadingBuffer(double buffer) {
    if (buffer == leadingBuffer_) return;
    leadingBuffer_ = buffer;
    relayoutAndScroll();
}

void ScrollingLabel::setTrailingBuffer(double buffer) {
    if (buffer == trailingBuffer_) return;
    trailingBuffer_ = buffer;
    relayoutAndScroll();
}

// Unlike the constructor, this setter does not cap the length at half the width.
void ScrollingLabel::setFadeLength(double length) {
    if (length == fadeLength_) return;
    fadeLength_ = length;
    applyFadeMask(fadeLength_, true);
    relayoutAndScroll();
}

double ScrollingLabel::effectiveScrollDuration() const { return movementTime(speed_, awayOffset_); }

// MARK: - State

bool ScrollingLabel::isScrollPaused() const { return sublabelTime_.speed == 0; }

// Only the x coordinate is compared, since the sublabel moves only sideways.
bool ScrollingLabel::isOffHome() const { return sublabelPosition().x() != homeLabelFrame_.x(); }

// Reads the cycle on the sublabel clock. Before the cycle begins, or after it ends when it does
// not hold, the text is at home. With a duration of 10 and t of 4 the fraction is 0.4; a zero
// duration or a held end gives 1.
QPointF ScrollingLabel::sublabelPosition() const {
    if (position_) {
        const double t = sublabelTime_.local(now()) - position_->begin;
        if (t >= 0 && (t < position_->duration || position_->holdsAtEnd)) {
            const double fraction = position_->duration > 0 ? std::min(t / position_->duration, 1.0) : 1.0;
            return positionAt(position_->animation, fraction);
        }
    }
    return homeLabelFrame_.topLeft();
}

// A running gradient comes first, then the set-up fade, then the resting colours. A fade from 1 to
// 0 read 0.1 s into its 0.25 s gives p 0.4 and an opacity of 0.6.
std::optional<MaskColors> ScrollingLabel::maskColors() const {
    if (!mask_) return std::nullopt;
    const double t = mask_->time.local(now());
    if (mask_->gradient) {
        const double elapsed = t - mask_->gradient->begin;
        if (elapsed >= 0 && elapsed < mask_->gradient->duration) {
            return colorsAt(mask_->gradient->animation, elapsed / mask_->gradient->duration);
        }
    }
    if (mask_->setupFade) {
        const double p = std::clamp((t - mask_->setupFade->begin) / setupFadeDuration, 0.0, 1.0);
        MaskColors c{};
        for (std::size_t k = 0; k < 4; ++k) {
            c[k] = mask_->setupFade->from[k] + (mask_->setupFade->to[k] - mask_->setupFade->from[k]) * p;
        }
        return c;
    }
    return mask_->colors;
}

std::optional<std::array<double, 4>> ScrollingLabel::maskLocations() const {
    if (!mask_) return std::nullopt;
    return mask_->locations;
}

bool ScrollingLabel::hasGradientAnimation() const { return mask_ && mask_->gradient; }

bool ScrollingLabel::hasSetupFade() const { return mask_ && mask_->setupFade; }

// Fills only the fields needsScrolling reads; the others keep their defaults.
bool ScrollingLabel::needsScrolling() const {
    LayoutInput in;
    in.width = width();
    in.textWidth = textWidth();
    in.hasText = !text_.isEmpty();
    in.labelize = labelize_;
    in.speed = speed_;
    in.leadingBuffer = leadingBuffer_;
    return scrolling::needsScrolling(in);
}

// Layout and scrolling run only with a parent while visible; before that, setters only store their
// values, and showEvent lays the label out.
bool ScrollingLabel::isOnScreen() const { return parentWidget() != nullptr && isVisible(); }

// MARK: - Layout

void ScrollingLabel::relayoutAndScroll(bool ignoreHold) {
    // Nothing happens off screen, not even updateGeometry.
    if (!isOnScreen()) return;
    LayoutInput in{type_,
                   static_cast<double>(width()),
                   static_cast<double>(height()),
                   textWidth(),
                   !text_.isEmpty(),
                   labelize_,
                   speed_,
                   leadingBuffer_,
                   trailingBuffer_,
                   fadeLength_};
    updateGeometry();
    // Any running cycle is dropped, so a new layout always starts from home.
    cancelScrollAnimations();
    const Layout l = scrolling::layout(in);
    homeLabelFrame_ = l.homeFrame;
    awayOffset_ = l.awayOffset;
    instances_ = l.instances;
    align_ = l.align;
    update();
    // Text that fits shows without a mask, even when a fade length is set.
    if (!l.scrolls) {
        mask_.reset();
        updateTimer();
        return;
    }
    const double movement = movementTime(speed_, awayOffset_);
    // A sequence set by the host is used as is; otherwise one is built from the type, delay, curve
    // and this layout's distances.
    const Sequence sequence = scrollSequence_ ? *scrollSequence_
                                              : defaultSequence(type_, animationDelay_, movement, animationCurve_,
                                                                homeLabelFrame_.width(), awayOffset_);
    // A labelized label takes its resting mask at once instead of fading to it.
    applyFadeMask(fadeLength_, !labelize_);
    // Under hold, the layout and mask are current but no cycle starts until something calls with
    // ignoreHold or the hold is released.
    if (!ignoreHold && holdScrolling_) return;
    const PositionAnimation position = makePositionAnimation(sequence, homeLabelFrame_, awayOffset_);
    FadeAnimation colors = makeFadeAnimation(sequence, position.totalTime, type_);
    startScroll(position, position.totalTime, std::move(colors));
}

// Any running mask animation ends first; a pending set-up fade jumps to its target colours.
void ScrollingLabel::applyFadeMask(double fadeLength, bool animated) {
    removeMaskAnimations();
    if (fadeLength <= 0) {
        mask_.reset();
        update();
        return;
    }
    if (!mask_) mask_ = Mask{};
    // The stop locations are recomputed only when the size changed since the last mask.
    if (mask_->bounds != size()) mask_->locations = scrolling::maskLocations(fadeLength, width());
    mask_->bounds = size();
    const MaskColors colors = restingMaskColors(type_, needsScrolling());
    if (!animated) {
        mask_->colors = colors;
    } else {
        // Fades from the colours now held to the resting ones, starting now on the mask clock; the
        // timer drives it.
        mask_->setupFade = SetupFade{mask_->colors, colors, mask_->time.local(now())};
        updateTimer();
    }
    update();
}

// MARK: - Scrolling

void ScrollingLabel::startScroll(const PositionAnimation& position, double totalTime,
                                 std::optional<FadeAnimation> colors) {
    if (!isOnScreen()) return;
    // A sequence without time moves nothing: the text rests at home.
    if (totalTime <= 0) return;
    // The subclass hook runs before any state changes.
    scrollWillStart();
    // A pending set-up fade jumps to its end so the edge gradient starts from resting colours;
    // without a fade or mask, the colours are dropped.
    if (fadeLength_ > 0 && mask_) {
        if (mask_->setupFade) {
            mask_->colors = mask_->setupFade->to;
            mask_->setupFade.reset();
        }
        if (colors) mask_->gradient = RunningColors{*colors, mask_->time.local(now()), totalTime};
    } else {
        colors.reset();
    }
    QPointer<ScrollingLabel> weak(this);
    // Called with finished true when tick ends a cycle, and with false when cancelScrollAnimations
    // stops one. The hook always gets true. A restart needs the label still on screen and no
    // position left. Left and right cycles keep their position at away, so they run once. It also
    // needs a finished cycle, a live completion, text that still overflows, no tap mode and no
    // hold.
    scrollCompletion_ = [weak, position, totalTime, colors](bool finished) {
        if (!weak) return;
        weak->scrollCycleDidEnd(true);
        if (!weak->isOnScreen()) return;
        if (weak->position_) return;  // a cycle runs, or a left or right cycle rests at away
        if (!finished) return;
        if (!weak->scrollCompletion_) return;
        if (!weak->needsScrolling() || weak->tapToScroll_ || weak->holdScrolling_) return;
        weak->startScroll(position, totalTime, colors);
    };
    // Left and right cycles stay at away afterwards, so isOffHome is true and scrollIfIdle will
    // not restart them until a relayout or cancel.
    const bool holds = type_ == ScrollingType::left || type_ == ScrollingType::right;
    position_ = RunningPosition{position, sublabelTime_.local(now()), totalTime, holds, false};
    updateTimer();
    update();
}

void ScrollingLabel::removeMaskAnimations() {
    if (!mask_) return;
    mask_->gradient.reset();
    if (mask_->setupFade) animationDidStop(true, false);
}

// The completion hears finished false only if the cycle had not already ended. Clearing it
// afterwards stops any later restart.
void ScrollingLabel::cancelScrollAnimations() {
    removeMaskAnimations();
    if (position_) {
        const bool wasRunning = !position_->stopped;
        position_.reset();
        if (wasRunning) animationDidStop(false, false);
    }
    scrollCompletion_ = nullptr;
    updateTimer();
    update();
}

void ScrollingLabel::animationDidStop(bool setupFade, bool finished) {
    if (setupFade) {
        setupFadeStopped();
        return;
    }
    if (scrollCompletion_) {
        // The block may replace itself by starting the next cycle: call a copy.
        const Completion completion = scrollCompletion_;
        completion(finished);
    }
}

void ScrollingLabel::setupFadeStopped() {
    if (!mask_ || !mask_->setupFade) return;
    mask_->colors = mask_->setupFade->to;
    mask_->setupFade.reset();
}

// A set-up fade ends after 0.25 s of mask time, and a gradient ends after its duration. An ended
// cycle is marked stopped and dropped unless it holds; its completion may set a fresh `position_`.
// updateTimer then stops the timer if nothing runs.
void ScrollingLabel::tick() {
    const double t = now();
    if (mask_) {
        const double local = mask_->time.local(t);
        if (mask_->setupFade && local - mask_->setupFade->begin >= setupFadeDuration) animationDidStop(true, true);
        if (mask_ && mask_->gradient && local - mask_->gradient->begin >= mask_->gradient->duration) {
            mask_->gradient.reset();
        }
    }
    if (position_ && !position_->stopped && sublabelTime_.local(t) - position_->begin >= position_->duration) {
        position_->stopped = true;
        if (!position_->holdsAtEnd) position_.reset();
        animationDidStop(false, true);
    }
    update();
    updateTimer();
}

// The timer runs only while a cycle or a mask animation is live; it ticks every 1/60 s and is
// released as soon as neither remains.
void ScrollingLabel::updateTimer() {
    const bool needed = (position_ && !position_->stopped) || (mask_ && (mask_->gradient || mask_->setupFade));
    if (needed && !timer_) {
        QPointer<ScrollingLabel> self(this);
        timer_ = dispatch::Timer::scheduled(1.0 / 60.0, true, dispatch::Queue::main(), [self] {
            if (self) self->tick();
        });
    } else if (!needed && timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

// These start only from home, so a label resting at away after a left or right cycle stays there.
void ScrollingLabel::scrollIfIdle() {
    if (needsScrolling() && !isOffHome()) relayoutAndScroll(false);
}

void ScrollingLabel::scrollIfIdleIgnoringHold() {
    if (needsScrolling() && !isOffHome()) relayoutAndScroll(true);
}

void ScrollingLabel::labelWasTapped() { scrollIfIdleIgnoringHold(); }

// The mask snaps to rest without fading; the next cycle starts unless tap mode or hold is on.
void ScrollingLabel::restartLabel() {
    cancelScrollAnimations();
    applyFadeMask(fadeLength_, false);
    if (needsScrolling() && !tapToScroll_ && !holdScrolling_) relayoutAndScroll(false);
}

// With the position dropped, the text is drawn at home until something starts a new cycle.
void ScrollingLabel::shutdownLabel() {
    cancelScrollAnimations();
    applyFadeMask(fadeLength_, false);
}

// Until the next layout, the text is drawn in a zero-width frame at the origin.
void ScrollingLabel::resetToHome() {
    cancelScrollAnimations();
    homeLabelFrame_ = QRectF();
    awayOffset_ = 0;
    update();
}

// Freezes the clock's current local time: with a speed of 0, local() returns the offset for any
// parent time. For example, at local time 3.2, speed 0 and offset 3.2 give 3.2 from then on.
void ScrollingLabel::freezeScroll() {
    if (isScrollPaused() || !isOffHome()) return;
    const double t = now();
    const double sublabel = sublabelTime_.local(t);
    sublabelTime_.speed = 0;
    sublabelTime_.timeOffset = sublabel;
    if (mask_) {
        const double m = mask_->time.local(t);
        mask_->time.speed = 0;
        mask_->time.timeOffset = m;
    }
}

// Restores speed 1 and picks beginTime so local(t) equals the paused value: a pause at 3.2,
// resumed at t = 100, gives a beginTime of 96.8, and local(100) = 100 - 96.8 = 3.2.
void ScrollingLabel::resumeScroll() {
    if (!isScrollPaused()) return;
    const double t = now();
    const auto resume = [t](LayerTime& time) {
        const double paused = time.timeOffset;
        time.speed = 1;
        time.timeOffset = 0;
        time.beginTime = 0;
        time.beginTime = time.local(t) - paused;
    };
    resume(sublabelTime_);
    if (mask_) resume(mask_->time);
    update();
}

// MARK: - Notifications

void ScrollingLabel::restartLabelsOfController(const ui::ViewController* controller) {
    // Reaches every label; only those whose owning controller has this address act.
    postFor(restartNotification, controller);
}

void ScrollingLabel::labelizeLabelsOfController(const ui::ViewController* controller) {
    postFor(labelizeNotification, controller);
}

void ScrollingLabel::animateLabelsOfController(const ui::ViewController* controller) {
    postFor(animateNotification, controller);
}

// MARK: - Events

void ScrollingLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayoutAndScroll(false);
}

void ScrollingLabel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    relayoutAndScroll(false);
}

void ScrollingLabel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    cancelScrollAnimations();
    applyFadeMask(fadeLength_, false);
}

void ScrollingLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes the text width, so scrolling may start or stop.
    if (event->type() == QEvent::FontChange) relayoutAndScroll(false);
}

void ScrollingLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Reached only in tap mode, since otherwise the label is transparent to the mouse; the release
    // must fall inside the label.
    if (tapToScroll_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        labelWasTapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ScrollingLabel::paintEvent(QPaintEvent*) {
    // An empty size would give an image with no pixels.
    if (size().isEmpty()) return;
    const qreal ratio = devicePixelRatioF();
    // Drawing offscreen lets the DestinationIn mask fade only the label's own pixels, not what
    // lies beneath it.
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        if (backgroundColor_) p.fillRect(rect(), *backgroundColor_);
        p.setFont(font());
        p.setPen(textColor_);
        // A layout that fixes left or right overrides the host's alignment; the label layout keeps
        // it.
        Qt::Alignment horizontal = alignment_ & Qt::AlignHorizontal_Mask;
        if (align_ == Layout::Align::left) horizontal = Qt::AlignLeft;
        if (align_ == Layout::Align::right) horizontal = Qt::AlignRight;
        const QRectF frame(sublabelPosition(), QSizeF(homeLabelFrame_.width(), height()));
        QString shown = text_;
        // A text that does not scroll but does not fit either (labelize on) ends in an ellipsis.
        if (instances_ == 1 && align_ == Layout::Align::label) {
            shown = QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, frame.width());
        }
        // Copy i is shifted by -awayOffset times i, so a second copy follows the first by one away
        // distance.
        for (int i = 0; i < instances_; ++i) {
            p.drawText(frame.translated(-awayOffset_ * i, 0), (horizontal | Qt::AlignVCenter).toInt(), shown);
        }
        // Four gradient stops take their alpha from the mask opacities, each clamped to 0..1.
        // DestinationIn scales the drawn pixels by that alpha, so a stop at 0 erases the text
        // there.
        if (const auto colors = maskColors()) {
            QLinearGradient gradient(0, 0, width(), 0);
            for (std::size_t k = 0; k < 4; ++k) {
                QColor c(0, 0, 0);
                c.setAlphaF(static_cast<float>(std::clamp((*colors)[k], 0.0, 1.0)));
                gradient.setColorAt(std::clamp(mask_->locations[k], 0.0, 1.0), c);
            }
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.fillRect(rect(), gradient);
        }
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), image);
}

// Other widget types, and a null widget, give no text.
std::optional<QString> scrollingLabelText(const QWidget* widget) {
    if (auto* label = dynamic_cast<const ScrollingLabel*>(widget)) return label->text();
    return std::nullopt;
}

}  // namespace shell
