#pragma once

// The sex used by the calorie estimate.
enum class Sex { notSet, male, female };
