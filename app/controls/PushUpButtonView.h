#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>
#include <memory>
#include <optional>

#include "SelfIdentifiable.h"
#include "core/NotificationCenter.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace shell {

class ViewTransformEffect;

// The round push-up counter: a dark disc with a thin outline, a dark border ring and inside it a ring in the
// theme colour that can show a fraction; a picture fills the inner circle and a large count label sits in
// the middle, with an optional small text above it. Hosts create it, call setup(), then set its fields.
class PushUpButtonView : public QWidget, public SelfIdentifiable<PushUpButtonView> {
public:
    explicit PushUpButtonView(QWidget* parent = nullptr);
    ~PushUpButtonView() override;

    // Subviews, made by setup.
    ui::Label* repLabel = nullptr;
    ui::Label* extraLabel = nullptr;
    ui::ImageView* backgroundImageView = nullptr;

    double themedBorderWidth() const { return themedBorderWidth_; }
    void setThemedBorderWidth(double width);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& colour);

    const std::optional<QPainterPath>& backgroundImageMaskPath() const { return backgroundImageMaskPath_; }
    const std::optional<QPainterPath>& themeColoredPath() const { return themeColoredPath_; }
    const std::optional<QPainterPath>& borderPath() const { return borderPath_; }
    const std::optional<QPainterPath>& outlinePath() const { return outlinePath_; }
    const std::optional<QRectF>& previousBounds() const { return previousBounds_; }
    bool isSetup() const { return isSetup_; }
    const std::optional<QColor>& previousColor() const { return previousColor_; }
    // How many times the paths were computed (tests).
    int pathComputations() const { return pathComputations_; }

    // Shared by every counter, made on first use.
    static const QImage& backgroundImage();
    static const QFont& repLabelFont();
    // The theme colour now: a new counter's ring colour.
    static QColor defaultBorderColor();
    static QColor fillColor() { return QColor(16, 31, 53); }

    void setup();
    void setupBackgroundImageView();
    void setupRepLabel();
    void layoutRepLabel();
    void styleRepLabel();
    void setRepLabelFont(double phoneSize, double otherSize);
    void setExtraText(const QString& text);
    // Removes the small text above the count, if any; the view's accessible name stays as it is.
    void removeExtraText();
    void setProgress(double fraction);
    // The layout pass: run on every resize of a shown view, before drawing, and by hosts that need the paths
    // of a view not yet on screen.
    void layoutSubviews();
    void layoutIfNeeded() { layoutSubviews(); }

    // Draws the counter, its picture and labels scaled about its centre (1 = as laid out). Only the drawing
    // changes: the view keeps its frame and its paths, so a host can follow a moving value every frame.
    double scale() const { return scale_; }
    void setScale(double scale);
    // The effect that draws the counter's shadow and scale (made by setup).
    ViewTransformEffect* transformEffect() const { return transformEffect_; }

    // The "themeColorChange" observer: a ring in the theme colour takes the new one; a ring a host set to
    // another colour keeps it.
    void themeColorChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updatePaths();
    QPainterPath arc(double fraction) const;
    bool isInWindow() const;
    void layoutExtraLabel();

    double themedBorderWidth_ = 13.0;
    std::optional<QPainterPath> backgroundImageMaskPath_;
    std::optional<QPainterPath> themeColoredPath_;
    std::optional<QPainterPath> borderPath_;
    std::optional<QPainterPath> outlinePath_;
    std::optional<QRectF> previousBounds_;
    bool isSetup_ = false;
    std::optional<QColor> previousColor_;
    QColor borderColor_;
    int pathComputations_ = 0;
    double scale_ = 1.0;
    ViewTransformEffect* transformEffect_ = nullptr;
    // The theme colour the view last took; the ring follows the theme while it shows this colour.
    QColor themeColor_;
    std::unique_ptr<core::ObserverToken> themeObserver_;
};

}  // namespace shell
