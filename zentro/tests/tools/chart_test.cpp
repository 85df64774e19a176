#include "zentro/tools/chart.h"

#include <gtest/gtest.h>

#include "imgui_frame.h"

namespace {

TEST(Chart, PointsMapValuesIntoTheBoxClamped) {
    const auto points = Zentro::Chart::seriesPoints({0.0f, 10.0f, 20.0f, 40.0f, -5.0f}, 0.0f, 20.0f, ImVec2(100, 50), ImVec2(400, 200));
    ASSERT_EQ(points.size(), 5u);
    const float xs[] = {100, 200, 300, 400, 500};
    const float ys[] = {250, 150, 50, 50, 250};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(points[i].x, xs[i]);
        EXPECT_FLOAT_EQ(points[i].y, ys[i]);
    }
    EXPECT_TRUE(Zentro::Chart::seriesPoints({}, 0, 20, ImVec2(0, 0), ImVec2(1, 1)).empty());
}

TEST(Chart, AverageLinesPrintFramesPerSecondFromMilliseconds) {
    EXPECT_EQ(Zentro::Chart::averageLine("Present (OS)", 16.0), "Average Present (OS): 16.000000ms (62.5 FPS)\n");
    EXPECT_EQ(Zentro::Chart::averageLine("Workload", 50.0), "Average Workload: 50.000000ms (20.0 FPS)\n");
}

TEST(Chart, DrawsOnlyVisibleSeriesIntoTheWindowDrawList) {
    zentro_test::ImGuiFrames frames;
    std::vector<Zentro::Chart::Series> series = {{"Present", {1, 2, 3}, IM_COL32(255, 0, 0, 255), true},
                                                 {"Update Screen (API)", {4, 5, 6}, IM_COL32(0, 255, 0, 255), false}};
    const auto lines = frames.loggedLines([&] { Zentro::Chart::draw("Frametimes", "ms", series, 0, 20, ImVec2(300, 100)); });
    const std::vector<std::string> expected = {"Frametimes", "ms", "Present"};
    EXPECT_EQ(lines, expected);
}

} // namespace
