#pragma once

#include <QDebug>
#include <QWidget>
#include <memory>

#include "SelfIdentifiable.h"
#include "ViewHelpers.h"
#include "ui/Nib.h"

namespace shell {

// A view built from the view file named after its class (registered with ui::Nib::registerNib).
// Derive as `class DaySetRow : public QWidget, public NibLoadable<DaySetRow>`.
template <class Derived>
struct NibLoadable : SelfIdentifiable<Derived> {
    // The view file named after the class; resources guarantee it exists.
    static ui::Nib nib() {
        const auto n = ui::Nib::named(SelfIdentifiable<Derived>::identifier());
        if (!n) qFatal("The nib %s is missing", qPrintable(SelfIdentifiable<Derived>::identifier()));
        return *n;
    }

    // The file's first top-level object, which must be of this class; later objects are dropped.
    static std::unique_ptr<Derived> loadFromNib(QObject* owner = nullptr) {
        const ui::Nib n = nib();
        auto objects = n.instantiate(owner);
        Derived* root = objects.empty() ? nullptr : dynamic_cast<Derived*>(objects.front().get());
        if (!root) {
            qFatal("The nib %s expected its root view to be of type %s", qPrintable(n.description()),
                   qPrintable(SelfIdentifiable<Derived>::identifier()));
        }
        objects.front().release();
        return std::unique_ptr<Derived>(root);
    }

    // Fills the calling view with the file's first top-level view (the view is its owner), pinned to all
    // four edges.
    void loadNibContent() {
        auto* self = static_cast<Derived*>(this);
        auto objects = nib().instantiate(self);
        QWidget* content = objects.empty() ? nullptr : qobject_cast<QWidget*>(objects.front().get());
        if (!content) {
            QString description;
            QDebug(&description) << self;
            qFatal("Error loading %s from nib", qPrintable(description));
        }
        objects.front().release();
        content->setParent(self);
        pinEdges(content, self);
        content->show();
    }
};

}  // namespace shell
