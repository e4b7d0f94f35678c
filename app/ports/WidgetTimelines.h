#pragma once

#include <memory>

// Asks the home-screen widget host to reload every timeline of the app's widgets. The widget host layer
// installs the real one; the built-in one does nothing.
class WidgetTimelines {
public:
    virtual ~WidgetTimelines() = default;
    virtual void reloadAllTimelines() = 0;

    static std::shared_ptr<WidgetTimelines> shared();
    // Installs the reloader in use (nullptr: the built-in one); returns the previous one.
    static std::shared_ptr<WidgetTimelines> install(std::shared_ptr<WidgetTimelines> reloader);
};
