/*
 * Draws an immediate-mode 3D gizmo overlay onto an ImGui draw list and picks against it.
 * beginFrame must run each frame before any draw: it caches the view-projection and its inverse,
 * the camera pose and the cursor ray. It also resets the colour and the drawn list, and drops a
 * held handle that was released or not redrawn. Each draw call projects world shapes with the
 * cached matrix and appends a Primitive to drawn, even without a draw list. translationHandle
 * combines hover tests in pixels with ray-to-axis distance for dragging. Its `held` state persists
 * across frames.
 */
#include "zentro/tools/overlay3d.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "zentro/tools/camera_controller.h"

namespace Zentro {

namespace {

using hlslpp::float2;
using hlslpp::float3;
using hlslpp::float4;

// ImGui packs colours as 32-bit RGBA.
ImU32 packColour(const float4& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.x, c.y, c.z, c.w)); }

// Row-vector convention (vector times matrix); dividing by w undoes the perspective divide.
float3 unproject(const hlslpp::float4x4& invViewProjection, float x, float y, float z) {
    const float4 p = hlslpp::mul(float4(x, y, z, 1.0f), invViewProjection);
    return p.xyz() / p.w;
}

// Distance in pixels from `p` to the segment [a, b].
float distanceToSegment(const float2& p, const float2& a, const float2& b) {
    // For example, a=(0,0), b=(10,0), p=(15,3): t=1.5 clamps to 1, giving distance |(5,3)| ≈ 5.83.
    // A zero-length segment measures to `a`.
    const float2 ab = b - a;
    const float lengthSquared = hlslpp::dot(ab, ab);
    const float t = lengthSquared > 0.0f ? std::clamp(float(hlslpp::dot(p - a, ab)) / lengthSquared, 0.0f, 1.0f) : 0.0f;
    return hlslpp::length(p - (a + ab * t));
}

} // namespace

void Overlay3D::beginFrame(const hlslpp::float4x4& view, const hlslpp::float4x4& projection, float2 viewport,
                           float2 cursorPosition, bool clicked, ImDrawList* list, float2 origin, bool down) {
    // View first, then projection, as row vectors require.
    viewProjection = hlslpp::mul(view, projection);
    invViewProjection = inverseMatrix(viewProjection);
    // The vertical scale of the projection, used by pixelsToWorldSize.
    projectionYScale = projection[1][1];
    // A perspective projection has 0 at [3][3] in this layout; a non-zero value is taken as
    // orthographic.
    orthographic = projection[3][3] != 0.0f;
    viewportSize = viewport;
    viewportOrigin = origin;
    leftClicked = clicked;
    leftDown = down;
    cursor = cursorPosition;
    drawList = list;
    // A handle stays held only while the button is down and its owner keeps drawing it.
    if (held.id != 0 && (!leftDown || !held.seen)) held = Held{};
    // translationHandle sets this back to true when its owner draws it; the next beginFrame
    // releases handles still false.
    held.seen = false;
    const hlslpp::float4x4 invView = inverseMatrix(view);
    // Camera position is the translation row of the inverse view, and its forward direction is the
    // negated Z row.
    viewOrigin = invView[3].xyz();
    viewDirection = hlslpp::normalize(-invView[2].xyz());
    // The cursor ray through the near and far points under the cursor.
    const float nx = (cursorPosition.x - origin.x) / viewport.x * 2.0f - 1.0f;
    const float ny = 1.0f - (cursorPosition.y - origin.y) / viewport.y * 2.0f;
    // Depths 0 and 1 give the points under the cursor on the near and far planes.
    const float3 nearPoint = unproject(invViewProjection, nx, ny, 0.0f);
    const float3 farPoint = unproject(invViewProjection, nx, ny, 1.0f);
    // Orthographic rays are parallel and start on the near plane; perspective rays start at the
    // camera.
    rayOrigin = orthographic ? nearPoint : viewOrigin;
    rayDirection = hlslpp::normalize(farPoint - nearPoint);
    // Colour and alpha return to opaque white every frame, so tints set by callers last only one
    // frame.
    colour = {1, 1, 1, 1};
    alpha = 1.0f;
    drawn.clear();
}

// For example, projectionYScale 1 and a 500 px viewport give 0.004 units per pixel at depth 1, so
// 20 px at depth 10 is 0.8 units. In orthographic mode the depth factor is 1, and fabs keeps
// points behind the camera positive.
float Overlay3D::pixelsToWorldSize(const float3& position, float pixels) const {
    // The viewport spans 2 / projection[1][1] world units vertically at unit distance.
    const float perUnit = 2.0f / (projectionYScale * viewportSize.y);
    const float distance = orthographic ? 1.0f : hlslpp::dot(position - viewOrigin, viewDirection);
    return pixels * perUnit * std::fabs(distance);
}

bool Overlay3D::project(const float3& position, float2& screen) const {
    const float4 clip = hlslpp::mul(float4(position, 1.0f), viewProjection);
    // Points on or behind the camera plane (w <= 0) fail and leave `screen` untouched.
    if (clip.w <= 0.0f) return false;
    // NDC to pixels, with y flipped so +1 maps to the viewport's top.
    screen = {viewportOrigin.x + (clip.x / clip.w * 0.5f + 0.5f) * viewportSize.x,
              viewportOrigin.y + (0.5f - clip.y / clip.w * 0.5f) * viewportSize.y};
    return true;
}

bool Overlay3D::cursorHitsSphere(const float3& centre, float radius) const {
    const float3 toCentre = centre - rayOrigin;
    const float along = hlslpp::dot(toCentre, rayDirection);
    // Squared perpendicular distance from the centre to the cursor line.
    const float distanceSquared = hlslpp::dot(toCentre, toCentre) - along * along;
    // The sphere must lie ahead of the ray origin, unless the origin is inside it.
    return distanceSquared <= radius * radius && (along >= 0.0f || hlslpp::dot(toCentre, toCentre) <= radius * radius);
}

Overlay3D::Primitive Overlay3D::primitive(Kind kind, const float3& centre, const float3& axis, float radius,
                                          int segments) const {
    Primitive p;
    p.kind = kind;
    p.centre = centre;
    p.axis = axis;
    p.radius = radius;
    p.segments = segments;
    // The per-frame alpha scales the current colour's alpha.
    p.colour = float4(colour.xyz(), colour.w * alpha);
    // Screen radius is world radius over world-per-pixel, so 0.8 units at 0.04 per pixel is 20 px.
    // Lines, and centres that fail to project, keep the Primitive's default screen fields.
    if (project(centre, p.screenCentre) && kind != Kind::Line) {
        const float worldPerPixel = pixelsToWorldSize(centre, 1.0f);
        p.screenRadius = worldPerPixel > 0.0f ? radius / worldPerPixel : 0.0f;
    }
    return p;
}

void Overlay3D::drawFilledSphere(const float3& centre, float radius, int segments) {
    const Primitive p = primitive(Kind::FilledSphere, centre, float3(), radius, segments);
    // Appended to drawn even with no draw list, so the record of shapes does not depend on
    // rendering.
    if (drawList) drawList->AddCircleFilled(ImVec2(p.screenCentre.x, p.screenCentre.y), p.screenRadius, packColour(p.colour), segments);
    drawn.push_back(p);
}

void Overlay3D::drawSphereOutline(const float3& centre, float radius, int segments) {
    const Primitive p = primitive(Kind::SphereOutline, centre, float3(), radius, segments);
    if (drawList) drawList->AddCircle(ImVec2(p.screenCentre.x, p.screenCentre.y), p.screenRadius, packColour(p.colour), segments);
    drawn.push_back(p);
}

void Overlay3D::drawCircle(const float3& centre, const float3& normal, float radius, int segments) {
    // The normal is kept in the Primitive's axis field.
    const Primitive p = primitive(Kind::Circle, centre, normal, radius, segments);
    if (drawList && segments > 0) {
        // Two axes across the normal span the circle's plane.
        const float3 n = hlslpp::normalize(normal);
        // The helper avoids being nearly parallel to n, which would make the cross product
        // degenerate.
        const float3 helper = std::fabs(n.y) < 0.9f ? float3(0, 1, 0) : float3(1, 0, 0);
        const float3 u = hlslpp::normalize(hlslpp::cross(helper, n));
        const float3 v = hlslpp::cross(n, u);
        std::vector<ImVec2> points;
        for (int i = 0; i < segments; ++i) {
            const float angle = 6.28318530718f * static_cast<float>(i) / static_cast<float>(segments);
            float2 s;
            // Points that do not project are skipped, so a circle crossing the camera plane is
            // drawn with a gap closed by a straight edge.
            if (project(centre + (u * std::cos(angle) + v * std::sin(angle)) * radius, s)) points.emplace_back(s.x, s.y);
        }
        // At least two points are needed for a polyline; ImDrawFlags_Closed joins the last point
        // back to the first.
        if (points.size() > 1) drawList->AddPolyline(points.data(), static_cast<int>(points.size()), packColour(p.colour), ImDrawFlags_Closed, 1.0f);
    }
    drawn.push_back(p);
}

void Overlay3D::drawLine(const float3& from, const float3& to, float width) {
    // The Primitive stores `to` in axis and width in radius.
    const Primitive p = primitive(Kind::Line, from, to, width, 0);
    float2 a, b;
    // Skipped entirely unless both ends project.
    if (drawList && project(from, a) && project(to, b)) drawList->AddLine(ImVec2(a.x, a.y), ImVec2(b.x, b.y), packColour(p.colour), width);
    drawn.push_back(p);
}

bool Overlay3D::nearestOnAxis(const float3& start, const float3& axis, float& t) const {
    // Minimises |start + axis t - (rayOrigin + rayDirection s)| over t and s, both unit vectors.
    const float3 w = start - rayOrigin;
    // Both vectors are unit length, so b is the cosine between them.
    const float b = hlslpp::dot(axis, rayDirection);
    const float denominator = 1.0f - b * b;
    // An axis parallel to the ray (b² near 1) has no single nearest point. The negated test also
    // rejects NaN.
    if (!(denominator > 1e-6f)) return false;
    // For example, a ray from the origin along +Z, with start (-2,0,5) and axis X, gives
    // w=(-2,0,5), b=0 and t=2, the point (0,0,5) on the ray.
    t = (b * float(hlslpp::dot(rayDirection, w)) - float(hlslpp::dot(axis, w))) / denominator;
    return std::isfinite(t);
}

bool Overlay3D::translationHandle(uint32_t id, float3& position, float length) {
    static const float3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const bool holding = id != 0 && held.id == id;
    if (holding) held.seen = true;

    // Which arrow the cursor is over: the nearest one on screen within the grab distance.
    int hovered = -1;
    float2 base;
    // While held, hovering is not tested, so another arrow cannot take over mid-drag.
    if (!holding && project(position, base)) {
        float nearest = kHandleGrabPixels;
        for (int a = 0; a < 3; ++a) {
            float2 tip;
            if (!project(position + axes[a] * length, tip)) continue;
            const float distance = distanceToSegment(cursor, base, tip);
            // `<=` lets a later axis win a tie, and only arrows within kHandleGrabPixels count.
            if (distance <= nearest) {
                nearest = distance;
                hovered = a;
            }
        }
    }
    if (hovered >= 0 && leftClicked && id != 0) {
        float along = 0.0f;
        if (nearestOnAxis(position, axes[hovered], along)) {
            // Stores the grab point's parameter along the axis, so the drag moves by the change
            // from it and the handle does not jump to the cursor.
            held = Held{id, hovered, position, along, true};
        }
    }

    bool moved = false;
    // Id 0 never grabs or drags.
    if (held.id == id && id != 0) {
        float along = 0.0f;
        if (nearestOnAxis(held.start, axes[held.axis], along)) {
            // Movement is measured from the start position, not the current one, so per-frame
            // errors do not accumulate.
            const float3 next = held.start + axes[held.axis] * (along - held.along);
            moved = next.x != position.x || next.y != position.y || next.z != position.z;
            position = next;
        }
    }

    const int highlighted = held.id == id && id != 0 ? held.axis : hovered;
    const float4 savedColour = colour;
    for (int a = 0; a < 3; ++a) {
        // The held axis, or else the hovered one, is drawn yellow; the others use their axis
        // direction as the colour (X red, Y green, Z blue).
        colour = a == highlighted ? float4(1.0f, 1.0f, 0.0f, 1.0f) : float4(axes[a], 1.0f);
        const float3 tip = position + axes[a] * length;
        drawLine(position, tip, kHandleWidth);
        // The tip sphere's radius is 5% of the arrow length.
        drawFilledSphere(tip, length * 0.05f, 8);
    }
    // Restores the caller's colour, which the arrow colouring overwrote.
    colour = savedColour;
    return moved;
}

} // namespace Zentro
