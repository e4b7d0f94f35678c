#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ViewController.h"

namespace ui {

// An interface file: a named set of screens built in code, with an initial screen and scenes by
// identifier. Subsystems register theirs at start-up; screens look them up by name.
class Storyboard {
public:
    using Factory = std::function<std::unique_ptr<ViewController>()>;
    struct Definition {
        Factory initial;  // may be empty: no initial screen
        std::map<QString, Factory> scenes;
    };

    static void registerStoryboard(const QString& name, Definition definition);
    // The interface file named `name`; none for an unknown name.
    static std::optional<Storyboard> named(const QString& name);

    const QString& name() const { return name_; }
    // The initial screen; null when the file has none.
    std::unique_ptr<ViewController> instantiateInitialViewController() const;
    // The scene with `identifier`; null for an unknown identifier.
    std::unique_ptr<ViewController> instantiate(const QString& identifier) const;

private:
    explicit Storyboard(QString name) : name_(std::move(name)) {}
    QString name_;
};

}  // namespace ui
