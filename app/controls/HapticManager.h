/*
 * Holds three fixed generators (heavy impact, light impact and notification), reachable only
 * through shared() because the constructor is private.
 */
#pragma once

#include "ui/Haptics.h"

namespace shell {

// The app's shared haptic generators.
class HapticManager {
public:
    static HapticManager& shared();

    const ui::ImpactFeedbackGenerator impactGenerator{ui::ImpactFeedbackGenerator::Style::heavy};
    const ui::ImpactFeedbackGenerator softImpactGenerator{ui::ImpactFeedbackGenerator::Style::light};
    const ui::NotificationFeedbackGenerator generator{};

private:
    HapticManager() = default;
};

}  // namespace shell
