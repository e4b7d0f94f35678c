/*
 * Turns a slot already mapped to points into the drawn bar: the centred quarter of the slot,
 * between the value and zero points.
 */
#include "stats/RoundedBar.h"

#include <algorithm>

RoundedBar RoundedBar::inSlot(double slotLeft, double slotRight, double valueY, double zeroY) {
    RoundedBar bar;
    const double slot = slotRight - slotLeft;
    bar.width = 0.25 * slot;
    bar.radius = bar.width / 7;
    bar.left = slotLeft + (slot - bar.width) * 0.5;
    bar.top = std::min(valueY, zeroY);
    bar.height = std::max(valueY, zeroY) - bar.top;
    return bar;
}
