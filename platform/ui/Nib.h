#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

// A view file: a named recipe that builds a list of top-level objects (the first is normally the root
// view), given an owner to connect its outlets to (or none). Views built in code register theirs by name.
class Nib {
public:
    using Recipe = std::function<std::vector<std::unique_ptr<QObject>>(QObject* owner)>;

    static void registerNib(const QString& name, Recipe recipe);
    // The view file named `name`; none for an unknown name.
    static std::optional<Nib> named(const QString& name);

    const QString& name() const { return name_; }
    QString description() const { return QStringLiteral("<Nib %1>").arg(name_); }
    std::vector<std::unique_ptr<QObject>> instantiate(QObject* owner) const;

private:
    explicit Nib(QString name) : name_(std::move(name)) {}
    QString name_;
};

}  // namespace ui
