// The tools' small 3D overlay over Dear ImGui's draw lists: markers (filled spheres), sphere
// outlines, circles (the rings of spot cones), lines and translation handles, placed in world
// space and projected with the frame's view and projection; the cursor ray for picking markers
// and dragging handles. Every primitive drawn is also kept in `drawn` for the frame, so what was
// drawn can be read back. Graphics thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "hlslpp/hlslpp.h"

struct ImDrawList;

namespace Zentro {

class Overlay3D {
public:
    enum class Kind { FilledSphere, SphereOutline, Circle, Line };

    struct Primitive {
        Kind kind = Kind::Line;
        hlslpp::float3 centre;  // the line's start for lines
        hlslpp::float3 axis;    // the circle's normal, the line's end
        float radius = 0.0f;    // world radius; the line's width in pixels
        hlslpp::float4 colour;  // alpha already combined with the overlay's alpha
        hlslpp::float2 screenCentre;
        float screenRadius = 0.0f;
        int segments = 0;
    };

    static constexpr int kDefaultSegments = 24;

    // Starts a frame: the view (world to view), the projection, the viewport in pixels and the
    // cursor in pixels; clears the primitives of the previous frame. The viewport's top left
    // corner is at `viewportOrigin` on the screen; the cursor and every projected point are in
    // screen pixels. `leftClicked` is a press of the left button meant for the picture (not for a
    // window), `leftDown` whether the button is held; a held handle is let go when the button is
    // up or when the handle was not drawn in the frame before.
    void beginFrame(const hlslpp::float4x4& view, const hlslpp::float4x4& projection, hlslpp::float2 viewportSize,
                    hlslpp::float2 cursor, bool leftClicked, ImDrawList* drawList,
                    hlslpp::float2 viewportOrigin = hlslpp::float2(0.0f, 0.0f), bool leftDown = false);

    // The world size at `position` of `pixels` screen pixels.
    float pixelsToWorldSize(const hlslpp::float3& position, float pixels) const;
    // Screen position of a world point (y down); false behind the viewer.
    bool project(const hlslpp::float3& position, hlslpp::float2& screen) const;
    // Whether the cursor ray meets the sphere.
    bool cursorHitsSphere(const hlslpp::float3& centre, float radius) const;

    void drawFilledSphere(const hlslpp::float3& centre, float radius, int segments = kDefaultSegments);
    void drawSphereOutline(const hlslpp::float3& centre, float radius, int segments = kDefaultSegments);
    void drawCircle(const hlslpp::float3& centre, const hlslpp::float3& normal, float radius,
                    int segments = kDefaultSegments);
    void drawLine(const hlslpp::float3& from, const hlslpp::float3& to, float width);

    // A handle that moves `position` along the world axes: three arrows from it, `length` long
    // (lines of kHandleWidth pixels, red x, green y, blue z, with a marker at each tip; the one
    // under the cursor or held is drawn yellow). A click within kHandleGrabPixels of an arrow
    // takes hold of it; while the left button stays down the position moves along that axis by
    // as much as the axis point nearest the cursor ray moved since the press, so the point under
    // the cursor stays under it. `id` names the handle from frame to frame (the caller's ImGui ID
    // of it); one handle is held at a time. True in a frame that changed `position`.
    bool translationHandle(uint32_t id, hlslpp::float3& position, float length);
    // The handle held now (0: none) and the axis held (0 x, 1 y, 2 z).
    uint32_t heldHandle() const { return held.id; }
    int heldAxis() const { return held.axis; }

    static constexpr float kHandleWidth = 3.0f;
    static constexpr float kHandleGrabPixels = 6.0f;

    hlslpp::float4 colour{1, 1, 1, 1};
    float alpha = 1.0f;
    bool leftClicked = false;
    hlslpp::float3 viewOrigin;
    hlslpp::float3 viewDirection{0, 0, -1};
    hlslpp::float3 rayOrigin;
    hlslpp::float3 rayDirection{0, 0, -1};
    hlslpp::float2 viewportSize{1, 1};
    hlslpp::float2 viewportOrigin{0, 0};
    hlslpp::float2 cursor{0, 0};
    bool leftDown = false;
    std::vector<Primitive> drawn;

private:
    hlslpp::float4x4 viewProjection = hlslpp::float4x4::identity();
    hlslpp::float4x4 invViewProjection = hlslpp::float4x4::identity();
    float projectionYScale = 1.0f; // projection[1][1]
    bool orthographic = false;
    ImDrawList* drawList = nullptr;
    // The handle being dragged: where the position was and how far along the axis the cursor ray
    // came nearest at the press. `seen` is set when the handle is drawn in the current frame.
    struct Held {
        uint32_t id = 0;
        int axis = -1;
        hlslpp::float3 start;
        float along = 0.0f;
        bool seen = false;
    } held;

    // The parameter t of the point start + axis t nearest the cursor ray; false when the axis
    // runs along the ray, where no point is nearer than another.
    bool nearestOnAxis(const hlslpp::float3& start, const hlslpp::float3& axis, float& t) const;
    Primitive primitive(Kind kind, const hlslpp::float3& centre, const hlslpp::float3& axis, float radius,
                        int segments) const;
};

} // namespace Zentro
