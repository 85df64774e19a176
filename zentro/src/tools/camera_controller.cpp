/*
 * A free debug camera built on a DebuggerCamera. It inverts 4x4 matrices, seeds the camera either
 * from an explicit view and projection or from the perspective projections found in a Workload,
 * and turns middle-button mouse drags into pans, dollies and turns. Every change writes either
 * viewMatrix or invViewMatrix and then rebuilds the other with inverseMatrix, so the pair stays
 * mutually inverse as long as the inversion succeeds. CameraController keeps prevCursor between
 * moveCursor calls, so each drag delta is measured from the cursor of the previous call.
 */
#include "zentro/tools/camera_controller.h"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include <cmath>
#include <cstring>

#include "zentro/base/matrix_math.h"
#include "zentro/render/workload.h"

namespace Zentro {

namespace {

// Dear ImGui 1.86 keeps keys by SDL scancode in io.KeysDown (its SDL back end writes them), so
// the left-hand modifiers are told apart from the right-hand ones there.
bool keyDown(SDL_Scancode scancode) {
    // Scancodes at or past the size of KeysDown report "up" instead of indexing outside the array.
    const ImGuiIO& io = ImGui::GetIO();
    return scancode < static_cast<int>(IM_ARRAYSIZE(io.KeysDown)) && io.KeysDown[scancode];
}

// Index into io.MouseDown; Dear ImGui numbers its mouse buttons 0 left, 1 right, 2 middle.
constexpr int kMiddleButton = 2;

} // namespace

// Returns a default-constructed float4x4 when a column has no non-zero pivot, and the caller gets
// no other sign of the failure. Nearly singular matrices still pass and give large values.
float4x4 inverseMatrix(const float4x4& m) {
    // Gauss-Jordan elimination with partial pivoting on [m | I].
    float a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[r][c];
            a[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    }
    // Partial pivoting takes the row at or below c with the largest absolute value in column c,
    // which keeps the division by the pivot as well conditioned as the column allows.
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        }
        if (a[pivot][c] == 0.0f) return float4x4{};
        if (pivot != c) {
            for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
        }
        // Scales the pivot row so the diagonal entry becomes exactly 1 before it is used to clear
        // the column.
        const float scale = 1.0f / a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] *= scale;
        // Clears column c in every other row, both above and below the pivot. Rows already holding
        // 0 there are skipped. After all four columns the left half is the identity and the right
        // half holds the inverse.
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0f) continue;
            const float factor = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= factor * a[c][k];
        }
    }
    float4x4 inverse;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) inverse[r][c] = a[r][c + 4];
    }
    return inverse;
}

// Also resets sceneIndex to 0 and derives the near plane, far plane and field of view from the
// projection, so later moves scale to that projection's depth range.
void enableFreeCamera(DebuggerCamera& camera, const float4x4& view, const float4x4& projection) {
    camera.enabled = true;
    camera.sceneIndex = 0;
    camera.viewMatrix = view;
    camera.invViewMatrix = inverseMatrix(view);
    camera.projMatrix = projection;
    camera.nearPlane = nearPlaneFromProj(projection);
    camera.farPlane = farPlaneFromProj(projection);
    camera.fovRadians = fovFromProj(projection);
}

// Sets enabled even when no usable projection exists; the camera then keeps whatever matrices it
// had. The outer loop does not stop after a match, so the last framebuffer pair that has a usable
// projection decides the result.
void enableFreeCamera(DebuggerCamera& camera, const Workload& workload) {
    camera.enabled = true;
    const DrawData& d = workload.drawData;
    // Copies the bytes of an interop matrix into the math library's float4x4 of the same size.
    const auto matrix = [](const std::vector<interop::float4x4>& list, uint32_t t) {
        float4x4 m;
        std::memcpy(&m, &list[t], sizeof(m));
        return m;
    };
    for (uint32_t i = 0; i < workload.fbPairCount && i < workload.fbPairs.size(); ++i) {
        const FramebufferPair& pair = workload.fbPairs[i];
        for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); ++j) {
            const Projection& projection = pair.projections[j];
            if (projection.type != Projection::Type::Perspective) continue;
            const uint32_t t = projection.transformIndex;
            if (t < d.viewTransforms.size() && t < d.projTransforms.size()) {
                enableFreeCamera(camera, matrix(d.viewTransforms, t), matrix(d.projTransforms, t));
            }
            // Only the first perspective projection of each pair is considered, whether or not its
            // transform index was in range.
            break;
        }
    }
}

// Deltas are fractions of the window size, and panning and dollying scale with the depth range.
// Example: with a 100 px drag in an 800 px wide window, dx is 0.125; with near 1 and far 1001, s
// is 200, so a plain drag pans 25 units. With Left Alt held the same drag turns the camera by
// 0.625 radians.
void CameraController::moveCursor(DebuggerCamera& camera, hlslpp::int2 cursor, hlslpp::int2 windowSize) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool middleDown = io.MouseDown[kMiddleButton];
    // Nothing moves while an ImGui window wants the mouse or while the window has zero size, which
    // also keeps the divisions below from dividing by zero.
    if (camera.enabled && !io.WantCaptureMouse && middleDown && windowSize.x > 0 && windowSize.y > 0) {
        const float dx = static_cast<float>(cursor.x - prevCursor.x) / static_cast<float>(windowSize.x);
        const float dy = static_cast<float>(cursor.y - prevCursor.y) / static_cast<float>(windowSize.y);
        const float s = (camera.farPlane - camera.nearPlane) / 5.0f;
        if (keyDown(SDL_SCANCODE_LCTRL)) {
            movePerspective(camera, float3(0.0f, 0.0f, (dx + dy) * s));
        } else if (keyDown(SDL_SCANCODE_LALT)) {
            rotatePerspective(camera, dx * 5.0f, dy * 5.0f);
        } else {
            // Screen y grows downward, so dy is negated to make an upward drag move up.
            movePerspective(camera, float3(dx * s, -dy * s, 0.0f));
        }
    }
    // Updated on every call, even without a drag, so a drag that starts later measures from the
    // current cursor and does not jump.
    prevCursor = cursor;
}

// Post-multiplies the view by the translation, so the delta is applied after the view transform,
// along the camera's own axes.
void CameraController::movePerspective(DebuggerCamera& camera, hlslpp::float3 delta) {
    camera.viewMatrix = hlslpp::mul(camera.viewMatrix, matrixTranslation(delta));
    camera.invViewMatrix = inverseMatrix(camera.viewMatrix);
}

// Turns only the upper 3x3 of the inverse view. Each row's w is kept and the fourth row, which
// holds the eye position, is not touched, so the camera turns in place. Pitch multiplies from the
// left and yaw from the right.
void CameraController::rotatePerspective(DebuggerCamera& camera, float yaw, float pitch) {
    // matrixRotationZ has the rows of a turn about x, matrixRotationY those of a turn about y.
    const float3x3 axes = extract3x3(camera.invViewMatrix);
    const float3x3 turned = hlslpp::mul(hlslpp::mul(matrixRotationZ(pitch), axes), matrixRotationY(yaw));
    for (int r = 0; r < 3; ++r) {
        camera.invViewMatrix[r] = float4(turned[r], camera.invViewMatrix[r].w);
    }
    camera.viewMatrix = inverseMatrix(camera.invViewMatrix);
}

// Builds the inverse view from rows right, up, back and eye, with back pointing from the target to
// the eye. flatRight is back turned a quarter turn in the horizontal plane; for example, back
// (0,0,1) gives right (1,0,0). The dot product of back and flatRight is always 0.
void CameraController::lookAtPerspective(DebuggerCamera& camera, hlslpp::float3 eye, hlslpp::float3 target) {
    const float3 back = hlslpp::normalize(eye - target);
    const float3 flatRight(back.z, 0.0f, -back.x);
    // An eye straight above or below the target has no horizontal right axis: keep the one the
    // camera has rather than fill both matrices with NaNs.
    float3 right = camera.invViewMatrix[0].xyz();
    if (hlslpp::length(flatRight) > 1e-6f) {
        right = hlslpp::normalize(flatRight);
    } else if (hlslpp::length(right) <= 1e-6f) {
        right = float3(1.0f, 0.0f, 0.0f);
    } else {
        // Gram-Schmidt step: removes from the camera's current right axis its component along
        // back, so right stays perpendicular to back.
        right = hlslpp::normalize(right - back * hlslpp::dot(right, back));
    }
    const float3 up = hlslpp::normalize(hlslpp::cross(back, right));
    camera.invViewMatrix = float4x4(float4(right, 0.0f), float4(up, 0.0f), float4(back, 0.0f), float4(eye, 1.0f));
    camera.viewMatrix = inverseMatrix(camera.invViewMatrix);
}

} // namespace Zentro
