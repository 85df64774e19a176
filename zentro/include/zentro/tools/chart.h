// The tools' small line chart over Dear ImGui's draw lists (the Render tab's "Frametimes"): a
// framed box with one polyline per visible series, values mapped from [yMin, yMax] onto the
// box's height (clamped to it), the newest sample at the right edge.
#pragma once

#include <string>
#include <vector>

#include <imgui.h>

namespace Zentro::Chart {

struct Series {
    std::string name;
    std::vector<float> values; // oldest first
    ImU32 colour = IM_COL32_WHITE;
    bool visible = true;
};

// The screen points of one series in the box [origin, origin + size]: sample i of n at
// x = origin.x + size.x * i / (n - 1), y from the value (yMax at the top, yMin at the bottom).
std::vector<ImVec2> seriesPoints(const std::vector<float>& values, float yMin, float yMax, ImVec2 origin, ImVec2 size);

// Draws the chart as an item of the current window: its frame, the axis label and the series.
void draw(const char* title, const char* yLabel, const std::vector<Series>& series, float yMin, float yMax, ImVec2 size);

// "Average <label>: %fms (%.1f FPS)\n", frames per second being 1000 / milliseconds.
std::string averageLine(const char* label, double milliseconds);

} // namespace Zentro::Chart
