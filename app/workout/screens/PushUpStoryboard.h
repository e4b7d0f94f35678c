#pragma once

#include <QString>

#include "ui/Storyboard.h"

// The "PushUp" interface file: its initial screen is the PushUp tab (`PushUpNavigationController` around the
// start screen, made by the shell); scene "StartPushUpWorkoutViewController" is the start screen and scene
// "CountdownViewController" the countdown. Screens defined elsewhere (the workout screen
// "PushUpWorkoutViewController", the rest screen) join it with addScene. Registered through
// `shell::Registry::shared()`.
class PushUpStoryboard {
public:
    static constexpr const char* name = "PushUp";

    // Registers (again) the interface file with every scene added so far.
    static void registerStoryboard();
    // Adds or replaces a scene and registers the file again.
    static void addScene(const QString& identifier, ui::Storyboard::Factory factory);
};
