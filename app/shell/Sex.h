#pragma once

namespace shell {

// The sex used by the calorie estimate.
enum class Sex { notSet, male, female };

}  // namespace shell
