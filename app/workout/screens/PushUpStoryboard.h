#pragma once

#include "ui/Storyboard.h"

#include <QString>

// The "PushUp" interface file: its initial screen is the tab's `PushUpNavigationController` with the start
// screen as root; scene "CountdownViewController" is the countdown. Screens defined elsewhere (the workout
// screen "PushUpWorkoutViewController", the rest screen) join it with addScene.
class PushUpStoryboard {
public:
    static constexpr const char* name = "PushUp";

    // Registers (again) the interface file with every scene added so far.
    static void registerStoryboard();
    // Adds or replaces a scene and registers the file again.
    static void addScene(const QString& identifier, ui::Storyboard::Factory factory);
};
