#pragma once

#include <QString>
#include <functional>

#include "ui/Storyboard.h"
#include "workout/screens/WorkoutScreenServices.h"

// The "PushUp" interface file: its initial screen is the PushUp tab (`PushUpNavigationController` around the
// start screen, made by the shell); scene "StartPushUpWorkoutViewController" is the start screen and scene
// "CountdownViewController" the countdown. Screens defined elsewhere (the workout screen
// "PushUpWorkoutViewController", the rest screen) join it with addScene. Registered through
// `shell::Registry::shared()`.
class PushUpStoryboard {
public:
    static constexpr const char* name = "PushUp";

    // Registers the interface file with every scene added so far; its start screen and countdown are made over
    // `services`, kept for the registrations that follow.
    static void registerStoryboard(std::function<workout::StartScreenServices()> services);
    // Adds or replaces a scene and registers the file again (its start screen and countdown once services are
    // given).
    static void addScene(const QString& identifier, ui::Storyboard::Factory factory);
};
