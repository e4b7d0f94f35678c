/*
 * Stands in for the workout screens: two controllers that only set full-screen presentation, and a
 * start screen whose one button performs the countdown segue. registerStandInScreens maps that
 * segue, from the start screen, to presenting a new CountdownViewController. It also registers the
 * interface file that opens on a navigation controller around a new start screen.
 */
#pragma once

// Small stand-ins for the workout screens, under the class names the router recognises, and the "PushUp"
// interface file over them. Register before the shell's own interface files.

#include <QPushButton>
#include <memory>

#include "shell/PushUpNavigationController.h"
#include "ui/Storyboard.h"
#include "ui/ViewController.h"

class PushUpWorkoutViewController : public ui::ViewController {
public:
    PushUpWorkoutViewController() { setModalPresentationStyle(ui::PresentationStyle::fullScreen); }
};

class CountdownViewController : public ui::ViewController {
public:
    CountdownViewController() { setModalPresentationStyle(ui::PresentationStyle::fullScreen); }
};

class StartPushUpWorkoutViewController : public ui::ViewController {
public:
    StartPushUpWorkoutViewController() { setTitle(QStringLiteral("Start")); }

protected:
    // The button's object name lets tests find it. Its click performs the segue from this
    // controller, which the registration below maps to a presented countdown.
    void loadView() override {
        auto* view = new QWidget;
        auto* start = new QPushButton(QStringLiteral("Start"), view);
        start->setObjectName(QStringLiteral("startButton"));
        QObject::connect(start, &QPushButton::clicked, this,
                         [this] { performSegue(QStringLiteral("startCountdownSegue"), this); });
        setView(view);
    }
};

inline void registerStandInScreens() {
    ui::ViewController::registerSegue<StartPushUpWorkoutViewController>(
        QStringLiteral("startCountdownSegue"), ui::SegueKind::present,
        [] { return std::make_unique<CountdownViewController>(); });
    ui::Storyboard::registerStoryboard(
        QStringLiteral("PushUp"),
        {[] {
             return std::make_unique<PushUpNavigationController>(std::make_unique<StartPushUpWorkoutViewController>());
         },
         {}});
}
