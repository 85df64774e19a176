// Damage tracking for the launcher's software-rendered frames.
#include "frame_damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorix::ui {
namespace {

// Compares the raw bytes of the whole vertex, so a vertex whose colour or texture coordinate alone
// changed counts as moved, just like one whose position changed.
bool SameVertex(const ImDrawVert& a, const ImDrawVert& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Starts inverted (minimum huge, maximum tiny), so the box stays empty until the first Add, and
// Empty tests for exactly that.
struct Bounds {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    void Add(const ImVec2& p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    bool Empty() const { return x1 < x0; }
};

} // namespace

// Copies this frame's lists first, because last_ must hold this frame even when the whole window
// is redrawn. Old and new positions of any triangle with a changed vertex are merged into one box.
DamageArea FrameDamage::Compare(const ImDrawData& data) {
    std::vector<List> current(static_cast<size_t>(data.CmdListsCount));
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        List& copy = current[static_cast<size_t>(n)];
        copy.vertices.assign(list->VtxBuffer.begin(), list->VtxBuffer.end());
        copy.indices.assign(list->IdxBuffer.begin(), list->IdxBuffer.end());
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            copy.commands.push_back({cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w, cmd.TextureId, cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount});
        }
    }

    DamageArea area;
    bool whole = !valid_ || display_size_.x != data.DisplaySize.x || display_size_.y != data.DisplaySize.y ||
                 last_.size() != current.size();
    Bounds bounds;
    for (size_t n = 0; n < current.size() && !whole; ++n) {
        const List& before = last_[n];
        const List& now = current[n];
        // Vertices are matched one to one by index, which holds only when the vertex count, the
        // indices and the commands are all unchanged; otherwise index v could name an unrelated
        // vertex.
        if (before.vertices.size() != now.vertices.size() || before.indices != now.indices || before.commands != now.commands) {
            whole = true;
            break;
        }
        // A triangle with a changed corner covers new pixels and uncovers old ones: both its
        // old and its new corners bound what must be redrawn.
        for (const Command& cmd : now.commands) {
            // Steps through whole triangles only: with count 7, i takes 0 and 3, and i = 6 stops
            // because 8 < 7 is false, so the odd index is skipped.
            for (unsigned i = 0; i + 2 < cmd.count; i += 3) {
                const size_t base = cmd.idx_offset + i;
                const ImDrawIdx* tri = &now.indices[base];
                bool moved = false;
                for (int k = 0; k < 3; ++k) {
                    // The vertex offset plus the index gives the absolute vertex, as ImGui's
                    // VtxOffset does; with equal vertex counts, v indexes both frames alike.
                    const size_t v = cmd.vtx_offset + tri[k];
                    moved |= !SameVertex(before.vertices[v], now.vertices[v]);
                }
                if (!moved) continue;
                for (int k = 0; k < 3; ++k) {
                    const size_t v = cmd.vtx_offset + tri[k];
                    bounds.Add(before.vertices[v].pos);
                    bounds.Add(now.vertices[v].pos);
                }
            }
        }
    }
    // Remembered even when the whole window is redrawn, so the next frame is compared against this
    // one.
    last_ = std::move(current);
    display_size_ = data.DisplaySize;
    valid_ = true;

    if (whole) {
        area.changed = area.whole = true;
        return area;
    }
    // Nothing moved: changed stays false and the frame is identical to the last.
    if (bounds.Empty()) return area;
    // One pixel more on each side: anti-aliased edges and rounding of the corners.
    const int x0 = std::max(0, static_cast<int>(std::floor(bounds.x0)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(bounds.y0)) - 1);
    // Example: bounds from x 10.3 to 20.6 give x0 = 10 - 1 = 9 and x1 = 21 + 1 = 22, so width is
    // 13.
    const int x1 = std::min(static_cast<int>(data.DisplaySize.x), static_cast<int>(std::ceil(bounds.x1)) + 1);
    const int y1 = std::min(static_cast<int>(data.DisplaySize.y), static_cast<int>(std::ceil(bounds.y1)) + 1);
    // Changes lying wholly off the window clamp to an empty or inverted box, which counts as no
    // visible change.
    if (x1 <= x0 || y1 <= y0) return area;
    area.changed = true;
    area.x = x0;
    area.y = y0;
    area.width = x1 - x0;
    area.height = y1 - y0;
    return area;
}

// Expects a partial area: a whole DamageArea has zero size and would clip every command away. Area
// is in window pixels while clip rectangles include DisplayPos, hence the shift; each rectangle
// becomes its intersection with the area.
void ClipDrawData(ImDrawData& data, const DamageArea& area) {
    const float x0 = static_cast<float>(area.x) + data.DisplayPos.x, y0 = static_cast<float>(area.y) + data.DisplayPos.y;
    const float x1 = x0 + static_cast<float>(area.width), y1 = y0 + static_cast<float>(area.height);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        for (ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) {
            cmd.ClipRect.x = std::max(cmd.ClipRect.x, x0);
            cmd.ClipRect.y = std::max(cmd.ClipRect.y, y0);
            cmd.ClipRect.z = std::min(cmd.ClipRect.z, x1);
            cmd.ClipRect.w = std::min(cmd.ClipRect.w, y1);
        }
    }
}

} // namespace quorix::ui
