#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "ui/ViewController.h"

namespace settings {

// The circular crop area: the picture under a round window, dragged with the pointer and zoomed with the
// wheel (or `setZoom`). The picture always covers the circle.
class CircularCropView : public QWidget {
public:
    explicit CircularCropView(QImage image, QWidget* parent = nullptr);

    // Zoom 1 fits the picture's shorter side to the circle; at most 8.
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    // Moves the picture by `delta` widget pixels (kept covering the circle).
    void pan(QPointF delta);
    // The circle, in widget coordinates.
    QRectF circle() const;
    // The picture inside the circle, `side` pixels square, transparent outside the round mask.
    QImage croppedImage(int side = 600) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double scale() const;  // widget pixels per picture pixel
    void clampOffset();

    QImage image_;
    double zoom_ = 1.0;
    QPointF offset_;  // the picture point at the circle's centre, relative to the picture's centre
    QPointF lastPointer_;
};

// The cropper screen: the crop view with "Cancel" and "Choose". Choosing hands the round PNG-ready picture to
// `onCrop`; cancelling calls `onCancel`.
class ImageCropperViewController : public ui::ViewController {
public:
    explicit ImageCropperViewController(QImage image);

    std::function<void(const QImage&)> onCrop;
    std::function<void()> onCancel;

    CircularCropView* cropView() const { return cropView_; }

protected:
    void loadView() override;

private:
    QImage image_;
    QPointer<CircularCropView> cropView_;
};

}  // namespace settings
