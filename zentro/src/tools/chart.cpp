#include "zentro/tools/chart.h"

#include <algorithm>
#include <cstdio>

namespace Zentro::Chart {

std::vector<ImVec2> seriesPoints(const std::vector<float>& values, float yMin, float yMax, ImVec2 origin, ImVec2 size) {
    std::vector<ImVec2> points;
    const size_t n = values.size();
    if (n == 0 || yMax <= yMin) return points;
    points.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const float x = n == 1 ? origin.x + size.x : origin.x + size.x * static_cast<float>(i) / static_cast<float>(n - 1);
        const float t = std::clamp((values[i] - yMin) / (yMax - yMin), 0.0f, 1.0f);
        points.emplace_back(x, origin.y + size.y * (1.0f - t));
    }
    return points;
}

void draw(const char* title, const char* yLabel, const std::vector<Series>& series, float yMin, float yMax, ImVec2 size) {
    ImGui::TextUnformatted(title);
    ImGui::TextUnformatted(yLabel);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRect(origin, ImVec2(origin.x + size.x, origin.y + size.y), ImGui::GetColorU32(ImGuiCol_Border));
    for (const Series& s : series) {
        if (!s.visible) continue;
        const std::vector<ImVec2> points = seriesPoints(s.values, yMin, yMax, origin, size);
        if (points.size() > 1) list->AddPolyline(points.data(), static_cast<int>(points.size()), s.colour, ImDrawFlags_None, 1.0f);
    }
    ImGui::Dummy(size);
    for (const Series& s : series) {
        if (!s.visible) continue;
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(s.colour), "%s", s.name.c_str());
    }
}

std::string averageLine(const char* label, double milliseconds) {
    char buffer[160];
    std::snprintf(buffer, sizeof(buffer), "Average %s: %fms (%.1f FPS)\n", label, milliseconds, 1000.0 / milliseconds);
    return buffer;
}

} // namespace Zentro::Chart
