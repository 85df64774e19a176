#include "zentro/tools/chart.h"

#include <gtest/gtest.h>

#include "imgui_frame.h"

#include <set>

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

// The plot holds one polyline per shown series, in the series' colour; the legend names every
// series, a hidden one too (greyed), and a click on its entry shows the series, a second click
// hides it again.
TEST(Chart, DrawsOnlyShownSeriesAndALegendClickTogglesOne) {
    using zentro_test::ImGuiFrames;
    ImGuiFrames frames;
    const ImU32 red = IM_COL32(255, 0, 0, 255), green = IM_COL32(0, 255, 0, 255);
    std::vector<Zentro::Chart::Series> series = {{"Present", {1, 2, 3}, red, true},
                                                 {"Update Screen (API)", {4, 5, 6}, green, false}};
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("Render");
        ImGuiFrames::logWindow();
        Zentro::Chart::draw("Frametimes", "ms", series, 0, 20, ImVec2(300, 100));
        ImGui::End();
    };
    const std::vector<std::string> expected = {"Frametimes", "ms", "Present", "Update Screen (API)"};
    EXPECT_EQ(frames.loggedFrame(draw), expected);
    const auto plotted = [] { return ImGuiFrames::opaqueColours(ImGuiFrames::window("Render/##plot")); };
    EXPECT_EQ(plotted(), (std::set<ImU32>{red}));

    ImGuiWindow* window = ImGuiFrames::window("Render");
    ASSERT_NE(window, nullptr);
    const ImGuiID entry = ImGuiFrames::itemId(window, {"Frametimes", "Update Screen (API)"});
    ASSERT_TRUE(frames.click(entry, window->Rect(), draw));
    frames.frame(draw);
    EXPECT_EQ(plotted(), (std::set<ImU32>{red, green}));
    ASSERT_TRUE(frames.click(entry, window->Rect(), draw));
    frames.frame(draw);
    EXPECT_EQ(plotted(), (std::set<ImU32>{red}));
    // The series' own record is not what remembers the choice: it still says hidden at first.
    EXPECT_FALSE(series[1].visible);
}

} // namespace
