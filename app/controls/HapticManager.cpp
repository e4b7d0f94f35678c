/*
 * One manager, built on first use and kept for the whole run.
 */
#include "HapticManager.h"

namespace shell {

HapticManager& HapticManager::shared() {
    static HapticManager manager;
    return manager;
}

}  // namespace shell
