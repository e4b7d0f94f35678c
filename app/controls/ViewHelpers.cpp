/*
 * Shared widget helpers: a pin that keeps one widget's geometry tied to another's, background
 * fills, a window-height ratio with interpolation for compact layouts, image flattening and corner
 * rounding, rebuilding tagged separators in a box layout, colour shifting and a test for the last
 * row an item view shows. The functions keep no state; pins and separators live as children of the
 * widgets they serve, so Qt's parent ownership frees them.
 */
#include "ViewHelpers.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "ui/Resources.h"
#include "ui/Window.h"

namespace shell {
namespace {

constexpr int kSeparatorTag = 999;

// Parented to view, so it is destroyed with it; it filters other's events and reapplies the insets
// on each move or resize. The QPointer members turn null if either widget is destroyed first, and
// apply then does nothing.
class EdgePin : public QObject {
public:
    EdgePin(QWidget* view, QWidget* other, double top, double left, double bottom, double right)
        : QObject(view), view_(view), other_(other), top_(top), left_(left), bottom_(bottom), right_(right) {
        other->installEventFilter(this);
        apply();
    }
    void apply() {
        if (!view_ || !other_) return;
        // `other`'s rectangle in the coordinates of `view`'s parent.
        QRectF r = view_->parentWidget() == other_.data() ? QRectF(other_->rect()) : QRectF(other_->geometry());
        // Example: other at geometry (10, 20, 200, 100) with left 16 and right -16 gives left 26
        // and right 194 (QRectF's right is x + width), so the view is 168 wide.
        r.setLeft(r.left() + left_);
        r.setRight(r.right() + right_);
        r.setTop(r.top() + top_);
        r.setBottom(r.bottom() + bottom_);
        view_->setGeometry(r.toRect());
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) apply();
        return false;
    }

private:
    QPointer<QWidget> view_;
    QPointer<QWidget> other_;
    double top_, left_, bottom_, right_;
};

}  // namespace

void pinEdges(QWidget* view, QWidget* other, double top, double left, double bottom, double right) {
    // One pin per view: a new one replaces the old.
    // (dynamic_cast: our helper classes carry no meta-object of their own, so qobject_cast cannot tell them.)
    const QObjectList children = view->children();
    // children is a copy, so deleting a pin does not disturb the loop; a destroyed filter object
    // is dropped from its widget's filters, so the old pin stops following.
    for (QObject* child : children) delete dynamic_cast<EdgePin*>(child);
    new EdgePin(view, other, top, left, bottom, right);
}

namespace {

void fillWindow(QWidget* view, const QColor& colour) {
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour);
    view->setPalette(palette);
}

}  // namespace

void fillBlack(QWidget* view) { fillWindow(view, Qt::black); }

void fillNavy(QWidget* view) { fillWindow(view, QColor(0, 18, 41)); }

double fullness(const QWidget* view) {
    const int height = view->window()->height();
    const int smallest = ui::Window::minimumSize.height();
    // Heights at or above fullWindowHeight give 1 and at or below the minimum give 0, so the
    // division below never sees a zero span; a height halfway between gives 0.5.
    if (height >= fullWindowHeight) return 1.0;
    if (height <= smallest) return 0.0;
    return static_cast<double>(height - smallest) / (fullWindowHeight - smallest);
}

int between(int compact, int full, double fullness) {
    // Halves round away from zero: compact 10, full 30 at fullness 0.525 gives 20.5, rounded to
    // 21; fullness outside 0 to 1 yields the ends.
    return static_cast<int>(std::lround(compact + (full - compact) * std::clamp(fullness, 0.0, 1.0)));
}

QImage renderImage(QWidget* view) {
    QImage img = ui::renderImage(view);
    if (img.isNull()) return img;
    // Transparent parts end up over black; the pixel ratio is carried over so the copy keeps the
    // same logical size.
    QImage opaque(img.size(), QImage::Format_RGB32);
    opaque.setDevicePixelRatio(img.devicePixelRatio());
    opaque.fill(Qt::black);
    QPainter p(&opaque);
    p.drawImage(QPointF(0, 0), img);
    return opaque;
}

QImage rounded(const QImage& image, double side, double radius) {
    const int s = static_cast<int>(std::round(side));
    if (image.isNull() || s <= 0) return image;
    QImage out(s, s, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return image;
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, s, s), radius, radius);
    p.setClipPath(clip);
    // The target rectangle stretches the whole image to the square, inside the rounded clip.
    p.drawImage(QRectF(0, 0, s, s), image);
    p.end();
    return out;
}

int tag(const QWidget* view) { return view ? view->property("tag").toInt() : 0; }

void addSeparators(QBoxLayout* stack) {
    // 1. Drop the separators of an earlier call.
    for (int i = stack->count() - 1; i >= 0; --i) {
        QWidget* w = stack->itemAt(i)->widget();
        if (w && tag(w) == kSeparatorTag) {
            stack->removeWidget(w);
            delete w;
        }
    }
    // 2. Count the visible views; positions below count the hidden ones too.
    int visible = 0;
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* w = stack->itemAt(i)->widget();
        if (w && !w->isHidden()) ++visible;
    }
    // n visible views need 2n - 1 slots with separators in the odd ones: 3 visible views give
    // separators at 1 and 3, so view, separator, view, separator, view; fewer than 2 add none.
    const int slots = 2 * visible - 1;
    if (slots < 2) return;
    for (int i = 1; i < slots; i += 2) {
        auto* separator = new QWidget;
        separator->setProperty("tag", kSeparatorTag);
        separator->setObjectName(QStringLiteral("separator"));
        auto* line = new QWidget(separator);
        line->setAutoFillBackground(true);
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, QColor::fromRgbF(0.196f, 0.196f, 0.2f, 1.0f));
        line->setPalette(pal);
        pinEdges(line, separator, 0, 20, 0, 0);
        separator->setFixedHeight(1);  // 0.33 points: one device pixel on a dense screen
        stack->insertWidget(std::min(i, stack->count()), separator);
    }
}

QColor adjusted(const QColor& colour, double delta) {
    if (!colour.isValid()) return colour;
    const QColor c = colour.toRgb();
    const auto clamp = [delta](float v) { return static_cast<float>(std::clamp(v + delta, 0.0, 1.0)); };
    return QColor::fromRgbF(clamp(c.redF()), clamp(c.greenF()), clamp(c.blueF()), c.alphaF());
}

bool isLastVisibleRow(const QAbstractItemView* view, const QModelIndex& index) {
    if (!view || !view->model() || !index.isValid()) return false;
    const QRect viewport = view->viewport()->rect();
    QModelIndex last;
    const int rows = view->model()->rowCount(index.parent());
    // Keeps the last row of index's parent, in column 0, whose rectangle meets the viewport; only
    // row and parent are compared, so any column of that row matches, and no row on screen gives
    // false.
    for (int r = 0; r < rows; ++r) {
        const QModelIndex i = view->model()->index(r, 0, index.parent());
        if (view->visualRect(i).intersects(viewport)) last = i;
    }
    return last.isValid() && last.row() == index.row() && last.parent() == index.parent();
}

}  // namespace shell
