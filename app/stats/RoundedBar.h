#pragma once

// Where a rounded bar goes, in points: the period bar chart gives each bar a base slot 3.5 chart units wide
// centred on its x and running from 0 to its value; the bar drawn is the middle quarter of the slot, its top
// corners rounded with a seventh of its width. With bars one unit apart, neighbours keep 0.125 units free.
struct RoundedBar {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double radius = 0;

    // The slot as mapped to points: its left and right edges, and the points of the value and of 0 (y grows
    // downwards).
    static RoundedBar inSlot(double slotLeft, double slotRight, double valueY, double zeroY);

    // The slot in chart units of a bar at x with value y: [x - 1.75, x + 1.75] and [min(y, 0), max(y, 0)].
    static constexpr double kSlotHalfWidth = 1.75;

    bool operator==(const RoundedBar&) const = default;
};
