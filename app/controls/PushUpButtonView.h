#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>
#include <optional>

#include "SelfIdentifiable.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace shell {

// The round push-up counter: a dark disc with a thin outline, a dark border ring and inside it a ring in the
// theme colour that can show a fraction; a picture fills the inner circle and a large count label sits in
// the middle, with an optional small text above it. Hosts create it, call setup(), then set its fields.
class PushUpButtonView : public QWidget, public SelfIdentifiable<PushUpButtonView> {
public:
    explicit PushUpButtonView(QWidget* parent = nullptr);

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
    static const QColor& defaultBorderColor();
    static QColor fillColor() { return QColor(16, 31, 53); }

    void setup();
    void setupBackgroundImageView();
    void setupRepLabel();
    void layoutRepLabel();
    void styleRepLabel();
    void setRepLabelFont(double phoneSize, double otherSize);
    void setExtraText(const QString& text);
    void setProgress(double fraction);
    // The layout pass: run on every resize of a shown view, before drawing, and by hosts that need the paths
    // of a view not yet on screen.
    void layoutSubviews();
    void layoutIfNeeded() { layoutSubviews(); }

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
};

}  // namespace shell
