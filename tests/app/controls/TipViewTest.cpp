// The tooltip: its placement and side fall-back as a table of reference views, the arrow's point, the bubble,
// the sizes, the bubble colour, and the tap that springs it away. Its picture goes to $PLIMSET_RENDER_DIR when
// that is set.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>

#include "controls/TipView.h"
#include "dispatch/Clock.h"
#include "ui/Testing.h"

using shell::TipView;
using Position = TipView::ArrowPosition;

namespace {

// Arrow 5 high and 10 wide; bubble insets left 1, top 2, right 3, bottom 4. Every expected number
// below derives from these.
TipView::Preferences preferences() {
    TipView::Preferences p;
    p.drawing.arrowHeight = 5;
    p.drawing.arrowWidth = 10;
    p.positioning.bubbleInsets = QMarginsF(1, 2, 3, 4);
    return p;
}

// Records delegate calls in order, so a test can check that the tap comes before the dismissal.
class RecordingDelegate : public shell::TipViewDelegate {
public:
    void tipViewDidTap(TipView&) override { log.push_back("tap"); }
    void tipViewDidDismiss(TipView&) override { log.push_back("dismiss"); }
    std::vector<std::string> log;
};

}  // namespace

TEST(TipViewTest, PlacesTheTipBesideTheReferenceAndFallsBackToASideThatLeavesItFree) {
    const QSizeF superview(390, 844);
    const QSizeF tip(100, 40);
    struct Case {
        const char* what;
        Position requested;
        QRectF reference;
        Position position;
        QRectF frame;
        QPointF arrowTip;
        bool noted;
    };
    // Worked rows: with room above, a bottom tip sits at 400 - 40 = 360, centred on the view (170
    // + 25 - 50 = 145), with its arrow at y 40 - 4 = 36; a top arrow sits at the top inset, y 2.
    // Right places the tip at 200 - 100 = 100 with the arrow at 100 - 3 = 97. Near an edge the
    // frame clamps (0, or 390 - 100 = 290) and the arrow follows the view's centre, e.g. 380 - 290
    // = 90.
    const Case cases[] = {
        {"top at the very top: below the view",
         Position::top,
         {170, 0, 50, 30},
         Position::top,
         {145, 30, 100, 40},
         {50, 2},
         false},
        {"bottom with room above",
         Position::bottom,
         {170, 400, 50, 30},
         Position::bottom,
         {145, 360, 100, 40},
         {50, 36},
         false},
        {"bottom touching the top edge: clamped, covers it, top wins",
         Position::bottom,
         {170, 0, 50, 30},
         Position::top,
         {145, 30, 100, 40},
         {50, 2},
         true},
        {"any overlapping at the bottom edge: bottom, silently",
         Position::any,
         {170, 814, 50, 30},
         Position::bottom,
         {145, 774, 100, 40},
         {50, 36},
         false},
        {"right of a view in the middle",
         Position::right,
         {200, 400, 40, 20},
         Position::right,
         {100, 390, 100, 40},
         {97, 20},
         false},
        {"left of a view in the middle",
         Position::left,
         {100, 400, 40, 20},
         Position::left,
         {140, 390, 100, 40},
         {1, 20},
         false},
        {"right with no room on the left: top wins",
         Position::right,
         {0, 400, 40, 20},
         Position::top,
         {0, 420, 100, 40},
         {20, 2},
         true},
        {"top near the left edge: clamped, arrow still over the view",
         Position::top,
         {0, 100, 30, 30},
         Position::top,
         {0, 130, 100, 40},
         {15, 2},
         false},
        {"top near the right edge: clamped",
         Position::top,
         {370, 100, 20, 30},
         Position::top,
         {290, 130, 100, 40},
         {90, 2},
         false},
        {"a view wider than the tip: the arrow in the tip's middle",
         Position::top,
         {0, 100, 390, 30},
         Position::top,
         {145, 130, 100, 40},
         {50, 2},
         false},
        {"every side covers the view: the requested side stays",
         Position::left,
         {0, 0, 390, 844},
         Position::left,
         {290, 402, 100, 40},
         {1, 20},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = TipView::arrange(c.requested, tip, c.reference, superview, preferences());
        EXPECT_EQ(a.position, c.position);
        EXPECT_EQ(a.frame, c.frame);
        EXPECT_EQ(a.arrowTip, c.arrowTip);
        // A note is only written when a named side had to be replaced; any falls back without one.
        EXPECT_EQ(!a.note.empty(), c.noted) << a.note;
    }
    const auto noted = TipView::arrange(Position::bottom, tip, {170, 0, 50, 30}, superview, preferences());
    // The exact fallback message, naming the requested and the applied sides.
    EXPECT_EQ(noted.note,
              "[TipView - Info] The arrow position you chose <bottom> could not be applied. Instead, position <top> "
              "has been applied! Please specify position <any> if you want TipView to choose a position for you.");
}

TEST(TipViewTest, TheBubbleGivesUpTheInsetsAndTheArrowOnItsSide) {
    const QSizeF size(100, 40);  // insets left 1, top 2, right 3, bottom 4; arrow 5
    struct Case {
        Position position;
        QRectF bubble;
    };
    const Case cases[] = {
        {Position::any, {1, 7, 96, 29}},   {Position::top, {1, 7, 96, 29}},  {Position::bottom, {1, 2, 96, 29}},
        {Position::right, {1, 2, 91, 34}}, {Position::left, {6, 2, 91, 34}},
    };
    // Worked: top gives x 1, y 2 + 5 = 7, width 100 - 1 - 3 = 96, height 40 - 2 - 4 - 5 = 29;
    // bottom keeps y 2; right loses 5 in width (91) and left shifts x to 1 + 5 = 6, both keeping
    // height 40 - 6 = 34.
    for (const Case& c : cases) {
        SCOPED_TRACE(TipView::name(c.position));
        const QRectF bubble = TipView::bubbleFrame(c.position, size, preferences());
        EXPECT_EQ(bubble, c.bubble);
        // The outline runs from the arrow's point round the bubble: it holds the bubble's middle and a point
        // just inside the arrow, not the tip's far corners.
        const auto arranged = TipView::arrange(c.position, size, {150, 300, 60, 60}, {390, 844}, preferences());
        ASSERT_EQ(arranged.position, c.position);
        const QPainterPath path = TipView::bubblePath(c.position, arranged.arrowTip, bubble, preferences());
        EXPECT_EQ(QPointF(path.elementAt(0)), arranged.arrowTip);
        EXPECT_TRUE(path.contains(bubble.center()));
        const QPointF inward = (bubble.center() - arranged.arrowTip) / 40.0;
        // Four fortieths of the way from the arrow's point to the bubble's centre, so the point
        // lies within the arrow itself.
        EXPECT_TRUE(path.contains(arranged.arrowTip + inward * 4));
        // The tip's corner lies outside the inset bubble, so the outline must not reach it.
        EXPECT_FALSE(path.contains(QPointF(0.2, 0.2)));
    }
}

TEST(TipViewTest, SizesAddTheInsetsAndTheArrowAndAShortTextIsAsWideAsTheArrow) {
    TipView::Preferences p = preferences();
    p.positioning.contentInsets = QMarginsF(10, 8, 10, 8);
    // Width 80 + 10 + 10 + 1 + 3 = 104; height 20 + 8 + 8 + 2 + 4 + 5 = 47.
    EXPECT_EQ(TipView::tipViewSize({80, 20}, p), QSizeF(80 + 20 + 4, 20 + 16 + 6 + 5));
    p.drawing.arrowWidth = 40;
    // A single narrow letter is widened to the 40-point arrow.
    EXPECT_EQ(TipView::textSize(QStringLiteral("i"), false, p).width(), 40);
    // Sixty characters with one space must wrap within the maximum width, and the measured width
    // comes out as a whole number.
    const QSizeF wrapped = TipView::textSize(QString(60, QLatin1Char('w')).replace(5, 1, " "), false, p);
    EXPECT_LE(wrapped.width(), p.positioning.maxWidth);
    EXPECT_EQ(wrapped.width(), std::ceil(wrapped.width()));
}

TEST(TipViewTest, AColourGivenToTheTipFillsTheBubbleAndTheViewStaysClear) {
    TipView tip(TipView::Content::plain(QStringLiteral("Hi")));
    tip.setBackgroundColor(Qt::red);
    EXPECT_EQ(tip.preferences().drawing.backgroundColor, QColor(Qt::red));
    // The colour goes into the drawing preferences while the widget itself stays transparent and
    // does not fill its background.
    EXPECT_EQ(tip.backgroundColor(), QColor(Qt::transparent));
    EXPECT_FALSE(tip.autoFillBackground());
    tip.setBackgroundColor(Qt::transparent);
    // Setting transparent is ignored, so the earlier red stays.
    EXPECT_EQ(tip.preferences().drawing.backgroundColor, QColor(Qt::red)) << "a clear colour changes nothing";
    EXPECT_EQ(tip.description(), "<< TipView' with text : 'Hi' >>");
}

TEST(TipViewTest, ATapTellsTheDelegateAndSpringsTheTipAway) {
    QWidget superview;
    superview.resize(390, 844);
    auto* button = new QPushButton(QStringLiteral("Total"), &superview);
    button->setGeometry(150, 100, 90, 32);
    superview.show();
    RecordingDelegate delegate;
    TipView::Preferences p;
    p.drawing.arrowPosition = Position::top;
    p.drawing.backgroundColor = QColor(10, 132, 255);
    auto* tip = new TipView(TipView::Content::plain(QStringLiteral("Switch between the day's total and its best set")),
                            p, &delegate);
    QPointer<TipView> alive(tip);
    // The tip is reparented to the superview and, with a top arrow, placed below the button.
    tip->show(button, &superview, false);
    EXPECT_EQ(tip->parentWidget(), &superview);
    EXPECT_GE(tip->geometry().top(), button->geometry().bottom());
    if (const char* dir = std::getenv("PLIMSET_RENDER_DIR")) {
        EXPECT_TRUE(ui::renderToPng(&superview, std::filesystem::path(dir) / "tooltip.png"));
    }

    ui::tap(tip);
    EXPECT_EQ(delegate.log, std::vector<std::string>{"tap"});
    // Half the dismiss duration in, the tip is drawn partly faded.
    dispatch::manualClock().advance(p.animating.dismissDuration / 2);
    EXPECT_LT(tip->drawnAlpha(), 1.0);
    // By the end of the dismiss animation the delegate has been told of the dismissal after the
    // tap.
    dispatch::manualClock().advance(p.animating.dismissDuration);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"tap", "dismiss"}));
    ui::flushDeferredDeletes();
    // Pending deferred deletions are processed so the tip is either destroyed or detached from the
    // superview.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!alive || alive->parentWidget() == nullptr);
}
