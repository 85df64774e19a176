/*
 * Draws simple line charts with Dear ImGui. seriesPoints maps a list of values into a screen box,
 * and draw lays out a title, a framed plot child window and a clickable legend whose entries show
 * or hide each series. The on/off state of each series is kept in ImGui's per-window storage, so
 * it persists across frames without any field here. averageLine formats a one-line frame-time
 * summary.
 */
#include "zentro/tools/chart.h"

#include <algorithm>
#include <cstdio>

namespace Zentro::Chart {

// Returns no points for an empty series or when yMax is not above yMin. Values are clamped into
// the range, and yMin maps to the bottom edge. Example: with yMin 0 and yMax 20, a value of 5
// gives t = 0.25 and lands three quarters of the way down the box.
std::vector<ImVec2> seriesPoints(const std::vector<float>& values, float yMin, float yMax, ImVec2 origin, ImVec2 size) {
    std::vector<ImVec2> points;
    const size_t n = values.size();
    if (n == 0 || yMax <= yMin) return points;
    points.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // Points are spread evenly from the left edge to the right edge; a lone value sits on the
        // right edge.
        const float x = n == 1 ? origin.x + size.x : origin.x + size.x * static_cast<float>(i) / static_cast<float>(n - 1);
        const float t = std::clamp((values[i] - yMin) / (yMax - yMin), 0.0f, 1.0f);
        points.emplace_back(x, origin.y + size.y * (1.0f - t));
    }
    return points;
}

void draw(const char* title, const char* yLabel, const std::vector<Series>& series, float yMin, float yMax, ImVec2 size) {
    ImGui::PushID(title);
    ImGui::TextUnformatted(title);
    ImGui::TextUnformatted(yLabel);

    // Whether each series is shown, kept in the window's state under its legend entry.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Each key is an ImGui ID from the series name inside the title's ID scope, so two series with
    // the same name share one visibility flag.
    std::vector<ImGuiID> keys;
    std::vector<bool> shown;
    for (const Series& s : series) {
        ImGui::PushID(s.name.c_str());
        keys.push_back(ImGui::GetID("##shown"));
        ImGui::PopID();
        // Until the legend entry is first clicked, the series' own visible field decides whether
        // it is shown.
        shown.push_back(storage->GetBool(keys.back(), s.visible));
    }

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::BeginChild("##plot", size, true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 box = ImGui::GetWindowSize();
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (size_t i = 0; i < series.size(); ++i) {
        if (!shown[i]) continue;
        const std::vector<ImVec2> points = seriesPoints(series[i].values, yMin, yMax, origin, box);
        // A polyline needs at least two points, so a single-value series draws nothing.
        if (points.size() > 1) {
            list->AddPolyline(points.data(), static_cast<int>(points.size()), series[i].colour, ImDrawFlags_None, 1.0f);
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();

    for (size_t i = 0; i < series.size(); ++i) {
        const ImVec4 colour = shown[i] ? ImGui::ColorConvertU32ToFloat4(series[i].colour)
                                       : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        // The click writes the storage only; `shown` was read earlier in this call, so the change
        // appears on the next draw.
        if (ImGui::Selectable(series[i].name.c_str(), false)) storage->SetBool(keys[i], !shown[i]);
        ImGui::PopStyleColor();
    }
    ImGui::PopID();
}

std::string averageLine(const char* label, double milliseconds) {
    char buffer[160];
    // Example: 16.6 ms prints as about 60.2 FPS. snprintf truncates text that does not fit in the
    // 160-byte buffer.
    std::snprintf(buffer, sizeof(buffer), "Average %s: %fms (%.1f FPS)\n", label, milliseconds, 1000.0 / milliseconds);
    return buffer;
}

} // namespace Zentro::Chart
