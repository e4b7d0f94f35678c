#pragma once

#include "core/Locale.h"

namespace core {

// Whether the locale measures lengths in metric units (centimetres); false where inches are the rule (the
// United States and the few regions that follow it). The autoupdating locale answers for the user's locale now.
bool usesMetricSystem(const Locale& locale = Locale());

}  // namespace core
