// What changed on screen between two launcher frames, so the launcher rasterises and presents
// only that part of its window (the software renderer's cost grows with the area it redraws).
#pragma once

#include <imgui.h>

#include <vector>

namespace quorix::ui {

struct DamageArea {
    bool changed = false; // false: the frame looks exactly like the last one presented
    bool whole = false;   // the whole window must be redrawn
    // The changed part in window pixels (meaningful when changed and not whole).
    int x = 0, y = 0, width = 0, height = 0;
};

class FrameDamage {
public:
    // Compares a rendered frame with the last one given here and remembers it. Anything other
    // than moved or recoloured vertices (other draw lists, commands, clip rectangles, counts)
    // asks for the whole window.
    DamageArea Compare(const ImDrawData& data);
    // The next frame is redrawn whole (after a resize, an expose or a new renderer).
    void Invalidate() { valid_ = false; }

private:
    struct Command {
        float clip_x0, clip_y0, clip_x1, clip_y1;
        ImTextureID texture;
        unsigned vtx_offset, idx_offset, count;
        bool operator==(const Command&) const = default;
    };
    struct List {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
        std::vector<Command> commands;
    };
    std::vector<List> last_;
    ImVec2 display_size_{};
    bool valid_ = false;
};

// Narrows every command's clip rectangle to the damaged area, so the renderer back end only
// touches the pixels that change.
void ClipDrawData(ImDrawData& data, const DamageArea& area);

} // namespace quorix::ui
