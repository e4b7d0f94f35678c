// The workout screen's parts as the screen drives them: the cues per sound setting, the rest screen, the screen
// brightness, the sound wave, and pictures of the screen for a person to look at.

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "TestEnvironment.h"
#include "WorkoutScreenFixture.h"
#include "camera/FrameSource.h"
#include "face/FaceFinder.h"
#include "face/Session.h"
#include "ui/AlertController.h"
#include "ui/Resources.h"
#include "workout/FaceDetector.h"
#include "workout/screens/RestViewController.h"
#include "workout/screens/ScreenBrightnessService.h"
#include "workout/screens/SoundWaveView.h"

using namespace plimset::test;

namespace {

std::vector<std::string> subjects(const std::vector<media::Recorder::Event>& events,
                                  media::Recorder::Event::Kind kind) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (e.kind == kind) out.push_back(e.subject);
    }
    return out;
}

}  // namespace

TEST_F(WorkoutScreenFixture, EachSoundSettingGivesItsCuesAcrossSetsAndRests) {
    using Kind = media::Recorder::Event::Kind;
    const struct {
        bool sound;
        int index;
        std::vector<std::string> played;
        std::vector<std::string> spoken;
    } cases[] = {
        {true, 0, {"stronger0", "stronger1", "stronger2", "off", "on", "stronger3", "stronger4"}, {}},
        {true, 1, {"off", "on"}, {"1", "2", "3", "1", "2"}},
        {true, 7, {"off", "on"}, {"1", "2", "3", "1", "2"}},
        {true, 2, {"beep", "beep", "beep", "off", "on", "beep", "beep"}, {}},
        {false, 0, {}, {}},
    };
    for (const auto& c : cases) {
        preferences().setBool(c.sound, Type::sound);
        preferences().setInteger(c.index, Type::soundIndex);
        Screen* s = present();
        for (int i = 0; i < 3; ++i) tap();
        ui::tap(s->newSetButton);
        ui::tap(s->restViewController()->stopButton);
        advance(0.5);
        dispatch::drain();
        for (int i = 0; i < 2; ++i) tap();
        const auto events = recorder->events();
        EXPECT_EQ(subjects(events, Kind::play), c.played) << c.index;
        EXPECT_EQ(subjects(events, Kind::speak), c.spoken) << c.index;
        finish();
        recorder->take();
    }
}

TEST_F(WorkoutScreenFixture, APlannedRestLastsAsLongAsTheSetAndTakesFifteenSecondSteps) {
    preferences().setBool(false, Type::automaticPauseDetection);
    Screen* s = present();
    tap();
    advance(95);
    tap();
    ui::tap(s->newSetButton);
    workout::RestViewController* rest = s->restViewController();
    ASSERT_NE(rest, nullptr);
    EXPECT_FALSE(rest->inactive());
    EXPECT_EQ(rest->currentRestTimeLeft(), 95);
    EXPECT_TRUE(rest->addButton->isVisibleTo(rest->view()));
    EXPECT_EQ(ui::text(rest->titleLabel), "Rest");
    ui::tap(rest->addButton);
    ui::tap(rest->addButton);
    EXPECT_EQ(ui::text(rest->restLabel), "02:05");
    for (int i = 0; i < 10; ++i) ui::tap(rest->subtractButton);
    EXPECT_EQ(rest->currentRestTimeLeft(), 0) << "never below zero";
    EXPECT_EQ(s->state(), Screen::State::resting) << "zero ends the rest on the next tick";
    advance(1);
    advance(0.5);
    dispatch::drain();
    EXPECT_EQ(s->state(), Screen::State::counting);
    EXPECT_EQ(s->restViewController(), nullptr);
    finish();
}

TEST_F(WorkoutScreenFixture, AnAutomaticPauseHasNoStepButtons) {
    Screen* s = present();
    tap();
    advance(10);
    workout::RestViewController* rest = s->restViewController();
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(ui::text(rest->titleLabel), "Pause");
    EXPECT_FALSE(rest->addButton->isVisibleTo(rest->view()));
    EXPECT_FALSE(rest->subtractButton->isVisibleTo(rest->view()));
    advance(3);
    EXPECT_EQ(ui::text(rest->restLabel), "00:03");
    finish();
}

// The custom rest timer (its value in 15-second steps) replaces the set's length as a planned rest's start; an
// automatic pause counts up from zero whatever it says.
TEST_F(WorkoutScreenFixture, TheCustomRestTimerSetsWhereAPlannedRestStarts) {
    const struct {
        const char* name;
        bool automaticPause;
        bool custom;
        int customValue;
        int start;
        const char* afterThreeSeconds;
    } cases[] = {
        {"planned, custom timer off", false, false, 4, 95, "01:32"},
        {"planned, custom timer at 4", false, true, 4, 60, "00:57"},
        {"planned, custom timer at 1", false, true, 1, 15, "00:12"},
        {"automatic pause, custom timer off", true, false, 4, 0, "00:03"},
        {"automatic pause, custom timer at 4", true, true, 4, 0, "00:03"},
    };
    for (const auto& c : cases) {
        preferences().setBool(c.automaticPause, Type::automaticPauseDetection);
        preferences().setBool(c.custom, Type::customRestTimerEnabled);
        preferences().setInteger(c.customValue, Type::customRestTimerValue);
        Screen* s = present();
        tap();
        if (c.automaticPause) {
            advance(10);  // ten quiet seconds
        } else {
            advance(95);
            tap();
            ui::tap(s->newSetButton);
        }
        workout::RestViewController* rest = s->restViewController();
        ASSERT_NE(rest, nullptr) << c.name;
        EXPECT_EQ(rest->inactive(), c.automaticPause) << c.name;
        EXPECT_EQ(rest->currentRestTimeLeft(), c.start) << c.name;
        EXPECT_EQ(ui::text(rest->restLabel), workout::RestViewController::timeText(c.start)) << c.name;
        advance(3);
        EXPECT_EQ(ui::text(rest->restLabel), c.afterThreeSeconds) << c.name;
        EXPECT_EQ(s->state(), Screen::State::resting) << c.name;
        finish();
    }
}

TEST_F(WorkoutScreenFixture, TurningAutomaticPauseOffMeansNoAutomaticRest) {
    preferences().setBool(false, Type::automaticPauseDetection);
    Screen* s = present();
    tap();
    advance(120);
    EXPECT_EQ(s->restViewController(), nullptr);
    finish();
}

TEST_F(WorkoutScreenFixture, TapsPopTheCounterUnlessMotionIsReduced) {
    Screen* s = present();
    tap();
    EXPECT_DOUBLE_EQ(s->counterScale(), 0.75);
    advance(1.1);
    EXPECT_DOUBLE_EQ(s->counterScale(), 1.0);
    ui::Device::setReduceMotionEnabled(true);
    tap();
    EXPECT_DOUBLE_EQ(s->counterScale(), 1.0);
    EXPECT_EQ(ui::Haptics::recorded().count("notification:success"), 2);
    finish();
}

TEST(ScreenBrightness, FadesUpAndBackToTheUsersBrightness) {
    ui::Device::reset();
    ui::Screen::setBrightness(0.4);
    {
        workout::ScreenBrightnessService service;
        service.restoreBrightness();
        EXPECT_FALSE(service.defaultBrightness()) << "nothing to restore before any raise";
        service.increaseBrightness();
        dispatch::manualClock().advance(2.5);
        EXPECT_NEAR(ui::Screen::brightness(), 0.7, 1e-9);
        service.restoreBrightness();  // half-way: back from 0.7 to 0.4
        dispatch::manualClock().advance(2.5);
        EXPECT_NEAR(ui::Screen::brightness(), 0.55, 1e-9);
        service.increaseBrightness();  // during the fade back: the user's brightness is still 0.4
        EXPECT_EQ(service.defaultBrightness(), 0.4);
        dispatch::manualClock().advance(5);
        EXPECT_DOUBLE_EQ(ui::Screen::brightness(), 1.0);
    }
    EXPECT_DOUBLE_EQ(ui::Screen::brightness(), 0.4) << "a raised screen goes back when its owner goes";
    ui::Device::reset();
}

TEST(SoundWave, RisesFromTheFlatLineToOneWave) {
    workout::SoundWaveView view;
    view.resize(200, 100);
    view.showWave(QRectF(0, 0, 200, 100));
    dispatch::manualClock().advance(workout::SoundWaveView::animationDuration + 0.1);
    const auto& path = view.path();
    ASSERT_EQ(path.size(), 203u);
    EXPECT_NEAR(path[100].y, 3.571, 1e-3);
    EXPECT_NEAR(path.front().y, 53.571, 1e-3);
    EXPECT_EQ(path[path.size() - 2], (workout::WavePoint{200, 100}));
    EXPECT_EQ(path.back(), (workout::WavePoint{0, 100}));
    view.showWave(QRectF(0, 0, 0, 100));  // no width: nothing changes
    EXPECT_EQ(view.path().size(), 203u);
}

TEST_F(WorkoutScreenFixture, TheWaveReshapesWhenTheScreenChangesSize) {
    Screen* s = present();
    advance(workout::SoundWaveView::animationDuration + 0.1);
    ASSERT_FALSE(s->soundWaveView->path().empty());
    window->resize(window->width() + 110, window->height());
    dispatch::drain();
    advance(workout::SoundWaveView::animationDuration + 0.1);
    const auto& path = s->soundWaveView->path();
    ASSERT_GE(path.size(), 2u);
    EXPECT_DOUBLE_EQ(path[path.size() - 2].x, s->soundWaveView->width()) << "the wave spans the new width";
    EXPECT_DOUBLE_EQ(path[path.size() - 2].y, s->soundWaveView->height());
    finish();
}

// Pictures for a person to look at: the screen mid-set and the rest over it. Written to $PLIMSET_SCREENSHOTS when
// set, else to the test's own temporary folder; a few pixels of each show what it claims.
TEST_F(WorkoutScreenFixture, RendersTheScreenMidSetAndTheRest) {
    const char* folder = std::getenv("PLIMSET_SCREENSHOTS");
    const TemporaryFolder temp{"plimset-workout-shots"};
    const std::filesystem::path out = folder && *folder ? std::filesystem::path(folder) : temp.path();
    const auto picture = [&](const char* name) {
        const auto path = out / name;
        EXPECT_TRUE(ui::renderToPng(window.get(), path)) << name;
        return QImage(QString::fromStdString(path.string()));
    };
    const auto at = [&](const QImage& image, const QWidget* widget, QPoint local) {
        const double scale = double(image.width()) / window->width();
        const QPoint p = widget->mapTo(window.get(), local);
        return image.pixelColor(qRound(p.x() * scale), qRound(p.y() * scale));
    };
    preferences().setBool(true, Type::dailyGoalEnabled);
    preferences().setInteger(1000, Type::dailyGoal);
    Screen* s = present();
    for (int i = 0; i < 12; ++i) {
        tap();
        advance(1.3);
    }
    const QImage midSet = picture("workout-mid-set.png");
    ASSERT_FALSE(midSet.isNull());
    const QPoint edge(2, s->view()->height() / 2);  // the screen's left edge, halfway down
    EXPECT_EQ(at(midSet, s->view(), edge), QColor(0, 18, 41)) << "the navy screen";
    EXPECT_EQ(at(midSet, s->newSetButton, {s->newSetButton->width() / 2, 4}), QColor(0, 94, 220))
        << "the blue new-set button";
    ui::tap(s->newSetButton);
    advance(3);
    workout::RestViewController* rest = s->restViewController();
    ASSERT_NE(rest, nullptr);
    const QImage resting = picture("workout-rest.png");
    ASSERT_FALSE(resting.isNull());
    const QColor covered = at(resting, s->view(), edge);
    EXPECT_NE(covered, QColor(0, 18, 41)) << "the rest's backdrop covers the screen";
    EXPECT_LT(qGray(covered.rgb()), 20);
    EXPECT_EQ(at(resting, rest->stopButton, {rest->stopButton->width() / 2, 4}), QColor(255, 0, 79))
        << "the red stop button";
    finish();
}

namespace {

// Writes the window's picture to $PLIMSET_SCREENS/name, when set.
void renderWindow(ui::Window* window, const char* name) {
    if (const char* dir = std::getenv("PLIMSET_SCREENS")) {
        EXPECT_TRUE(ui::renderToPng(window, std::filesystem::path(dir) / name));
    }
}

// A camera that starts and gives no picture (the face data decides what fails).
class QuietCamera final : public camera::FrameSource {
public:
    void start(Handler) override {}
    void stop() override {}
};

}  // namespace

// Face tracking chosen, but the faces in the camera's pictures cannot be found: the screen says so once, and
// counting goes on by tap.
TEST_F(WorkoutScreenFixture, ACameraThatCannotCountSaysSoOnTheScreen) {
    preferences().setString("faceDetection", Type::pushUpDetectionMethod);
    face::FaceFinder::setDataFolder("/nonexistent/plimset-face-data");
    auto made = dependencies();
    made.makeFaceDetector = [] {
        return std::make_unique<workout::FaceDetector>(std::make_unique<face::Session>(
            face::Session::PictureSourceFactory([] { return std::make_shared<QuietCamera>(); })));
    };
    Screen* s = present(std::move(made));
    dispatch::drain();
    face::FaceFinder::setDataFolder({});
    auto* alert = dynamic_cast<ui::AlertController*>(s->presentedViewController());
    ASSERT_NE(alert, nullptr) << "the person is told";
    EXPECT_EQ(alert->alertTitle(), "Camera Unavailable");
    EXPECT_TRUE(alert->message().startsWith("Faces cannot be found in the camera's pictures"))
        << alert->message().toStdString();
    renderWindow(window.get(), "workout-camera-unavailable.png");
    EXPECT_TRUE(alert->tapAction("Ok"));
    dispatch::drain();
    tap();
    EXPECT_EQ(label("totalRepsCountLabel"), "1") << "taps still count";
    s->trackingFailed("The camera is in use by another program.");
    dispatch::drain();
    EXPECT_EQ(s->presentedViewController(), nullptr) << "said once";
}

// Without the screen's named fonts installed, "Montserrat-SemiBold" falls back to the regular system font of the
// same size (the clock and the three figures) and "MONTSERRAT-BOLD" to the bold one (the captions).
TEST_F(WorkoutScreenFixture, TheNamedFontsFallBackToTheirWeightClass) {
    ASSERT_FALSE(ui::font(QStringLiteral("Montserrat-SemiBold"), 10)) << "this test reads the fallbacks";
    Screen* s = present();
    const struct {
        const char* label;
        int pixelSize;
        int weight;
    } cases[] = {
        {"timeLabel", 55, QFont::Normal},           {"setCountLabel", 40, QFont::Normal},
        {"totalRepsCountLabel", 40, QFont::Normal}, {"calorieCountLabel", 40, QFont::Normal},
        {"timeTitleLabel", 25, QFont::Bold},        {"setTextLabel", 15, QFont::Bold},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto* label = s->view()->findChild<QLabel*>(QString::fromLatin1(c.label));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->font().pixelSize(), c.pixelSize);
        EXPECT_EQ(label->font().weight(), c.weight);
    }
}

// A font whose digits differ in width ("1" is half as wide as "0"), from fonts-ebgaramond (tools/install-deps.sh):
// drawn as plain text in it, a running clock would shift at every second.
QFont proportionalDigitFont(int pixelSize) {
    QFont font(QStringLiteral("EB Garamond 12"));
    font.setPixelSize(pixelSize);
    return font;
}

// The clock's digits keep their width as the time runs: where two times differ only at their end (or only at their
// start), the half of the centred label that holds the unchanged characters stays as it was, to the pixel, in the
// screen's font and in one whose digits differ in width (narrow "1"s against wide "8"s and "0"s).
TEST_F(WorkoutScreenFixture, TheClocksDigitsDoNotMoveAsTheTimeRuns) {
    Screen* s = present();
    const QFont screenFont = s->timeLabel->font();
    const QFont proportional = proportionalDigitFont(screenFont.pixelSize());
    const QFontMetricsF metrics(proportional);
    ASSERT_GT(std::abs(metrics.horizontalAdvance(QLatin1Char('0')) - metrics.horizontalAdvance(QLatin1Char('1'))), 2.0)
        << "EB Garamond (fonts-ebgaramond, tools/install-deps.sh) is missing: "
        << QFontInfo(proportional).family().toStdString();
    tap();
    advance(9);
    struct Case {
        const char* before;
        const char* after;
        bool leftStays;  // else the right half stays
    };
    const Case cases[] = {
        {"0:00:09", "0:00:10", true},  {"0:00:11", "0:00:18", true},  {"1:11:11", "1:11:88", true},
        {"1:11:11", "8:11:11", false}, {"0:59:59", "1:59:59", false},
    };
    for (const QFont& font : {screenFont, proportional}) {
        s->timeLabel->setFont(font);
        for (const Case& c : cases) {
            SCOPED_TRACE(font.family().toStdString() + ": " + c.before + " to " + c.after);
            s->showTime(c.before);
            const QImage before = s->timeLabel->grab().toImage();
            s->showTime(c.after);
            const QImage after = s->timeLabel->grab().toImage();
            ASSERT_EQ(before.size(), after.size());
            const int half = before.width() / 2;
            const int x = c.leftStays ? 0 : before.width() - half;
            EXPECT_EQ(before.copy(x, 0, half, before.height()), after.copy(x, 0, half, after.height()))
                << "the unchanged characters moved";
            EXPECT_NE(before, after);
        }
    }
    s->timeLabel->setFont(screenFont);
    s->showTime("0:00:09");
    renderWindow(window.get(), "workout-time-0-09.png");
    s->showTime("0:00:10");
    renderWindow(window.get(), "workout-time-0-10.png");
    advance(1);
    EXPECT_EQ(label("timeLabel"), "0:00:10") << "the clock's own text";
}
