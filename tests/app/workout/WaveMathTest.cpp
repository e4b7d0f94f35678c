/*
 * Checks the outline points WaveMath makes for a rectangle. There is one sample per unit of width
 * from x = 0 to the width, then two corners that close the shape along the bottom edge. The flat
 * outline keeps every point on that edge, and a width of zero or less gives no points.
 */
#include <gtest/gtest.h>

#include "workout/WaveMath.h"

using namespace workout;

TEST(WaveMath, OneWaveOverTheWidthFilledToTheBottom) {
    // Only the width 200 and height 100 matter. The samples run x = 0…200 (201 points), then come
    // (200,100) and (0,100).
    const auto path = WaveMath({10, 20, 200, 100}).wavePath();  // the origin is ignored
    ASSERT_EQ(path.size(), 201u + 2u);
    EXPECT_NEAR(path.front().x, 0, 1e-9);
    EXPECT_NEAR(path.front().y, 53.571, 1e-3);
    EXPECT_NEAR(path[100].x, 100, 1e-9);
    EXPECT_NEAR(path[100].y, 3.571, 1e-3);
    EXPECT_NEAR(path[200].x, 200, 1e-9);
    EXPECT_NEAR(path[200].y, 53.571, 1e-3);
    EXPECT_EQ(path[201], (WavePoint{200, 100}));
    EXPECT_EQ(path[202], (WavePoint{0, 100}));
}

TEST(WaveMath, FlatOutlineLiesOnTheBottomEdge) {
    const auto flat = WaveMath::flatPath(200, 100);
    // 201 samples along the bottom, then the same two closing corners.
    ASSERT_EQ(flat.size(), 1u + 200u + 2u);
    for (const WavePoint& p : flat) {
        EXPECT_EQ(p.y, 100);
    }
    EXPECT_EQ(flat.front(), (WavePoint{0, 100}));
    EXPECT_EQ(flat[200], (WavePoint{200, 100}));
}

TEST(WaveMath, NoOutlineWithoutAWidth) {
    EXPECT_TRUE(WaveMath({0, 0, 0, 100}).wavePath().empty());
    EXPECT_TRUE(WaveMath({0, 0, -5, 100}).wavePath().empty());
    EXPECT_TRUE(WaveMath::flatPath(0, 100).empty());
}
