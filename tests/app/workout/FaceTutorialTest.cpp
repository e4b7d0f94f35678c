// The face-detection tutorial: its ring follows the synthetic face source, and the workout screen's
// face-tracking button opens it.
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "WorkoutScreenFixture.h"
#include "controls/BorderButton.h"
#include "face/Recording.h"
#include "face/Session.h"
#include "workout/FaceWireframe.h"
#include "workout/screens/ARFaceDetectionViewController.h"
#include "workout/screens/FaceDetectionTutorialViewController.h"
#include "workout/screens/FaceWireframeView.h"

namespace {

using workout::FaceDetectionTutorialViewController;

// Adds to the workout-screen fixture a way to present the tutorial on a synthetic face, ring and
// screenshot helpers, and a settle step.
class FaceTutorial : public plimset::test::WorkoutScreenFixture {
protected:
    // The tutorial presented in its navigation controller over the window's root, on a synthetic face that
    // holds still for `hold` seconds, makes `count` push-ups and leaves.
    FaceDetectionTutorialViewController* showTutorial(int count, double hold) {
        face::PushUpProfile profile;
        profile.count = count;
        // One push-up every 1.5 s, with the face held at the top for `hold` seconds.
        profile.pace = 1.5;
        profile.holdAtTop = hold;
        auto recording = std::make_shared<const face::Recording>(face::Recording::synthetic(profile));
        auto tutorial = std::make_unique<FaceDetectionTutorialViewController>(
            std::make_unique<workout::FaceDetector>(std::make_unique<face::Session>(recording)));
        auto* t = tutorial.get();
        // Presented without animation, then drained so the view loads and the detector starts
        // before the test reads it.
        window->rootViewController()->present(std::make_unique<ui::NavigationController>(std::move(tutorial)), false);
        dispatch::drain();
        return t;
    }
    // The ring's alpha shows tracking: 1.0 while a face is tracked and about 0.1 once it is lost.
    static double ringAlpha(FaceDetectionTutorialViewController* t) { return t->faceView()->borderColor().alphaF(); }

    static void settle() {
        // Three rounds, because a dismissal can schedule more queued work and more deferred
        // deletions after the first round.
        for (int i = 0; i < 3; ++i) {
            dispatch::drain();
            ui::flushDeferredDeletes();
        }
    }

    void render(const char* name) {
        const char* dir = std::getenv("PLIMSET_SCREENS");
        // Screenshots are written only when PLIMSET_SCREENS names a folder; otherwise rendering is
        // skipped.
        if (!dir) return;
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / name));
    }
};

TEST_F(FaceTutorial, TheRingLightsWhileAFaceIsTrackedAndTurnsFaintHalfASecondAfterItLeaves) {
    auto* t = showTutorial(2, 1.0);
    auto* face = t->faceView();
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(t->faceDetectionViewController()->isActive()) << "the detector starts with the view";
    EXPECT_EQ(face->borderWidth(), 10);
    // The circle is 0.9 of the view's width and square, and a corner radius of half the width
    // makes it round.
    EXPECT_EQ(face->width(), static_cast<int>(0.9 * t->view()->width()));
    EXPECT_EQ(face->width(), face->height());
    EXPECT_DOUBLE_EQ(face->cornerRadius(), face->width() / 2.0);
    EXPECT_EQ(face->borderColor(), QColor(Qt::white)) << "the ring starts white";
    EXPECT_EQ(t->lightOnLabel->text(), "Light on: ready to count push-ups! 👍");
    EXPECT_EQ(t->lightOffLabel->text(), "Light off: Please reposition. 👎");
    EXPECT_EQ(t->gotItButton->text(), "Got It!");

    // Half a second into the one-second hold, frames have reached the face view.
    advance(0.5);
    dispatch::drain();
    ASSERT_TRUE(face->eyes()) << "the face's frames reach the picture";
    EXPECT_DOUBLE_EQ(ringAlpha(t), 1.0);
    render("face-tutorial-tracked.png");

    // The last frame comes at 299/60 s (hold, two push-ups, hold); half a second later the ring is faint.
    advance(4.95);
    dispatch::drain();
    // The clock is at 0.5 + 4.95 = 5.45 s, before 299/60 + 0.5 ≈ 5.48 s, so the ring is still lit;
    // the next 0.05 s passes that point.
    EXPECT_DOUBLE_EQ(ringAlpha(t), 1.0);
    advance(0.05);
    dispatch::drain();
    EXPECT_NEAR(ringAlpha(t), 0.1, 0.01);
    EXPECT_FALSE(face->eyes()) << "no face drawn while none is tracked";
    render("face-tutorial-not-tracked.png");

    // A face back in view lights it at once.
    t->faceDetectionViewController()->detector().session().deliver({{0, face::EyePositions::atDistance(40)}});
    dispatch::drain();
    EXPECT_DOUBLE_EQ(ringAlpha(t), 1.0);

    ui::tap(t->gotItButton);
    // One second lets the dismissal finish before settle clears what it left.
    advance(1);
    settle();
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr) << "Got It! closes the tutorial";
}

TEST_F(FaceTutorial, TheWorkoutScreensFaceTrackingButtonOpensTheTutorial) {
    Screen* s = present();
    s->faceTrackingButtonPressed();
    advance(1);
    dispatch::drain();
    auto* navigation = dynamic_cast<ui::NavigationController*>(s->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    auto* tutorial = dynamic_cast<FaceDetectionTutorialViewController*>(navigation->topViewController());
    ASSERT_NE(tutorial, nullptr);
    EXPECT_EQ(tutorial->title(), "Face Detection");
    EXPECT_TRUE(navigation->prefersLargeTitles());
    // The tutorial is dismissed and the screen settled before the workout ends.
    s->dismiss(false);
    settle();
    s->endWorkout();
}

// In a window of any height it allows, the circle, the legend's rows and the button each keep their own place in
// the screen; the circle keeps most of the width wherever there is room for it.
TEST_F(FaceTutorial, TheCircleTheLegendAndTheButtonKeepApartInAnyWindowHeight) {
    // With no push-ups the face only holds, and the layout is measured.
    auto* t = showTutorial(0, 1.0);
    QWidget* circle = t->faceDetectionViewController()->view();
    const auto frame = [&](QWidget* w) { return QRect(w->mapTo(t->view(), QPoint(0, 0)), w->size()); };
    const struct {
        int height;
        bool fullCircle;
    } cases[] = {{ui::Window::minimumSize.height(), false}, {728, true}, {ui::Window::defaultSize.height(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        // Only the height changes; the width stays at 390.
        window->resize(390, c.height);
        dispatch::drain();
        // The legend rows measured are the labels' parents, which also hold the face pictures.
        QWidget* lightOn = t->lightOnLabel->parentWidget();
        QWidget* lightOff = t->lightOffLabel->parentWidget();
        // frame maps each widget's origin into the tutorial view's coordinates so the rectangles
        // can be compared.
        const std::vector<QRect> parts = {frame(circle), frame(lightOn), frame(lightOff), frame(t->gotItButton)};
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(t->view()->rect().contains(parts[i])) << i << " leaves the screen";
            // Each pair is compared once (j > i); no two parts may overlap.
            for (std::size_t j = i + 1; j < parts.size(); ++j) EXPECT_FALSE(parts[i].intersects(parts[j])) << i << j;
        }
        // Each row as tall as its face picture: not squeezed.
        EXPECT_GE(lightOn->height(), lightOn->minimumSizeHint().height());
        EXPECT_GE(lightOff->height(), lightOff->minimumSizeHint().height());
        EXPECT_EQ(circle->width() == static_cast<int>(0.9 * t->view()->width()), c.fullCircle);
    }
}

TEST(FaceWireframe, TheFaceSitsBetweenTheEyesAndGrowsAsItComesCloser) {
    const QSizeF size(350, 350);
    // Both eyes at z = 0.1 give no lines at all.
    EXPECT_TRUE(workout::faceWireframe({{0, 0, 0.1f}, {0.03f, 0, 0.1f}}, size).empty()) << "behind the camera";
    // The same face at 45 cm and at 20 cm, drawn in a 350 × 350 area.
    const auto far = workout::faceWireframe(face::EyePositions::atDistance(45), size);
    const auto near = workout::faceWireframe(face::EyePositions::atDistance(20), size);
    ASSERT_FALSE(far.empty());
    const auto extent = [](const std::vector<std::vector<QPointF>>& lines) {
        double left = 1e9, right = -1e9, top = 1e9;
        for (const auto& line : lines) {
            for (const QPointF& p : line) {
                left = std::min(left, p.x());
                right = std::max(right, p.x());
                top = std::min(top, p.y());
            }
        }
        return std::tuple{left, right, top};
    };
    const auto [farLeft, farRight, farTop] = extent(far);
    const auto [nearLeft, nearRight, nearTop] = extent(near);
    // The midpoint of the far face is 175, half of 350.
    EXPECT_NEAR((farLeft + farRight) / 2, 175, 1e-6) << "centred on a face straight ahead";
    // At 20 cm the face is more than twice as wide as at 45 cm.
    EXPECT_GT(nearRight - nearLeft, 2 * (farRight - farLeft));
    // The top of the drawing lies above the centre line, where the eyes are.
    EXPECT_LT(farTop, 175) << "upright: the forehead above the eyes";
}

}  // namespace
