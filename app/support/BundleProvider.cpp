/*
 * Forwards to the bundle: its display name, and its short version or an empty text.
 */
#include "BundleProvider.h"

std::optional<std::string> BundleProvider::displayName(const core::Bundle& bundle) { return bundle.displayName(); }

std::string shortVersion(const core::Bundle& bundle) { return bundle.shortVersion().value_or(std::string()); }
