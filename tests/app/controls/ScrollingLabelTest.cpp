// The scrolling label: its geometry and timing as tables of plain values, then the widget's lifecycle on the
// manual clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "TestEnvironment.h"
#include "controls/ScrollingLabel.h"
#include "controls/ScrollingLabelModel.h"
#include "core/NotificationCenter.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "ui/Application.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"

namespace {

using namespace shell::scrolling;
using shell::ScrollingLabel;

// The widget tests move time only through this call, so every position, mask or callback checked
// after it reflects the shared manual clock having moved by exactly these seconds.
void advance(double seconds) { dispatch::manualClock().advance(seconds); }

// MARK: - Layout

TEST(ScrollingLabelLayout, ScrollDecisionTable) {
    // One row per scroll decision; the fields are copied one by one into a LayoutInput below, so a
    // new field needs a column here and an assignment in the loop.
    struct Case {
        const char* what;
        double width, textWidth;
        bool hasText, labelize;
        SpeedLimit speed;
        double leading;
        bool scrolls;
    };
    // The first two rows show the comparison is strict: a 100-wide text in a 100-wide label rests,
    // while 101 scrolls. The leading buffer counts against the width (95 + 10 = 105 > 100), and
    // empty text, labelize, a zero duration or a zero rate each keep even a 300-wide text still.
    const Case cases[] = {
        {"fits exactly", 100, 100, true, false, SpeedLimit::duration(7), 0, false},
        {"one point too wide", 100, 101, true, false, SpeedLimit::duration(7), 0, true},
        {"leading buffer tips it over", 100, 95, true, false, SpeedLimit::duration(7), 10, true},
        {"empty text", 100, 0, false, false, SpeedLimit::duration(7), 0, false},
        {"labelize", 100, 300, true, true, SpeedLimit::duration(7), 0, false},
        {"zero duration", 100, 300, true, false, SpeedLimit::duration(0), 0, false},
        {"zero rate", 100, 300, true, false, SpeedLimit::rate(0), 0, false},
        {"rate", 100, 300, true, false, SpeedLimit::rate(30), 0, true},
    };
    for (const Case& c : cases) {
        LayoutInput in;
        in.width = c.width;
        in.textWidth = c.textWidth;
        in.hasText = c.hasText;
        in.labelize = c.labelize;
        in.speed = c.speed;
        in.leadingBuffer = c.leading;
        // Streaming the row name into the expectation makes a failure report which row broke.
        EXPECT_EQ(needsScrolling(in), c.scrolls) << c.what;
    }
    // Text widths are capped: 10000 comes back as 5461, while 300 passes through unchanged.
    EXPECT_EQ(cappedTextWidth(10000), 5461);
    EXPECT_EQ(cappedTextWidth(300), 300);
}

TEST(ScrollingLabelLayout, HomeFrameAndAwayOffsetPerStyle) {
    struct Case {
        ScrollingType type;
        double textWidth, leading, trailing, fade;
        QRectF home;
        double away;
        int instances;
    };
    // Bounds 200 x 30.
    const Case cases[] = {
        {ScrollingType::continuous, 300, 0, 20, 10, QRectF(0, 0, 300, 30), -320, 2},
        {ScrollingType::continuous, 300.4, 5, 0, 30, QRectF(5, 0, 301, 30), -331, 2},
        {ScrollingType::continuousReverse, 300, 0, 0, 12, QRectF(-100, 0, 300, 30), 312, 2},
        {ScrollingType::left, 300, 10, 20, 0, QRectF(10, 0, 300, 30), -130, 1},
        {ScrollingType::leftRight, 300, 0, 0, 0, QRectF(0, 0, 300, 30), -100, 1},
        {ScrollingType::right, 300, 10, 20, 0, QRectF(-110, 0, 300, 30), 130, 1},
        {ScrollingType::rightLeft, 300, 0, 0, 0, QRectF(-100, 0, 300, 30), 100, 1},
        {ScrollingType::continuous, 5461, 0, 0, 0, QRectF(0, 0, 5461, 30), -5461, 2},
    };
    // Every row uses 200 x 30 bounds and a 7-second duration. Worked rows: continuous 300 with
    // trailing 20 moves away by -(300 + 20) = -320; 300.4 rounds the home width up to 301, and
    // with fade 30 and trailing 0 moves by -331. Left with leading 10 and trailing 20 needs -(300
    // - 200 + 10 + 20) = -130. Right starts at 200 - 300 - 10 = -110, and the reverse styles start
    // at 200 - 300 = -100.
    for (const Case& c : cases) {
        const Layout l =
            layout({c.type, 200, 30, c.textWidth, true, false, SpeedLimit::duration(7), c.leading, c.trailing, c.fade});
        EXPECT_TRUE(l.scrolls);
        EXPECT_EQ(l.homeFrame, c.home) << static_cast<int>(c.type);
        EXPECT_DOUBLE_EQ(l.awayOffset, c.away) << static_cast<int>(c.type);
        // Continuous styles draw two copies of the text so a second copy follows the first; the
        // one-way and back-and-forth styles draw one.
        EXPECT_EQ(l.instances, c.instances);
    }
}

// A 120-wide text with leading 10 and trailing 20 fits in 200 for every style, so none scrolls,
// there is no away offset and a single copy is laid out with label alignment.
TEST(ScrollingLabelLayout, ATextThatFitsLaysOutStaticallyWhateverTheStyle) {
    for (ScrollingType type :
         {ScrollingType::left, ScrollingType::rightLeft, ScrollingType::continuous, ScrollingType::continuousReverse}) {
        const Layout l = layout({type, 200, 30, 120, true, false, SpeedLimit::duration(7), 10, 20, 8});
        EXPECT_FALSE(l.scrolls);
        EXPECT_EQ(l.awayOffset, 0);
        EXPECT_EQ(l.instances, 1);
        EXPECT_EQ(l.align, Layout::Align::label);
        const bool reverse = type == ScrollingType::rightLeft || type == ScrollingType::continuousReverse;
        // The home frame gives up the leading 10 (190 wide); right-to-left styles start at x 0 and
        // the others at x 10.
        EXPECT_EQ(l.homeFrame, reverse ? QRectF(0, 0, 190, 30) : QRectF(10, 0, 190, 30));
    }
}

// MARK: - Sequences and animations

TEST(ScrollingLabelSequence, LeftCycleKeyTimesValuesAndColours) {
    const QRectF home(0, 0, 300, 30);
    // Delay 1 s, scroll 4 s, from a 300-wide home to an away offset of -100; the left style yields
    // six steps.
    const Sequence s = defaultSequence(ScrollingType::left, 1.0, 4.0, AnimationCurve::easeInOut, 300, -100);
    ASSERT_EQ(s.size(), 6u);
    const PositionAnimation p = makePositionAnimation(s, home, -100);
    // 6 s = 1 s pause at home + 4 s scroll + 1 s pause at away, so the key times are 0, 1/6, 5/6
    // and 1.
    EXPECT_DOUBLE_EQ(p.totalTime, 6.0);
    const std::vector<float> keys{0.0f, static_cast<float>(1 / 6.0), static_cast<float>(5 / 6.0), 1.0f};
    EXPECT_EQ(p.keyTimes, keys);
    const std::vector<QPointF> values{{0, 0}, {0, 0}, {-100, 0}, {-100, 0}};
    EXPECT_EQ(p.values, values);
    const std::vector<AnimationCurve> functions{AnimationCurve::linear, AnimationCurve::easeInOut,
                                                AnimationCurve::linear};
    // Only the moving segment uses the requested curve; both pauses are linear.
    EXPECT_EQ(p.timingFunctions, functions);

    const FadeAnimation f = makeFadeAnimation(s, p.totalTime, ScrollingType::left);
    // The edge fades take 0.2 s each: both edges open 0.2 s after the move starts (1.2/6) and
    // close 0.2 s before it ends (4.8/6).
    const std::vector<double> times{0, 1 / 6.0, 1.2 / 6, 4.8 / 6, 5 / 6.0, 1};
    ASSERT_EQ(f.keyTimes.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(f.keyTimes[i], times[i], 1e-6) << i;
    // A 0 in the first slot fades the left edge and a 0 in the last slot fades the right: right
    // only at home, both under way, left only at away.
    const std::vector<MaskColors> colours{{1, 1, 1, 0}, {1, 1, 1, 0}, {0, 1, 1, 0},
                                          {0, 1, 1, 0}, {0, 1, 1, 1}, {0, 1, 1, 1}};
    EXPECT_EQ(f.values, colours);
    EXPECT_EQ(f.timingFunctions.size(), 5u);
    EXPECT_DOUBLE_EQ(f.time, 6.0);
}

TEST(ScrollingLabelSequence, CycleLengthsAndEndPositionsPerStyle) {
    struct Case {
        ScrollingType type;
        std::size_t steps;
        double total;
        double endX;
    };
    // D = 1, T = 3, away offset -50.
    const Case cases[] = {
        {ScrollingType::left, 6, 5, -50},       {ScrollingType::right, 6, 5, -50},
        {ScrollingType::leftRight, 9, 8, 0},    {ScrollingType::rightLeft, 9, 8, 0},
        {ScrollingType::continuous, 5, 4, -50}, {ScrollingType::continuousReverse, 5, 4, -50},
    };
    // With D = 1 and T = 3: one-way styles take 1 + 3 + 1 = 5 s and end at -50; back-and-forth
    // styles add a return leg, 1 + 3 + 1 + 3 = 8 s ending back at 0; continuous styles take 1 + 3
    // = 4 s and end at -50 with no pause there.
    for (const Case& c : cases) {
        const Sequence s = defaultSequence(c.type, 1, 3, AnimationCurve::linear, 40, -50);
        EXPECT_EQ(s.size(), c.steps);
        const PositionAnimation p = makePositionAnimation(s, QRectF(0, 0, 40, 20), -50);
        EXPECT_DOUBLE_EQ(p.totalTime, c.total);
        EXPECT_EQ(p.values.back().x(), c.endX);
    }
}

TEST(ScrollingLabelSequence, RightStylesSwapTheSidesInTheColoursButNotInTheSetupMask) {
    const Sequence s = defaultSequence(ScrollingType::right, 1, 4, AnimationCurve::linear, 300, 100);
    const FadeAnimation f = makeFadeAnimation(s, 6, ScrollingType::right);
    // For right-moving styles the cycle colours are mirrored, so at home the left edge fades.
    EXPECT_EQ(f.values.front(), (MaskColors{0, 1, 1, 1}));  // at home the left edge fades
    // The resting mask for right is not mirrored ({1,1,1,0}), while rightLeft rests with the left
    // edge faded; continuousReverse with false shows no fade at all.
    EXPECT_EQ(restingMaskColors(ScrollingType::right, true), (MaskColors{1, 1, 1, 0}));
    EXPECT_EQ(restingMaskColors(ScrollingType::rightLeft, true), (MaskColors{0, 1, 1, 1}));
    EXPECT_EQ(restingMaskColors(ScrollingType::continuousReverse, false), (MaskColors{1, 1, 1, 1}));
    // A fade of 20 over a width of 200 puts the inner stops at 20 / 200 = 0.1 and 0.9; the
    // expected stops pass through float to match the widget's precision.
    EXPECT_EQ(maskLocations(20, 200),
              (std::array<double, 4>{0, static_cast<float>(0.1), static_cast<float>(1 - 0.1), 1}));
}

TEST(ScrollingLabelSequence, ContinuousWithTheLinearCurveFadesWhenTheFirstCopyLeaves) {
    // Home width 300, away -320: the first copy has left after p = 300/320 of the movement.
    const double D = 1, T = 7, p = 300.0 / 320.0;
    // The allowed error is one hundredth of a second over the 8-second cycle, i.e. 1/800 of the
    // movement.
    const double f = fadeFraction(AnimationCurve::linear, 300, -320, D, T);
    EXPECT_NEAR(f, p, 1.0 / ((D + T) * 100));
    const Sequence s = defaultSequence(ScrollingType::continuous, D, T, AnimationCurve::linear, 300, -320);
    // The fourth step is the fade; its negative time step, 0.9375 * 7 - 7 = -0.4375 s, is measured
    // back from the end of the scroll.
    const auto& fourth = std::get<FadeStep>(s[3]);
    EXPECT_NEAR(fourth.timeStep, p * T - T, 1e-3);
    EXPECT_LT(fourth.timeStep, 0);
    const FadeAnimation a = makeFadeAnimation(s, D + T, ScrollingType::continuous);
    ASSERT_EQ(a.keyTimes.size(), 5u);
    // Converted back to seconds the fade key lands at 1 + 0.9375 * 7 = 7.5625 s into the cycle.
    EXPECT_NEAR(a.keyTimes[3] * (D + T), D + p * T, 1e-3);
}

TEST(ScrollingLabelSequence, NewtonSolve) {
    struct Case {
        const char* what;
        std::array<QPointF, 4> points;
        double target, tolerance;
        int maxEvaluations;
        bool meetsTolerance;
    };
    // Every control point has y 0.5, so the derivative is zero everywhere and the solver must stop
    // after a single evaluation without reaching 0.2.
    const auto flat = std::array<QPointF, 4>{QPointF(0, 0.5), QPointF(0, 0.5), QPointF(1, 0.5), QPointF(1, 0.5)};
    // An S-curve that overshoots: Newton from t = target oscillates and never meets a tiny tolerance.
    const auto wild = std::array<QPointF, 4>{QPointF(0, 0), QPointF(0.3, 4), QPointF(0.7, -3), QPointF(1, 1)};
    const Case cases[] = {
        {"linear converges", controlPoints(AnimationCurve::linear), 0.4, 1e-3, 15, true},
        {"ease in out converges", controlPoints(AnimationCurve::easeInOut), 0.3, 1e-4, 15, true},
        {"ease in converges", controlPoints(AnimationCurve::easeIn), 0.8, 1e-4, 15, true},
        {"flat curve stops at a zero derivative", flat, 0.2, 1e-4, 1, false},
        {"fifteen evaluations at most", wild, 0.31, 0.0, 15, false},
    };
    // Each row checks two things: the evaluation cap and whether the returned t really meets the
    // tolerance.
    for (const Case& c : cases) {
        const NewtonResult r = solveBezierY(c.points, c.target, c.tolerance);
        EXPECT_LE(r.evaluations, c.maxEvaluations) << c.what;
        // y is recomputed from the returned t, so the tolerance is checked independently of
        // anything the solver reports about itself.
        const double y = bezier(c.points[0].y(), c.points[1].y(), c.points[2].y(), c.points[3].y(), r.t);
        EXPECT_EQ(std::fabs(y - c.target) < c.tolerance, c.meetsTolerance) << c.what;
    }
    // A tolerance of 0 can never be met under a strict comparison, so the wild curve pins the cap
    // at exactly fifteen evaluations.
    EXPECT_EQ(solveBezierY(wild, 0.31, 0.0).evaluations, 15);
}

TEST(ScrollingLabelSequence, CustomSequencesDropStrayFadeSteps) {
    // Fade steps before the first scroll step and after the last one have no scroll to attach to
    // and are dropped.
    const Sequence s{FadeStep{0.5, AnimationCurve::linear, fadeBoth},
                     ScrollStep{0, AnimationCurve::linear, Position::home(), fadeEnd},
                     ScrollStep{2, AnimationCurve::easeIn, Position::partial(0.5), fadeBoth},
                     FadeStep{-0.3, AnimationCurve::linear, fadeStart}};
    const PositionAnimation p = makePositionAnimation(s, QRectF(10, 0, 50, 20), -40);
    // The zero-time scroll step sets the starting key at home (10, 0); partial(0.5) of the -40
    // offset ends at 10 - 20 = -10.
    EXPECT_EQ(p.values, (std::vector<QPointF>{{10, 0}, {-10, 0}}));
    const FadeAnimation f = makeFadeAnimation(s, p.totalTime, ScrollingType::left);
    // With both stray fades gone, only the two scroll steps' masks remain: fadeEnd gives the right
    // edge and fadeBoth gives both.
    EXPECT_EQ(f.keyTimes, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(f.values, (std::vector<MaskColors>{{1, 1, 1, 0}, {0, 1, 1, 0}}));
}

TEST(ScrollingLabelSequence, KeyframesMixNeighboursByTheirCurve) {
    PositionAnimation a;
    a.keyTimes = {0.0f, 0.25f, 1.0f};
    a.values = {{0, 0}, {0, 0}, {-90, 0}};
    a.timingFunctions = {AnimationCurve::linear, AnimationCurve::linear};
    struct Case {
        double fraction, x;
    };
    // Fractions outside 0..1 clamp to the end values; 0.625 lies halfway between keys 0.25 and 1,
    // so the linear segment gives -45.
    for (const Case& c : {Case{-1, 0}, Case{0.1, 0}, Case{0.25, 0}, Case{0.625, -45}, Case{1, -90}, Case{2, -90}}) {
        EXPECT_NEAR(positionAt(a, c.fraction).x(), c.x, 1e-9) << c.fraction;
    }
    a.timingFunctions[1] = AnimationCurve::easeIn;
    // easeIn starts slowly, so at the segment's midpoint the text has covered less than half of
    // the -90.
    EXPECT_GT(positionAt(a, 0.625).x(), -45);  // slow start
    // easeInOut is symmetric, so its midpoint maps to 0.5.
    EXPECT_NEAR(curveValue(AnimationCurve::easeInOut, 0.5), 0.5, 1e-6);
}

// MARK: - The widget

struct LabelFixture : ::testing::Test {
    QWidget host;
    ScrollingLabel* label = nullptr;

    void SetUp() override {
        host.resize(300, 60);
        // A 200 x 30 label in a 300 x 60 host with a 4-second scroll and no fade.
        label = new ScrollingLabel(QRect(0, 0, 200, 30), SpeedLimit::duration(4.0), 0.0, &host);
        QFont font = label->font();
        font.setPixelSize(20);
        label->setFont(font);
        // With a 1-second pause at home, each continuous cycle in these tests lasts 1 + 4 = 5 s.
        label->setAnimationDelay(1.0);
        // Showing matters: hiding the host stops the animation and showing it again restarts it,
        // as BackgroundAndWindowStopAndActivationRestarts checks.
        host.show();
    }
    // The title grows until it is at least 500 px wide in the 20 px font, so it overflows the
    // 200-wide label on any font the machine supplies.
    QString longText() const {
        QString t = "A rather long song title";
        while (QFontMetricsF(label->font()).horizontalAdvance(t) < 500) t += " and more";
        return t;
    }
};

TEST_F(LabelFixture, ConstructorsAndSpeedAccessors) {
    ScrollingLabel plain;
    // A default label scrolls continuously over 7 seconds with no fade.
    EXPECT_EQ(plain.speed(), SpeedLimit::duration(7.0));
    EXPECT_EQ(plain.fadeLength(), 0);
    EXPECT_EQ(plain.type(), ScrollingType::continuous);
    ScrollingLabel rate(QRect(0, 0, 100, 20), SpeedLimit::rate(30), 80);
    // 80 is requested as the fade length, but a 100-wide label reports 50.
    EXPECT_EQ(rate.fadeLength(), 50);
    // A rate speed reports a zero duration; setting a duration then zeroes the rate, so only one
    // of the two is ever in force.
    EXPECT_EQ(rate.scrollDuration(), 0);
    EXPECT_EQ(rate.scrollRate(), 30);
    rate.setScrollDuration(3);
    EXPECT_EQ(rate.scrollRate(), 0);
    EXPECT_EQ(rate.speed(), SpeedLimit::duration(3));
    rate.setNumberOfLines(3);
    rate.setAdjustsFontSizeToFitWidth(true);
    // The label keeps to one line and never shrinks its font: both setters are refused.
    EXPECT_EQ(rate.numberOfLines(), 1);
    EXPECT_FALSE(rate.adjustsFontSizeToFitWidth());
}

TEST_F(LabelFixture, AShortTextRestsAndALongOneScrollsAndLoops) {
    label->setText("Short");
    EXPECT_FALSE(label->needsScrolling());
    EXPECT_FALSE(label->hasPositionAnimation());
    EXPECT_EQ(label->text(), "Short");

    label->setText(longText());
    ASSERT_TRUE(label->needsScrolling());
    ASSERT_TRUE(label->hasPositionAnimation());
    EXPECT_EQ(label->instanceCount(), 2);
    const double home = label->homeLabelFrame().x();
    // 0.5 s is inside the 1-second pause, so the text still sits at home.
    advance(0.5);  // the pause at home
    EXPECT_EQ(label->sublabelPosition().x(), home);
    EXPECT_FALSE(label->isOffHome());
    // At 1.5 s the scroll has begun.
    advance(1.0);  // under way
    EXPECT_TRUE(label->isOffHome());
    EXPECT_LT(label->sublabelPosition().x(), home);
    // At 5.5 s the 5-second cycle has ended and the next has begun its pause, so the completion is
    // set, an animation runs and the text is back home.
    advance(4.0);  // past one cycle (1 + 4 s): the next starts at once, from home
    EXPECT_TRUE(label->hasPositionAnimation());
    EXPECT_TRUE(label->hasScrollCompletion());
    EXPECT_EQ(label->sublabelPosition().x(), home);
    EXPECT_FALSE(label->isOffHome());
}

TEST_F(LabelFixture, LeftScrollsOnceAndRestsAtAwayLeftRightReturnsAndRepeats) {
    label->setType(ScrollingType::left);
    label->setText(longText());
    // One-way cycle: 1 s pause + 4 s scroll + 1 s pause at away, plus 0.1 s, so the text is at
    // home x plus the away offset.
    advance(1 + 4 + 1 + 0.1);
    EXPECT_DOUBLE_EQ(label->sublabelPosition().x(), label->homeLabelFrame().x() + label->awayOffset());
    // The one-way style does not repeat, so even ten seconds later the text stays away.
    advance(10);
    EXPECT_TRUE(label->isOffHome());  // still at away
    label->relayoutAndScroll();       // a layout pass starts again from home
    EXPECT_FALSE(label->isOffHome());

    label->setType(ScrollingType::leftRight);
    // Back-and-forth cycle: 1 + 4 + 1 + 4 = 10 s, plus 0.05 s into the next cycle's pause at home.
    advance(1 + 4 + 1 + 4 + 0.05);  // one whole cycle: back home and the next begins
    EXPECT_FALSE(label->isOffHome());
    EXPECT_TRUE(label->hasPositionAnimation());
    // 2.05 s into the new cycle is past its 1-second pause, so the text is moving again.
    advance(2);
    EXPECT_TRUE(label->isOffHome());
}

TEST_F(LabelFixture, SettingTheSameTextDoesNotRestartAndTextColourNeverLaysOut) {
    label->setText(longText());
    advance(2);
    ASSERT_TRUE(label->isOffHome());
    // Setting the same text leaves the running cycle alone, and a colour change does not lay out;
    // only a changed text restarts from home.
    label->setText(label->text());
    EXPECT_TRUE(label->isOffHome());
    label->setTextColor(Qt::red);
    EXPECT_TRUE(label->isOffHome());
    label->setText(label->text() + "!");
    EXPECT_FALSE(label->isOffHome());
}

TEST_F(LabelFixture, HoldAndTapToScroll) {
    label->setFadeLength(10);
    label->setHoldScrolling(true);
    label->setText(longText());
    EXPECT_FALSE(label->hasPositionAnimation());
    // A 10-point fade gives the label a mask before any scrolling.
    ASSERT_TRUE(label->maskColors());
    advance(1);
    // While held the text never moves, but the mask shows its home state with the right edge
    // faded.
    EXPECT_EQ(*label->maskColors(), (MaskColors{1, 1, 1, 0}));  // the mask shows, the text rests
    label->setTapToScroll(true);
    // Only the release is sent; the tap is triggered by the button release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(label, &release);
    EXPECT_TRUE(label->hasPositionAnimation());  // a tap runs one cycle even while held
    advance(2);
    ASSERT_TRUE(label->isOffHome());
    QCoreApplication::sendEvent(label, &release);  // a tap while off home does nothing
    EXPECT_TRUE(label->isOffHome());
    // Tap plus 2 + 4 = 6 s covers the 5-second cycle, which ends at home and does not start
    // another.
    advance(4);
    EXPECT_FALSE(label->hasPositionAnimation());  // no repeat by itself
    EXPECT_FALSE(label->isOffHome());

    label->setTapToScroll(false);
    // Releasing the hold while at home starts scrolling immediately, without waiting for a tap.
    label->setHoldScrolling(false);  // released at home: scrolls at once
    EXPECT_TRUE(label->hasPositionAnimation());
}

TEST_F(LabelFixture, FreezeAndResumeContinueWhereTheCycleStood) {
    label->setText(longText());
    // Freeze and resume only act on a cycle under way, so at home both leave the label unpaused.
    label->freezeScroll();  // at home: nothing
    EXPECT_FALSE(label->isScrollPaused());
    label->resumeScroll();  // nothing to resume
    EXPECT_FALSE(label->isScrollPaused());
    advance(2);
    const double x = label->sublabelPosition().x();
    label->freezeScroll();
    EXPECT_TRUE(label->isScrollPaused());
    // A frozen label stays where it stood however long the clock runs.
    advance(30);
    EXPECT_EQ(label->sublabelPosition().x(), x);
    // A new cycle started while paused begins frozen at home and stays there.
    label->relayoutAndScroll();  // a new cycle while paused stands still
    advance(3);
    EXPECT_EQ(label->sublabelPosition().x(), label->homeLabelFrame().x());
    label->resumeScroll();
    EXPECT_FALSE(label->isScrollPaused());
    // After resuming, 2 s passes the 1-second pause, so the text moves again.
    advance(2);
    EXPECT_TRUE(label->isOffHome());
}

TEST_F(LabelFixture, FadeMaskSetupAndCycleColours) {
    label->setFadeLength(20);
    label->setText(longText());
    // Either the set-up fade or the cycle's gradient must be present; the next line shows it is
    // the gradient.
    EXPECT_TRUE(label->hasSetupFade() || label->hasGradientAnimation());
    EXPECT_FALSE(label->hasSetupFade());  // the cycle started: the set-up fade jumped to its end
    EXPECT_TRUE(label->hasGradientAnimation());
    EXPECT_EQ(label->maskLocations(),
              (std::array<double, 4>{0, static_cast<float>(0.1), static_cast<float>(1 - 0.1), 1}));
    // The first slot is 1 and the last is 0, so at home only the right edge fades.
    EXPECT_EQ(*label->maskColors(), (MaskColors{1, 1, 1, 0}));  // at home: the right edge fades
    advance(2);
    EXPECT_EQ(*label->maskColors(), (MaskColors{0, 1, 1, 0}));  // under way: both

    label->setFadeLength(0);
    // A fade of 0 removes the mask entirely, and so does a text that fits.
    EXPECT_FALSE(label->maskColors());
    label->setText("Short");
    EXPECT_FALSE(label->maskColors());
}

TEST_F(LabelFixture, BackgroundAndWindowStopAndActivationRestarts) {
    label->setFadeLength(10);
    label->setText(longText());
    advance(2);
    ASSERT_TRUE(label->isOffHome());
    // Notifications are delivered through the dispatch queue, so drain() must run before the label
    // can react.
    core::NotificationCenter::defaultCenter().post(ui::Application::didEnterBackgroundNotification);
    dispatch::drain();
    // Entering the background stops the scroll, returns the text home and leaves the resting mask
    // without a set-up fade.
    EXPECT_FALSE(label->hasPositionAnimation());
    EXPECT_FALSE(label->isOffHome());
    EXPECT_EQ(*label->maskColors(), (MaskColors{1, 1, 1, 0}));
    EXPECT_FALSE(label->hasSetupFade());
    core::NotificationCenter::defaultCenter().post(ui::Application::didBecomeActiveNotification);
    dispatch::drain();
    // Becoming active starts scrolling again from home.
    EXPECT_TRUE(label->hasPositionAnimation());

    host.hide();
    // Hiding the host stops the label the same way, and showing it restarts it.
    EXPECT_FALSE(label->hasPositionAnimation());
    EXPECT_FALSE(label->hasSetupFade());
    host.show();
    EXPECT_TRUE(label->hasPositionAnimation());
}

// An empty subclass so the test can create separate controllers, each with its own view.
struct Screen : ui::ViewController {};

TEST_F(LabelFixture, ControllerNotificationsReachOnlyTheOwningScreensLabels) {
    Screen screen, other;
    // The label is parented to screen's view, which makes screen its owning controller.
    auto* owned = new ScrollingLabel(QRect(0, 0, 100, 30), SpeedLimit::duration(4), 0, screen.view());
    owned->setText(longText());
    screen.view()->resize(300, 60);
    screen.view()->show();
    ASSERT_TRUE(owned->hasPositionAnimation());

    // A request for another controller leaves this label untouched, as does a notification whose
    // controller entry is not a controller.
    ScrollingLabel::labelizeLabelsOfController(&other);
    dispatch::drain();
    EXPECT_FALSE(owned->labelize());
    core::NotificationCenter::defaultCenter().post(ScrollingLabel::labelizeNotification, nullptr,
                                                   {{"controller", "not a screen"}});
    dispatch::drain();
    EXPECT_FALSE(owned->labelize());

    ScrollingLabel::labelizeLabelsOfController(&screen);
    dispatch::drain();
    EXPECT_TRUE(owned->labelize());
    // Labelizing stops the animation; animating the same controller's labels undoes it.
    EXPECT_FALSE(owned->hasPositionAnimation());
    ScrollingLabel::animateLabelsOfController(&screen);
    dispatch::drain();
    EXPECT_FALSE(owned->labelize());
    EXPECT_TRUE(owned->hasPositionAnimation());

    advance(2);
    ASSERT_TRUE(owned->isOffHome());
    // Restart also reaches only the owning controller's labels, and brings this label back home
    // with a fresh cycle.
    ScrollingLabel::restartLabelsOfController(&other);
    dispatch::drain();
    EXPECT_TRUE(owned->isOffHome());
    ScrollingLabel::restartLabelsOfController(&screen);
    dispatch::drain();
    EXPECT_FALSE(owned->isOffHome());
    EXPECT_TRUE(owned->hasPositionAnimation());
}

TEST_F(LabelFixture, ALayoutPassEndsTheCycleWithoutChainingFromIt) {
    label->setText(longText());
    int ended = 0;
    // Counts every scrollCycleDidEnd call, whether the cycle finished or was cut short.
    struct Counting : ScrollingLabel {
        using ScrollingLabel::ScrollingLabel;
        int* ended = nullptr;
        void scrollCycleDidEnd(bool) override { ++*ended; }
    };
    // Placed below the fixture's label inside the same host.
    auto* counting = new Counting(QRect(0, 30, 200, 30), SpeedLimit::duration(4), 0, &host);
    counting->ended = &ended;
    counting->setText(longText());
    // A child created after its parent was shown stays hidden until shown itself.
    counting->show();
    advance(2);
    // Changing the text ends the running cycle unfinished (one call) and starts a new cycle
    // directly, not through that ending.
    counting->setText(longText() + " again");  // cancels: the old cycle ends unfinished
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(counting->hasPositionAnimation());
    // 1 + 4 s plus 0.05 s finishes the new cycle, which reports its end and chains the next.
    advance(5.05);
    EXPECT_EQ(ended, 2);  // the new cycle finished and chained the next
    EXPECT_TRUE(counting->hasPositionAnimation());
}

TEST_F(LabelFixture, RendersAScrollingTitle) {
    label->setFadeLength(16);
    label->setTextColor(Qt::white);
    label->setBackgroundColor(QColor(0, 18, 41));
    label->setText(longText());
    // 2.5 s is mid-scroll, so the picture shows the text moving with both edges faded.
    advance(2.5);
    const char* dir = std::getenv("PLIMSET_SCREENS");
    const plimset::test::TemporaryFolder temporary("plimset-scrolling-label");
    const std::filesystem::path path =
        (dir && *dir ? std::filesystem::path(dir) : temporary.path()) / "scrolling-label.png";
    EXPECT_TRUE(ui::renderToPng(label, path, label->size()));
}

}  // namespace
