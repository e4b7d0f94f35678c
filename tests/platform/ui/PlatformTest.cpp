// The application object, device and screen state, haptics, resources, effects and animations.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPainter>
#include <cstdlib>
#include <fstream>

#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "ui/ActivityIndicator.h"
#include "ui/AlertController.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/EmitterLayer.h"
#include "ui/GradientLayer.h"
#include "ui/Haptics.h"
#include "ui/Label.h"
#include "ui/Resources.h"
#include "ui/ShareSheet.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

// Records each delegate callback as one string, in call order. didFinishLaunching logs through a
// comma expression and then returns true, and openUrl accepts every link it is given.
class Recorder : public ui::ApplicationDelegate {
public:
    bool didFinishLaunching(ui::Application&) override { return log("launch"), true; }
    void didBecomeActive(ui::Application&) override { log("active"); }
    void willResignActive(ui::Application&) override { log("resign"); }
    void didEnterBackground(ui::Application&) override { log("background"); }
    void willEnterForeground(ui::Application&) override { log("foreground"); }
    void willTerminate(ui::Application&) override { log("terminate"); }
    bool openUrl(ui::Application&, const QString& link) override {
        log("open " + link.toStdString());
        return true;
    }
    void log(std::string s) { events.push_back(std::move(s)); }
    std::vector<std::string> events;
};

// Expected sequence: launch makes the app active, so the next becomeActive logs nothing. Going to
// the background logs resign then background. Coming back logs foreground then active.
TEST(Application, StatesCallTheDelegateInOrderAndLinksGoWhereTheyBelong) {
    Recorder r;
    // Constructing the Application makes it the shared instance. The delegate r is declared first,
    // so it outlives app.
    ui::Application app(r);
    EXPECT_EQ(ui::Application::shared(), &app);
    EXPECT_TRUE(app.launch());
    app.becomeActive();  // already active: nothing
    app.enterBackground();
    app.becomeActive();
    app.terminate();
    EXPECT_EQ(r.events, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground", "active",
                                                  "terminate"}));
    r.events.clear();
    std::vector<QUrl> external;
    // The external opener records each link and reports success. Links whose scheme was registered
    // as the app's own go to the delegate, https links go to the opener, and a string with no
    // scheme is refused.
    app.setExternalUrlOpener([&](const QUrl& u) { return external.push_back(u), true; });
    app.setOwnSchemes({"plimset"});
    EXPECT_TRUE(app.openUrl(QUrl("plimset://workout")));
    EXPECT_TRUE(app.openUrl(QUrl("https://example.org/help")));
    EXPECT_FALSE(app.openUrl(QUrl("no scheme")));
    // A link given as text reaches the delegate exactly as written, host case and all.
    EXPECT_TRUE(app.openUrl(QStringLiteral("PLIMSET://Stats/Week?x=A")));
    EXPECT_TRUE(app.openUrl(QStringLiteral("https://Example.org/Help")));
    EXPECT_FALSE(app.openUrl(QStringLiteral("no scheme")));
    // Only the two own-scheme links reach the delegate. The two https links went to the opener, so
    // external holds exactly two entries.
    EXPECT_EQ(r.events, (std::vector<std::string>{"open plimset://workout", "open PLIMSET://Stats/Week?x=A"}));
    ASSERT_EQ(external.size(), 2u);
    // The idle timer, icon name and protected-data settings are checked here only as values that
    // read back.
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    app.setIdleTimerDisabled(false);
    app.setAlternateIconName(QString("AppIcon-red"));
    EXPECT_EQ(app.alternateIconName(), QString("AppIcon-red"));
    EXPECT_TRUE(app.isProtectedDataAvailable());
}

class DeviceTest : public ::testing::Test {
protected:
    // Device state is static and shared between tests, so it is reset both before and after each
    // test.
    void SetUp() override { ui::Device::reset(); }
    void TearDown() override { ui::Device::reset(); }
};

TEST_F(DeviceTest, ProximityIsReportedOnlyWhileMonitoringAndThePKeyMeansNear) {
    std::vector<bool> heard;
    const int token = ui::Device::addProximityObserver([&](bool near) { heard.push_back(near); });
    // Setting a state while monitoring is off is ignored: proximityState stays false.
    ui::Device::setProximityState(true);
    EXPECT_FALSE(ui::Device::proximityState()) << "monitoring is off";
    ui::Device::setProximityMonitoringEnabled(true);
    EXPECT_TRUE(ui::Device::isProximityMonitoringEnabled());
    ui::Window window;
    window.makeKeyAndVisible();
    // With monitoring on, pressing P in the key window reports near. The release takes effect only
    // once keyRepeatGrace has passed on the manual clock.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier);
    QApplication::sendEvent(&window, &press);
    EXPECT_TRUE(ui::Device::proximityState());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_P, Qt::NoModifier);
    QApplication::sendEvent(&window, &release);
    dispatch::manualClock().advance(ui::Window::keyRepeatGrace);
    EXPECT_FALSE(ui::Device::proximityState());
    // Once the observer is removed it hears nothing more, so heard holds only the first near and
    // far.
    ui::Device::removeProximityObserver(token);
    ui::Device::setProximityState(true);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

// Holding P while the keyboard repeats it is one "near" until the key really goes up: repeats come flagged, or
// (X without detectable repeat) as a release and a press at the same moment.
TEST_F(DeviceTest, AKeyHeldWithAutoRepeatStaysOneNear) {
    // Each case is a way a keyboard can deliver a held key. heard is the pair expected from that
    // hold alone.
    struct Case {
        const char* name;
        bool flagged;  // the repeats carry the auto-repeat flag
        int repeats;
        std::vector<bool> heard;
    };
    // Every case expects exactly one near and one far for the whole hold, however many repeats
    // arrive.
    const std::vector<Case> cases = {
        {"flagged repeats", true, 75, {true, false}},
        {"release and press pairs", false, 75, {true, false}},
        {"no repeat at all", false, 0, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run inside one test, so each one resets device state and enables monitoring
        // itself.
        ui::Device::reset();
        ui::Device::setProximityMonitoringEnabled(true);
        std::vector<bool> heard;
        const int token = ui::Device::addProximityObserver([&](bool near) { heard.push_back(near); });
        {
            ui::Window window;
            window.makeKeyAndVisible();
            // send builds a P key event with text "p" and the given auto-repeat flag, and delivers
            // it straight to the window.
            auto send = [&](QEvent::Type type, bool repeat) {
                QKeyEvent e(type, Qt::Key_P, Qt::NoModifier, QString("p"), repeat);
                QApplication::sendEvent(&window, &e);
            };
            send(QEvent::KeyPress, false);
            dispatch::manualClock().advance(0.5);  // the keyboard's delay before repeating
            for (int i = 0; i < c.repeats; ++i) {
                // Unflagged repeats come as a release followed at once by a press, with no clock
                // advance between them. The test requires proximity to stay near through each such
                // pair.
                if (!c.flagged) send(QEvent::KeyRelease, false);
                send(QEvent::KeyPress, c.flagged);
                // 75 repeats at 0.04 s, after the 0.5 s delay, hold the key for 3.5 s in all.
                dispatch::manualClock().advance(0.04);  // 25 repeats a second
                EXPECT_TRUE(ui::Device::proximityState());
            }
            send(QEvent::KeyRelease, false);
            // Only after a full keyRepeatGrace with no new press does the real release report far.
            dispatch::manualClock().advance(ui::Window::keyRepeatGrace);
            EXPECT_FALSE(ui::Device::proximityState());
            // A new press after a real release is a new "near".
            send(QEvent::KeyPress, false);
            send(QEvent::KeyRelease, false);
        }
        // Closing the window settles a release still waiting.
        EXPECT_FALSE(ui::Device::proximityState());
        ui::Device::removeProximityObserver(token);
        // The expected log is the case's own pair plus the near and far from the final press and
        // release.
        std::vector<bool> expected = c.heard;
        expected.insert(expected.end(), {true, false});
        EXPECT_EQ(heard, expected);
    }
}

TEST_F(DeviceTest, BrightnessDimsEveryWindowAndIsClamped) {
    ui::Window window;
    window.makeKeyAndVisible();
    // The dimming overlay is found by the object name "screenDimming". It stays hidden at full
    // brightness.
    QWidget* dimming = ui::findControl(&window, "screenDimming");
    ASSERT_NE(dimming, nullptr);
    EXPECT_TRUE(dimming->isHidden());
    ui::Screen::setBrightness(0.2);
    EXPECT_DOUBLE_EQ(ui::Screen::brightness(), 0.2);
    EXPECT_FALSE(dimming->isHidden());
    // At brightness 0.2 the rendered window is almost black: gray at (10,10) is below 10.
    const QImage dim = ui::renderImage(&window);
    EXPECT_LT(qGray(dim.pixel(10, 10)), 10);
    // A value above 1 is clamped to 1.0, which hides the overlay again.
    ui::Screen::setBrightness(7);
    EXPECT_DOUBLE_EQ(ui::Screen::brightness(), 1.0);
    EXPECT_TRUE(dimming->isHidden());
}

// Defaults are checked after the reset: phone idiom and no face tracking. A Window built with no
// size comes out 390x844.
TEST_F(DeviceTest, FlagsAndIdiom) {
    EXPECT_EQ(ui::Device::idiom(), ui::Idiom::phone);
    EXPECT_FALSE(ui::Device::isFaceTrackingSupported());
    ui::Device::setFaceTrackingSupported(true);
    EXPECT_TRUE(ui::Device::isFaceTrackingSupported());
    ui::Device::setReduceMotionEnabled(true);
    EXPECT_TRUE(ui::Device::isReduceMotionEnabled());
    EXPECT_EQ(ui::Window().size(), QSize(390, 844));
}

// The record is global, so it is cleared first. Each feedback is kept as a "kind:style" string in
// call order.
TEST(Haptics, EveryFeedbackIsRecordedInOrder) {
    ui::Haptics::clearRecorded();
    ui::ImpactFeedbackGenerator(ui::ImpactFeedbackGenerator::Style::heavy).impactOccurred();
    ui::ImpactFeedbackGenerator(ui::ImpactFeedbackGenerator::Style::soft).impactOccurred();
    ui::NotificationFeedbackGenerator().notificationOccurred(ui::NotificationFeedbackGenerator::Type::success);
    EXPECT_EQ(ui::Haptics::recorded(), (QStringList{"impact:heavy", "impact:soft", "notification:success"}));
}

// font gives nullopt for a family that isn't installed. fontOrBoldSystem then falls back to the
// bold system font at the requested pixel size of 135.
TEST(Resources, MissingFontsFallBackToTheBoldSystemFontAndImagesLoad) {
    EXPECT_FALSE(ui::font("MONTSERRAT-BOLD", 17).has_value());
    const QFont f = ui::fontOrBoldSystem("MONTSERRAT-BOLD", 135);
    EXPECT_EQ(f.pixelSize(), 135);
    EXPECT_TRUE(QFontInfo(f).bold());
    EXPECT_EQ(QFontInfo(f).family(), "DejaVu Sans");
    EXPECT_FALSE(ui::image("no-such-image").has_value());
    // The bundled image loads at 14x7. Asking for a size scales it, here to 28x14.
    const auto confetti = ui::image("confetti");
    ASSERT_TRUE(confetti);
    EXPECT_EQ(confetti->size(), QSize(14, 7));
    EXPECT_EQ(ui::image("confetti", QSize(28, 14))->size(), QSize(28, 14));
    EXPECT_FALSE(ui::imageFromData("not a png").has_value());
    // The image is encoded to PNG in memory. The buffer's scope closes it before png is decoded
    // back to 14x7.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        confetti->save(&buffer, "PNG");
    }
    EXPECT_EQ(ui::imageFromData(png)->size(), QSize(14, 7));
    // Tinting with red gives a red channel of 255 at the centre pixel (7,3).
    const QImage red = ui::tinted(*confetti, Qt::red);
    EXPECT_EQ(QColor(red.pixel(7, 3)).red(), 255);
}

TEST(Animator, TheClockDrivesAnimationsAndTestsReadTheirTargets) {
    ui::Animator::clearRecorded();
    QObject target;
    std::vector<double> seen;
    std::vector<bool> done;
    // The animation waits 0.1 s, then moves linearly from 0 to 1 over 0.5 s. recorded() reports
    // the key, duration and delay passed in.
    ui::Animator::Options o;
    o.delay = 0.1;
    o.curve = QEasingCurve(QEasingCurve::Linear);
    ui::Animator::animate(
        &target, "alpha", 0.0, 1.0, 0.5, [&](const QVariant& v) { seen.push_back(v.toDouble()); }, o,
        [&](bool f) { done.push_back(f); });
    ASSERT_EQ(ui::Animator::recorded().size(), 1u);
    EXPECT_EQ(ui::Animator::recorded()[0].key, "alpha");
    EXPECT_DOUBLE_EQ(ui::Animator::recorded()[0].duration, 0.5);
    EXPECT_DOUBLE_EQ(ui::Animator::recorded()[0].delay, 0.1);
    // At 0.05 s the delay has not ended, so no value has been applied. At 0.35 s the animation is
    // 0.25 s into 0.5 s, so the value is about 0.5.
    dispatch::manualClock().advance(0.05);
    EXPECT_TRUE(seen.empty()) << "still waiting for the delay";
    dispatch::manualClock().advance(0.3);
    ASSERT_FALSE(seen.empty());
    EXPECT_NEAR(seen.back(), 0.5, 0.05);
    EXPECT_TRUE(ui::Animator::isAnimating(&target, "alpha"));
    // At 0.85 s the animation is past its end at 0.6 s. The final value 1.0 has been applied, and
    // the completion was called once with true.
    dispatch::manualClock().advance(0.5);
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    EXPECT_EQ(done, (std::vector<bool>{true}));

    // A new animation of the same key replaces the running one, whose completion hears false.
    ui::Animator::animate(
        &target, "alpha", 1.0, 0.0, 1.0, [](const QVariant&) {}, {}, [&](bool f) { done.push_back(f); });
    ui::Animator::animate(&target, "alpha", 0.0, 1.0, 0.0, [&](const QVariant& v) { seen.push_back(v.toDouble()); });
    // Starting a second "alpha" animation cancels the first, whose completion hears false. The
    // zero-duration animation applies 1.0 at once and leaves nothing running.
    EXPECT_EQ(done, (std::vector<bool>{true, false}));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0) << "zero duration applies at once";
    EXPECT_EQ(ui::Animator::runningCount(), 0);
}

// After the target is destroyed, neither the apply callback nor the completion runs, and no
// animation is left running.
TEST(Animator, AnimationsOfADestroyedTargetStopQuietly) {
    auto target = std::make_unique<QObject>();
    int calls = 0;
    ui::Animator::animate(
        target.get(), "x", 0.0, 1.0, 1.0, [&](const QVariant&) { ++calls; }, {}, [&](bool) { ++calls; });
    target.reset();
    dispatch::manualClock().advance(2);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ui::Animator::runningCount(), 0);
}

TEST(Emitter, ParticlesAreBornAtTheRateMoveAndDie) {
    ui::EmitterLayer emitter;
    emitter.resize(390, 844);
    ui::EmitterCell cell;
    // The cell emits 6 particles a second, each living 2 s and moving 100 px/s.
    cell.birthRate = 6;
    cell.lifetime = 2;
    cell.velocity = 100;
    cell.emissionLongitude = M_PI;  // down
    cell.contents = QImage(4, 4, QImage::Format_ARGB32);
    emitter.setPosition({195, 0});
    // With the layer's birth rate at 0 nothing is born. With it at 1, the cell's rate gives about
    // 6 particles after 1 s.
    emitter.setBirthRate(0);
    emitter.setCells({cell});
    dispatch::manualClock().advance(1);
    EXPECT_EQ(emitter.particleCount(), 0) << "a birth rate of 0 emits nothing";
    emitter.setBirthRate(1);
    dispatch::manualClock().advance(1.0);
    EXPECT_NEAR(emitter.particleCount(), 6, 1);
    // Emission runs from t=1 to t=2. At t=3, the particles born during that second are at most 2 s
    // old and still live. By t=4.5 even the last-born is 2.5 s old, past its 2 s lifetime.
    emitter.setBirthRate(0);
    dispatch::manualClock().advance(1.0);
    EXPECT_GT(emitter.particleCount(), 0) << "pieces in flight live on";
    const QImage frame = ui::renderImage(&emitter);
    EXPECT_FALSE(frame.isNull());
    dispatch::manualClock().advance(1.5);
    EXPECT_EQ(emitter.particleCount(), 0);
}

// With all stops at or before 0, the whole layer lies past the last stop and holds black. With
// stops 0, 0.5, 1, the middle is white and 0.25 sits halfway, red about 0.5.
TEST(GradientLayer, LocationsOutsideTheLayerHoldTheEndColours) {
    ui::GradientLayer g;
    g.setColors({Qt::black, Qt::white, Qt::black});
    g.setLocations({-1, -0.5, 0});
    EXPECT_EQ(g.colorAt(0.5), QColor(Qt::black));
    g.setLocations({0, 0.5, 1});
    EXPECT_EQ(g.colorAt(0.5), QColor(Qt::white));
    EXPECT_NEAR(g.colorAt(0.25).redF(), 0.5, 0.01);
}

// Without the fit flag, the font stays at 135 even though the text is wider than 100 px. With a
// minimum scale of 0.01 it shrinks below 30. With 0.5, the floor is 135 * 0.5 = 67.5, reported as
// 68.
TEST(Label, ShrinksToFitItsWidthButNotBelowTheMinimumScale) {
    ui::Label label("1234567");
    label.setFont(ui::boldSystemFont(135));
    label.resize(100, 100);
    EXPECT_EQ(label.fittedPixelSize(), 135);
    label.setAdjustsFontSizeToFitWidth(true);
    label.setMinimumScaleFactor(0.01);
    EXPECT_LT(label.fittedPixelSize(), 30);
    label.setMinimumScaleFactor(0.5);
    EXPECT_EQ(label.fittedPixelSize(), 68);
}

// Copying reports the "copy" activity and puts the text on the clipboard. The chooser accepts
// whatever path is proposed, and a second save gets a different path, so the first file is kept.
TEST(ShareSheet, CopiesOrSavesAndReportsWhatRan) {
    plimset::test::TemporaryFolder folder;
    ui::ShareSheet text("42 push-ups today");
    QString activity;
    text.setCompletion([&](const QString& a, bool done) { activity = done ? a : "failed"; });
    EXPECT_TRUE(text.copyToClipboard());
    EXPECT_EQ(activity, "copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "42 push-ups today");
    text.setSaveFolder(folder.path());
    text.setSaveChooser([](QWidget*, const std::filesystem::path& proposed) { return proposed; });
    const auto first = text.saveToFile();
    const auto second = text.saveToFile();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second) << "never overwrites";
    std::ifstream in(*first);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "42 push-ups today");
}

// A picture's sheet shows its preview whole, in a window lower than the one it was made for and in the
// smallest: the picture drawn (found by its blue frame) keeps its proportions, so neither end is cut, and lies
// above the sheet's first button.
TEST(ShareSheet, ThePicturesPreviewIsDrawnWhole) {
    // The card is filled with the frame colour, then white is painted 30 px in from each edge. The
    // blue border then marks the full extent of the picture as drawn.
    const QColor frame(0, 90, 255);
    struct Case {
        const char* name;
        QSize picture;
    };
    const Case cases[] = {{"a tall card", QSize(300, 450)}, {"a square one", QSize(400, 400)}};
    for (const Case& c : cases) {
        QImage card(c.picture, QImage::Format_RGB32);
        card.fill(frame);
        QPainter paint(&card);
        paint.fillRect(card.rect().adjusted(30, 30, -30, -30), Qt::white);
        paint.end();
        // The two window sizes are 390x728 and the smaller 330x600.
        for (const QSize size : {QSize(390, 728), QSize(330, 600)}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            ui::Window window(size);
            window.setRootViewController(std::make_unique<ui::ViewController>());
            window.makeKeyAndVisible();
            auto owned = std::make_unique<ui::ShareSheet>(card);
            ui::ShareSheet* sheet = owned.get();
            window.rootViewController()->present(std::move(owned), false);
            // Advancing the clock and draining the queue lets the presentation finish before the
            // window is rendered.
            dispatch::manualClock().advance(1);
            dispatch::drain();
            const QImage picture = ui::renderImage(&window);
            ASSERT_EQ(picture.size(), size);
            // Only the sheet's own area, mapped into window coordinates, is scanned for frame
            // pixels.
            const QRect area(sheet->view()->mapTo(&window, QPoint(0, 0)), sheet->view()->size());
            QRect drawn;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor seen = picture.pixelColor(x, y);
                    // A pixel counts as frame when its channels differ from the frame colour by
                    // less than 30 in total. This tolerates blending at scaled edges.
                    if (std::abs(seen.red() - frame.red()) + std::abs(seen.green() - frame.green()) +
                            std::abs(seen.blue() - frame.blue()) <
                        30) {
                        // drawn grows to the bounding box of every frame pixel found.
                        drawn |= QRect(x, y, 1, 1);
                    }
                }
            }
            ASSERT_FALSE(drawn.isEmpty()) << "the picture is drawn in the sheet";
            // The tall card wants 450/300 = 1.5 and the square one 1.0. The drawn box must match
            // within 0.03.
            const double wanted = double(c.picture.height()) / c.picture.width();
            EXPECT_NEAR(double(drawn.height()) / drawn.width(), wanted, 0.03)
                << "drawn " << drawn.width() << "x" << drawn.height();
            EXPECT_GE(drawn.width(), 100) << "big enough to see";
            auto* copy = ui::findControl(sheet->view(), QStringLiteral("shareCopy"));
            ASSERT_NE(copy, nullptr);
            // The picture must end above the top of the copy button. The cancel button must lie
            // wholly inside the window.
            EXPECT_LT(drawn.bottom(), copy->mapTo(&window, QPoint(0, 0)).y()) << "above the buttons";
            auto* cancel = ui::findControl(sheet->view(), QStringLiteral("shareCancel"));
            ASSERT_NE(cancel, nullptr);
            EXPECT_TRUE(window.rect().contains(QRect(cancel->mapTo(&window, QPoint(0, 0)), cancel->size())));
        }
    }
}

TEST(ShareSheet, ASaveThatCannotBeWrittenLeavesNoFileAndSaysSo) {
    plimset::test::TemporaryFolder folder;
    // 64 KiB of text, far more than the 4096-byte file-size limit set below.
    ui::ShareSheet sheet(QString(64 * 1024, QLatin1Char('x')));
    QString activity;
    bool completed = true;
    sheet.setCompletion([&](const QString& a, bool done) {
        activity = a;
        completed = done;
    });
    // A disk that is full after 4 KiB: with the file-size limit, every larger write fails as it would there.
    struct sigaction ignore {};
    // SIGXFSZ is ignored so that writing past the limit fails with an error instead of ending the
    // process. The limit and the old handler are restored right after saveTo.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const auto saved = sheet.saveTo(folder.path() / "export.txt");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    ASSERT_FALSE(saved);
    // The error names the file, the completion reports the save activity as not done, and the
    // folder is left empty.
    EXPECT_NE(saved.error().localizedDescription.find("export.txt"), std::string::npos);
    EXPECT_FALSE(completed);
    EXPECT_EQ(activity, ui::ShareSheet::saveActivity);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "neither the file nor a temporary one is left";
}

// "Save to File" asks where, proposing a name no file has yet in the save folder, writes where the person chose
// (over a file there, which the dialog asked about) and says where; a cancelled dialog leaves the sheet as it was.
TEST(ShareSheet, SaveToFileAsksWhereAndSaysWhereItSaved) {
    // Each case sets what is already in the save folder and what the chooser or script answers.
    struct Case {
        const char* name;
        const char* existing;  // a file already in the save folder, or nullptr
        const char* chosen;    // the file chosen, relative to the folder, or nullptr for a cancelled dialog
        bool scripted;         // answered through the script's answer in place of the chooser
        const char* proposed;
    };
    // The proposal is the source's file name unless a file of that name is in the save folder;
    // then it becomes "PushUps 2.csv". Scripted cases never call the chooser, so their empty
    // proposal goes unchecked.
    const Case cases[] = {
        {"the name proposed", nullptr, "PushUps.csv", false, "PushUps.csv"},
        {"another folder and name", nullptr, "elsewhere/mine.csv", false, "PushUps.csv"},
        {"over a file, as the dialog asked", "PushUps.csv", "PushUps.csv", false, "PushUps 2.csv"},
        {"cancelled", nullptr, nullptr, false, "PushUps.csv"},
        {"a script's answer", nullptr, "scripted.csv", true, ""},
        {"a script's cancel", nullptr, nullptr, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plimset::test::TemporaryFolder folder;
        // The "elsewhere" folder exists so that the chooser can pick a path inside it.
        std::filesystem::create_directories(folder.path() / "elsewhere");
        if (c.existing) std::ofstream(folder.path() / c.existing) << "old";
        // The file to share lives in export/, apart from the folder the save proposes.
        const auto source = folder.path() / "export" / "PushUps.csv";
        std::filesystem::create_directories(source.parent_path());
        std::ofstream(source) << "date,push-ups\n";

        ui::Window window;
        window.setRootViewController(std::make_unique<ui::ViewController>());
        window.makeKeyAndVisible();
        auto owned = std::make_unique<ui::ShareSheet>(ui::ShareSheet::File{source, false});
        ui::ShareSheet* sheet = owned.get();
        std::vector<std::pair<QString, bool>> heard;
        sheet->setCompletion([&](const QString& activity, bool done) { heard.emplace_back(activity, done); });
        sheet->setSaveFolder(folder.path() / "saved");
        std::vector<std::filesystem::path> asked;
        const std::optional<std::filesystem::path> answer =
            c.chosen ? std::optional(folder.path() / c.chosen) : std::nullopt;
        sheet->setSaveChooser([&](QWidget*, const std::filesystem::path& proposed) {
            asked.push_back(proposed);
            return answer;
        });
        // When a file already exists, the save folder is pointed at the folder holding it, so the
        // proposed name must avoid that clash.
        if (c.existing) sheet->setSaveFolder(folder.path());
        if (c.scripted) ui::ShareSheet::scriptedSaveAnswer() = answer;
        window.rootViewController()->present(std::move(owned), false);
        dispatch::drain();

        // saveToFile returns the chosen path, or nullopt when the dialog was cancelled.
        EXPECT_EQ(sheet->saveToFile(), answer);
        dispatch::drain();
        EXPECT_FALSE(ui::ShareSheet::scriptedSaveAnswer()) << "a script's answer serves one save";
        if (c.scripted) {
            EXPECT_TRUE(asked.empty());
        } else {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].filename(), c.proposed);
        }
        // On a cancel the sheet stays presented, no completion runs and nothing is written. The
        // sheet is then cancelled so that the next case starts clean.
        if (!answer) {
            EXPECT_EQ(window.rootViewController()->presentedViewController(), sheet) << "the sheet stays";
            EXPECT_TRUE(heard.empty());
            EXPECT_FALSE(std::filesystem::exists(folder.path() / "saved" / "PushUps.csv"));
            sheet->cancel();
            dispatch::drain();
            continue;
        }
        std::ifstream written(*answer);
        std::string line;
        std::getline(written, line);
        EXPECT_EQ(line, "date,push-ups");
        // After a save, the sheet presents a "Saved" alert naming the path. The completion waits
        // for OK, then reports the save activity as done, and the sheet is gone as well.
        auto* said = dynamic_cast<ui::AlertController*>(sheet->presentedViewController());
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->alertTitle(), "Saved");
        EXPECT_EQ(said->message().toStdString(), "Saved to " + answer->string() + ".");
        EXPECT_TRUE(heard.empty()) << "done once the person has read where";
        ASSERT_TRUE(said->tapAction("OK"));
        dispatch::drain();
        EXPECT_EQ(heard, (std::vector<std::pair<QString, bool>>{{ui::ShareSheet::saveActivity, true}}));
        EXPECT_EQ(window.rootViewController()->presentedViewController(), nullptr);
    }
    // Deletions of dismissed controllers that were deferred are carried out before the test ends.
    ui::flushDeferredDeletes();
}

// The widget is never sized, yet the PNG comes out at 390x844. A path under a folder that does not
// exist in /proc makes renderToPng return false.
TEST(Screenshot, RendersAWidgetToAPngAtTheWindowSize) {
    plimset::test::TemporaryFolder folder;
    QWidget screen;
    ui::ActivityIndicator spinner(ui::ActivityIndicator::Size::large, &screen);
    spinner.startAnimating();
    EXPECT_TRUE(spinner.isAnimating());
    const auto path = folder.path() / "shots" / "screen.png";
    ASSERT_TRUE(ui::renderToPng(&screen, path));
    EXPECT_EQ(QImage(QString::fromStdString(path.string())).size(), QSize(390, 844));
    EXPECT_FALSE(ui::renderToPng(&screen, "/proc/no/such/folder/x.png"));
    // Stopping the spinner hides it.
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());
}

}  // namespace
