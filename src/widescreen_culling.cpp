// Hooks the game calls around its projection and frustum test: widen the field of view and pull
// the near plane in for wide windows, stretch the far plane and render distance, report camera
// cuts to the presentation layer, and keep objects that are inside the widened picture from
// being culled. The game's own logic between frames always sees its original camera values.
// Game threads only; the records below are per host thread.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "mivora/rdram.h"
#include "quorix/graphics.h"
#include "quorix/presentation.h"

namespace {

namespace CameraRecord {
constexpr uint32_t kPosition = 0x00, kForward = 0x0C, kMatrix = 0x30, kPlanes = 0x70;
constexpr uint32_t kFov = 0xA0, kAspect = 0xA4, kNear = 0xA8, kFar = 0xAC;
} // namespace CameraRecord

// Upper bound, in radians, on a FOV the camera hook accepts; a value at or above it leaves the
// camera and the history untouched.
constexpr float kMaxFov = 3.0915928f;

// A console pointer whose `span` bytes all lie in the console's 8 MiB.
constexpr bool InConsoleRam(uint32_t a, uint32_t span) {
    // Comparing against base + size - span, rather than computing a + span, keeps the check from
    // wrapping a 32-bit sum when a is near the top of the address space.
    return a >= mivora::kRdramBase && a <= mivora::kRdramBase + mivora::kConsoleRamSize - span;
}
// A camera pointer is accepted only if every field up to and including the 4-byte far value fits
// inside console RAM.
bool CameraInRange(uint32_t a) { return InConsoleRam(a, CameraRecord::kFar + 4); }
bool PositionInRange(uint32_t a) { return InConsoleRam(a, 12); }

// Per-thread record of the camera this thread last modified: the values it found and the values it
// wrote, so a later restore undoes exactly its own writes.
struct Ownership {
    bool owned = false;
    uint32_t camera = 0;
    float original_fov = 0, written_fov = 0, original_near = 0, written_near = 0, original_far = 0, written_far = 0;
};

// Per-thread cut-detection state for one camera: the last two matrices accepted, a smoothed
// reference FOV in degrees, and how many consecutive frames stayed near it.
struct History {
    uint32_t camera = 0;
    bool valid = false, has_previous = false;
    float current[16]{}, previous[16]{};
    float reference = 0;
    int32_t stable_count = 0;
    bool stable = false;
};

thread_local Ownership t_owner;
thread_local History t_history;
std::atomic<bool> g_near_logged{false};
std::atomic<bool> g_guard_logged{false};

uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

// Restores only if the word still holds the exact bits written, so a value the game stored in
// between is kept; comparing bits rather than floats also behaves predictably for NaN and signed
// zero.
void PutBackIfUnchanged(uint8_t* rdram, uint32_t address, float written, float original) {
    if (mivora::read_u32(rdram, address) == Bits(written)) mivora::write_f32(rdram, address, original);
}

// Puts back what this thread wrote into its camera, unless the game changed a value since.
void RestoreOwnedCamera(uint8_t* rdram) {
    if (t_owner.owned && CameraInRange(t_owner.camera)) {
        const uint32_t c = t_owner.camera;
        PutBackIfUnchanged(rdram, c + CameraRecord::kFov, t_owner.written_fov, t_owner.original_fov);
        PutBackIfUnchanged(rdram, c + CameraRecord::kFar, t_owner.written_far, t_owner.original_far);
        PutBackIfUnchanged(rdram, c + CameraRecord::kNear, t_owner.written_near, t_owner.original_near);
    }
    // Cleared even when the stored pointer is out of range, so stale ownership never triggers a
    // later restore.
    t_owner = {};
}

// Steadies a reference FOV over 30 frames, then compares the camera matrix with its linear
// prediction: a rotation or FOV step or a translation jump of more than 24 units is a cut.
bool DetectCut(uint32_t camera, float fov_degrees, const float (&matrix)[16]) {
    History& h = t_history;
    // A different camera pointer starts a fresh history, so matrices of two cameras are never
    // compared.
    if (h.camera != camera) {
        h = {};
        h.camera = camera;
        h.reference = fov_degrees;
    }
    if (!h.stable) {
        // Within 0.35 degrees the reference drifts 2% per frame toward the FOV, e.g. reference 60
        // and FOV 60.3 gives 60.006; a larger jump restarts the count from the new value.
        if (std::fabs(fov_degrees - h.reference) <= 0.35f) {
            h.stable_count++;
            h.reference = h.reference * 0.98f + fov_degrees * 0.02f;
            if (h.stable_count >= 30) h.stable = true;
        } else {
            h.stable_count = 0;
            h.reference = fov_degrees;
        }
    }
    // FOV steps count only after 30 steady frames, so zooming during a camera's first frames is
    // never reported as a cut.
    const bool fov_step = h.stable && std::fabs(fov_degrees - h.reference) > 1.25f;
    // Until one matrix has been stored there is nothing to predict from, so only the FOV test
    // applies.
    if (!h.valid) return fov_step;
    float rotation_error = 0, translation_error = 0;
    for (int i = 0; i < 16; i++) {
        // With two stored matrices the prediction extrapolates linearly, so steady motion gives
        // near-zero error; with one, the prediction is no change.
        const float predicted = h.has_previous ? 2.0f * h.current[i] - h.previous[i] : h.current[i];
        const float error = std::fabs(matrix[i] - predicted);
        // Elements 12 to 14 are treated as translation; every other element, including 15, feeds
        // the rotation error.
        if (i >= 12 && i <= 14) {
            translation_error = std::max(translation_error, error);
        } else if (i <= 11 || i == 15) {
            rotation_error = std::max(rotation_error, error);
        }
    }
    return rotation_error > 0.2f || fov_step || translation_error > 24.0f;
}

struct V3 {
    float x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool Finite(V3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
// Rejects non-finite input and near-zero length, so callers abandon the test instead of dividing
// by zero.
bool Normalise(V3& v) {
    if (!Finite(v)) return false;
    const float length = std::sqrt(Dot(v, v));
    if (!std::isfinite(length) || !(length > 0.00001f)) return false;
    v = v * (1.0f / length);
    return true;
}
V3 ReadV3(const uint8_t* rdram, uint32_t a) {
    return {mivora::read_f32(rdram, a), mivora::read_f32(rdram, a + 4), mivora::read_f32(rdram, a + 8)};
}

// The float's bits are the low 32 bits of the 64-bit register.
float RegFloat(uint64_t r) { return std::bit_cast<float>(static_cast<uint32_t>(r)); }
uint64_t FloatReg(float v) { return Bits(v); } // upper word zero

} // namespace

extern "C" void quorix_graphics_camera_begin(uint8_t* rdram, mivora_context* ctx) {
    if (rdram == nullptr || ctx == nullptr) return;
    if (t_owner.owned) RestoreOwnedCamera(rdram);
    // The camera pointer arrives in r4; any camera still owned from an earlier call was restored
    // just above, so changes never stack.
    const uint32_t camera = static_cast<uint32_t>(ctx->r4);
    if (!CameraInRange(camera)) return;
    const quorix::graphics::Settings settings = quorix::graphics::settings();
    const float fov = mivora::read_f32(rdram, camera + CameraRecord::kFov);
    const float near_plane = mivora::read_f32(rdram, camera + CameraRecord::kNear);
    const float far_plane = mivora::read_f32(rdram, camera + CameraRecord::kFar);
    float matrix[16];
    bool matrix_finite = true;
    for (uint32_t i = 0; i < 16; i++) {
        matrix[i] = mivora::read_f32(rdram, camera + CameraRecord::kMatrix + 4 * i);
        matrix_finite = matrix_finite && std::isfinite(matrix[i]);
    }
    // Rejected cameras get no cut report, no writes and no history update; the near value is
    // validated separately below.
    if (!std::isfinite(fov) || !(fov > 0.05f && fov < kMaxFov) || !std::isfinite(far_plane) || !matrix_finite) return;

    const float fov_degrees = fov * 57.295776f;
    // Runs before the history shift at the end, so the new matrix is compared with the prediction
    // built from earlier frames.
    const bool cut = DetectCut(camera, fov_degrees, matrix);
    quorix_presentation_camera_source(rdram, ctx, cut ? 1 : 0);

    // Written values start equal to the originals, so restoring a field this call never rewrote
    // finds matching bits and writes the same value back.
    t_owner = {true, camera, fov, fov, near_plane, near_plane, far_plane, far_plane};

    float new_fov = fov;
    if (std::fabs(settings.fov_offset) > 0.001f) {
        // The offset is applied in degrees and clamped, e.g. 60 with +20 gives 80 degrees, about
        // 1.396 radians.
        const float degrees = std::clamp(fov_degrees + settings.fov_offset, 25.0f, 120.0f);
        new_fov = degrees * 0.017453292f;
        if (Bits(new_fov) != Bits(fov)) {
            t_owner.written_fov = new_fov;
            mivora::write_f32(rdram, camera + CameraRecord::kFov, new_fov);
        }
    }

    const float aspect = mivora::read_f32(rdram, camera + CameraRecord::kAspect);
    const float wide = quorix::graphics::selected_aspect(aspect);
    float new_near = near_plane;
    if (std::isfinite(near_plane) && near_plane > 0 && std::isfinite(aspect) && aspect > 0.1f && std::isfinite(wide) &&
        wide > 0.1f) {
        // k is the growth of the vertical half-angle tangent and w the horizontal growth once the
        // window is widened to `wide`; the near plane is divided by the larger. Example: k 1,
        // aspect 1.333, wide 1.778 gives w about 1.333, so near 10 becomes 7.5.
        const float k = std::tan(new_fov / 2.0f) / std::tan(fov / 2.0f);
        const float w = wide * k / aspect;
        // Every branch yields a scale of at least 1, so the near plane is never pushed outward.
        const float scale = k > 1.0f ? std::max(k, w) : (w > 1.0f ? w : 1.0f);
        const float quotient = near_plane / scale;
        if (std::isfinite(scale) && std::isfinite(quotient) && quotient > 0) new_near = quotient;
    }
    t_owner.written_near = new_near;
    if (Bits(new_near) != Bits(near_plane)) {
        mivora::write_f32(rdram, camera + CameraRecord::kNear, new_near);
        // Printed once per process, on the first near-plane change by any thread.
        if (!g_near_logged.exchange(true)) {
            std::printf("[graphics] near-plane clearance: %.3f -> %.3f world units (vertical FOV %.1f -> %.1f, aspect "
                        "%.3f -> %.3f)\n",
                        near_plane, new_near, fov_degrees, new_fov * 57.295776f, aspect, wide);
        }
    }

    if (settings.draw_distance > 1.0001f) {
        // E.g. far 8000 with draw distance 5 becomes 40000, capped to 32767.
        const float new_far = std::min(far_plane * settings.draw_distance, 32767.0f);
        t_owner.written_far = new_far;
        mivora::write_f32(rdram, camera + CameraRecord::kFar, new_far);
    }

    History& h = t_history;
    // Previous takes the old current and current the new matrix; has_previous becomes true from
    // the second accepted frame on.
    std::copy(std::begin(h.current), std::end(h.current), std::begin(h.previous));
    std::copy(std::begin(matrix), std::end(matrix), std::begin(h.current));
    h.has_previous = h.valid;
    h.valid = true;
}

// Undoes this thread's camera writes, so the game's logic after rendering sees its original
// values.
extern "C" void quorix_graphics_camera_end(uint8_t* rdram, mivora_context* ctx) {
    if (rdram == nullptr || ctx == nullptr) return;
    if (t_owner.owned) RestoreOwnedCamera(rdram);
}

extern "C" void quorix_graphics_frustum_begin(uint8_t* rdram, mivora_context* ctx) {
    if (rdram == nullptr || ctx == nullptr) return;
    if (t_owner.owned) RestoreOwnedCamera(rdram);
    // r7 carries the render distance as a float; non-positive or non-finite values are left alone.
    const float d = RegFloat(ctx->r7);
    if (!std::isfinite(d) || !(d > 0)) return;
    // Values near the float maximum are treated as unlimited and pinned to the largest float
    // instead of being multiplied, which would overflow to infinity.
    if (d >= 3e38f) {
        ctx->r7 = FloatReg(std::numeric_limits<float>::max());
        return;
    }
    const float multiplier = quorix::graphics::settings().draw_distance;
    if (!std::isfinite(multiplier) || !(multiplier > 0)) return;
    const float scaled = d * multiplier;
    // The multiplier may also be below 1; the result is capped at 1e20.
    if (std::isfinite(scaled) && scaled > 0) ctx->r7 = FloatReg(std::min(scaled, 1e20f));
}

extern "C" void quorix_widescreen_frustum_begin(uint8_t* rdram, mivora_context* ctx) {
    if (rdram == nullptr || ctx == nullptr) return;
    quorix_popdiag_frustum_call();
    // r4 holds the camera, r5 a pointer to the object position and r6 the cull radius; only r6 is
    // ever changed, and each early return leaves the game's test as it was.
    const uint32_t camera = static_cast<uint32_t>(ctx->r4), position = static_cast<uint32_t>(ctx->r5);
    const float radius = RegFloat(ctx->r6);
    if (!CameraInRange(camera) || !PositionInRange(position) || !std::isfinite(radius) || radius < 0) return;

    const float game_aspect = mivora::read_f32(rdram, camera + CameraRecord::kAspect);
    const float fov = mivora::read_f32(rdram, camera + CameraRecord::kFov);
    const float effective = quorix::graphics::effective_fov_radians(fov);
    auto fov_ok = [](float v) { return std::isfinite(v) && v > 0.01f && v < 3.1315928f; };
    if (!std::isfinite(game_aspect) || !(game_aspect > 0.1f) || !fov_ok(fov) || !fov_ok(effective)) return;
    const float wide = quorix::graphics::selected_aspect(game_aspect);
    if (!std::isfinite(wide) || !(wide > 0.1f)) return;
    // Uses the wider of the game's and selected aspect and the larger FOV; if neither widens
    // beyond a small tolerance, the game's test already covers the picture.
    const float aspect = std::max(game_aspect, wide), g = std::max(fov, effective);
    if (!(game_aspect * 1.0001f < aspect) && !(fov + 0.0001f < g)) return;

    const V3 object = ReadV3(rdram, position), eye = ReadV3(rdram, camera + CameraRecord::kPosition);
    if (!Finite(object) || !Finite(eye)) return;
    const V3 delta = object - eye;
    const float dist = std::sqrt(Dot(delta, delta));
    if (!std::isfinite(dist)) return;
    V3 fwd = ReadV3(rdram, camera + CameraRecord::kForward);
    if (!Normalise(fwd)) return;
    V3 planes[4];
    float facing = 0;
    for (uint32_t i = 0; i < 4; i++) {
        planes[i] = ReadV3(rdram, camera + CameraRecord::kPlanes + 12 * i);
        if (!Normalise(planes[i])) return;
        facing += Dot(planes[i], fwd);
    }
    // Flips fwd so the normals' summed component along it is not positive, giving the sign tests
    // below a fixed reference.
    if (facing > 0) fwd = fwd * -1.0f;

    // The pairing of opposite planes: the one whose pairs point most against each other.
    constexpr int kPairings[3][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2}};
    // Opposite planes give dot products near -1, so the pairing with the smallest sum, near -2, is
    // taken as the true left-right and top-bottom pairs.
    int chosen = 0;
    float best = std::numeric_limits<float>::infinity();
    for (int p = 0; p < 3; p++) {
        const auto& q = kPairings[p];
        const float sum = Dot(planes[q[0]], planes[q[1]]) + Dot(planes[q[2]], planes[q[3]]);
        if (sum < best) {
            best = sum;
            chosen = p;
        }
    }
    const int pairs[2][2] = {{kPairings[chosen][0], kPairings[chosen][1]}, {kPairings[chosen][2], kPairings[chosen][3]}};
    float current[2];
    for (int i = 0; i < 2; i++) {
        // For a side plane, |normal·fwd| is the sine of its half-angle; the pair's mean is clamped
        // to a right angle when rounding pushes it above 1.
        const float mean = (std::fabs(Dot(planes[pairs[i][0]], fwd)) + std::fabs(Dot(planes[pairs[i][1]], fwd))) / 2.0f;
        current[i] = mean > 1.0f ? std::numbers::pi_v<float> / 2.0f : std::asin(mean);
        if (std::isnan(current[i])) return;
    }
    const float t = std::tan(g / 2.0f);
    if (!std::isfinite(t) || !(t > 0)) return;
    // Targets use the widened tangent times 1.2, the 20% guard: g 60 degrees gives t about 0.577,
    // vertical about 34.7 degrees and, with aspect 1.778, horizontal about 50.9 degrees.
    const float vertical = std::atan(1.2f * t), horizontal = std::atan(aspect * 1.2f * t);
    // The pair with the larger current angle is taken as horizontal.
    const int horizontal_pair = current[0] > current[1] ? 0 : 1;
    V3 rotated[4];
    for (int i = 0; i < 2; i++) {
        const float target = i == horizontal_pair ? horizontal : vertical;
        // A plane is only opened wider, never narrowed.
        const float angle = std::max(current[i], target);
        for (int plane : pairs[i]) {
            const V3 p0 = planes[plane];
            const float s = Dot(fwd, p0);
            // The normal's part perpendicular to fwd is kept and rebuilt at the target angle, with
            // the sign of its original fwd component, so it stays on its own side.
            V3 p = p0 - fwd * s;
            if (!Normalise(p)) return;
            rotated[plane] = p * std::cos(angle) + fwd * std::copysign(std::sin(angle), s);
        }
    }
    // At least 0.75 units, growing with distance, e.g. 3 units at distance 500.
    const float margin = std::max(dist * 0.006f, 0.75f);
    for (const V3& plane : rotated) {
        const float distance = Dot(delta, plane);
        // An object farther past any widened plane than radius plus margin is outside the widened
        // picture, and the game's result stands.
        if (!std::isfinite(distance) || distance > radius + margin) return;
    }
    // needed is the largest of the radius and the object's signed distance along each original
    // normal.
    float needed = radius;
    for (const V3& plane : planes) {
        const float distance = Dot(delta, plane);
        if (!std::isfinite(distance)) return;
        needed = std::max(needed, distance);
    }
    // When the radius already covers every distance the register is left unchanged.
    if (radius >= needed) return;
    needed += margin;
    if (!std::isfinite(needed) || !(needed > 0) || !(needed < 1e20f)) return;
    // The new radius exceeds every original-plane distance by the margin.
    ctx->r6 = FloatReg(needed);
    // Printed once per process, the first time any thread enlarges a radius.
    if (!g_guard_logged.exchange(true)) {
        std::printf("[culling] v16 viewport-locked FOV/aspect guard active; position=r5 pointer, cullRadius=r6, "
                    "renderDistance=r7 untouched (aspect %.3f->%.3f, vertical FOV %.1f->%.1f deg, 20%% guard)\n",
                    game_aspect, aspect, fov * 57.295776f, g * 57.295776f);
    }
}
