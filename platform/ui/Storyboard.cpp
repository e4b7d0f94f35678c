/*
 * Keeps a main-thread registry of named storyboard definitions. named returns a handle only for a
 * registered name, but the handle stores just the name and looks its definition up on every
 * instantiate, so registering again under the same name changes what existing handles build.
 */
#include "Storyboard.h"

#include <cassert>

#include "dispatch/Queue.h"

namespace ui {
namespace {
std::map<QString, Storyboard::Definition>& storyboards() {
    // Every access asserts that it runs on the main thread, because the map has no lock.
    assert(dispatch::isMainThread());
    static std::map<QString, Storyboard::Definition> r;
    return r;
}
}  // namespace

void Storyboard::registerStoryboard(const QString& name, Definition definition) {
    // A second registration under the same name replaces the first.
    storyboards()[name] = std::move(definition);
}

std::optional<Storyboard> Storyboard::named(const QString& name) {
    if (storyboards().count(name) == 0) return std::nullopt;
    return Storyboard(name);
}

std::unique_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
    const auto it = storyboards().find(name_);
    // An empty initial factory means no initial screen, so the result is null rather than a call
    // to an empty function.
    if (it == storyboards().end() || !it->second.initial) return nullptr;
    return it->second.initial();
}

std::unique_ptr<ViewController> Storyboard::instantiate(const QString& identifier) const {
    const auto it = storyboards().find(name_);
    if (it == storyboards().end()) return nullptr;
    const auto scene = it->second.scenes.find(identifier);
    // A registered identifier with an empty factory also gives null.
    if (scene == it->second.scenes.end() || !scene->second) return nullptr;
    return scene->second();
}

}  // namespace ui
