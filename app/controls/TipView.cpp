/*
 * Lays out, draws and animates a tooltip bubble. Static functions on plain values do the geometry:
 * `textSize` and `tipViewSize` size the tip, `arrange` picks a side and frame through
 * `computeFrame` and finds the arrow's point, and `bubbleFrame` and `bubblePath` turn these into
 * the outline `paintEvent` fills. The instance caches its sizes, arranges on `show` and again from
 * `eventFilter` when watched views resize or move, and drives `transform_` and `alpha_` from
 * animator callbacks while showing and dismissing; dismissal ends by deleting the tip.
 */
#include "controls/TipView.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <numbers>

#include "ui/Animator.h"

namespace shell {
namespace {

using Arrow = TipView::ArrowPosition;

// The arc of radius `r` that turns from the line (current point -> p1) into the line (p1 -> p2), with the
// line that leads to it; a straight line to p1 when the lines do not turn.
void addTangentArc(QPainterPath& path, QPointF p1, QPointF p2, double r) {
    // Vectors from the corner `p1` back to the current point and on to `p2`.
    const QPointF p0 = path.currentPosition();
    const auto length = [](QPointF v) { return std::hypot(v.x(), v.y()); };
    const QPointF a = p0 - p1;
    const QPointF b = p2 - p1;
    const double la = length(a);
    const double lb = length(b);
    // A zero radius or coincident points leave no angle to round.
    if (r <= 0 || la == 0 || lb == 0) {
        path.lineTo(p1);
        return;
    }
    const QPointF ua = a / la;
    const QPointF ub = b / lb;
    // Clamped so rounding just past ±1 cannot make `acos` return NaN.
    const double cosine = std::clamp(ua.x() * ub.x() + ua.y() * ub.y(), -1.0, 1.0);
    const double theta = std::acos(cosine);
    // Lines that run straight on or double back have no corner to round.
    if (theta < 1e-9 || std::abs(theta - std::numbers::pi) < 1e-9) {
        path.lineTo(p1);
        return;
    }
    // Distance from the corner to each tangent point. For a right angle, tan(45°) = 1, so with r =
    // 5 both tangent points lie 5 from the corner and the centre lies r / sin(45°) ≈ 7.07 along
    // the bisector.
    const double reach = r / std::tan(theta / 2);
    const QPointF t1 = p1 + ua * reach;
    const QPointF t2 = p1 + ub * reach;
    const QPointF bisector = (ua + ub) / length(ua + ub);
    const QPointF centre = p1 + bisector * (r / std::sin(theta / 2));
    // Qt's angles run counter-clockwise with y pointing up.
    const auto angle = [&](QPointF p) {
        // Angles in degrees, with y negated to match Qt's counter-clockwise convention.
        return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180 / std::numbers::pi;
    };
    // The difference is brought into [-180, 180], so the arc takes the short way round; a
    // right-angle corner sweeps ±90.
    double sweep = angle(t2) - angle(t1);
    while (sweep > 180) sweep -= 360;
    while (sweep < -180) sweep += 360;
    path.lineTo(t1);
    // The arc starts at `t1`, where the line just drawn ends, so no extra segment is joined.
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), angle(t1), sweep);
}

// The text laid out no wider than `width`: wrapped between words, and within a word longer than the line.
void layOut(QTextDocument& document, const QString& text, bool rich, const TipView::Preferences& preferences,
            double width) {
    document.setDefaultFont(preferences.drawing.font);
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    // Breaks inside a word only when the word does not fit on a line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(preferences.drawing.textAlignment);
    document.setDefaultTextOption(option);
    if (rich) {
        document.setHtml(text);
    } else {
        document.setPlainText(text);
    }
    document.setTextWidth(width);
}

// Blends all nine matrix entries linearly: t = 0 gives `from`, t = 1 gives `to`, and scale 0 to
// scale 1 at t = 0.5 gives scale 0.5.
QTransform interpolated(const QTransform& from, const QTransform& to, double t) {
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QTransform(mix(from.m11(), to.m11()), mix(from.m12(), to.m12()), mix(from.m13(), to.m13()),
                      mix(from.m21(), to.m21()), mix(from.m22(), to.m22()), mix(from.m23(), to.m23()),
                      mix(from.m31(), to.m31()), mix(from.m32(), to.m32()), mix(from.m33(), to.m33()));
}

}  // namespace

// The side names used in `arrange`'s note.
const char* TipView::name(ArrowPosition position) {
    switch (position) {
        case Arrow::any:
            return "any";
        case Arrow::top:
            return "top";
        case Arrow::bottom:
            return "bottom";
        case Arrow::right:
            return "right";
        case Arrow::left:
            return "left";
    }
    // Reached only for a value outside the enum.
    return "any";
}

// For a view, its class and object name, or "(gone)" once the guarded pointer has cleared.
QString TipView::Content::debugDescription() const {
    switch (kind) {
        case Kind::text:
            return QStringLiteral("text : '%1'").arg(text);
        case Kind::attributedText:
            return QStringLiteral("attributed text : '%1'").arg(text);
        case Kind::view:
            return QStringLiteral("view : %1")
                .arg(view ? QString::fromLatin1(view->metaObject()->className()) + QStringLiteral("(") +
                                view->objectName() + QStringLiteral(")")
                          : QStringLiteral("(gone)"));
    }
    return {};
}

// ---- Geometry

QRectF TipView::computeFrame(ArrowPosition position, QSizeF size, QRectF reference, QSizeF superviewSize) {
    // For `top`, a reference at (100, 50, 40, 20) and a tip of 80 x 30 give x = 120 - 40 = 80, y =
    // 70.
    const double w = size.width();
    const double h = size.height();
    double x = 0;
    double y = 0;
    switch (position) {
        case Arrow::any:
        case Arrow::top:
            x = reference.center().x() - w / 2;
            y = reference.bottom();
            break;
        case Arrow::bottom:
            x = reference.center().x() - w / 2;
            y = reference.top() - h;
            break;
        case Arrow::right:
            x = reference.left() - w;
            y = reference.center().y() - h / 2;
            break;
        case Arrow::left:
            x = reference.right();
            y = reference.center().y() - h / 2;
            break;
    }
    // The left edge wins only when x is negative; otherwise an overflowing right edge pulls the
    // tip back, which can push a tip wider than the superview past the left edge.
    if (x < 0) {
        x = 0;
    } else if (x + w > superviewSize.width()) {
        x = superviewSize.width() - w;
    }
    if (y < 0) {
        y = 0;
    } else if (y + h > superviewSize.height()) {
        y = superviewSize.height() - h;
    }
    return {x, y, w, h};
}

TipView::Arrangement TipView::arrange(ArrowPosition requested, QSizeF size, QRectF reference, QSizeF superviewSize,
                                      const Preferences& preferences) {
    // Starts with the requested side; it is replaced only when its frame covers the reference.
    Arrangement result{requested, computeFrame(requested, size, reference, superviewSize), {}, {}};
    if (result.frame.intersects(reference)) {
        // `any` is never a candidate, so a requested `any` that fits stays `any` and is drawn like
        // `top`.
        for (Arrow candidate : {Arrow::top, Arrow::bottom, Arrow::right, Arrow::left}) {
            if (candidate == requested) continue;
            const QRectF frame = computeFrame(candidate, size, reference, superviewSize);
            if (frame.intersects(reference)) continue;
            // The note is written only when the caller named a side; choosing for `any` is silent.
            if (requested != Arrow::any) {
                result.note = std::string("[TipView - Info] The arrow position you chose <") + name(requested) +
                              "> could not be applied. Instead, position <" + name(candidate) +
                              "> has been applied! Please specify position <" + name(Arrow::any) +
                              "> if you want TipView to choose a position for you.";
            }
            result.position = candidate;
            result.frame = frame;
            break;
        }
    }
    const QRectF& frame = result.frame;
    const QMarginsF& insets = preferences.positioning.bubbleInsets;
    switch (result.position) {
        case Arrow::any:
        case Arrow::top:
        case Arrow::bottom: {
            // A tip narrower than the reference puts the arrow at its own centre; otherwise at the
            // reference's centre measured from the tip's left edge. A tip clamped to x = 0 over a
            // reference at x = 10, 40 wide, gets x = 10 + 20 = 30.
            const double x = frame.width() < reference.width()
                                 ? frame.width() / 2
                                 : std::abs(frame.left() - reference.left()) + reference.width() / 2;
            // A `bottom` arrow points down from the tip's bottom inset edge; the others sit at the
            // top inset.
            const double y = result.position == Arrow::bottom ? frame.height() - insets.bottom() : insets.top();
            result.arrowTip = {x, y};
            break;
        }
        case Arrow::right:
        case Arrow::left: {
            const double y = frame.height() < reference.height()
                                 ? frame.height() / 2
                                 : std::abs(frame.top() - reference.top()) + reference.height() / 2;
            // A `left` arrow points left from the left inset edge; a `right` arrow from the right
            // inset edge.
            const double x = result.position == Arrow::left ? insets.left() : frame.width() - insets.right();
            result.arrowTip = {x, y};
            break;
        }
    }
    return result;
}

// For a 100 x 50 tip with insets of 1 and an arrow height of 5, `top` gives (1, 6, 98, 43).
QRectF TipView::bubbleFrame(ArrowPosition position, QSizeF size, const Preferences& preferences) {
    const double ah = preferences.drawing.arrowHeight;
    const QMarginsF& i = preferences.positioning.bubbleInsets;
    const double w = size.width() - i.left() - i.right();
    const double h = size.height() - i.top() - i.bottom();
    switch (position) {
        case Arrow::any:
        case Arrow::top:
            return {i.left(), i.top() + ah, w, h - ah};
        case Arrow::bottom:
            return {i.left(), i.top(), w, h - ah};
        case Arrow::right:
            return {i.left(), i.top(), w - ah, h};
        case Arrow::left:
            return {i.left() + ah, i.top(), w - ah, h};
    }
    return {};
}

// Each corner pair names the corner to round and the next one along, so `addTangentArc` turns at
// the first toward the second. The path leaves the arrow's point for one side of its base, goes
// round the bubble, comes back to the other side of the base, and closes on the point.
QPainterPath TipView::bubblePath(ArrowPosition position, QPointF t, QRectF b, const Preferences& preferences) {
    const double r = preferences.drawing.cornerRadius;
    const double aw = preferences.drawing.arrowWidth;
    const double ah = preferences.drawing.arrowHeight;
    const QPointF tl = b.topLeft(), tr = b.topRight(), bl = b.bottomLeft(), br = b.bottomRight();
    QPointF first, second;
    std::array<std::pair<QPointF, QPointF>, 4> corners;
    switch (position) {
        case Arrow::any:
        case Arrow::top:
            first = {t.x() - aw / 2, t.y() + ah};
            corners = {{{tl, bl}, {bl, br}, {br, tr}, {tr, tl}}};
            second = {t.x() + aw / 2, t.y() + ah};
            break;
        case Arrow::bottom:
            first = {t.x() - aw / 2, t.y() - ah};
            corners = {{{bl, tl}, {tl, tr}, {tr, br}, {br, bl}}};
            second = {t.x() + aw / 2, t.y() - ah};
            break;
        case Arrow::right:
            first = {t.x() - ah, t.y() - aw / 2};
            corners = {{{tr, tl}, {tl, bl}, {bl, br}, {br, tr}}};
            second = {t.x() - ah, t.y() + aw / 2};
            break;
        case Arrow::left:
            first = {t.x() + ah, t.y() - aw / 2};
            corners = {{{tl, tr}, {tr, br}, {br, bl}, {bl, tl}}};
            second = {t.x() + ah, t.y() + aw / 2};
            break;
    }
    // The path starts at the arrow's point.
    QPainterPath path(t);
    path.lineTo(first);
    for (const auto& [p1, p2] : corners) addTangentArc(path, p1, p2, r);
    path.lineTo(second);
    path.closeSubpath();
    return path;
}

// Content of 100 x 40 with the default insets (10 and 1) and arrow height 5 gives 122 x 67.
QSizeF TipView::tipViewSize(QSizeF contentSize, const Preferences& preferences) {
    const QMarginsF& c = preferences.positioning.contentInsets;
    const QMarginsF& b = preferences.positioning.bubbleInsets;
    return {contentSize.width() + c.left() + c.right() + b.left() + b.right(),
            contentSize.height() + c.top() + c.bottom() + b.top() + b.bottom() + preferences.drawing.arrowHeight};
}

QSizeF TipView::textSize(const QString& text, bool rich, const Preferences& preferences) {
    QTextDocument document;
    layOut(document, text, rich, preferences, preferences.positioning.maxWidth);
    // `idealWidth` is the widest laid-out line, so a short text is narrower than `maxWidth`.
    const QSizeF size(document.idealWidth(), document.size().height());
    // Rounded up so the text never wraps when laid out again at this width; held to the arrow's
    // width so the arrow's base fits under the bubble.
    return {std::max(std::ceil(size.width()), preferences.drawing.arrowWidth), std::ceil(size.height())};
}

// ---- The view

TipView::TipView(Content content) : TipView(std::move(content), Preferences()) {}

TipView::TipView(Content content, Preferences preferences, TipViewDelegate* delegate)
    : preferences_(std::move(preferences)), content_(std::move(content)), delegate_(delegate) {
    // Only the painted bubble shows; the widget's own rectangle stays clear.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setObjectName(QStringLiteral("tipView"));
    setCursor(Qt::PointingHandCursor);
}

TipView::~TipView() {
    if (QWidget* superview = parentWidget()) superview->removeEventFilter(this);
}

QSizeF TipView::contentSize() {
    // Computed once: later changes to the text, font or view size do not resize the tip. A view
    // content whose widget is gone measures zero.
    if (!contentSize_) {
        switch (content_.kind) {
            case Content::Kind::text:
                contentSize_ = textSize(content_.text, false, preferences_);
                break;
            case Content::Kind::attributedText:
                contentSize_ = textSize(content_.text, true, preferences_);
                break;
            case Content::Kind::view:
                contentSize_ = content_.view ? QSizeF(content_.view->size()) : QSizeF();
                break;
        }
    }
    return *contentSize_;
}

QSizeF TipView::tipSize() {
    if (!tipSize_) tipSize_ = tipViewSize(contentSize(), preferences_);
    return *tipSize_;
}

void TipView::setBackgroundColor(const QColor& colour) {
    // Invalid or fully transparent colours are ignored, but the tip repaints either way.
    if (colour.isValid() && colour.alpha() > 0) preferences_.drawing.backgroundColor = colour;
    update();
}

QString TipView::description() const {
    return QStringLiteral("<< TipView' with %1 >>").arg(content_.debugDescription());
}

QRectF TipView::superviewRect(QWidget* superview) const {
    // A scroll area lays the tip over its content, as large as that.
    if (auto* scroll = qobject_cast<QScrollArea*>(superview); scroll && scroll->widget()) {
        return {QPointF(0, 0), QSizeF(scroll->widget()->size())};
    }
    return {QPointF(0, 0), QSizeF(superview->size())};
}

void TipView::arrange(QWidget* superview) {
    // `presentingView_` clears once the reference is deleted, and arranging then does nothing.
    if (!presentingView_ || !superview) return;
    // The reference's rectangle in the superview's coordinates, which `computeFrame` expects.
    const QRectF reference(presentingView_->mapTo(superview, QPoint(0, 0)), QSizeF(presentingView_->size()));
    const Arrangement arrangement = arrange(preferences_.drawing.arrowPosition, tipSize(), reference,
                                            superviewRect(superview).size(), preferences_);
    // The fallback note is printed to standard output.
    if (!arrangement.note.empty()) std::cout << arrangement.note << std::endl;
    // The side used is stored back, so later arranges start from it rather than from the side
    // first asked for.
    preferences_.drawing.arrowPosition = arrangement.position;
    arrowTip_ = arrangement.arrowTip;
    if (content_.kind == Content::Kind::view && content_.view) {
        const QRectF bubble = bubbleFrame(arrangement.position, arrangement.frame.size(), preferences_);
        const QMarginsF& insets = preferences_.positioning.contentInsets;
        // A view content is reparented into the tip and placed at the bubble's corner, offset by
        // the content insets.
        content_.view->setParent(this);
        content_.view->setGeometry(QRectF(bubble.left() + insets.left(), bubble.top() + insets.top(),
                                          contentSize().width(), contentSize().height())
                                       .toRect());
        content_.view->show();
    }
    // Rounded outward so the whole fractional frame is covered.
    setGeometry(arrangement.frame.toAlignedRect());
}

void TipView::show(QWidget* reference, QWidget* superview, bool animated) {
    if (!reference || !superview) return;
    presentingView_ = reference;
    // Parented first, so `arrange` measures within the superview.
    setParent(superview);
    superview->installEventFilter(this);
    // The superview's layout moves the reference after the superview's own resize: the tip follows the
    // reference and the views between it and the superview too.
    for (QWidget* view = reference; view && view != superview; view = view->parentWidget()) {
        // Every widget from the reference up to, but not including, the superview is watched for
        // resizes and moves.
        view->installEventFilter(this);
    }
    arrange(superview);
    // A shadow is added only when both the opacity and the colour's alpha are above zero; the
    // alpha is scaled by the opacity, so alpha 0.5 at opacity 0.4 gives 0.2.
    if (preferences_.drawing.shadowOpacity > 0 && preferences_.drawing.shadowColor.alpha() > 0) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        QColor colour = preferences_.drawing.shadowColor;
        colour.setAlphaF(static_cast<float>(colour.alphaF() * preferences_.drawing.shadowOpacity));
        shadow->setColor(colour);
        shadow->setOffset(preferences_.drawing.shadowOffset.width(), preferences_.drawing.shadowOffset.height());
        shadow->setBlurRadius(preferences_.drawing.shadowRadius * 2);
        setGraphicsEffect(shadow);
    }
    // Raised above the superview's other children.
    raise();
    QWidget::show();
    const Preferences::Animating& a = preferences_.animating;
    // Unanimated, or with no duration: the final transform and full alpha take effect at once.
    if (!animated || a.showDuration <= 0) {
        transform_ = a.showFinalTransform;
        alpha_ = 1;
        update();
        return;
    }
    transform_ = a.showInitialTransform;
    alpha_ = a.showInitialAlpha;
    ui::Animator::Options options;
    options.spring = ui::Spring{a.springDamping, a.springVelocity};
    const QTransform from = a.showInitialTransform;
    const QTransform to = a.showFinalTransform;
    const double fromAlpha = a.showInitialAlpha;
    // Runs a progress value from 0 to 1 under the "tipShow" key; each step blends the transform
    // and alpha, and the alpha is clamped in case the value leaves [0, 1].
    ui::Animator::animate(
        this, QStringLiteral("tipShow"), 0.0, 1.0, a.showDuration,
        [this, from, to, fromAlpha](const QVariant& value) {
            const double t = value.toDouble();
            transform_ = interpolated(from, to, t);
            alpha_ = std::clamp(fromAlpha + (1 - fromAlpha) * t, 0.0, 1.0);
            update();
        },
        options);
}

void TipView::handleRotation() {
    QWidget* superview = parentWidget();
    if (!superview || !presentingView_) return;
    // `arrange` moves the tip at once, so the old geometry is put back and the animation carries
    // it to the new one; an unchanged geometry skips the animation.
    const QRect from = geometry();
    arrange(superview);
    const QRect to = geometry();
    if (from == to) return;
    setGeometry(from);
    ui::Animator::animate(this, QStringLiteral("tipArrange"), QRectF(from), QRectF(to), 0.3,
                          [this](const QVariant& value) { setGeometry(value.toRectF().toRect()); });
    update();
}

void TipView::handleTap() {
    // The delegate hears of the tap before any dismissal starts.
    if (delegate_) delegate_->tipViewDidTap(*this);
    if (preferences_.animating.dismissOnTap) dismiss();
}

void TipView::dismiss(std::function<void()> completion) {
    // The flag is never cleared, so only the first call dismisses.
    if (dismissing_) return;
    dismissing_ = true;
    // Stops the show animation, and starts from the current transform and alpha, so a tip tapped
    // mid-spring dismisses from where it stands.
    ui::Animator::remove(this, QStringLiteral("tipShow"));
    const Preferences::Animating& a = preferences_.animating;
    ui::Animator::Options options;
    options.spring = ui::Spring{a.springDamping, a.springVelocity};
    const QTransform from = transform_;
    const QTransform to = a.dismissTransform;
    const double fromAlpha = alpha_;
    const double toAlpha = a.dismissFinalAlpha;
    QPointer<TipView> self(this);
    ui::Animator::animate(
        this, QStringLiteral("tipDismiss"), 0.0, 1.0, a.dismissDuration,
        [this, from, to, fromAlpha, toAlpha](const QVariant& value) {
            const double t = value.toDouble();
            transform_ = interpolated(from, to, t);
            alpha_ = std::clamp(fromAlpha + (toAlpha - fromAlpha) * t, 0.0, 1.0);
            update();
        },
        options,
        [self, completion = std::move(completion)](bool) {
            if (self) self->dismissCompletion(completion);
        });
}

// The caller's completion runs before the delegate hears of the dismissal; then the tip stops
// watching the superview, hides, leaves it and is deleted later.
void TipView::dismissCompletion(const std::function<void()>& completion) {
    if (completion) completion();
    if (delegate_) delegate_->tipViewDidDismiss(*this);
    if (QWidget* superview = parentWidget()) superview->removeEventFilter(this);
    hide();
    setParent(nullptr);
    transform_ = QTransform();
    // Nothing holds a tip that has left its superview.
    deleteLater();
}

void TipView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(alpha_);
    // The transform applies about the tip's centre.
    const QPointF centre = QRectF(rect()).center();
    // Moves the centre to the origin, applies the animated transform, and moves back, so a scale
    // shrinks or grows the tip about its centre.
    painter.setTransform(QTransform::fromTranslate(-centre.x(), -centre.y()) * transform_ *
                         QTransform::fromTranslate(centre.x(), centre.y()));

    const Preferences::Drawing& d = preferences_.drawing;
    // Recomputed from the current size and the side stored by the last arrange.
    const QRectF bubble = bubbleFrame(d.arrowPosition, QSizeF(size()), preferences_);
    const QPainterPath path = bubblePath(d.arrowPosition, arrowTip_, bubble, preferences_);
    painter.save();
    // Filling the whole rect under the clip fills the outline exactly; the border is drawn while
    // the clip is still set, so only its inner half shows.
    painter.setClipPath(path);
    painter.fillRect(rect(), d.backgroundColor);
    if (d.borderWidth > 0 && d.borderColor.alpha() > 0) {
        painter.setPen(QPen(d.borderColor, d.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();

    const QMarginsF& insets = preferences_.positioning.contentInsets;
    const QRectF textRect(bubble.left() + insets.left(), bubble.top() + insets.top(), contentSize().width(),
                          contentSize().height());
    if (content_.kind != Content::Kind::view) {
        QTextDocument document;
        // Laid out at the measured content width, so the lines break as they did when measured.
        layOut(document, content_.text, content_.kind == Content::Kind::attributedText, preferences_, textRect.width());
        QAbstractTextDocumentLayout::PaintContext context;
        // The foreground colour reaches the text through the palette's text role.
        context.palette.setColor(QPalette::Text, d.foregroundColor);
        // Translated after the centre transform, so the text scales and fades with the bubble.
        painter.translate(textRect.topLeft());
        document.documentLayout()->draw(&painter, context);
    }
}

void TipView::mouseReleaseEvent(QMouseEvent* event) {
    // Any release inside the tip's rectangle counts as a tap.
    if (rect().contains(event->position().toPoint())) handleTap();
}

bool TipView::eventFilter(QObject* watched, QEvent* event) {
    // The superview reacts only to resizes; the views between the reference and the superview
    // react to resizes and moves.
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) handleRotation();
    } else if (watched != this && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        handleRotation();
    }
    // Returns the base result, so watched views still receive every event.
    return QWidget::eventFilter(watched, event);
}

}  // namespace shell
