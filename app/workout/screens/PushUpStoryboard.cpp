#include "workout/screens/PushUpStoryboard.h"

#include <map>

#include "shell/PushUpNavigationController.h"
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
    definition.initial = [] {
        auto navigation =
            std::make_unique<PushUpNavigationController>(std::make_unique<StartPushUpWorkoutViewController>());
        navigation->setTabBarItem({QString::fromStdString(LocalizedStrings::lookup("push_ups")),
                                   ui::image(QStringLiteral("pushup"), QSize(28, 28)).value_or(QImage())});
        return navigation;
    };
    definition.scenes = addedScenes();
    definition.scenes["StartPushUpWorkoutViewController"] = [] {
        return std::make_unique<StartPushUpWorkoutViewController>();
    };
    definition.scenes["CountdownViewController"] = [] { return std::make_unique<CountdownViewController>(); };
    ui::Storyboard::registerStoryboard(QString::fromLatin1(name), std::move(definition));
}

void PushUpStoryboard::addScene(const QString& identifier, ui::Storyboard::Factory factory) {
    addedScenes()[identifier] = std::move(factory);
    registerStoryboard();
}
