#include "Storyboard.h"

#include <cassert>

#include "dispatch/Queue.h"

namespace ui {
namespace {
std::map<QString, Storyboard::Definition>& registry() {
    assert(dispatch::isMainThread());
    static std::map<QString, Storyboard::Definition> r;
    return r;
}
}  // namespace

void Storyboard::registerStoryboard(const QString& name, Definition definition) {
    registry()[name] = std::move(definition);
}

std::optional<Storyboard> Storyboard::named(const QString& name) {
    if (registry().count(name) == 0) return std::nullopt;
    return Storyboard(name);
}

std::unique_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
    const auto it = registry().find(name_);
    if (it == registry().end() || !it->second.initial) return nullptr;
    return it->second.initial();
}

std::unique_ptr<ViewController> Storyboard::instantiate(const QString& identifier) const {
    const auto it = registry().find(name_);
    if (it == registry().end()) return nullptr;
    const auto scene = it->second.scenes.find(identifier);
    if (scene == it->second.scenes.end() || !scene->second) return nullptr;
    return scene->second();
}

}  // namespace ui
