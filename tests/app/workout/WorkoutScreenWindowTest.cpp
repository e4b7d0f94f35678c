// The workout screen in the window a person sizes: every part keeps its own place inside the window down to the
// window's smallest size, the counter shows the theme's own picture when one was chosen, the keyboard starts on the
// counter, during a rest it reaches only the rest's buttons, and the rest's stop button says what it does.

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "WorkoutScreenFixture.h"
#include "shell/Theme.h"
#include "ui/ImageView.h"
#include "ui/KeyboardFocus.h"
#include "ui/Resources.h"
#include "workout/screens/RestViewController.h"

using namespace plimset::test;

namespace {

// A widget's frame in window coordinates.
QRect frameInWindow(QWidget* widget, QWidget* window) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

}  // namespace

// The screen is laid out in the window as it is: at the smallest size, a laptop's screen, the default size and a
// large one, the counter, the clock, the figures, the music strip and the two buttons never overlap and stay
// inside the window; from the full column's height up the counter keeps its full size, below it is drawn smaller.
TEST_F(WorkoutScreenFixture, ThePartsNeverOverlapAtAnySizeTheWindowTakes) {
    Screen* s = present();
    struct Case {
        const char* name;
        QSize asked;
        bool fullCounter;
    };
    const std::vector<Case> cases = {
        {"far below the smallest size", {300, 480}, false},
        {"the smallest size", ui::Window::minimumSize, false},
        {"a laptop's screen under a title bar", {390, 728}, false},
        {"the full column's height", {390, 790}, true},
        {"the default size", ui::Window::defaultSize, true},
        {"a large window", {1200, 1000}, true},
    };
    EXPECT_LE(ui::Window::minimumSize.width(), ui::Window::defaultSize.width());
    EXPECT_LE(ui::Window::minimumSize.height(), 600) << "a laptop's screen of 768 pixels has room for the window";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->resize(c.asked);
        dispatch::drain();
        EXPECT_GE(window->width(), ui::Window::minimumSize.width());
        EXPECT_GE(window->height(), ui::Window::minimumSize.height());
        EXPECT_EQ(s->view()->size(), window->size()) << "the screen takes the window as it is";
        // What the column needs fits the window.
        const QSize needed = s->stackView->layout()->minimumSize();
        EXPECT_LE(needed.width(), window->width());
        EXPECT_LE(needed.height(), window->height());
        QWidget* counterHost = ui::findControl(s->view(), "counterHost");
        ASSERT_NE(counterHost, nullptr);
        if (c.fullCounter) {
            EXPECT_EQ(counterHost->size(), QSize(290, 290));
        } else {
            EXPECT_LT(counterHost->height(), 290);
        }
        // Pictures for a person to look at, when asked for.
        if (const char* folder = std::getenv("PLIMSET_SCREENSHOTS"); folder && *folder) {
            const std::string name =
                "workout-" + std::to_string(window->width()) + "x" + std::to_string(window->height()) + ".png";
            EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(folder) / name));
        }
        QWidget* counter = ui::findControl(s->view(), "counterHost");
        QWidget* music = ui::findControl(s->view(), "musicStrip");
        ASSERT_NE(counter, nullptr);
        ASSERT_NE(music, nullptr);
        const std::vector<std::pair<const char*, QWidget*>> parts = {
            {"clock", s->timeLabel},
            {"sets", s->setCountLabel},
            {"sets caption", s->setTextLabel},
            {"music", music},
            {"counter", counter},
            {"rest button", s->newSetButton},
            {"rest caption", s->newSetLabel},
            {"stop button", s->endButton},
        };
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const QRect a = frameInWindow(parts[i].second, window.get());
            EXPECT_TRUE(window->rect().contains(a)) << parts[i].first << " leaves the window";
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                const QRect b = frameInWindow(parts[j].second, window.get());
                EXPECT_FALSE(a.intersects(b)) << parts[i].first << " overlaps " << parts[j].first;
            }
        }
    }
}

// The theme's custom counter picture is what the workout's counter shows; without one, the counter's own.
TEST_F(WorkoutScreenFixture, TheCounterShowsTheThemesOwnPicture) {
    QImage picture(24, 24, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30));
    struct Case {
        const char* name;
        std::optional<QImage> chosen;
    };
    const std::vector<Case> cases = {{"a picture chosen", picture}, {"none", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Theme::shared().setCustomImage(c.chosen);
        Screen* s = present();
        const QImage shown = s->pushUpButtonView->backgroundImageView->image();
        if (c.chosen) {
            EXPECT_EQ(shown.size(), picture.size());
            EXPECT_EQ(shown.pixelColor(5, 5), QColor(10, 200, 30));
        } else {
            EXPECT_EQ(shown.size(), shell::PushUpButtonView::backgroundImage().size());
        }
        finish();
    }
    dispatch::drain();
}

// The counter is a keyboard stop: Return and Space on it count a push-up each, as a tap does; a held key's repeats
// count nothing more.
TEST_F(WorkoutScreenFixture, TheCounterCountsByReturnOrSpaceAsByATap) {
    Screen* s = present();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(ui::KeyboardFocus::takesTabFocus(s->pushUpButtonView));
    s->pushUpButtonView->setFocus(Qt::TabFocusReason);
    int count = 0;
    for (const int code : {Qt::Key_Return, Qt::Key_Space}) {
        for (const bool repeat : {false, true}) {
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(), repeat);
            QApplication::sendEvent(s->pushUpButtonView, &press);
            dispatch::drain();
            advance(1);
            dispatch::drain();
        }
        ++count;
        EXPECT_EQ(s->pushUpButtonView->repLabel->text().toStdString(), std::to_string(count));
    }
}

// During a rest the keyboard reaches only the rest's buttons: a focus left on a control it covers moves into it,
// Tab and Shift+Tab go round its three buttons and never to the five beneath, and when the rest ends (Space on its
// stop button) the focus comes back to the control that had it before.
TEST_F(WorkoutScreenFixture, DuringARestTheKeyboardReachesOnlyTheRestsButtons) {
    Screen* s = present();
    QApplication::setActiveWindow(window.get());
    const auto key = [&](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        const QString text = code == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(target, &press);
        target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QApplication::sendEvent(target, &release);
        dispatch::drain();
    };
    const auto focused = [] {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName().toStdString() : std::string("(none)");
    };
    tap();
    s->playPauseButton->setFocus(Qt::TabFocusReason);
    ui::tap(s->newSetButton);
    dispatch::drain();
    workout::RestViewController* rest = s->restViewController();
    ASSERT_NE(rest, nullptr);
    QWidget* restView = rest->view();
    EXPECT_TRUE(restView->isAncestorOf(QApplication::focusWidget())) << "the focus stayed on " << focused();

    std::set<std::string> reached;
    for (const auto modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        for (int i = 0; i < 6; ++i) {
            key(modifiers == Qt::NoModifier ? Qt::Key_Tab : Qt::Key_Backtab, modifiers);
            EXPECT_TRUE(restView->isAncestorOf(QApplication::focusWidget())) << "Tab reached " << focused();
            reached.insert(focused());
        }
    }
    EXPECT_EQ(reached, (std::set<std::string>{"subtractButton", "addButton", "stopButton"}));

    rest->stopButton->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    advance(workout::RestViewController::fadeDuration + 0.1);
    dispatch::drain();
    EXPECT_EQ(s->restViewController(), nullptr) << "Space on the stop button ends the rest";
    EXPECT_EQ(QApplication::focusWidget(), s->playPauseButton) << "the focus is on " << focused();
}

// The workout opens with the keyboard on its counter: the first Return counts, no Tab needed.
TEST_F(WorkoutScreenFixture, TheWorkoutOpensWithTheKeyboardOnTheCounter) {
    QApplication::setActiveWindow(window.get());
    Screen* s = present();
    ASSERT_EQ(QApplication::focusWidget(), s->pushUpButtonView)
        << "the keyboard is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none").toStdString();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    dispatch::drain();
    EXPECT_EQ(s->pushUpButtonView->repLabel->text(), "1");
}

// The rest's stop button shows and says what it does: a planned rest's stops the rest, with the workout's stop
// picture; an automatic pause's resumes the workout, with the resume picture and "Resume" as its name and caption.
// The keyboard is on it when the pause comes; Return there resumes the workout with the keyboard back on the
// counter.
TEST_F(WorkoutScreenFixture, TheRestsStopButtonShowsAndSaysWhatItDoes) {
    struct Case {
        const char* name;
        bool automatic;
        const char* picture;
        QString accessibleName;
        QString caption;  // empty: none shows
    };
    const std::vector<Case> cases = {
        {"a planned rest", false, "stop_icon", "Stop", QString()},
        {"an automatic pause", true, "play", "Resume", "Resume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setActiveWindow(window.get());
        Screen* s = present();
        tap();
        if (c.automatic) {
            advance(10.1);
        } else {
            ui::tap(s->newSetButton);
        }
        dispatch::drain();
        workout::RestViewController* rest = s->restViewController();
        ASSERT_NE(rest, nullptr);
        ASSERT_EQ(rest->inactive(), c.automatic);
        EXPECT_EQ(rest->stopButton->accessibleName(), c.accessibleName);
        auto* caption = ui::findControl<QLabel>(rest->view(), "stopLabel");
        if (c.caption.isEmpty()) {
            EXPECT_TRUE(!caption || !caption->isVisible());
        } else {
            ASSERT_NE(caption, nullptr);
            EXPECT_TRUE(caption->isVisible());
            EXPECT_EQ(caption->text(), c.caption);
        }
        const QSize side = rest->stopButton->iconSize();
        const std::optional<QImage> expected = ui::image(c.picture, side);
        ASSERT_TRUE(expected);
        EXPECT_EQ(rest->stopButton->icon().pixmap(side).toImage().convertToFormat(QImage::Format_ARGB32),
                  expected->convertToFormat(QImage::Format_ARGB32))
            << "the button shows " << c.picture;

        if (c.automatic) {
            ASSERT_EQ(QApplication::focusWidget(), rest->stopButton) << "the keyboard goes to the pause's button";
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(rest->stopButton, &press);
            advance(workout::RestViewController::fadeDuration + 0.1);
            dispatch::drain();
            EXPECT_EQ(s->restViewController(), nullptr) << "Return resumes the workout";
            EXPECT_EQ(QApplication::focusWidget(), s->pushUpButtonView);
            EXPECT_EQ(summary(), nullptr) << "the workout goes on";
        }
        finish();
    }
}
