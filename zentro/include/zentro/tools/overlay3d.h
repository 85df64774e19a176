// The tools' small 3D overlay over Dear ImGui's draw lists: markers (filled spheres), sphere
// outlines, circles (the rings of spot cones) and lines, placed in world space and projected
// with the frame's view and projection; the cursor ray for picking markers. Every primitive
// drawn is also kept in `drawn` for the frame, so what was drawn can be read back. Graphics
// thread only.
#pragma once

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
    // screen pixels.
    void beginFrame(const hlslpp::float4x4& view, const hlslpp::float4x4& projection, hlslpp::float2 viewportSize,
                    hlslpp::float2 cursor, bool leftClicked, ImDrawList* drawList,
                    hlslpp::float2 viewportOrigin = hlslpp::float2(0.0f, 0.0f));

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

    hlslpp::float4 colour{1, 1, 1, 1};
    float alpha = 1.0f;
    bool leftClicked = false;
    hlslpp::float3 viewOrigin;
    hlslpp::float3 viewDirection{0, 0, -1};
    hlslpp::float3 rayOrigin;
    hlslpp::float3 rayDirection{0, 0, -1};
    hlslpp::float2 viewportSize{1, 1};
    hlslpp::float2 viewportOrigin{0, 0};
    std::vector<Primitive> drawn;

private:
    hlslpp::float4x4 viewProjection = hlslpp::float4x4::identity();
    hlslpp::float4x4 invViewProjection = hlslpp::float4x4::identity();
    float projectionYScale = 1.0f; // projection[1][1]
    bool orthographic = false;
    ImDrawList* drawList = nullptr;

    Primitive primitive(Kind kind, const hlslpp::float3& centre, const hlslpp::float3& axis, float radius,
                        int segments) const;
};

} // namespace Zentro
