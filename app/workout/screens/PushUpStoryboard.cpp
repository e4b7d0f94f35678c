#include "workout/screens/PushUpStoryboard.h"

#include <map>

#include "shell/PushUpNavigationController.h"
#include "shell/Registry.h"
#include "support/LocalizedStrings.h"
#include "ui/Resources.h"
#include "workout/screens/CountdownViewController.h"
#include "workout/screens/StartPushUpWorkoutViewController.h"

namespace {

std::map<QString, ui::Storyboard::Factory>& addedScenes() {
    static std::map<QString, ui::Storyboard::Factory> scenes;
    return scenes;
}

}  // namespace

void PushUpStoryboard::registerStoryboard() {
    StartPushUpWorkoutViewController::registerSegues();
    ui::Storyboard::Definition definition;
    definition.scenes = addedScenes();
    definition.scenes["StartPushUpWorkoutViewController"] = [] {
        return std::make_unique<StartPushUpWorkoutViewController>();
    };
    definition.scenes["CountdownViewController"] = [] { return std::make_unique<CountdownViewController>(); };
    shell::Registry::shared().registerStoryboard(QString::fromLatin1(name), std::move(definition));
}

void PushUpStoryboard::addScene(const QString& identifier, ui::Storyboard::Factory factory) {
    addedScenes()[identifier] = std::move(factory);
    registerStoryboard();
}
