/*
 * Keeps a main-thread table of named recipes. named() hands out a Nib only for a name that is
 * registered, and instantiate() looks its recipe up again at call time, so a later registration
 * under the same name changes what it builds.
 */
#include "Nib.h"

#include <cassert>
#include <map>

#include "dispatch/Queue.h"

namespace ui {
namespace {
std::map<QString, Nib::Recipe>& nibs() {
    // The table has no lock, so it is only touched on the main thread.
    assert(dispatch::isMainThread());
    static std::map<QString, Nib::Recipe> r;
    return r;
}
}  // namespace

// A name registered again replaces its earlier recipe.
void Nib::registerNib(const QString& name, Recipe recipe) { nibs()[name] = std::move(recipe); }

std::optional<Nib> Nib::named(const QString& name) {
    if (nibs().count(name) == 0) return std::nullopt;
    return Nib(name);
}

std::vector<std::unique_ptr<QObject>> Nib::instantiate(QObject* owner) const {
    const auto it = nibs().find(name_);
    if (it == nibs().end()) return {};
    return it->second(owner);
}

}  // namespace ui
