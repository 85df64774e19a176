// Impact sounds from the physics step's contacts: a fast enough contact plays the effect of the
// lighter side's material, as loud as its impact speed and at a pitch set by that side's mass. An
// impact that repeats a recent one (same effect, nearly the same pitch) raises the emitter already
// playing instead of starting another.
#include <cmath>

#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/console_float.h"
#include "quorix_game/input.h"
#include "quorix_game/music.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace E = SoundEmitter;
namespace C = ContactRecord;

// Game data: the contact sound table and the loudness and pitch polynomials.
constexpr uint32_t kSoundTable = 0x800AF404;
constexpr uint32_t kLoudness0 = 0x800AF42C, kLoudness1 = 0x800AF430, kLoudness2 = 0x800AF434;
constexpr uint32_t kLoudnessLow = 0x800AF438, kLoudnessHigh = 0x800AF43C;
constexpr uint32_t kPitch0 = 0x800AF440, kPitch1 = 0x800AF444, kPitch2 = 0x800AF448;
constexpr uint32_t kMinimumSpeed = 0x8001D81C;
constexpr uint32_t kEstimateFar = 0x8001D820, kEstimateNear = 0x8001D824;
constexpr uint32_t kPanD1 = 0x8001D828, kPanD2 = 0x8001D830, kPanD3 = 0x8001D838;
constexpr uint32_t kVolumeSlope = 0x8001D840, kVolumeDivisor = 0x8001D844, kPanDivisor = 0x8001D848;
constexpr uint32_t kNearVolume = 0x8001D850;
constexpr uint32_t kMassNumerator = 0x8001D854;
constexpr uint32_t kRatioLow = 0x8001D858, kRatioHigh = 0x8001D860, kRatioBelow = 0x8001D868, kRatioAbove = 0x8001D86C;
constexpr uint32_t kSamePitch = 0x8001D818, kReuseWindow = 0x8001D870;
constexpr uint32_t kEmitterFar = 0x8001D874, kEmitterNear = 0x8001D878;
constexpr int32_t kQuietest = 20;
// The impact speed is the first of the solver's words of a contact.
constexpr uint32_t kImpactSpeed = C::kSolverWords;
constexpr int32_t kCentre = 128;

struct Vec3 {
    float x, y, z;
};
Vec3 read_vec(const uint8_t* rdram, uint32_t at) {
    return {read_f32(rdram, at), read_f32(rdram, at + 4), read_f32(rdram, at + 8)};
}
float distance(Vec3 a, Vec3 b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

struct VolumePan {
    int32_t volume, pan;
};

// The loudness estimate: the emitter law with fixed divisors in place of far - near.
VolumePan estimate(const uint8_t* rdram, float d, Vec3 point, float loudness) {
    const float far = read_f32(rdram, kEstimateFar);
    const float near = read_f32(rdram, kEstimateNear);
    if (d > far) {
        return {0, 0};
    }
    if (d <= near) {
        return {trunc_w(loudness * read_f32(rdram, kNearVolume)), kCentre};
    }
    const Vec3 eye = read_vec(rdram, CameraRecord::kAddress + CameraRecord::kEye);
    const Vec3 row = read_vec(rdram, CameraRecord::kAddress + CameraRecord::kLeft);
    Vec3 u{point.x - eye.x, point.y - eye.y, point.z - eye.z};
    const float length = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    if (length != 0.0f) {
        u = {u.x / length, u.y / length, u.z / length};
    }
    const float s = u.x * row.x + u.y * row.y + u.z * row.z;
    const double p0 =
        static_cast<double>(static_cast<float>(static_cast<double>(-s) * mivora::read_f64(rdram, kPanD1))) +
        mivora::read_f64(rdram, kPanD2);
    const double pan = (p0 * static_cast<double>(far - d) + static_cast<double>(d - near)) *
                       mivora::read_f64(rdram, kPanD3) / mivora::read_f64(rdram, kPanDivisor);
    const float volume = (far - d) * read_f32(rdram, kVolumeSlope) * loudness / read_f32(rdram, kVolumeDivisor);
    return {trunc_w(volume), trunc_w(pan)};
}

// One contact's impact sound.
void sound_contact(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t contact, Vec3 listener) {
    const float speed = read_f32(rdram, contact + kImpactSpeed);
    if (speed < read_f32(rdram, kMinimumSpeed)) {
        return;
    }
    float loudness = (speed * read_f32(rdram, kLoudness2) + read_f32(rdram, kLoudness1)) * speed + read_f32(rdram, kLoudness0);
    if (loudness < read_f32(rdram, kLoudnessLow)) {
        loudness = read_f32(rdram, kLoudnessLow);
    } else if (loudness > read_f32(rdram, kLoudnessHigh)) {
        loudness = read_f32(rdram, kLoudnessHigh);
    }
    const uint32_t point_address = contact + C::kSideA + C::kPoint;
    const Vec3 point = read_vec(rdram, point_address);
    const VolumePan vp = estimate(rdram, distance(listener, point), point, loudness);
    if (vp.volume < kQuietest) {
        return;
    }

    // The lighter side (ties: side B) gives the material and the mass. A side's mass is that of
    // the body the side begins with (its hierarchy's root), not of the touched part: the material
    // is the touched part's all the same.
    const auto mass = [&](uint32_t side) { return read_f32(rdram, read_u32(rdram, contact + side + C::kRoot) + PhysicsBody::kMass); };
    const uint32_t side = mass(C::kSideA) < mass(C::kSideB) ? C::kSideA : C::kSideB;
    const float m = mass(side);
    const uint32_t id = call(rdram, ctx, func_800911B0, {read_u32(rdram, contact + side + C::kMaterial)});

    float ratio = read_f32(rdram, kMassNumerator) / m;
    if (static_cast<double>(ratio) < mivora::read_f64(rdram, kRatioLow)) {
        ratio = read_f32(rdram, kRatioBelow);
    } else if (static_cast<double>(ratio) > mivora::read_f64(rdram, kRatioHigh)) {
        ratio = read_f32(rdram, kRatioAbove);
    }
    const auto offset = static_cast<float>(
        trunc_w((ratio * read_f32(rdram, kPitch2) + read_f32(rdram, kPitch1)) * ratio + read_f32(rdram, kPitch0)));

    const float now = game_time(rdram);
    for (uint32_t node = read_u32(rdram, world + E::kListHead); node != 0; node = read_u32(rdram, node + E::kNext)) {
        if (read_u32(rdram, node + E::kEffect) != id ||
            !(std::fabs(read_f32(rdram, node + E::kFrequency) - offset) < read_f32(rdram, kSamePitch)) ||
            !(now - read_f32(rdram, node + E::kStartTime) < read_f32(rdram, kReuseWindow))) {
            continue;
        }
        if (read_s32(rdram, node + E::kVolume) < vp.volume) {
            const uint32_t handle = read_u32(rdram, node + E::kHandle);
            call(rdram, ctx, MusHandleSetVolume, {handle, static_cast<uint32_t>(vp.volume)});
            call(rdram, ctx, MusHandleSetPan, {handle, static_cast<uint32_t>(vp.pan)});
            call(rdram, ctx, MusHandleSetFreqOffset, {handle, f32_bits(offset)});
            write_f32(rdram, node + E::kFrequency, offset);
            write_s32(rdram, node + E::kVolume, vp.volume);
            write_s32(rdram, node + E::kPan, vp.pan);
        }
        return;
    }

    const float far = read_f32(rdram, kEmitterFar);
    if (!(distance(listener, point) <= far)) {
        return;
    }
    const uint32_t node = call(rdram, ctx, func_80090134, {world});
    if (node == 0) {
        return;
    }
    call_with_stack(rdram, ctx, func_800901D4,
                    {node, point_address, id, 0, f32_bits(far), read_u32(rdram, kEmitterNear), f32_bits(loudness)});
    write_f32(rdram, node + E::kPoint, point.x);
    write_f32(rdram, node + E::kPoint + 4, point.y);
    write_f32(rdram, node + E::kPoint + 8, point.z);
    call(rdram, ctx, MusHandleSetFreqOffset, {read_u32(rdram, node + E::kHandle), f32_bits(offset)});
    write_f32(rdram, node + E::kFrequency, offset);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The effect id of a contact-sound index.
GAME_FUNCTION(0x800911B0, func_800911B0) { set_v0(ctx, read_u32(rdram, kSoundTable + 4 * a0(ctx))); }

// Once per world step after the contact solver: every contact of every group and pair.
GAME_FUNCTION(0x800914DC, func_800914DC) {
    const uint32_t world = a0(ctx);
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    const Vec3 listener = actor != 0 ? read_vec(rdram, actor + GameObject::kWorldPosition)
                                     : read_vec(rdram, CameraRecord::kAddress + CameraRecord::kEye);
    for (uint32_t group = read_u32(rdram, world + GameWorld::kUsedSlots); group != 0;
         group = read_u32(rdram, group + BodyGroupSlot::kNext)) {
        for (uint32_t set = read_u32(rdram, group + BodyGroupSlot::kPairs); set != 0;
             set = read_u32(rdram, set + PairRecord::kNext)) {
            for (uint32_t contact = read_u32(rdram, set + PairRecord::kContact); contact != 0;
                 contact = read_u32(rdram, contact + C::kNext)) {
                sound_contact(rdram, ctx, world, contact, listener);
            }
        }
    }
}
