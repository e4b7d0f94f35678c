#pragma once

#include <optional>
#include <string>

#include "core/Bundle.h"

// The app's own name and version, as shown in the welcome page and the feedback mail and recorded in exports
// and the unfinished-workout snapshot.
class BundleProvider {
public:
    // The bundle's display name; none (not an empty text) when it has none.
    static std::optional<std::string> displayName(const core::Bundle& bundle = core::Bundle::main());
};

// The bundle's short version ("2.4"); the empty text when it has none. Callers use the main bundle.
std::string shortVersion(const core::Bundle& bundle = core::Bundle::main());
