// The tools' small line chart over Dear ImGui's draw lists (the Render tab's "Frametimes"): a
// framed plot with one polyline per shown series, values mapped from [yMin, yMax] onto the
// plot's height (clamped to it), the newest sample at the right edge, and a legend whose
// entries show and hide their series.
#pragma once

#include <string>
#include <vector>

#include <imgui.h>

namespace Zentro::Chart {

struct Series {
    std::string name;
    std::vector<float> values; // oldest first
    ImU32 colour = IM_COL32_WHITE;
    bool visible = true; // shown until its legend entry is first clicked
};

// The screen points of one series in the box [origin, origin + size]: sample i of n at
// x = origin.x + size.x * i / (n - 1), y from the value (yMax at the top, yMin at the bottom).
std::vector<ImVec2> seriesPoints(const std::vector<float>& values, float yMin, float yMax, ImVec2 origin, ImVec2 size);

// Draws the chart as items of the current window, under the ID `title`: the title, the axis
// label, the plot (a bordered child region "##plot" of `size`, holding only the polylines) and
// the legend, one selectable entry per series labelled with its name, in its colour while shown
// and greyed while hidden. Clicking an entry shows or hides its series. Whether each series is
// shown is kept in the window's ImGui state under the entry, so it lasts from frame to frame.
void draw(const char* title, const char* yLabel, const std::vector<Series>& series, float yMin, float yMax, ImVec2 size);

// "Average <label>: %fms (%.1f FPS)\n", frames per second being 1000 / milliseconds.
std::string averageLine(const char* label, double milliseconds);

} // namespace Zentro::Chart
