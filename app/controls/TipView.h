#pragma once

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

namespace shell {

class TipView;

// Told of taps on a tip and of its dismissal.
class TipViewDelegate {
public:
    virtual ~TipViewDelegate() = default;
    virtual void tipViewDidTap(TipView& tip) = 0;
    virtual void tipViewDidDismiss(TipView& tip) = 0;
};

// A self-drawn tooltip: a rounded bubble with a triangular arrow pointing at a reference view, holding a text,
// a rich text or a view. It places itself beside the reference view inside a superview, moves the arrow to
// another side when the chosen side would cover the reference view, arranges itself again when the superview
// is resized, and springs away when tapped. The geometry is in static functions of plain values.
class TipView : public QWidget {
public:
    // Where the arrow sits on the bubble: `top` hangs the bubble below the reference view, `bottom` above it,
    // `right` to its left, `left` to its right. `any` is placed like `top` and lets the tip pick any side.
    enum class ArrowPosition { any, top, bottom, right, left };

    struct Preferences {
        struct Drawing {
            double cornerRadius = 5;
            double arrowHeight = 5;
            double arrowWidth = 10;
            QColor foregroundColor = Qt::white;
            QColor backgroundColor = QColor(44, 44, 46);
            ArrowPosition arrowPosition = ArrowPosition::bottom;
            Qt::Alignment textAlignment = Qt::AlignHCenter;
            double borderWidth = 0;
            QColor borderColor = Qt::transparent;
            QFont font;
            QColor shadowColor = Qt::transparent;
            QSizeF shadowOffset{0, 0};
            double shadowRadius = 0;
            double shadowOpacity = 0;
        };
        struct Positioning {
            // Between the tip's edges and the bubble, and between the bubble and the content.
            QMarginsF bubbleInsets{1, 1, 1, 1};
            QMarginsF contentInsets{10, 10, 10, 10};
            double maxWidth = 200;
        };
        struct Animating {
            QTransform dismissTransform = QTransform::fromScale(0.1, 0.1);
            QTransform showInitialTransform = QTransform::fromScale(0, 0);
            QTransform showFinalTransform;
            double springDamping = 0.7;
            double springVelocity = 0.7;
            double showInitialAlpha = 0;
            double dismissFinalAlpha = 0;
            double showDuration = 0.7;
            double dismissDuration = 0.7;
            bool dismissOnTap = true;
        };
        Drawing drawing;
        Positioning positioning;
        Animating animating;
    };

    // What the bubble shows.
    struct Content {
        enum class Kind { text, attributedText, view };
        Kind kind = Kind::text;
        QString text;  // plain text, or rich text (HTML) for `attributedText`
        QPointer<QWidget> view;
        static Content plain(QString text) { return {Kind::text, std::move(text), {}}; }
        static Content attributed(QString html) { return {Kind::attributedText, std::move(html), {}}; }
        static Content custom(QWidget* view) { return {Kind::view, {}, view}; }
        // "text : '...'", "attributed text : '...'" or "view : ...".
        QString debugDescription() const;
    };

    // ---- Geometry, pure

    // The frame of a tip of `size` for `position` beside `reference`, both in the superview's coordinates,
    // kept inside a superview of `superviewSize` (left and top edges first).
    static QRectF computeFrame(ArrowPosition position, QSizeF size, QRectF reference, QSizeF superviewSize);

    struct Arrangement {
        ArrowPosition position;
        QRectF frame;
        QPointF arrowTip;  // in the tip's own coordinates
        // The line to report when a chosen side (not `any`) could not be used; empty otherwise.
        std::string note;
    };
    // The side and frame of the tip: the requested side when its frame does not cover the reference view, else
    // the first of top, bottom, right, left whose frame does not; when every side covers it, the requested
    // side. Then where the arrow's point lies.
    static Arrangement arrange(ArrowPosition requested, QSizeF size, QRectF reference, QSizeF superviewSize,
                               const Preferences& preferences);
    // The bubble inside a tip of `size`: the tip less the bubble insets and, on the arrow's side, the arrow.
    static QRectF bubbleFrame(ArrowPosition position, QSizeF size, const Preferences& preferences);
    // The outline of the bubble with its arrow, from the arrow's point round the four corners.
    static QPainterPath bubblePath(ArrowPosition position, QPointF arrowTip, QRectF bubble,
                                   const Preferences& preferences);
    // The whole tip for content of `contentSize`: content, content insets, bubble insets and the arrow's height.
    static QSizeF tipViewSize(QSizeF contentSize, const Preferences& preferences);
    // The size of a text laid out with word wrapping no wider than `maxWidth`, in whole points, and never
    // narrower than the arrow.
    static QSizeF textSize(const QString& text, bool rich, const Preferences& preferences);
    static const char* name(ArrowPosition position);

    // ---- The view

    explicit TipView(Content content);
    TipView(Content content, Preferences preferences, TipViewDelegate* delegate = nullptr);
    ~TipView() override;

    const Preferences& preferences() const { return preferences_; }
    const Content& content() const { return content_; }
    QPointF arrowTip() const { return arrowTip_; }
    QWidget* presentingView() const { return presentingView_; }
    TipViewDelegate* delegate() const { return delegate_; }
    // Computed once, on first use.
    QSizeF contentSize();
    QSizeF tipSize();

    // A colour given to the tip fills its bubble; the view itself stays clear.
    QColor backgroundColor() const { return Qt::transparent; }
    void setBackgroundColor(const QColor& colour);

    // "<< TipView' with <content> >>".
    QString description() const;

    // Adds the tip to `superview`, pointing at `reference` (a view inside it), and shows it, springing in when
    // animated. The tip follows the superview's resizes, and the reference wherever the superview's layout moves
    // it, while it is shown.
    void show(QWidget* reference, QWidget* superview, bool animated = true);
    // Places the tip within `superview` (the reference view must still exist).
    void arrange(QWidget* superview);
    // The superview was resized: arranges the tip again, animated over 0.3 s.
    void handleRotation();
    // A tap: the delegate hears of it; the tip is dismissed when `dismissOnTap`.
    void handleTap();
    // Springs to `dismissTransform` and `dismissFinalAlpha`; then `completion`, the delegate, and the tip
    // leaves its superview (and is deleted).
    void dismiss(std::function<void()> completion = {});

    // The transform and alpha the tip draws under (the animations move these).
    QTransform drawnTransform() const { return transform_; }
    double drawnAlpha() const { return alpha_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dismissCompletion(const std::function<void()>& completion);
    QRectF superviewRect(QWidget* superview) const;

    Preferences preferences_;
    Content content_;
    TipViewDelegate* delegate_ = nullptr;
    QPointer<QWidget> presentingView_;
    QPointF arrowTip_;
    std::optional<QSizeF> contentSize_;
    std::optional<QSizeF> tipSize_;
    QTransform transform_;
    double alpha_ = 1;
    bool dismissing_ = false;
};

}  // namespace shell
