// The grab beam's mode change: one call sets the mode and names the body held from then on, and
// does everything that changes with either: the body is told it is held or released, the hull
// is rebuilt around a newly held body, a carried body is lightened (and given its mass back),
// a throw launches and spins the body, the body is linked to the beam for the hold forces, and
// the owner hears of the change.
#include "grab_beam/beam_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/transform.h"

DECLARE_GAME_FUNCTION(play_sound);   // a0 id, a1 owner, a2 volume, a3 pan

namespace quorix::game {
namespace {

using namespace beam_detail;
namespace G = GrabBeam;
namespace B = PhysicsBody;

constexpr uint32_t kGrabSound = 9, kFullVolume = 128, kCentrePan = 128;

void set_flag(uint8_t* rdram, uint32_t object, uint32_t bit, bool on) {
    const uint32_t flags = read_u32(rdram, object + GameObject::kFlags);
    write_u32(rdram, object + GameObject::kFlags, on ? flags | bit : flags & ~bit);
}

// Sends a message whose record is two words on the stack.
void send_pair(uint8_t* rdram, mivora_context* ctx, uint32_t to, uint32_t message, uint32_t first, uint32_t second) {
    StackFrame frame(rdram, ctx, 0x18);
    const uint32_t record = frame.at(0x10);
    write_u32(rdram, record, first);
    write_u32(rdram, record + 4, second);
    call_class_slot(rdram, ctx, to, ObjectClass::kMessage, {message, record});
}

// Gives a body that stops being carried its own mass and inertia back.
void restore_mass(uint8_t* rdram, uint32_t beam, uint32_t body) {
    write_u32(rdram, body + B::kMass, read_u32(rdram, beam + G::kSavedMass));
    copy_words(rdram, body + B::kInertia, beam + G::kSavedInertia, 3);
}

// Saves a body's mass and inertia as it starts being carried, then lightens it: mass x C1,
// never below 0 nor above the owner's mass x C2, the inertia scaled alike. A body of mass 0
// keeps its inertia (the ratio would divide by 0).
void lighten(uint8_t* rdram, uint32_t beam, uint32_t body) {
    const float mass = read_f32(rdram, body + B::kMass);
    write_f32(rdram, beam + G::kSavedMass, mass);
    copy_words(rdram, beam + G::kSavedInertia, body + B::kInertia, 3);
    float lighter = mass * read_f32(rdram, beam_data::kCarryMassFactor);
    if (lighter < 0.0f) {
        lighter = 0.0f;
    } else {
        const float cap = read_f32(rdram, owner_of(rdram, beam) + B::kMass) * read_f32(rdram, beam_data::kCarryMassCap);
        if (lighter > cap) lighter = cap;
    }
    if (mass != 0.0f) {
        const float ratio = lighter / mass;
        store_vec3(rdram, body + B::kInertia, scale(load_vec3(rdram, body + B::kInertia), ratio));
    }
    write_f32(rdram, body + B::kMass, lighter);
}

// The launch: the body gets the launch velocity, the spin (-vy, vx, 0) x the spin factor and a
// trail effect; a launch faster than the game's limit marks it as a fast throw.
void launch(uint8_t* rdram, mivora_context* ctx, uint32_t beam, uint32_t body) {
    const uint32_t velocity = beam + G::kLaunchVelocity;
    call_class_slot(rdram, ctx, body, ObjectClass::kSetVelocity, {velocity});
    const Vec3 v = load_vec3(rdram, velocity);
    {
        StackFrame frame(rdram, ctx, 0x20);
        const uint32_t spin = frame.at(0x10);
        store_vec3(rdram, spin, scale({-v[1], v[0], 0.0f}, read_f32(rdram, beam_data::kThrowSpin)));
        call_class_slot(rdram, ctx, body, ObjectClass::kSetAngularVelocity, {spin});
    }
    const uint32_t effect =
        call(rdram, ctx, func_80070A64, {read_u32(rdram, body + GameObject::kWorld), static_cast<uint32_t>(beam_fields::kThrowEffect)});
    if (effect != 0) {
        call_class_slot(rdram, ctx, effect, beam_fields::kEffectSlot,
                        {beam_data::kZeroVector, read_u32(rdram, body + B::kBoundingRadius), 0});
        call(rdram, ctx, func_80072AD8, {effect, static_cast<uint32_t>(beam_fields::kEffectTie), body});
    }
    if (length(v) > read_f32(rdram, beam_data::kFastThrowSpeed)) set_flag(rdram, body, beam_fields::kFlagFastThrow, true);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::beam_detail;
namespace G = GrabBeam;

// Sets the beam's mode (a1) and the body it holds from now on (a2, 0 for none).
//
// Crossing between the passive modes (0, 1) and the active ones (2 to 5) tells the body it is
// held (message 2) or released (message 3), sets or clears its held bit, and on entering rebuilds
// the hull around the new body. The carried body is lightened and its mass and inertia kept in
// the record; they go back to whichever body stops being carried however it stops: through a
// passive mode, through mode 2 (3 to 2 to 0), or by a swap of bodies within the carrying modes,
// so a body never keeps a lighter mass nor receives another body's saved one.
GAME_FUNCTION(0x80048DA4, func_80048DA4) {
    const uint32_t beam = a0(ctx);
    const auto mode = static_cast<int32_t>(a1(ctx));
    const uint32_t body = a2(ctx);

    const int32_t old = mode_of(rdram, beam);
    const uint32_t held = held_of(rdram, beam);
    const uint32_t owner = owner_of(rdram, beam);
    const bool changed = mode != old;
    const float now = game_time(rdram);

    if (changed) {
        write_f32(rdram, beam + G::kModeTime, now);
        if (G::active(mode) != G::active(old)) {
            const uint32_t concerned = body != 0 ? body : held;
            if (concerned != 0) {
                send_pair(rdram, ctx, concerned, G::active(mode) ? beam_message::kHeld : beam_message::kReleased, owner, concerned);
                set_flag(rdram, concerned, beam_fields::kFlagHeld, G::active(mode));
            }
            if (G::active(mode)) {
                write_f32(rdram, beam + G::kRebuildTime, now);
                if (body != 0) call(rdram, ctx, func_80048340, {beam, body, 0});
            }
        }
    }
    // The body carried before and after this call (after it the beam holds a2).
    const uint32_t was_carried = G::carrying(old) ? held : 0;
    const uint32_t now_carried = G::carrying(mode) ? body : 0;
    if (was_carried != now_carried) {
        if (was_carried != 0) restore_mass(rdram, beam, was_carried);
        if (now_carried != 0) lighten(rdram, beam, now_carried);
    }
    if (changed) {
        if (mode == G::kModeThrown && body != 0) launch(rdram, ctx, beam, body);
        if (mode == G::kModeSwing) call(rdram, ctx, play_sound, {kGrabSound, 0, kFullVolume, kCentrePan});
        write_s32(rdram, beam + G::kMode, mode);
        unsettle(rdram, owner);
        if (held != 0) unsettle(rdram, held);
    }
    if (body != held) {
        if (held != 0) call(rdram, ctx, func_80083A34, {held, beam + G::kHeldLink});
        if (body != 0) {
            call(rdram, ctx, func_8001FF38, {0, anchor_object(rdram, beam), body + GameObject::kWorldRotation, beam + G::kRelativeOrientation});
            write_u32(rdram, beam + G::kHeldLink + BeamLink::kBody, body);
            call(rdram, ctx, func_80083A10, {body, beam + G::kHeldLink});
        }
        write_u32(rdram, beam + G::kHeld, body);
    }
    if (changed) send_pair(rdram, ctx, owner, beam_message::kModeChanged, beam, static_cast<uint32_t>(old));
}
