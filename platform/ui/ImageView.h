#pragma once

#include <QImage>
#include <QPainterPath>
#include <QTransform>
#include <QWidget>
#include <optional>

namespace ui {

// Shows an image in its bounds; mouse events pass through. An optional mask path (in the view's
// coordinates) clips what is drawn.
class ImageView : public QWidget {
public:
    enum class ContentMode { scaleToFill, aspectFit, aspectFill, center };

    explicit ImageView(QWidget* parent = nullptr);
    explicit ImageView(const QImage& image, QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    bool hasImage() const { return !image_.isNull(); }
    void setContentMode(ContentMode mode);
    ContentMode contentMode() const { return mode_; }
    void setMask(std::optional<QPainterPath> path);
    const std::optional<QPainterPath>& maskPath() const { return mask_; }
    void setTintColor(std::optional<QColor> colour);
    // A transform of what is drawn about the view's centre (identity by default).
    void setTransform(const QTransform& transform);
    const QTransform& transform() const { return transform_; }
    // Where the image is drawn for the current bounds.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    ContentMode mode_ = ContentMode::scaleToFill;
    std::optional<QPainterPath> mask_;
    std::optional<QColor> tint_;
    QTransform transform_;
};

}  // namespace ui
