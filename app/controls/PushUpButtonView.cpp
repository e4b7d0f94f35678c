/*
 * Draws the round push-up button: a disc in fillColor() with a black outline, a progress arc in
 * the border colour, a ring in the fill colour around that arc, and over them a masked background
 * picture and a white rep counter with an optional caption. setup() builds the child views once.
 * layoutSubviews() recomputes the four paths and the label frames only when the bounds change, and
 * paintEvent calls it first so the paths exist before drawing. A theme observer keeps the border
 * on the theme colour until a caller sets another colour.
 */
#include "PushUpButtonView.h"

#include <QPainter>
#include <cmath>

#include "ThemeColor.h"
#include "ViewTransformEffect.h"
#include "ui/Device.h"
#include "ui/Resources.h"
#include "ui/Window.h"

namespace shell {
namespace {
const QString kFontName = QStringLiteral("MONTSERRAT-BOLD");

QRectF inset(const QRectF& r, double by) { return r.adjusted(by, by, -by, -by); }
}  // namespace

PushUpButtonView::PushUpButtonView(QWidget* parent)
    : QWidget(parent), borderColor_(defaultBorderColor()), themeColor_(borderColor_) {
    setObjectName(identifier());
    setAttribute(Qt::WA_NoSystemBackground);
    // Posted on the main thread, where the view lives: delivered at once.
    themeObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        themeColorChange, nullptr, nullptr, [this](const core::Notification&) { themeColorChanged(); });
}

PushUpButtonView::~PushUpButtonView() = default;

const QImage& PushUpButtonView::backgroundImage() {
    // Loaded once at 600x600 and shared by every instance.
    static const QImage image = ui::image(QStringLiteral("pushUpButtonBackground"), QSize(600, 600)).value_or(QImage());
    return image;
}

const QFont& PushUpButtonView::repLabelFont() {
    static const QFont font = ui::fontOrBoldSystem(kFontName, 135);
    return font;
}

QColor PushUpButtonView::defaultBorderColor() { return themeColor(); }

// Only a border that still matches the old theme colour follows the new one; a border colour set
// by the caller is kept.
void PushUpButtonView::themeColorChanged() {
    const QColor now = themeColor();
    if (now == themeColor_) return;
    if (borderColor_ == themeColor_) setBorderColor(now);
    themeColor_ = now;
}

void PushUpButtonView::setScale(double scale) {
    scale_ = scale;
    // Before setup there is no effect yet; styleRepLabel applies the stored scale when it creates
    // the effect.
    if (transformEffect_ != nullptr) transformEffect_->setTransform(QTransform::fromScale(scale, scale));
}

void PushUpButtonView::setThemedBorderWidth(double width) {
    themedBorderWidth_ = width;
    // Clearing the cached bounds makes layoutSubviews rebuild the paths for the new width.
    previousBounds_.reset();
    layoutSubviews();
    update();
}

void PushUpButtonView::setBorderColor(const QColor& colour) {
    borderColor_ = colour;
    update();
}

void PushUpButtonView::setup() {
    // Runs once. The label must exist before it is laid out and styled, and styling also installs
    // the transform effect.
    if (isSetup_) return;
    setupBackgroundImageView();
    setupRepLabel();
    layoutRepLabel();
    styleRepLabel();
    isSetup_ = true;
}

void PushUpButtonView::setupBackgroundImageView() {
    backgroundImageView = new ui::ImageView(backgroundImage(), this);
    backgroundImageView->setObjectName(QStringLiteral("backgroundImageView"));
    backgroundImageView->setContentMode(ui::ImageView::ContentMode::aspectFit);
    backgroundImageView->setGeometry(rect());
    backgroundImageView->show();
}

void PushUpButtonView::setupRepLabel() {
    repLabel = new ui::Label(QStringLiteral("0"), this);
    repLabel->setObjectName(QStringLiteral("repLabel"));
    repLabel->setAdjustsFontSizeToFitWidth(true);
    repLabel->setMinimumScaleFactor(0.01);
    repLabel->setAlignment(Qt::AlignCenter);
    repLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    repLabel->show();
}

void PushUpButtonView::layoutRepLabel() {
    if (!repLabel) return;
    const QRectF b(rect());
    // The label is half the width and 60% of the height, centred: a 200x200 view gives a 100x120
    // label at (50, 40).
    const QSizeF size(b.width() / 2.0, b.height() * 0.6);
    repLabel->setGeometry(QRectF(b.center() - QPointF(size.width() / 2, size.height() / 2), size).toRect());
    layoutExtraLabel();
}

void PushUpButtonView::styleRepLabel() {
    repLabel->setFont(repLabelFont());
    repLabel->setTextColor(Qt::white);
    // The shadow of the oval in the bounds, drawn beneath the counter with its scale.
    transformEffect_ = new ViewTransformEffect(this);
    transformEffect_->setOvalShadow(ViewTransformEffect::OvalShadow{QColor(0, 0, 0, 153), 20, QPointF(0, -3)});
    transformEffect_->setTransform(QTransform::fromScale(scale_, scale_));
    setGraphicsEffect(transformEffect_);
}

bool PushUpButtonView::isInWindow() const { return dynamic_cast<const ui::Window*>(window()) != nullptr; }

void PushUpButtonView::setRepLabelFont(double phoneSize, double otherSize) {
    // The phone size applies only when the top window is a ui::Window and the device is a phone.
    const bool phone = isInWindow() && ui::Device::idiom() == ui::Idiom::phone;
    repLabel->setFont(ui::fontOrBoldSystem(kFontName, phone ? phoneSize : otherSize));
}

void PushUpButtonView::setExtraText(const QString& text) {
    // Any earlier caption is destroyed first, so there is at most one extra label.
    delete extraLabel;
    extraLabel = new ui::Label(text, this);
    extraLabel->setObjectName(QStringLiteral("extraLabel"));
    extraLabel->setAdjustsFontSizeToFitWidth(true);
    extraLabel->setMinimumScaleFactor(0.3);
    extraLabel->setAlignment(Qt::AlignCenter);
    extraLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    extraLabel->setFont(ui::fontOrBoldSystem(kFontName, 20));
    extraLabel->setTextColor(Qt::white);
    layoutExtraLabel();
    extraLabel->show();
    // The caption also becomes the view's accessible name.
    setAccessibleName(text);
}

void PushUpButtonView::removeExtraText() {
    delete extraLabel;
    extraLabel = nullptr;
}

void PushUpButtonView::layoutExtraLabel() {
    if (!extraLabel || !repLabel) return;
    // As wide as the count, centred on it, its bottom 20 points below the count's top.
    const QRect count = repLabel->geometry();
    const int h = extraLabel->sizeHint().height();
    const int bottom = count.top() + 20;
    // With the count's top at 40 and a caption height of 24, the bottom is at 60, so the caption
    // spans y 36 to 60.
    extraLabel->setGeometry(count.left(), bottom - h, count.width(), h);
}

QPainterPath PushUpButtonView::arc(double fraction) const {
    const double w = themedBorderWidth_;
    const QRectF b(rect());
    // The radius puts the arc just inside the border ring: w = 18 on 200x200 insets by 9 + 2 +
    // 22.5 = 33.5, giving a radius of 66.5.
    const double radius = inset(b, w / 2 + w / 9 + 1.25 * w).width() / 2.0;
    const QPointF c = b.center();
    const QRectF circle(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // From the top, clockwise on screen (negative sweep in Qt's angle convention).
    path.arcMoveTo(circle, 90);
    // A fraction of 0.25 sweeps from the top to the right-hand side; 1.0 draws the full circle.
    path.arcTo(circle, 90, -360.0 * fraction);
    return path;
}

void PushUpButtonView::updatePaths() {
    // Counts recomputations, which layoutSubviews limits to changes of bounds.
    ++pathComputations_;
    const double w = themedBorderWidth_;
    const QRectF b(rect());
    QPainterPath outline;
    outline.addEllipse(inset(b, w / 9));
    outlinePath_ = outline;
    QPainterPath border;
    // The ring, stroked 1.25w wide, spans from w/9 to w/9 + 1.25w inside the edge, ending where
    // the arc's outer edge begins.
    border.addEllipse(inset(b, w / 9 + 1.25 * w / 2));
    borderPath_ = border;
    // Every recompute sets the progress back to a full ring.
    themeColoredPath_ = arc(1.0);
    QPainterPath mask;
    // The mask's edge sits at the arc's inner edge (w/9 + 1.25w + w inside the bounds), so the
    // background picture fills just the space inside the arc.
    mask.addEllipse(inset(b, w + w / 9 + 1.25 * w));
    backgroundImageMaskPath_ = mask;
}

void PushUpButtonView::layoutSubviews() {
    const QRectF bounds(rect());
    // With the same bounds as last time nothing is recomputed, which keeps the call from
    // paintEvent cheap.
    if (previousBounds_ && *previousBounds_ == bounds) return;
    layoutRepLabel();
    updatePaths();
    if (backgroundImageView) backgroundImageView->setMask(backgroundImageMaskPath_);
    previousBounds_ = bounds;
    update();
    if (backgroundImageView) backgroundImageView->setGeometry(rect());
}

void PushUpButtonView::setProgress(double fraction) {
    themeColoredPath_ = arc(fraction);
    layoutSubviews();
    update();
}

void PushUpButtonView::resizeEvent(QResizeEvent*) { layoutSubviews(); }

void PushUpButtonView::showEvent(QShowEvent*) {
    // previousColor_ is the theme colour at the last paint; if the view was never painted, or the
    // theme differs now, the border is brought in line.
    if (isInWindow() && (!previousColor_ || *previousColor_ != themeColor())) {
        themeColorChanged();  // a theme stored while the view was away
        update();
    }
}

void PushUpButtonView::paintEvent(QPaintEvent*) {
    // Makes sure the paths exist before they are dereferenced, since the first call always
    // computes them.
    layoutSubviews();
    const double w = themedBorderWidth_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen outline(Qt::black);
    outline.setWidthF(w / 9);
    p.setPen(outline);
    p.setBrush(fillColor());
    p.drawPath(*outlinePath_);
    p.setBrush(Qt::NoBrush);
    QPen ring(borderColor_);
    ring.setWidthF(w);
    ring.setCapStyle(Qt::RoundCap);
    p.setPen(ring);
    // The outline is drawn first, then the progress arc, then the ring in the fill colour just
    // outside the arc.
    p.drawPath(*themeColoredPath_);
    QPen border(fillColor());
    border.setWidthF(1.25 * w);
    p.setPen(border);
    p.drawPath(*borderPath_);
    // Recorded for showEvent to compare against.
    previousColor_ = themeColor_;
}

}  // namespace shell
